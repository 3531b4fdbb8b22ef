#pragma once

// Builds the headers of picture files for tests and fuzz seeds, instead of binary blobs:
// just enough of each format for its declared size (and a little around it, so that a
// reader must find the size rather than assume where it is). Pixel data and checksums are
// not real.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvellan::test {

using Bytes = std::vector<std::uint8_t>;

class Out {
public:
    Out& u8(std::uint64_t v) { return put(v, 1, false); }
    Out& le16(std::uint64_t v) { return put(v, 2, false); }
    Out& be16(std::uint64_t v) { return put(v, 2, true); }
    Out& le24(std::uint64_t v) { return put(v, 3, false); }
    Out& le32(std::uint64_t v) { return put(v, 4, false); }
    Out& be32(std::uint64_t v) { return put(v, 4, true); }
    Out& le64(std::uint64_t v) { return put(v, 8, false); }
    Out& be64(std::uint64_t v) { return put(v, 8, true); }
    Out& text(std::string_view s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Out& zeros(std::size_t n)
    {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    Out& add(const Bytes& b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    operator Bytes() const { return bytes; }

    Bytes bytes;

private:
    Out& put(std::uint64_t v, int n, bool big)
    {
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * (big ? n - 1 - i : i))));
        return *this;
    }
};

inline Bytes Text(std::string_view s) { return Out().text(s); }
inline Bytes Cut(Bytes b, std::size_t n)
{
    b.resize(std::min(n, b.size()));
    return b;
}

// SOI, JFIF, a small EXIF section, a baseline frame header, a scan.
inline Bytes Jpeg(std::uint64_t width, std::uint64_t height)
{
    return Out()
        .be16(0xFFD8)
        .be16(0xFFE0).be16(16).text(std::string_view("JFIF\0\1\1\0\0\1\0\1\0\0", 14))
        .be16(0xFFE1).be16(10).text(std::string_view("Exif\0\0MM", 8))
        .be16(0xFFC0).be16(11).u8(8).be16(height).be16(width).u8(1).u8(1).u8(0x11).u8(0)
        .be16(0xFFDA).be16(8).u8(1).u8(1).u8(0).u8(0).u8(63).u8(0)
        .text("\x12\x34").be16(0xFFD9);
}

// A PNG-family chunk with a zero checksum.
inline Bytes Chunk(std::string_view type, const Bytes& data)
{
    return Out().be32(data.size()).text(type).add(data).be32(0);
}

inline Bytes Png(std::uint64_t width, std::uint64_t height)
{
    return Out()
        .text("\x89PNG\r\n\x1A\n")
        .add(Chunk("IHDR", Out().be32(width).be32(height).u8(8).u8(2).u8(0).u8(0).u8(0)))
        .add(Chunk("IDAT", Text("xx")))
        .add(Chunk("IEND", {}));
}

inline Bytes Jng(std::uint64_t width, std::uint64_t height)
{
    return Out()
        .text("\x8BJNG\r\n\x1A\n")
        .add(Chunk("JHDR", Out().be32(width).be32(height).u8(10).u8(8).u8(8).u8(0).u8(0).u8(0).u8(0).u8(0)))
        .add(Chunk("IEND", {}));
}

// A frame of the given size holding one PNG picture.
inline Bytes Mng(std::uint64_t frameWidth, std::uint64_t frameHeight, std::uint64_t width, std::uint64_t height)
{
    return Out()
        .text("\x8AMNG\r\n\x1A\n")
        .add(Chunk("MHDR", Out().be32(frameWidth).be32(frameHeight).be32(1).zeros(16)))
        .add(Chunk("FRAM", Text("x")))
        .add(Chunk("IHDR", Out().be32(width).be32(height).u8(8).u8(2).u8(0).u8(0).u8(0)))
        .add(Chunk("IDAT", Text("xx")))
        .add(Chunk("IEND", {}))
        .add(Chunk("MEND", {}));
}

