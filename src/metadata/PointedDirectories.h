#pragma once

#include "metadata/ByteReader.h"

#include <cstdint>
#include <vector>

namespace morvellan {

// The directories that a pointer entry (EXIF, Interoperability, SubIFDs) at position entry
// leads to: one offset stands in the entry itself, several stand where the entry points. At most
// max of them; each that can be read is given as a position in the reader's terms (the TIFF
// header at tiffBase), whatever it holds: the walk that follows checks every directory.
std::vector<std::int64_t> PointedDirectories(const ByteReader& r, std::int64_t entry, std::int64_t tiffBase,
                                             std::uint32_t max);

} // namespace morvellan
