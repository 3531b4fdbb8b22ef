#include "convert/codec/PictureHeader.h"

#include "metadata/ByteReader.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <utility>

namespace morvellan {

namespace {

using namespace std::string_view_literals;

constexpr std::int64_t MaxEdge = std::int64_t{1} << 32;
constexpr std::uint64_t NoOffset = std::numeric_limits<std::uint64_t>::max();

// Offsets and lengths read from files are summed here; a sum past the largest offset stays
// there, which lies outside every file.
std::uint64_t Add(std::uint64_t a, std::uint64_t b)
{
    return b > NoOffset - a ? NoOffset : a + b;
}

// The file at 0-based offsets, as the formats' documents give them, over the checked reader
// (which counts from 1). An offset outside the file reads nothing; it is never converted.
class Data {
public:
    explicit Data(std::span<const std::uint8_t> bytes) : little_(bytes, false), big_(bytes, true) {}

    std::uint64_t size() const { return little_.size(); }
    bool has(std::uint64_t offset, std::uint64_t count) const
    {
        return offset <= size() && count <= size() - offset;
    }

    std::optional<std::uint8_t> u8(std::uint64_t offset) const
    {
        return inside(offset) ? little_.u8(position(offset)) : std::nullopt;
    }
    std::optional<std::uint16_t> u16(std::uint64_t offset, bool big) const
    {
        return inside(offset) ? (big ? big_ : little_).u16(position(offset)) : std::nullopt;
    }
    std::optional<std::uint32_t> u32(std::uint64_t offset, bool big) const
    {
        return inside(offset) ? (big ? big_ : little_).u32(position(offset)) : std::nullopt;
    }
    std::optional<std::uint64_t> u64(std::uint64_t offset, bool big) const
    {
        const auto first = u32(offset, big), second = u32(Add(offset, 4), big);
        if (!first || !second)
            return std::nullopt;
        const std::uint64_t high = big ? *first : *second, low = big ? *second : *first;
        return high << 32 | low;
    }
    std::optional<std::uint16_t> le16(std::uint64_t offset) const { return u16(offset, false); }
    std::optional<std::uint16_t> be16(std::uint64_t offset) const { return u16(offset, true); }
    std::optional<std::uint32_t> le32(std::uint64_t offset) const { return u32(offset, false); }
    std::optional<std::uint32_t> be32(std::uint64_t offset) const { return u32(offset, true); }
    std::optional<std::uint32_t> le24(std::uint64_t offset) const
    {
        const auto low = le16(offset);
        const auto high = u8(Add(offset, 2));
        if (!low || !high)
            return std::nullopt;
        return std::uint32_t{*high} << 16 | *low;
    }