struct GifImage {
    std::uint64_t left = 0, top = 0, width = 0, height = 0;
    bool localColours = false;
};

// GIF89a with a two-colour global table, a looping extension, and per image a control
// extension, its descriptor, data sub-blocks and a comment.
inline Bytes Gif(std::uint64_t width, std::uint64_t height, const std::vector<GifImage>& images)
{
    Out o;
    o.text("GIF89a").le16(width).le16(height).u8(0x80).u8(0).u8(0).zeros(6);
    o.text("\x21\xFF\x0BNETSCAPE2.0\x03\x01").u8(0).u8(0).u8(0);
    for (const auto& image : images) {
        o.text("\x21\xF9\x04").zeros(4).u8(0);
        o.u8(0x2C).le16(image.left).le16(image.top).le16(image.width).le16(image.height);
        if (image.localColours)
            o.u8(0x81).zeros(12); // four colours
        else
            o.u8(0);
        o.u8(2).u8(3).text("\x4C\x01\x02").u8(0);
        o.text("\x21\xFE\x03hey").u8(0);
    }
    return o.u8(0x3B);
}

// A bitmap file with an info header of the given size (12: OS/2 core header).
inline Bytes Bmp(std::uint32_t headerSize, std::int64_t width, std::int64_t height)
{
    Out o;
    o.text("BM").le32(14 + headerSize + 4).le32(0).le32(14 + headerSize).le32(headerSize);
    if (headerSize == 12)
        o.le16(static_cast<std::uint64_t>(width)).le16(static_cast<std::uint64_t>(height)).le16(1).le16(24);
    else
        o.le32(static_cast<std::uint64_t>(width)).le32(static_cast<std::uint64_t>(height)).le16(1).le16(24).zeros(headerSize - 16);
    return o.zeros(4);
}

// A TIFF whose first directory gives the size as SHORT (3) or LONG (4) values, between
// other entries; a second directory follows with another size.
inline Bytes Tiff(bool bigEndian, int type, std::uint64_t width, std::uint64_t height)
{
    Out o;
    const auto u16 = [&](std::uint64_t v) { bigEndian ? o.be16(v) : o.le16(v); };
    const auto u32 = [&](std::uint64_t v) { bigEndian ? o.be32(v) : o.le32(v); };
    const auto entry = [&](std::uint64_t tag, int entryType, std::uint64_t value) {
        u16(tag);
        u16(static_cast<std::uint64_t>(entryType));
        u32(1);
        if (entryType == 3) {
            u16(value);
            u16(0);
        } else {
            u32(value);
        }
    };
    o.text(bigEndian ? "MM" : "II");
    u16(42);
    u32(8);
    u16(4);
    entry(0x00FE, 4, 0);
    entry(0x0100, type, width);
    entry(0x0101, type, height);
    entry(0x0102, 3, 8);
    u32(8 + 2 + 4 * 12 + 4); // the next directory, right after this one
    u16(2);
    entry(0x0100, 4, 99999);
    entry(0x0101, 4, 99999);
    u32(0);
    return o;
}

inline Bytes BigTiff(std::uint64_t width, std::uint64_t height)
{
    Out o;
    o.text("II").le16(43).le16(8).le16(0).le64(16).le64(2);
    o.le16(0x0100).le16(16).le64(1).le64(width);
    o.le16(0x0101).le16(4).le64(1).le32(height).le32(0);
    return o.le64(0);
}

inline Bytes Riff(const Bytes& chunks) { return Out().text("RIFF").le32(4 + chunks.size()).text("WEBP").add(chunks); }

inline Bytes WebpChunk(std::string_view type, const Bytes& data)
{
    Out o;
    o.text(type).le32(data.size()).add(data);
    if (data.size() % 2 != 0)
        o.u8(0);
    return o;
}

