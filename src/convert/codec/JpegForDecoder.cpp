#include "convert/codec/JpegForDecoder.h"

#include "metadata/ByteReader.h"

#include <cstdint>
#include <optional>
#include <span>

namespace morvellan {

namespace {

// Sections the decoder only hands on as metadata (EXIF, colour profile, XMP, IPTC, comments). APP0 (JFIF)
// and APP14 (Adobe: the colour transform) change how it decodes and stay.
bool Droppable(std::uint8_t marker)
{
    return (marker >= 0xE1 && marker <= 0xED) || marker == 0xEF || marker == 0xFE;
}

struct Section {
    std::uint8_t marker = 0;
    std::size_t body = 0; // 0-based offset of the data after the length
    std::size_t end = 0;  // 0-based offset after the section
};

// The section at 0-based offset start: fill bytes, the marker, then (for most markers) a
// length that counts itself. Nothing at the first scan, and nothing at whatever is not a
// whole section before it (stray bytes, a cut, a second start, an end): the decoder's own
// recovery must then see those bytes as they are.
std::optional<Section> SectionAt(const ByteReader& reader, std::size_t start)
{
    // The reader counts from 1.
    const auto at = [&](std::size_t offset) { return reader.u8(static_cast<std::int64_t>(offset) + 1); };
    if (at(start) != 0xFF)
        return std::nullopt;
    std::size_t pos = start;
    while (at(pos) == 0xFF)
        ++pos;
    const auto marker = at(pos++);
    if (!marker || *marker == 0x00 || *marker == 0xD8 || *marker == 0xD9 || *marker == 0xDA)
        return std::nullopt;
    if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD7))
        return Section{*marker, pos, pos}; // markers without a length
    const auto length = reader.u16(static_cast<std::int64_t>(pos) + 1);
    if (!length || *length < 2 || !reader.has(static_cast<std::int64_t>(pos) + 1, *length))
        return std::nullopt;
    return Section{*marker, pos + 2, pos + *length};
}

} // namespace

std::string JpegForDecoder(std::string_view jpeg)
{
    const ByteReader reader({reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()}, true);
    if (reader.u8(1) != 0xFF || reader.u8(2) != 0xD8)
        return std::string(jpeg); // no start of image: nothing here is ours to judge

    std::string out;
    out.reserve(jpeg.size());
    std::size_t pos = 2;
    out.append(jpeg.substr(0, pos));
    while (const auto section = SectionAt(reader, pos)) {
        if (!Droppable(section->marker))
            out.append(jpeg.substr(pos, section->end - pos));
        pos = section->end;
    }
    out.append(jpeg.substr(pos));
    return out;
}

} // namespace morvellan