    // True when the bytes at offset are text.
    bool matches(std::uint64_t offset, std::string_view text) const
    {
        if (!has(offset, text.size()))
            return false;
        const auto here = little_.bytes(position(offset), static_cast<std::int64_t>(text.size()));
        return std::equal(here.begin(), here.end(), text.begin(), text.end(),
                          [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    }

    // The offset of the first byte value at or after from; NoOffset when there is none.
    std::uint64_t find(std::uint64_t from, std::uint8_t value) const
    {
        if (!inside(from))
            return NoOffset;
        const auto rest = little_.bytes(position(from), static_cast<std::int64_t>(size() - from));
        const auto it = std::find(rest.begin(), rest.end(), value);
        return it == rest.end() ? NoOffset : from + static_cast<std::uint64_t>(it - rest.begin());
    }

    // count bytes from offset on, cut to the file, as a file of their own.
    Data slice(std::uint64_t offset, std::uint64_t count) const
    {
        if (!inside(offset))
            return Data({});
        const std::uint64_t n = std::min(count, size() - offset);
        return Data(little_.bytes(position(offset), static_cast<std::int64_t>(n)));
    }

private:
    bool inside(std::uint64_t offset) const { return offset < size(); }
    // Only for offsets inside the file, so the conversion cannot overflow.
    static std::int64_t position(std::uint64_t offset) { return static_cast<std::int64_t>(offset) + 1; }

    ByteReader little_;
    ByteReader big_;
};

using Size = std::optional<PixelSize>;

PixelSize Sized(std::uint64_t width, std::uint64_t height)
{
    const auto cut = [](std::uint64_t edge) {
        return edge > static_cast<std::uint64_t>(MaxEdge) ? MaxEdge : static_cast<std::int64_t>(edge);
    };
    return {cut(width), cut(height)};
}

// The magnitude of a signed 32-bit field (BMP heights are negative for top-down rows);
// taken in 64 bits, so INT32_MIN gives 2^31.
std::uint64_t Magnitude(std::uint32_t field)
{
    return static_cast<std::uint64_t>(std::llabs(static_cast<std::int64_t>(static_cast<std::int32_t>(field))));
}

// Each edge the larger of both.
void Grow(Size& all, PixelSize one)
{
    if (!all)
        all = one;
    else
        all = PixelSize{std::max(all->width, one.width), std::max(all->height, one.height)};
}

Size Both(std::optional<std::uint64_t> width, std::optional<std::uint64_t> height)
{
    if (!width || !height)
        return std::nullopt;
    return Sized(*width, *height);
}

// JPEG

Size JpegFrame(const Data& d)
{
    if (!d.has(0, 4) || d.u8(0) != 0xFF || d.u8(1) != 0xD8)
        return std::nullopt;
    std::uint64_t pos = 2;
    for (;;) {
        // Like the decoder, skip stray bytes up to the next marker (some writers get a
        // section length wrong).
        for (auto b = d.u8(pos); b && *b != 0xFF; b = d.u8(++pos)) {
        }
        for (auto b = d.u8(pos); b && *b == 0xFF; b = d.u8(++pos)) { // fill bytes
        }
        const auto marker = d.u8(pos++);
        if (!marker)
            return std::nullopt;
        if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD8))
            continue; // markers without a length
        if (*marker == 0xDA || *marker == 0xD9)
            return std::nullopt; // scan or end before any frame header
        const auto length = d.be16(pos);
        if (!length || *length < 2 || !d.has(pos, *length))
            return std::nullopt;
        const bool frame = *marker >= 0xC0 && *marker <= 0xCF && *marker != 0xC4 && *marker != 0xC8 &&
                           *marker != 0xCC;
        if (frame) {
            if (*length < 7)
                return std::nullopt;
            const auto height = d.be16(pos + 3), width = d.be16(pos + 5);
            if (!height || !width || *height == 0)
                return std::nullopt;
            return Sized(*width, *height);
        }
        pos += *length;
    }
}

bool IsJpeg(const Data& d) { return d.matches(0, "\xFF\xD8"sv); }

// PNG, MNG, JNG: the same signature scheme and chunks (length, type, data, CRC).

bool IsPng(const Data& d) { return d.matches(0, "\x89PNG\r\n\x1A\n"sv); }
bool IsMng(const Data& d) { return d.matches(0, "\x8AMNG\r\n\x1A\n"sv); }
bool IsJng(const Data& d) { return d.matches(0, "\x8BJNG\r\n\x1A\n"sv); }

// The width and height that open the chunk at offset when it is of the given type.
Size ChunkSize(const Data& d, std::uint64_t offset, std::string_view type)
{
    const auto length = d.be32(offset);
    if (!length || *length < 8 || !d.matches(offset + 4, type))
        return std::nullopt;
    return Both(d.be32(offset + 8), d.be32(offset + 12));
}

// The decoders read the one picture of the file; its header must be the first chunk.
Size ReadPng(const Data& d) { return ChunkSize(d, 8, "IHDR"); }
Size ReadJng(const Data& d) { return ChunkSize(d, 8, "JHDR"); }

// An MNG frame may hold pictures larger than the frame it declares first.
Size ReadMng(const Data& d)
{
    Size all = ChunkSize(d, 8, "MHDR");
    if (!all)
        return std::nullopt;
    for (std::uint64_t pos = 8; d.has(pos, 12);) {
        for (const auto type : {"IHDR"sv, "JHDR"sv})
            if (const auto one = ChunkSize(d, pos, type))
                Grow(all, *one);
        if (d.matches(pos + 4, "MEND"))
            break;
        pos = Add(pos, Add(12, *d.be32(pos)));
    }
    return all;
}

// GIF

bool IsGif(const Data& d) { return d.matches(0, "GIF87a") || d.matches(0, "GIF89a"); }

// The size of the colour table that a flags byte announces.
std::uint64_t GifColourTable(std::uint8_t flags)
{
    return (flags & 0x80) != 0 ? std::uint64_t{3} << ((flags & 7) + 1) : 0;
}

// The offset after a chain of data sub-blocks (a length byte, that many bytes, up to a
// length of 0); NoOffset when the file ends inside it.
std::uint64_t SkipSubBlocks(const Data& d, std::uint64_t pos)
{
    for (;;) {
        const auto length = d.u8(pos);
        if (!length)
            return NoOffset;
        pos = Add(pos, 1 + std::uint64_t{*length});
        if (*length == 0)
            return pos;
    }
}

// The decoder scans every image descriptor of the file, and it places each on the logical
// screen: each edge is the largest of the screen's and of every image's far edge.
Size ReadGif(const Data& d)
{
    if (!d.has(0, 13))
        return std::nullopt;
    Size all = Both(d.le16(6), d.le16(8));
    std::uint64_t pos = Add(13, GifColourTable(*d.u8(10)));
    for (;;) {
        const auto block = d.u8(pos);
        if (!block || *block == 0x3B) // end of file or trailer
            break;
        if (*block == 0x21) { // extension: introducer, label, sub-blocks
            pos = SkipSubBlocks(d, Add(pos, 2));
        } else if (*block == 0x2C) { // image descriptor
            if (!d.has(pos, 10))
                break;
            const std::uint64_t left = *d.le16(pos + 1), top = *d.le16(pos + 3);
            const std::uint64_t width = *d.le16(pos + 5), height = *d.le16(pos + 7);
            Grow(all, Sized(left + width, top + height));
            // Local colour table, the LZW code size, then the image data.
            pos = SkipSubBlocks(d, Add(pos, 10 + GifColourTable(*d.u8(pos + 9)) + 1));
        } else {
            break; // not a block: the rest is not read
        }
    }
    return all;
}

// BMP

bool IsBmp(const Data& d) { return d.matches(0, "BM"); }

Size ReadBmp(const Data& d)
{
    const auto headerSize = d.le32(14);
    if (!headerSize)
        return std::nullopt;
    if (*headerSize == 12) // OS/2 1.x core header: unsigned 16-bit edges
        return Both(d.le16(18), d.le16(20));
    // Windows 3 (40), its V2/V3 extensions (52, 56), V4 (108), V5 (124); OS/2 2.x (16, 64):
    // signed 32-bit edges, a negative height for rows stored top-down.
    constexpr std::array<std::uint32_t, 7> InfoHeaders = {16, 40, 52, 56, 64, 108, 124};
    if (std::find(InfoHeaders.begin(), InfoHeaders.end(), *headerSize) == InfoHeaders.end())
        return std::nullopt;
    const auto width = d.le32(18), height = d.le32(22);
    if (!width || !height)
        return std::nullopt;
    return Sized(Magnitude(*width), Magnitude(*height));
}

// TIFF: the first directory, which is the picture the decoder loads.

bool IsTiff(const Data& d) { return d.matches(0, "II*\0"sv) || d.matches(0, "MM\0*"sv); }
bool IsBigTiff(const Data& d) { return d.matches(0, "II+\0"sv) || d.matches(0, "MM\0+"sv); }

// A SHORT, LONG or (BigTIFF) LONG8 value held in the entry itself.
std::optional<std::uint64_t> TiffNumber(const Data& d, std::uint64_t type, std::uint64_t count,
                                        std::uint64_t valueOffset, bool big, bool bigTiff)
{
    if (count == 0)
        return std::nullopt;
    if (type == 3)
        return d.u16(valueOffset, big);
    if (type == 4)
        return d.u32(valueOffset, big);
    if (type == 16 && bigTiff)
        return d.u64(valueOffset, big);
    return std::nullopt;
}

Size ReadTiffFamily(const Data& d, bool bigTiff)
{
    const bool big = d.u8(0) == 'M';
    std::uint64_t ifd = 0, count = 0, entrySize = 12, first = 0, valueAt = 8;
    if (bigTiff) {
        // Offsets are 8 bytes wide; the header says so.
        if (d.u16(4, big) != 8 || d.u16(6, big) != 0)
            return std::nullopt;
        ifd = d.u64(8, big).value_or(NoOffset);
        count = d.u64(ifd, big).value_or(0);
        entrySize = 20;
        first = Add(ifd, 8);
        valueAt = 12;
    } else {
        ifd = d.u32(4, big).value_or(NoOffset);
        count = d.u16(ifd, big).value_or(0);
        first = Add(ifd, 2);
    }
    std::optional<std::uint64_t> width, height;
    // The count is the file's word; the entries must also lie inside it.
    for (std::uint64_t i = 0; i < count && !(width && height); ++i) {
        const std::uint64_t entry = Add(first, i * entrySize);
        if (!d.has(entry, entrySize))
            break;
        const std::uint16_t tag = *d.u16(entry, big);
        if (tag != 0x0100 && tag != 0x0101)
            continue;
        const std::uint64_t type = *d.u16(entry + 2, big);
        const std::uint64_t n = bigTiff ? *d.u64(entry + 4, big) : *d.u32(entry + 4, big);
        if (const auto value = TiffNumber(d, type, n, entry + valueAt, big, bigTiff))
            (tag == 0x0100 ? width : height) = value;
    }
    return Both(width, height);
}

Size ReadTiff(const Data& d) { return ReadTiffFamily(d, false); }
Size ReadBigTiff(const Data& d) { return ReadTiffFamily(d, true); }

// WebP: a RIFF file of chunks, each padded to an even length.

bool IsWebP(const Data& d) { return d.matches(0, "RIFF") && d.matches(8, "WEBP"); }

// The canvas, every frame's far edges and every bitstream's own size: the decoder checks
// that they agree, and a file that breaks that rule must not pass as small.
Size ReadWebP(const Data& d)
{
    Size all;
    for (std::uint64_t pos = 12; d.has(pos, 8);) {
        const std::uint64_t length = *d.le32(pos + 4);
        const std::uint64_t data = pos + 8;
        if (d.matches(pos, "VP8 ") && length >= 10 && d.matches(data + 3, "\x9D\x01\x2A"sv)) {
            // 14-bit edges; the top two bits are an upscaling hint.
            const auto width = d.le16(data + 6), height = d.le16(data + 8);
            if (width && height)
                Grow(all, Sized(*width & 0x3FFF, *height & 0x3FFF));
        } else if (d.matches(pos, "VP8L") && length >= 5 && d.u8(data) == 0x2F) {
            if (const auto bits = d.le32(data + 1))
                Grow(all, Sized((*bits & 0x3FFF) + 1, (*bits >> 14 & 0x3FFF) + 1));
        } else if (d.matches(pos, "VP8X") && length >= 10) {
            const auto width = d.le24(data + 4), height = d.le24(data + 7);
            if (width && height)
                Grow(all, Sized(std::uint64_t{*width} + 1, std::uint64_t{*height} + 1));
        } else if (d.matches(pos, "ANMF") && length >= 16) {
            // Offsets are stored halved, edges less one.
            const auto x = d.le24(data), y = d.le24(data + 3), width = d.le24(data + 6), height = d.le24(data + 9);
            if (x && y && width && height)
                Grow(all, Sized(2 * std::uint64_t{*x} + *width + 1, 2 * std::uint64_t{*y} + *height + 1));
        }
        pos = Add(data, Add(length, length & 1));
    }
    return all;
}

// Photoshop: version 1 (PSD) and 2 (PSB) share the header.

bool IsPsd(const Data& d) { return d.matches(0, "8BPS") && (d.be16(4) == 1 || d.be16(4) == 2); }
Size ReadPsd(const Data& d) { return Both(d.be32(18), d.be32(14)); }

// DirectDraw surface: the first surface's size (mipmaps and further faces are smaller or equal).

bool IsDds(const Data& d) { return d.matches(0, "DDS "); }
Size ReadDds(const Data& d) { return Both(d.le32(16), d.le32(12)); }

// JPEG 2000 codestream: the SIZ marker segment right after the start of the codestream.

bool IsJ2k(const Data& d) { return d.matches(0, "\xFF\x4F\xFF\x51"sv); }

Size CodestreamSize(const Data& d, std::uint64_t offset)
{
    if (!d.matches(offset, "\xFF\x4F\xFF\x51"sv))
        return std::nullopt;
    const auto length = d.be16(offset + 4);
    const auto x = d.be32(offset + 8), y = d.be32(offset + 12);
    const auto x0 = d.be32(offset + 16), y0 = d.be32(offset + 20);
    if (!length || *length < 38 || !x || !y || !x0 || !y0 || *x0 > *x || *y0 > *y)
        return std::nullopt;
    return Sized(*x - *x0, *y - *y0);
}

Size ReadJ2k(const Data& d) { return CodestreamSize(d, 0); }

// JP2: boxes (length, type, contents); the header box's "ihdr" and the codestream's SIZ.

bool IsJp2(const Data& d) { return d.matches(0, "\0\0\0\x0CjP  \r\n\x87\n"sv); }

struct Box {
    std::uint64_t type = 0;     // offset of the type
    std::uint64_t contents = 0; // offset of the contents
    std::uint64_t end = 0;      // offset after the box
};

// The box at pos inside a box (or file) ending at limit; its end is cut to limit. Nothing
// when no well-formed box starts there.
std::optional<Box> BoxAt(const Data& d, std::uint64_t pos, std::uint64_t limit)
{
    const auto length = d.be32(pos);
    if (!length || !d.has(pos, 8) || pos + 8 > limit)
        return std::nullopt;
    Box box{pos + 4, pos + 8, 0};
    if (*length == 1) { // a 64-bit length follows the type
        const auto extended = d.u64(pos + 8, true);
        if (!extended || *extended < 16)
            return std::nullopt;
        box.contents = pos + 16;
        box.end = Add(pos, *extended);
    } else if (*length == 0) { // up to the end
        box.end = limit;
    } else if (*length >= 8) {
        box.end = pos + *length;
    } else {
        return std::nullopt;
    }
    box.end = std::min(box.end, limit);
    if (box.contents > box.end)
        return std::nullopt;
    return box;
}

Size ReadJp2(const Data& d)
{
    Size all;
    std::uint64_t pos = 12;
    while (const auto box = BoxAt(d, pos, d.size())) {
        if (d.matches(box->type, "jp2h")) {
            std::uint64_t inner = box->contents;
            while (const auto sub = BoxAt(d, inner, box->end)) {
                if (d.matches(sub->type, "ihdr") && sub->end - sub->contents >= 8)
                    if (const auto size = Both(d.be32(sub->contents + 4), d.be32(sub->contents)))
                        Grow(all, *size);
                inner = sub->end;
            }
        } else if (d.matches(box->type, "jp2c")) {
            if (const auto size = CodestreamSize(d, box->contents))
                Grow(all, *size);
        }
        pos = box->end;
    }
    return all;
}

// IFF: a FORM of chunks, each padded to an even length; the bitmap header "BMHD".

bool IsIff(const Data& d) { return d.matches(0, "FORM") && (d.matches(8, "ILBM") || d.matches(8, "PBM ")); }

Size ReadIff(const Data& d)
{
    for (std::uint64_t pos = 12; d.has(pos, 8);) {
        const std::uint64_t length = *d.be32(pos + 4);
        if (d.matches(pos, "BMHD"))
            return length >= 4 ? Both(d.be16(pos + 8), d.be16(pos + 10)) : std::nullopt;
        pos = Add(pos + 8, Add(length, length & 1));
    }
    return std::nullopt;
}

// Icons and cursors: a directory of entries whose edges are one byte (0 meaning 256); each
// entry's picture, a PNG or a bitmap header, gives its own size, which the decoder uses.

bool IsIconFamily(const Data& d, std::uint16_t type)
{
    return d.le16(0) == 0 && d.le16(2) == type && d.le16(4).value_or(0) >= 1;
}
bool IsIco(const Data& d) { return IsIconFamily(d, 1); }
bool IsCur(const Data& d) { return IsIconFamily(d, 2); }

Size ReadIcon(const Data& d)
{
    const std::uint64_t count = *d.le16(4);
    const std::uint64_t directoryEnd = 6 + 16 * count;
    if (!d.has(0, directoryEnd))
        return std::nullopt;
    Size all;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entry = 6 + 16 * i;
        const std::uint64_t length = *d.le32(entry + 8), offset = *d.le32(entry + 12);
        // An entry whose picture is not in the file is no picture (and a cursor's signature
        // is also how many TGA files begin: this keeps those out).
        if (offset < directoryEnd || !d.has(offset, length))
            continue;
        const std::uint64_t width = *d.u8(entry), height = *d.u8(entry + 1);
        Grow(all, Sized(width == 0 ? 256 : width, height == 0 ? 256 : height));
        const Data picture = d.slice(offset, length);
        if (IsPng(picture)) {
            if (const auto size = ReadPng(picture))
                Grow(all, *size);
        } else if (picture.le32(0).value_or(0) >= 40) {
            // The bitmap's height counts its colour and its mask rows.
            const auto bitmapWidth = picture.le32(4), bitmapHeight = picture.le32(8);
            if (bitmapWidth && bitmapHeight)
                Grow(all, Sized(Magnitude(*bitmapWidth), Magnitude(*bitmapHeight) / 2));
        }
    }
    return all;
}

// PCX: a 128-byte header whose one-byte signature needs the fields after it to agree.

bool IsPcx(const Data& d)
{
    const auto version = d.u8(1), bits = d.u8(3);
    return d.has(0, 128) && d.u8(0) == 0x0A && d.u8(2) == 1 && version &&
           (*version == 0 || (*version >= 2 && *version <= 5)) && bits &&
           (*bits == 1 || *bits == 2 || *bits == 4 || *bits == 8);
}

Size ReadPcx(const Data& d)
{
    // The window's corners are inclusive.
    const std::int64_t width = std::int64_t{*d.le16(8)} - *d.le16(4) + 1;
    const std::int64_t height = std::int64_t{*d.le16(10)} - *d.le16(6) + 1;
    if (width < 0 || height < 0)
        return std::nullopt;
    return Sized(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
}

// Sun raster

bool IsSunRaster(const Data& d) { return d.be32(0) == 0x59A66A95u; }
Size ReadSunRaster(const Data& d) { return Both(d.be32(4), d.be32(8)); }

// SGI: a two-byte signature, so the fields after it must agree.

bool IsSgi(const Data& d)
{
    const auto storage = d.u8(2), bytesPerChannel = d.u8(3);
    const auto dimension = d.be16(4);
    return d.be16(0) == 474 && storage && *storage <= 1 && bytesPerChannel && *bytesPerChannel >= 1 &&
           *bytesPerChannel <= 2 && dimension && *dimension >= 1 && *dimension <= 3;
}
Size ReadSgi(const Data& d) { return Both(d.be16(6), d.be16(8)); }

// OpenEXR: headers of attributes (name, type name, size, value); "dataWindow" is the box of
// pixels the decoder allocates. A multi-part file has several headers, each ended by an
// empty name, the list ended by one more.

bool IsExr(const Data& d) { return d.matches(0, "\x76\x2F\x31\x01"sv); }

Size ReadExr(const Data& d)
{
    const auto version = d.le32(4);
    if (!version)
        return std::nullopt;
    const bool multiPart = (*version & 0x1000) != 0;
    Size all;
    std::uint64_t pos = 8;
    for (;;) {
        for (;;) {
            const auto first = d.u8(pos);
            if (!first)
                return all; // cut inside the header
            if (*first == 0) {
                ++pos;
                break; // end of this header
            }
            const std::uint64_t nameEnd = d.find(pos, 0);
            const std::uint64_t typeEnd = d.find(Add(nameEnd, 1), 0);
            const std::uint64_t value = Add(typeEnd, 5);
            const auto length = d.le32(Add(typeEnd, 1));
            if (!length || *length > 0x7FFFFFFFu)
                return all;
            if (d.matches(pos, "dataWindow\0"sv) && d.matches(nameEnd + 1, "box2i\0"sv) && *length >= 16) {
                const auto field = [&](std::uint64_t k) {
                    return static_cast<std::int64_t>(static_cast<std::int32_t>(d.le32(value + 4 * k).value_or(0)));
                };
                if (d.has(value, 16)) {
                    // The box's corners are inclusive.
                    const std::int64_t width = field(2) - field(0) + 1, height = field(3) - field(1) + 1;
                    if (width >= 0 && height >= 0)
                        Grow(all, Sized(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)));
                }
            }
            pos = Add(value, *length);
        }
        if (!multiPart || d.u8(pos).value_or(0) == 0)
            return all;
    }
}

// Text headers: decimal numbers between white space (and, in some formats, comments).

bool IsSpace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

class Text {
public:
    Text(const Data& d, std::uint64_t pos) : d_(d), pos_(pos) {}