inline Bytes Vp8(std::uint64_t width, std::uint64_t height)
{
    return WebpChunk("VP8 ", Out().u8(0x50).u8(0x01).u8(0x00).u8(0x9D).u8(0x01).u8(0x2A).le16(width).le16(height).zeros(4));
}

inline Bytes Vp8l(std::uint64_t width, std::uint64_t height)
{
    return WebpChunk("VP8L", Out().u8(0x2F).le32((width - 1) | (height - 1) << 14).zeros(3));
}

// An extended file: the canvas, and (when frameWidth is not 0) one animation frame at
// (x, y) (even numbers) holding a lossless bitstream of the frame's size.
inline Bytes WebpExtended(std::uint64_t width, std::uint64_t height, std::uint64_t x = 0, std::uint64_t y = 0,
                          std::uint64_t frameWidth = 0, std::uint64_t frameHeight = 0)
{
    Out chunks;
    chunks.add(WebpChunk("VP8X", Out().u8(frameWidth != 0 ? 0x02 : 0).zeros(3).le24(width - 1).le24(height - 1)));
    if (frameWidth != 0) {
        chunks.add(WebpChunk("ANIM", Out().zeros(6)));
        chunks.add(WebpChunk("ANMF", Out()
                                         .le24(x / 2).le24(y / 2).le24(frameWidth - 1).le24(frameHeight - 1)
                                         .le24(100).u8(0)
                                         .add(Vp8l(frameWidth, frameHeight))));
    } else {
        chunks.add(Vp8l(width, height));
    }
    return Riff(chunks);
}

inline Bytes Psd(int version, std::uint64_t width, std::uint64_t height)
{
    return Out().text("8BPS").be16(static_cast<std::uint64_t>(version)).zeros(6).be16(3).be32(height).be32(width)
        .be16(8).be16(3).be32(0).be32(0).be32(0);
}

inline Bytes Dds(std::uint64_t width, std::uint64_t height)
{
    return Out().text("DDS ").le32(124).le32(0x1007).le32(height).le32(width).zeros(108);
}

// A one-component codestream's SIZ segment (and nothing after it).
inline Bytes J2k(std::uint64_t x, std::uint64_t y, std::uint64_t x0 = 0, std::uint64_t y0 = 0)
{
    return Out().be16(0xFF4F).be16(0xFF51).be16(41).be16(0).be32(x).be32(y).be32(x0).be32(y0)
        .be32(x).be32(y).be32(0).be32(0).be16(1).u8(7).u8(1).u8(1);
}

// The signature, file type, a header box with "ihdr" (after another box), and a
// codestream box that runs to the end of the file.
inline Bytes Jp2(std::uint64_t width, std::uint64_t height, const Bytes& codestream)
{
    const Bytes colour = Out().be32(15).text("colr").u8(1).u8(0).u8(0).be32(16);
    const Bytes ihdr = Out().be32(22).text("ihdr").be32(height).be32(width).be16(3).u8(7).u8(7).u8(0).u8(0);
    return Out()
        .be32(12).text("jP  ").be32(0x0D0A870A)
        .be32(20).text("ftyp").text("jp2 ").be32(0).text("jp2 ")
        .be32(8 + colour.size() + ihdr.size()).text("jp2h").add(colour).add(ihdr)
        .be32(0).text("jp2c").add(codestream);
}

inline Bytes Iff(std::uint64_t width, std::uint64_t height)
{
    const Bytes body = Out()
        .text("ANNO").be32(3).text("abc").u8(0)
        .text("BMHD").be32(20).be16(width).be16(height).zeros(16)
        .text("BODY").be32(0);
    return Out().text("FORM").be32(4 + body.size()).text("ILBM").add(body);
}

// An icon entry: the directory's one-byte edges and the picture's own bytes.
struct IconEntry {
    std::uint64_t width = 0, height = 0;
    Bytes picture;
};

// A bitmap header as icons hold it: the height counts colour and mask rows.
inline Bytes IconBitmap(std::uint64_t width, std::uint64_t height)
{
    return Out().le32(40).le32(width).le32(2 * height).le16(1).le16(32).zeros(24).zeros(8);
}

