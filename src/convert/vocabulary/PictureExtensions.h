#pragma once

// Which files the jobs take for pictures, by their extension.

#include <array>
#include <string>
#include <string_view>

namespace morvellan {

// The lower-case extensions (with their dot) that the jobs treat as pictures.
inline constexpr std::array<std::string_view, 34> PictureExtensions = {
    ".bmp", ".cut", ".dds", ".exr", ".gif", ".hdr", ".ico", ".iff", ".jng", ".jpg", ".jpeg",
    ".jif", ".mng", ".pcx", ".pbm", ".pgm", ".ppm", ".pfm", ".png", ".pict", ".psd", ".raw",
    ".ras", ".sgi", ".tga", ".tif", ".tiff", ".wbmp", ".webp", ".xbm", ".xpm",
    ".heic", ".heif", ".avif"};

// The JPEG names among PictureExtensions (a ".jpe" file is not listed at all): the sources
// whose metadata sections the jobs carry into their copies.
inline constexpr std::array<std::string_view, 2> MetadataExtensions = {".jpg", ".jpeg"};
// HEIF and AVIF pictures, decoded by libheif in the picture worker: their copies carry the
// EXIF block that the worker reads from the file's boxes.
inline constexpr std::array<std::string_view, 3> HeifExtensions = {".heic", ".heif", ".avif"};

// The extension of a path as the jobs see it: from the last "." of the file name on,
// lower-cased (ASCII); empty when the file name has no dot.
std::string LowerExtension(const std::string& path);
bool IsPictureExtension(const std::string& lowerExtension);
// A JPEG or HEIF name: the copy carries the source's EXIF.
bool CarriesMetadata(const std::string& lowerExtension);
bool IsHeifExtension(const std::string& lowerExtension);

} // namespace morvellan