    std::uint64_t pos() const { return pos_; }
    std::optional<std::uint8_t> peek() const { return d_.u8(pos_); }
    bool take(char c)
    {
        if (peek() != static_cast<std::uint8_t>(c))
            return false;
        ++pos_;
        return true;
    }

    // White space, and with comments '#' up to the end of its line.
    void skipSpace(bool comments = false)
    {
        for (auto c = peek(); c; c = peek()) {
            if (IsSpace(*c))
                ++pos_;
            else if (comments && *c == '#')
                skipLine();
            else
                break;
        }
    }
    // Spaces and tabs only.
    void skipBlanks()
    {
        while (peek() == ' ' || peek() == '\t')
            ++pos_;
    }
    // Past the next line end (or to the end of the file).
    void skipLine()
    {
        const std::uint64_t lineEnd = d_.find(pos_, '\n');
        pos_ = lineEnd == NoOffset ? d_.size() : lineEnd + 1;
    }

    // An unsigned decimal number; nothing when no digit comes first, or when the file ends
    // before a byte that ends the number (the number might go on). Values above MaxEdge
    // are cut to it.
    std::optional<std::uint64_t> number()
    {
        std::uint64_t value = 0;
        bool any = false;
        for (auto c = peek(); c; c = peek()) {
            if (!IsDigit(*c))
                return any ? std::optional(value) : std::nullopt;
            value = std::min<std::uint64_t>(value * 10 + (*c - '0'), MaxEdge);
            any = true;
            ++pos_;
        }
        return std::nullopt;
    }

