#pragma once

// Writing a converted JPEG picture with the metadata of its source: start marker, the
// source's EXIF section with the new image size (else its JFIF header, else a fixed JFIF
// header), its colour profile and XMP sections (CarriedSegments), its IPTC and comment
// sections, then the picture's own data without its leading header sections. Everything else in the metadata is copied byte for byte. Which of the
// source's sections go into the copy is decided in one place, SectionsForCopy, which
// `morvellan-batch info` asks as well.

#include "metadata/CarriedSegments.h"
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

// The held sections that go into a copy, in the order they are written (the colour profile
// and the XMP, when the copy carries them, follow the first). Every other
// section of the source stays out of it.
struct CopySections {
    const tSection* exif = nullptr;    // written first, with the new picture size
    const tSection* jfif = nullptr;    // written first when no EXIF section is
    const tSection* iptc = nullptr;    // written next
    const tSection* comment = nullptr; // written last
    // Neither EXIF nor APP0: the fixed JFIF header is written first.
    bool fixedJfif() const { return exif == nullptr && jfif == nullptr; }
};

// The writer's rule for the source's sections: its EXIF section, else its APP0 section;
// then its IPTC section; then its comment. A section goes in only when it reads as a JPEG
// section (its length field matches its data); metadata read from a TIFF-family file is
// no JPEG section and stays out. An XMP packet that the reader took for the EXIF section
// (the first APP1) is no EXIF: it goes in as the XMP it is, among the carried segments.
CopySections SectionsForCopy(const TimgData& data);

// What a section of the source becomes in the copy, by SectionsForCopy.
enum class SectionFate {
    Exif,       // written first, its size entries set to the new picture's size
    JfifHeader, // written first, in place of the new picture's own JFIF header
    Iptc,
    Comment,
    ColourProfile, // an APP2 ICC_PROFILE chunk: carried unchanged, after the first section
    Xmp,           // an APP1 XMP or extended-XMP section: carried after the colour profile
    Dropped,    // an APP0, APP1, APP13 or COM section that is not written: the kinds the
                // writer chooses itself, cutting the new picture's own of them
    Replaced,   // any other section: only what the new picture's stream holds of its kind
                // goes into the copy (tables, frame and scan)
};
SectionFate FateInCopy(const TimgData& data, const tSection& section);

// Sets the size entries of the parent's EXIF section to the new size, in its byte order:
// - every entry that describes the main picture: ImageWidth and ImageLength (0x0100, 0x0101)
//   and ExifImageWidth and ExifImageLength (0xA002, 0xA003) of IFD0 and the EXIF directory;
// - every ExifImageWidth and ExifImageLength entry of the interoperability directory, the
//   sub-IFDs and the directories chained after IFD0 (IFD1...), whose ImageWidth/ImageLength
//   describe the thumbnail and stay; maker notes are the maker's own format and are not
//   searched;
// - the pair of size entries the reader recorded last (Width/Height at WidthPos/HeightPos),
//   as before: when the source had both and its size differs from the new one.
// A value is written in its entry's own format when the entry holds one SHORT or one LONG.
// A size above 65535 does not fit a SHORT: that entry becomes a LONG (format field 4, the
// value in the same four bytes), which EXIF allows for these tags, instead of a cut or stale
// size. A malformed size entry (two values, another format) becomes one LONG in its own
// value field. A size below 1 is not written. Nothing is written outside the section;
// Width, Height and the positions stay as read.
void AdjustDimensions(TImageInfo& info, std::int32_t newHeight, std::int32_t newWidth);

// Sets every Orientation entry (0x0112) that the reader walked in the parent's EXIF section
// to value, in its byte order: for a copy whose decoder already turned the pixels as the
// source said, which a viewer must not turn again. Only an entry holding exactly one SHORT
// is changed; nothing is written outside the section. True when an entry was set.
bool SetOrientation(TImageInfo& info, std::uint16_t value);

// Appends FF D8 and the held metadata sections to out as SectionsForCopy says. Returns the
// bytes appended after FF D8.
std::uint32_t WriteMetadataSections(const TimgData& data, std::string& out);

// What a copy carries besides the held sections that SectionsForCopy chooses.
struct CopyExtras {
    // Written right after the first section (EXIF, else the JFIF header): the colour profile's
    // chunks, then the XMP sections, each in its own order. Not owned; may be null.
    const CarriedSegments* segments = nullptr;
    // The position leaves the copy: the EXIF section goes without its GPS directory (left out
    // whole when that cannot be done safely), the XMP without its GPS properties (XmpWithoutGps).
    bool removeGps = false;
    // A source with neither EXIF nor a JFIF header: the picture's own JFIF header (its
    // density as the encoder wrote it) goes first, in place of the fixed one.
    bool keepPictureJfif = false;
    // The copy's own thumbnail (a JPEG stream and its size), which takes the place of the
    // EXIF section's IFD1 thumbnail (ReplaceExifThumbnail); none: the section's stays.
    // Not owned.
    struct Thumbnail {
        std::string_view jpeg;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    } thumbnail{};
};

// The destination file in memory, without changing data: the held sections (the EXIF
// section on a copy with the picture's size when adjustSize) and the extras, followed by
// the picture's data after its leading APP0, APP1, APP13 and COM sections (each cut once,
// in that order) and, when the copy carries a colour profile, the picture's own profile
// chunks that follow them: a copy holds one profile.
// Fails when the picture is not a JPEG stream or a cut section runs past its end.
// Safe to call on several threads for different or unchanging metadata objects.
AssembledJpeg AssembleJpegWithMetadata(const TimgData& data, const EncodedPicture& picture,
                                       bool adjustSize, const CopyExtras& extras = {});

// A copy that takes none of the source's held sections, with the extras alone: the picture's
// start marker and its own JFIF header (when it begins with one), the extras, then the rest
// of the picture as it is (its own profile chunks cut when the extras carry a profile).
// Fails when the picture is not a JPEG stream.
AssembledJpeg InsertCarriedSegments(std::string_view picture, const CopyExtras& extras);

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
