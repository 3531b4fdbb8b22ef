#pragma once

#include <string>

namespace morvellan {

// The destination file of a JPEG source: when the source (its file bytes given) carries
// EXIF, its metadata sections with the new width and height around the picture's JPEG
// data; otherwise, or when the metadata cannot be read or written, the picture alone.
// Never throws.
std::string WithSourceMetadata(const std::string& source, const std::string& sourceBytes,
                               int width, int height, std::string picture);

} // namespace morvellan