    // The offsets [start, end) of the bytes up to the next white space.
    std::pair<std::uint64_t, std::uint64_t> word()
    {
        const std::uint64_t start = pos_;
        for (auto c = peek(); c && !IsSpace(*c); c = peek())
            ++pos_;
        return {start, pos_};
    }

private:
    const Data& d_;
    std::uint64_t pos_;
};

// Netpbm (P1 to P6) and PFM ("PF", "Pf"): magic, white space, width, height. Netpbm allows
// comments wherever white space may stand.

bool IsPnm(const Data& d)
{
    const auto kind = d.u8(1), after = d.u8(2);
    return d.u8(0) == 'P' && kind && *kind >= '1' && *kind <= '6' && after && (IsSpace(*after) || *after == '#');
}
bool IsPfm(const Data& d)
{
    const auto after = d.u8(2);
    return (d.matches(0, "PF") || d.matches(0, "Pf")) && after && IsSpace(*after);
}

Size ReadNetpbm(const Data& d)
{
    Text text(d, 2);
    text.skipSpace(true);
    const auto width = text.number();
    text.skipSpace(true);
    const auto height = width ? text.number() : std::nullopt;
    return Both(width, height);
}

// Radiance: "#?RADIANCE" (or "#?RGBE"), header lines up to an empty one, then the
// resolution line, usually "-Y height +X width"; the axes may come in either order.

bool IsHdr(const Data& d) { return d.matches(0, "#?RADIANCE") || d.matches(0, "#?RGBE"); }

Size ReadHdr(const Data& d)
{
    Text text(d, 0);
    for (;;) {
        const std::uint64_t start = text.pos();
        text.skipLine();
        if (text.pos() >= d.size())
            return std::nullopt;
        const std::uint64_t length = text.pos() - start - 1;
        if (start > 0 && (length == 0 || (length == 1 && d.u8(start) == '\r')))
            break; // the empty line
    }
    std::optional<std::uint64_t> width, height;
    for (int axis = 0; axis < 2; ++axis) {
        text.skipBlanks();
        if (!text.take('+') && !text.take('-'))
            return std::nullopt;
        const auto name = text.peek();
        if (name != 'X' && name != 'Y')
            return std::nullopt;
        text.take(static_cast<char>(*name));
        text.skipBlanks();
        auto& edge = *name == 'X' ? width : height;
        if (edge)
            return std::nullopt; // the same axis twice
        edge = text.number();
        if (!edge)
            return std::nullopt;
    }
    return Both(width, height);
}

// XPM: a C array whose first string starts with "width height colours characters".

bool IsXpm(const Data& d) { return d.matches(0, "/* XPM */"); }

Size ReadXpm(const Data& d)
{
    std::uint64_t pos = 9;
    for (;;) { // the first string outside comments
        const auto c = d.u8(pos);
        if (!c)
            return std::nullopt;
        if (*c == '"')
            break;
        if (d.matches(pos, "/*")) {
            pos += 2;
            while (d.u8(pos) && !d.matches(pos, "*/"))
                ++pos;
            pos = Add(pos, 2);
        } else {
            ++pos;
        }
    }
    Text text(d, pos + 1);
    text.skipBlanks();
    const auto width = text.number();
    text.skipBlanks();
    const auto height = width ? text.number() : std::nullopt;
    return Both(width, height);
}

// XBM: "#define name_width 16" and "#define name_height 16" lines before the data.

bool IsXbm(const Data& d) { return d.matches(0, "#define"); }

Size ReadXbm(const Data& d)
{
    std::optional<std::uint64_t> width, height;
    Text text(d, 0);
    for (;;) {
        text.skipSpace();
        if (!text.take('#'))
            break; // the data
        const auto [keyStart, keyEnd] = text.word();
        if (keyEnd - keyStart != 6 || !d.matches(keyStart, "define"))
            return std::nullopt;
        text.skipBlanks();
        const auto [nameStart, nameEnd] = text.word();
        const auto ends = [&, nameStart = nameStart, nameEnd = nameEnd](std::string_view suffix) {
            return nameEnd - nameStart >= suffix.size() && d.matches(nameEnd - suffix.size(), suffix);
        };
        text.skipBlanks();
        if (ends("_width"))
            width = text.number();
        else if (ends("_height"))
            height = text.number();
        if (width && height)
            return Both(width, height);
        text.skipLine();
    }
    return std::nullopt;
}

// PICT: no signature of its own; a 512-byte block for the application, the picture's size
// field, its frame (top, left, bottom, right: signed 16-bit), then the version opcode
// (v1: 0x11 0x01; v2: 0x0011 0x02FF) tells it apart.

bool IsPict(const Data& d) { return d.matches(522, "\x00\x11\x02\xFF"sv) || d.matches(522, "\x11\x01"sv); }

Size ReadPict(const Data& d)
{
    const auto field = [&](std::uint64_t offset) {
        return static_cast<std::int64_t>(static_cast<std::int16_t>(*d.be16(offset)));
    };
    const std::int64_t height = field(518) - field(514), width = field(520) - field(516);
    if (width < 0 || height < 0)
        return std::nullopt; // a frame turned inside out
    return Sized(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
}

struct HeaderReader {
    PictureHeaderFormat format;
    bool (*detect)(const Data&);
    Size (*read)(const Data&);
};

// In the order of trust in their signatures: the weak ones (one or two bytes, or none at
// the start) last, so that they never shadow a format with a strong one.
constexpr HeaderReader HeaderReaders[] = {
    {PictureHeaderFormat::Jpeg, IsJpeg, JpegFrame},
    {PictureHeaderFormat::Png, IsPng, ReadPng},
    {PictureHeaderFormat::Mng, IsMng, ReadMng},
    {PictureHeaderFormat::Jng, IsJng, ReadJng},
    {PictureHeaderFormat::Gif, IsGif, ReadGif},
    {PictureHeaderFormat::Tiff, IsTiff, ReadTiff},
    {PictureHeaderFormat::BigTiff, IsBigTiff, ReadBigTiff},
    {PictureHeaderFormat::WebP, IsWebP, ReadWebP},
    {PictureHeaderFormat::Psd, IsPsd, ReadPsd},
    {PictureHeaderFormat::Dds, IsDds, ReadDds},
    {PictureHeaderFormat::J2k, IsJ2k, ReadJ2k},
    {PictureHeaderFormat::Jp2, IsJp2, ReadJp2},
    {PictureHeaderFormat::Iff, IsIff, ReadIff},
    {PictureHeaderFormat::Exr, IsExr, ReadExr},
    {PictureHeaderFormat::SunRaster, IsSunRaster, ReadSunRaster},
    {PictureHeaderFormat::Hdr, IsHdr, ReadHdr},
    {PictureHeaderFormat::Xpm, IsXpm, ReadXpm},
    {PictureHeaderFormat::Xbm, IsXbm, ReadXbm},
    {PictureHeaderFormat::Bmp, IsBmp, ReadBmp},
    {PictureHeaderFormat::Pnm, IsPnm, ReadNetpbm},
    {PictureHeaderFormat::Pfm, IsPfm, ReadNetpbm},
    {PictureHeaderFormat::Sgi, IsSgi, ReadSgi},
    {PictureHeaderFormat::Ico, IsIco, ReadIcon},
    {PictureHeaderFormat::Cur, IsCur, ReadIcon},
    {PictureHeaderFormat::Pcx, IsPcx, ReadPcx},
    {PictureHeaderFormat::Pict, IsPict, ReadPict},
};

const HeaderReader* ReaderFor(const Data& d)
{
    for (const auto& reader : HeaderReaders)
        if (reader.detect(d))
            return &reader;
    return nullptr;
}

} // namespace

PictureHeaderFormat DetectPictureHeaderFormat(std::span<const std::uint8_t> file)
{
    const HeaderReader* reader = ReaderFor(Data(file));
    return reader != nullptr ? reader->format : PictureHeaderFormat::Unknown;
}

std::optional<PixelSize> DeclaredPictureSize(std::span<const std::uint8_t> file)
{
    const Data d(file);
    const HeaderReader* reader = ReaderFor(d);
    return reader != nullptr ? reader->read(d) : std::nullopt;
}

std::optional<PixelSize> JpegFrameSize(std::string_view jpeg)
{
    return JpegFrame(Data({reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()}));
}

} // namespace morvellan
