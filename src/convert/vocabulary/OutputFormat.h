#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvellan {

// The file format of the copies.
enum class OutputFormat { Jpeg = 0, Webp = 1, Avif = 2 };

// What the copies are written as: the format, its quality and which metadata they carry.
// The default is the JPEG copy at quality 75 with the metadata carried over.
struct OutputChoice {
    OutputFormat format = OutputFormat::Jpeg;
    // 1 to 100; 0 is the format's own default (DefaultQuality).
    int quality = 0;
    // The copies carry no metadata except the colour profile (without it the colours change).
    bool strip = false;
    // The pixels are converted from the source's colour profile to sRGB, and the copy goes
    // without a profile; a source without a profile is left as it is.
    bool srgb = false;

    int effectiveQuality() const;
    // The JPEG copy at quality 75 as the library saves it: the encoding of the copies stays
    // byte for byte what it was before there was a choice.
    bool isLibraryJpeg() const { return format == OutputFormat::Jpeg && effectiveQuality() == 75 && !srgb; }
    bool operator==(const OutputChoice&) const = default;
};

// JPEG 75 (the library's default), WebP 75 (libwebp's and cwebp's), AVIF 50 (libheif's).
int DefaultQuality(OutputFormat format);

// "jpeg" (also "jpg"), "webp", "avif", any letter case; nothing for another text.
std::optional<OutputFormat> ParseOutputFormat(std::string_view text);
// "jpeg", "webp", "avif".
std::string_view FormatName(OutputFormat format);
// The extension of the copies, without its dot: "jpg", "webp", "avif".
std::string_view FormatExtension(OutputFormat format);

} // namespace morvellan