inline Bytes Icon(int type, const std::vector<IconEntry>& entries)
{
    Out o;
    o.le16(0).le16(static_cast<std::uint64_t>(type)).le16(entries.size());
    std::uint64_t offset = 6 + 16 * entries.size();
    for (const auto& e : entries) {
        o.u8(e.width).u8(e.height).u8(0).u8(0).le16(1).le16(32).le32(e.picture.size()).le32(offset);
        offset += e.picture.size();
    }
    for (const auto& e : entries)
        o.add(e.picture);
    return o;
}

inline Bytes Pcx(std::uint64_t xMin, std::uint64_t yMin, std::uint64_t xMax, std::uint64_t yMax)
{
    return Out().u8(0x0A).u8(5).u8(1).u8(8).le16(xMin).le16(yMin).le16(xMax).le16(yMax).le16(72).le16(72)
        .zeros(48).u8(0).u8(3).le16(xMax - xMin + 1).le16(1).zeros(58).zeros(6);
}

inline Bytes ExrAttribute(std::string_view name, std::string_view type, const Bytes& value)
{
    return Out().text(name).u8(0).text(type).u8(0).le32(value.size()).add(value);
}

inline Bytes Box2i(std::int64_t xMin, std::int64_t yMin, std::int64_t xMax, std::int64_t yMax)
{
    const auto u = [](std::int64_t v) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)); };
    return Out().le32(u(xMin)).le32(u(yMin)).le32(u(xMax)).le32(u(yMax));
}

// One header (or, with several data windows, a multi-part file of that many headers); the
// display window is always 10 x 10, so a reader must pick the data window.
inline Bytes Exr(const std::vector<Bytes>& dataWindows)
{
    Out o;
    o.text("\x76\x2F\x31\x01").le32(dataWindows.size() > 1 ? 0x1002 : 2);
    for (std::size_t part = 0; part < dataWindows.size(); ++part) {
        o.add(ExrAttribute("channels", "chlist", Out().text("R").zeros(1).le32(1).zeros(4).le32(1).le32(1).zeros(1)));
        o.add(ExrAttribute("compression", "compression", Out().u8(0)));
        o.add(ExrAttribute("displayWindow", "box2i", Box2i(0, 0, 9, 9)));
        o.add(ExrAttribute("dataWindow", "box2i", dataWindows[part]));
        if (dataWindows.size() > 1)
            o.add(ExrAttribute("name", "string", Text("part" + std::to_string(part))));
        o.u8(0);
    }
    if (dataWindows.size() > 1)
        o.u8(0);
    return o.zeros(8);
}

inline Bytes Sgi(std::uint64_t width, std::uint64_t height)
{
    return Out().be16(474).u8(1).u8(1).be16(3).be16(width).be16(height).be16(3).be32(0).be32(255).zeros(4)
        .zeros(80).be32(0).zeros(404);
}

inline Bytes SunRaster(std::uint64_t width, std::uint64_t height)
{
    return Out().be32(0x59A66A95).be32(width).be32(height).be32(24).be32(0).be32(1).be32(0).be32(0);
}

// The 512-byte application block, the frame (top, left, bottom, right) and the version.
inline Bytes Pict(std::int64_t top, std::int64_t left, std::int64_t bottom, std::int64_t right, bool version2 = true)
{
    const auto u = [](std::int64_t v) { return static_cast<std::uint64_t>(static_cast<std::uint16_t>(v)); };
    Out o;
    o.zeros(512).be16(0).be16(u(top)).be16(u(left)).be16(u(bottom)).be16(u(right));
    if (version2)
        o.be32(0x001102FF).be16(0x0C00).be16(0xFFFE).zeros(22).be16(0x00FF);
    else
        o.be16(0x1101).u8(0xFF);
    return o;
}

} // namespace morvellan::test
