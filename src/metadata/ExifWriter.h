#pragma once

// Writing a converted JPEG picture with the metadata of its source: start marker, the
// source's EXIF section with the new image size (else its JFIF header, else a fixed JFIF
// header), its IPTC and comment sections, then the picture's own data without its leading
// header sections. Everything else in the metadata is copied byte for byte.

#include "metadata/ExifData.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace morvellan {

// The new picture: its size in pixels and its complete JPEG stream (FF D8 ...).
// jpeg is a view: the bytes must outlive the call they are passed to.
struct EncodedPicture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string_view jpeg;
};

// A complete destination file, or why none could be made.
struct AssembledJpeg {
    std::string bytes;
    std::string error; // empty on success
    bool ok() const { return error.empty(); }
};

// The JFIF header written when the source has neither EXIF nor APP0: version 1.02,
// 300 dots per inch, no thumbnail.
inline constexpr std::uint8_t FixedJfifHeader[18] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00,
                                                     0x01, 0x02, 0x01, 0x01, 0x2C, 0x01, 0x2C, 0x00, 0x00};

// Writes the new size into the value fields of the size entries recorded by the reader, in
// the parent's EXIF section and byte order: 2 bytes for a SHORT entry, 4 otherwise. Nothing
// when the source had no width or no height tag, or the size is unchanged. A field that does
// not lie inside the section is left alone. Width, Height and the positions stay as read.
void AdjustDimensions(TImageInfo& info, std::int32_t newHeight, std::int32_t newWidth);

// Appends FF D8 and the held metadata sections to out: EXIF, else APP0, else the fixed JFIF
// header; then IPTC; then the comment. Returns the bytes appended after FF D8. Metadata read
// from a TIFF-family file is no JPEG section and is left out (the fixed header stands in).
std::uint32_t WriteMetadataSections(const TimgData& data, std::string& out);

// The destination file in memory, without changing data: the held sections (the EXIF
// section on a copy with the picture's size when adjustSize) followed by the picture's data
// after its leading APP0, APP1, APP13 and COM sections (each cut once, in that order).
// Fails when the picture is not a JPEG stream or a cut section runs past its end.
// Safe to call on several threads for different or unchanging metadata objects.
AssembledJpeg AssembleJpegWithMetadata(const TimgData& data, const EncodedPicture& picture,
                                       bool adjustSize);

// Writes a whole file, replacing it; false on error, leaving no partial file behind.
// Callers above the metadata layer pass WriteFileAtomically.
using FileWriter = std::function<bool(const std::string& path, const std::string& bytes)>;

// Adjusts the held EXIF section to the picture's size (when adjustSize), assembles the
// destination in memory and hands it to writeFile in one piece. Throws std::runtime_error
// when the file cannot be assembled or written.
void WriteJpegWithMetadata(TimgData& data, const EncodedPicture& picture,
                           const std::string& fileName, bool adjustSize,
                           const FileWriter& writeFile);

} // namespace morvellan
