#pragma once

// The sections of a JPEG source that its copy carries byte for byte besides the ones the EXIF
// writer chooses (SectionsForCopy): the colour profile (APP2 "ICC_PROFILE") and the XMP packet
// (APP1 "http://ns.adobe.com/xap/1.0/" and its extended-XMP sections). The reader of the EXIF
// section keeps at most 20 sections and stops early in files without EXIF, so these are found
// by a scan of their own over all sections before the first scan.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvellan {

inline constexpr std::string_view IccSignature{"ICC_PROFILE\0", 12};
inline constexpr std::string_view XmpSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
inline constexpr std::string_view ExtendedXmpSignature{"http://ns.adobe.com/xmp/extension/\0", 35};

// The most profile bytes one APP2 section holds: the 16-bit length counts itself (2 bytes),
// then the signature (12) and the chunk's number and the count of chunks (1 each).
inline constexpr std::size_t MaxIccChunk = 0xFFFF - 2 - 12 - 2;

// Whole sections as they go into a copy: FF, marker, the length field and the payload.
struct CarriedSegments {
    std::vector<std::string> colourProfile; // the profile's chunks, in the source's order
    std::vector<std::string> xmp;           // the XMP packet and extended-XMP chunks, in order

    bool empty() const { return colourProfile.empty() && xmp.empty(); }
    std::size_t colourProfileBytes() const;
    std::size_t xmpBytes() const;
};

// The colour profile and XMP sections of a JPEG file, up to its first scan or the first
// section that is cut or malformed. Nothing for bytes that are no JPEG stream.
CarriedSegments FindCarriedSegments(std::span<const std::uint8_t> jpeg);

// A whole ICC profile (from a PNG, TIFF, WebP or HEIF decoder) as APP2 sections: chunks of at
// most MaxIccChunk bytes numbered from 1. None for an empty profile or one that needs more
// than the 255 chunks the count field can say.
std::vector<std::string> ColourProfileSections(std::string_view profile);

// The profile that APP2 sections hold, the chunks joined by their numbers (in the sections'
// order when the numbers are not 1..count once each). Sections without the signature are
// skipped.
std::string ColourProfileOf(const std::vector<std::string>& sections);

// The profile's description: its 'desc' tag, either the ICC v2 textDescriptionType (ASCII)
// or the v4 multiLocalizedUnicodeType (the English record, else the first), as UTF-8.
// Nothing when the profile has no such tag or it does not lie inside the profile.
std::optional<std::string> ColourProfileDescription(std::string_view profile);

// The payload of a whole section (after FF, marker and the length field); empty when the
// section is shorter than its header.
std::string_view SectionPayload(std::string_view section);

// A whole section of marker around payload; empty when the payload does not fit the 16-bit
// length.
std::string MakeSection(std::uint8_t marker, std::string_view payload);

} // namespace morvellan
