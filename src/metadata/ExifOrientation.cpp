#include "metadata/ExifOrientation.h"

#include "metadata/ByteReader.h"

#include <cstring>
#include <optional>

namespace morvellan {

namespace {

constexpr std::uint16_t OrientationTag = 0x0112;
constexpr std::uint16_t ShortFormat = 3;
// A directory holds at most this many entries here; a larger count is a broken block.
constexpr std::int64_t MaxEntries = 1000;

// The TIFF block's byte order from its header ("II*\0" or "MM\0*").
std::optional<bool> BigEndianOf(std::span<const std::uint8_t> tiff)
{
    if (tiff.size() < 8)
        return std::nullopt;
    if (tiff[0] == 'I' && tiff[1] == 'I' && tiff[2] == 0x2A && tiff[3] == 0)
        return false;
    if (tiff[0] == 'M' && tiff[1] == 'M' && tiff[2] == 0 && tiff[3] == 0x2A)
        return true;
    return std::nullopt;
}

// Calls visit(position of the value field) for every Orientation entry of one SHORT in the
// directory at offset (from the block's start), and returns the offset of the next directory
// (0 when there is none or it cannot be read).
template <typename Visit>
std::uint32_t VisitDirectory(const ByteReader& reader, std::uint32_t offset, Visit visit)
{
    // ByteReader positions are 1-based.
    const std::int64_t start = std::int64_t{offset} + 1;
    const auto count = reader.u16(start);
    if (!count || *count > MaxEntries)
        return 0;
    for (std::int64_t i = 0; i < *count; ++i) {
        const std::int64_t entry = start + 2 + 12 * i;
        const auto tag = reader.u16(entry);
        const auto format = reader.u16(entry + 2);
        const auto items = reader.u32(entry + 4);
        if (!tag || !format || !items)
            return 0;
        if (*tag == OrientationTag && *format == ShortFormat && *items == 1)
            visit(entry + 8);
    }
    return reader.u32(start + 2 + 12 * std::int64_t{*count}).value_or(0);
}

} // namespace

int JpegExifOrientation(std::span<const std::uint8_t> jpeg)
{
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return OrientationUpright;
    std::size_t pos = 2;
    while (pos + 4 <= jpeg.size()) {
        if (jpeg[pos] != 0xFF)
            return OrientationUpright;
        const std::uint8_t marker = jpeg[pos + 1];
        if (marker == 0xFF) {
            ++pos; // a fill byte
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            return OrientationUpright; // the picture data begins: no EXIF before it
        const std::size_t length = (std::size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3];
        if (length < 2 || length > jpeg.size() - pos - 2)
            return OrientationUpright;
        const auto payload = jpeg.subspan(pos + 4, length - 2);
        if (marker == 0xE1 && payload.size() > 6 && std::memcmp(payload.data(), "Exif\0\0", 6) == 0) {
            const auto tiff = payload.subspan(6);
            const auto bigEndian = BigEndianOf(tiff);
            if (!bigEndian)
                return OrientationUpright;
            const ByteReader reader(tiff, *bigEndian);
            int orientation = OrientationUpright;
            VisitDirectory(reader, reader.u32(5).value_or(0), [&](std::int64_t value) {
                const auto v = reader.u16(value);
                if (v && *v >= 1 && *v <= 8)
                    orientation = *v;
            });
            return orientation;
        }
        pos += 2 + length;
    }
    return OrientationUpright;
}

int SetTiffOrientation(std::span<std::uint8_t> tiff, std::uint16_t value)
{
    const auto bigEndian = BigEndianOf(tiff);
    if (!bigEndian)
        return 0;
    const ByteReader reader(tiff, *bigEndian);
    int set = 0;
    const auto put = [&](std::int64_t position) {
        if (ByteReader::put16(tiff, position, value, *bigEndian))
            ++set;
    };
    const std::uint32_t first = reader.u32(5).value_or(0);
    if (first == 0)
        return 0;
    const std::uint32_t next = VisitDirectory(reader, first, put);
    // A next directory that points back at the first is no thumbnail directory.
    if (next != 0 && next != first)
        VisitDirectory(reader, next, put);
    return set;
}

int SetExifSectionOrientation(std::span<std::uint8_t> section, std::uint16_t value)
{
    if (section.size() < 8 || std::memcmp(section.data() + 2, "Exif\0\0", 6) != 0)
        return 0;
    return SetTiffOrientation(section.subspan(8), value);
}

} // namespace morvellan
