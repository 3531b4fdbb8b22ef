/*
 * Locates the JPEG picture that an EXIF section's second directory points to, hands out its bytes,
 * or swaps in another picture. Both public functions start with FindThumbnail, which does the
 * checking and returns plain positions with the block's byte order, or nothing.
 * ReplaceExifThumbnail finishes its refusals before its first write, so a refused call leaves the
 * section as it was. Its writes then keep the picture bytes, the section length and the directory
 * entries in step.
 */
#include "metadata/ExifThumbnail.h"

#include "metadata/ByteReader.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace morvellan {

namespace {

// TIFF offset k of an EXIF section lies at position 9 + k of its data block.
constexpr std::int64_t TiffBase = 9;
constexpr std::uint16_t LongFormat = 4, ShortFormat = 3;
constexpr std::uint16_t TagImageWidth = 0x0100, TagImageLength = 0x0101, TagThumbnailOffset = 0x0201,
                        TagThumbnailLength = 0x0202;
constexpr std::size_t MaxSectionData = 0xFFFF; // the length field counts itself

// Where the thumbnail and the IFD1 entries that describe it stand.
struct ThumbnailPlace {
    bool bigEndian = false;
    // The value field starts 8 bytes into an entry, after tag, format and item count, hence the +
    // 8 at the writes.
    std::int64_t offsetEntry = 0; // 1-based positions of the 12-byte entries
    std::int64_t lengthEntry = 0;
    std::int64_t widthEntry = 0;  // 0: IFD1 has none
    std::int64_t lengthOfPictureEntry = 0;
    std::int64_t begin = 0;       // 1-based position of the thumbnail's first byte
    std::uint32_t size = 0;
};

std::optional<ThumbnailPlace> FindThumbnail(const std::vector<std::uint8_t>& exif)
{
    const ByteReader header(exif, false);
    const auto exifId = header.bytes(3, 6);
    const auto order = header.bytes(TiffBase, 2);
    if (exifId.size() != 6 || std::memcmp(exifId.data(), "Exif\0\0", 6) != 0 || order.size() != 2)
        return std::nullopt;
    ThumbnailPlace place;
    if (order[0] == 'M' && order[1] == 'M')
        place.bigEndian = true;
    else if (order[0] != 'I' || order[1] != 'I')
        return std::nullopt;
    const ByteReader r(exif, place.bigEndian);
    const auto first = r.u32(TiffBase + 4);
    if (!first)
        return std::nullopt;
    // A zero offset is read as 8, just past the TIFF header, which gives position 17. With 2
    // entries there, the link to the next directory stands at 17 + 2 + 24 = 43.
    const std::int64_t ifd0 = TiffBase + (*first == 0 ? 8 : std::int64_t{*first});
    const auto count0 = r.u16(ifd0);
    if (!count0)
        return std::nullopt;
    const auto link = r.u32(ifd0 + 2 + 12 * std::int64_t{*count0});
    if (!link || *link == 0)
        return std::nullopt;
    const std::int64_t ifd1 = TiffBase + *link;
    const auto count1 = r.u16(ifd1);
    // The range check covers the whole entry table, which is why the loop below can dereference
    // its reads unchecked. A link back to IFD0 is refused, as its entries describe the main
    // picture.
    if (!count1 || ifd1 == ifd0 || !r.has(ifd1 + 2, 12 * std::int64_t{*count1}))
        return std::nullopt;
    std::optional<std::uint32_t> offset, length;
    for (std::int64_t i = 0; i < *count1; ++i) {
        const std::int64_t e = ifd1 + 2 + 12 * i;
        const std::uint16_t tag = *r.u16(e), format = *r.u16(e + 2);
        const std::uint32_t items = *r.u32(e + 4);
        if (tag == TagThumbnailOffset || tag == TagThumbnailLength) {
            // A malformed offset or length entry ends the search, while a malformed size entry is
            // merely passed over. Of duplicates, the last one counts.
            if (format != LongFormat || items != 1)
                return std::nullopt;
            (tag == TagThumbnailOffset ? place.offsetEntry : place.lengthEntry) = e;
            (tag == TagThumbnailOffset ? offset : length) = *r.u32(e + 8);
        } else if ((tag == TagImageWidth || tag == TagImageLength) && items == 1 &&
                   (format == ShortFormat || format == LongFormat)) {
            (tag == TagImageWidth ? place.widthEntry : place.lengthOfPictureEntry) = e;
        }
    }
    if (!offset || !length || *length < 4)
        return std::nullopt;
    place.begin = TiffBase + *offset;
    place.size = *length;
    if (!r.has(place.begin, place.size) || r.u8(place.begin) != 0xFF || r.u8(place.begin + 1) != 0xD8)
        return std::nullopt;
    return place;
}

void WriteNumber(std::vector<std::uint8_t>& exif, bool bigEndian, std::int64_t entry, std::uint32_t value)
{
    const ByteReader r(exif, bigEndian);
    // A SHORT entry cannot hold more than 65535, so 70000 reaches a LONG entry but leaves a SHORT
    // one unchanged.
    if (r.u16(entry + 2) == ShortFormat && value <= 0xFFFF)
        ByteReader::put16(exif, entry + 8, static_cast<std::uint16_t>(value), bigEndian);
    else if (r.u16(entry + 2) == LongFormat)
        ByteReader::put32(exif, entry + 8, value, bigEndian);
}

} // namespace

