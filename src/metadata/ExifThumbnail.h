#pragma once

// The JPEG thumbnail of an EXIF section: the picture that IFD1 (the directory chained after
// IFD0) points to with JPEGInterchangeFormat (0x0201) and JPEGInterchangeFormatLength (0x0202).
// A copy's thumbnail must show the copy, not the source, so the writer puts one made from the
// copy's own pixels in its place. Maker-note previews are the maker's and are not touched.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace morvellan {

// The thumbnail's bytes in an EXIF section's data (the length field, "Exif\0\0", then the TIFF
// structure); empty when IFD1 names none, or it does not lie inside the section or is no JPEG
// stream.
std::span<const std::uint8_t> ExifThumbnailOf(const std::vector<std::uint8_t>& exif);

// Puts thumbnail (a JPEG stream of width x height) in place of the section's thumbnail: into
// its place when it fits there (the rest of the place zeroed), else at the end of the section
// (the old place zeroed, the section's length field and the offset entry set); the length
// entry and IFD1's ImageWidth/ImageLength, when it has them, are set too. False, with the
// section unchanged, when the section has no thumbnail, its entries are not one LONG each, or
// the new one would make the section longer than one JPEG section can be.
bool ReplaceExifThumbnail(std::vector<std::uint8_t>& exif, std::string_view thumbnail, std::uint32_t width,
                          std::uint32_t height);

} // namespace morvellan