std::span<const std::uint8_t> ExifThumbnailOf(const std::vector<std::uint8_t>& exif)
{
    const auto place = FindThumbnail(exif);
    if (!place)
        return {};
    // The span points into exif's own storage and is stale once the vector is resized.
    return ByteReader(exif, place->bigEndian).bytes(place->begin, place->size);
}

bool ReplaceExifThumbnail(std::vector<std::uint8_t>& exif, std::string_view thumbnail, std::uint32_t width,
                          std::uint32_t height)
{
    const auto place = FindThumbnail(exif);
    if (!place || thumbnail.empty())
        return false;
    const auto begin = static_cast<std::size_t>(place->begin - 1);
    const bool fitsInPlace = thumbnail.size() <= place->size;
    if (!fitsInPlace && exif.size() + thumbnail.size() > MaxSectionData)
        return false;
    // This wipes the old picture before the copy, so thumbnail must not be a view into exif
    // itself.
    std::fill_n(exif.begin() + static_cast<std::ptrdiff_t>(begin), place->size, std::uint8_t{0});
    std::uint32_t at = static_cast<std::uint32_t>(begin);
    if (!fitsInPlace) {
        // Appending to a section of 1000 bytes gives at = 1000 and a stored TIFF offset of 992.
        at = static_cast<std::uint32_t>(exif.size());
        exif.resize(exif.size() + thumbnail.size());
        // JPEG lengths are high byte first, whatever the TIFF block's byte order.
        exif[0] = static_cast<std::uint8_t>(exif.size() >> 8);
        exif[1] = static_cast<std::uint8_t>(exif.size() & 0xFF);
    }
    std::copy(thumbnail.begin(), thumbnail.end(), exif.begin() + at);
    // 0-based index at is position at + 1, TIFF offset at + 1 - TiffBase.
    ByteReader::put32(exif, place->offsetEntry + 8, static_cast<std::uint32_t>(at + 1 - TiffBase), place->bigEndian);
    // The new length is also the room a later replacement finds: after 3000 bytes replace 5000, a
    // picture of 4000 no longer fits in place.
    ByteReader::put32(exif, place->lengthEntry + 8, static_cast<std::uint32_t>(thumbnail.size()), place->bigEndian);
    if (place->widthEntry)
        WriteNumber(exif, place->bigEndian, place->widthEntry, width);
    if (place->lengthOfPictureEntry)
        WriteNumber(exif, place->bigEndian, place->lengthOfPictureEntry, height);
    return true;
}

} // namespace morvellan
