#include "RowPictures.h"

#include "convert/codec/FreeBitmap.h"
#include "convert/codec/PngRows.h"
#include "convert/codec/TiffRows.h"
#include "convert/worker/PreparedPicture.h"
#include "metadata/CarriedSegments.h"

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <span>

namespace morvellan {
namespace {

using test::PngKind;
using test::PngOf;
using test::TiffKind;
using test::TiffOf;

std::span<const std::uint8_t> View(const std::string& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// The picture as the library's path has it before scaling: decoded by the library, made
// scalable (palettes and deep samples to 8 bits), alpha dropped as its JPEG saver drops it.
struct LibraryPicture {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> pixels; // top row first, RGB order
};

LibraryPicture LibraryDecode(const std::string& bytes)
{
    EnsureFreeImage();
    FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                            static_cast<DWORD>(bytes.size()));
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(memory, 0);
    FIBITMAP* dib = FreeImage_LoadFromMemory(format, memory, 0);
    FreeImage_CloseMemory(memory);
    LibraryPicture picture;
    if (dib == nullptr)
        return picture;
    TFreeWinBitmap bitmap(kImageTypeBitmap, 0, 0, 0);
    bitmap.ReplaceImage(dib);
    if (!MakeScalableColours(bitmap))
        return picture;
    if (FreeImage_GetBPP(bitmap.Handle()) == 32)
        bitmap.ReplaceImage(FreeImage_ConvertTo24Bits(bitmap.Handle()));
    FIBITMAP* scalable = bitmap.Handle();
    picture.width = static_cast<int>(FreeImage_GetWidth(scalable));
    picture.height = static_cast<int>(FreeImage_GetHeight(scalable));
    picture.channels = FreeImage_GetBPP(scalable) == 8 ? 1 : 3;
    for (int y = picture.height - 1; y >= 0; --y) {
        const BYTE* line = FreeImage_GetScanLine(scalable, y);
        for (int x = 0; x < picture.width; ++x, line += picture.channels) {
            if (picture.channels == 1) {
                picture.pixels.push_back(line[0]);
                continue;
            }
            picture.pixels.push_back(line[FI_RGBA_RED]);
            picture.pixels.push_back(line[FI_RGBA_GREEN]);
            picture.pixels.push_back(line[FI_RGBA_BLUE]);
        }
    }
    return picture;
}

// Every row a row decoder gives, after open(); empty when a row fails.
template <class Decoder>
std::vector<std::uint8_t> AllRows(Decoder& decoder)
{
    const std::size_t rowBytes = static_cast<std::size_t>(decoder.width()) * decoder.channels();
    std::vector<std::uint8_t> pixels(rowBytes * decoder.height());
    for (int y = 0; y < decoder.height(); ++y)
        if (!decoder.readRow(pixels.data() + rowBytes * y))
            return {};
    return pixels;
}

const struct {
    const char* name;
    PngKind kind;
} PngKinds[] = {
    {"grey", {.colourType = PNG_COLOR_TYPE_GRAY, .depth = 8}},
    {"grey 1-bit", {.colourType = PNG_COLOR_TYPE_GRAY, .depth = 1}},
    {"grey 2-bit", {.colourType = PNG_COLOR_TYPE_GRAY, .depth = 2}},
    {"grey 4-bit", {.colourType = PNG_COLOR_TYPE_GRAY, .depth = 4}},
    {"grey 16-bit", {.colourType = PNG_COLOR_TYPE_GRAY, .depth = 16}},
    {"grey with a transparent level", {.colourType = PNG_COLOR_TYPE_GRAY, .transparency = true}},
    {"grey and alpha", {.colourType = PNG_COLOR_TYPE_GRAY_ALPHA, .depth = 8}},
    {"grey and alpha 16-bit", {.colourType = PNG_COLOR_TYPE_GRAY_ALPHA, .depth = 16}},
    {"palette", {.colourType = PNG_COLOR_TYPE_PALETTE, .depth = 8}},
    {"palette with transparency", {.colourType = PNG_COLOR_TYPE_PALETTE, .transparency = true}},
    {"palette 4-bit", {.colourType = PNG_COLOR_TYPE_PALETTE, .depth = 4}},
    {"palette 1-bit", {.colourType = PNG_COLOR_TYPE_PALETTE, .depth = 1}},
    {"palette of greys", {.colourType = PNG_COLOR_TYPE_PALETTE, .greyPalette = true}},
    {"palette of linear gamma", {.colourType = PNG_COLOR_TYPE_PALETTE, .gamma = 1.0}},
    {"RGB", {.colourType = PNG_COLOR_TYPE_RGB, .depth = 8}},
    {"RGB 16-bit", {.colourType = PNG_COLOR_TYPE_RGB, .depth = 16}},
    {"RGBA", {.colourType = PNG_COLOR_TYPE_RGB_ALPHA, .depth = 8}},
    {"RGBA 16-bit", {.colourType = PNG_COLOR_TYPE_RGB_ALPHA, .depth = 16}},
    {"RGB of linear gamma", {.gamma = 1.0}},
    {"RGB of gamma 1/2.2", {.gamma = 1 / 2.2}},
    {"RGB 16-bit of linear gamma", {.colourType = PNG_COLOR_TYPE_RGB, .depth = 16, .gamma = 1.0}},
    {"grey of linear gamma", {.colourType = PNG_COLOR_TYPE_GRAY, .gamma = 1.0}},
    {"grey and alpha 16-bit of gamma 0.8", {.colourType = PNG_COLOR_TYPE_GRAY_ALPHA, .depth = 16, .gamma = 0.8}},
    {"RGB at 150 dpi", {.dotsPerMetre = 5906}},
    {"RGB with XMP", {.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"}},
    {"large, shrunk by the box filter first", {.width = 403, .height = 301}},
};

const struct {
    const char* name;
    TiffKind kind;
} TiffKinds[] = {
    {"grey", {.samples = 1}},
    {"RGB", {}},
    {"RGB, LZW", {.compression = COMPRESSION_LZW}},
    {"RGB, deflate", {.compression = COMPRESSION_ADOBE_DEFLATE}},
    {"RGB, deflate with a predictor", {.compression = COMPRESSION_ADOBE_DEFLATE, .predictor = 2}},
    {"big-endian grey, LZW with a predictor", {.samples = 1, .compression = COMPRESSION_LZW, .bigEndian = true, .predictor = 2}},
    {"grey, PackBits", {.samples = 1, .compression = COMPRESSION_PACKBITS}},
    {"RGB and alpha", {.samples = 4, .compression = COMPRESSION_LZW}},
    {"one strip", {.rowsPerStrip = 37}},
    {"300 dpi", {.resolution = 300}},
    {"with XMP", {.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"}},
    {"large, shrunk by the box filter first", {.width = 403, .height = 301}},
};

// The decoder's rows against the library's whole decode of the same file.
template <typename Decoder>
void ExpectTheLibrarysColours(const std::string& file, const std::string& xmp)
{
    Decoder rows(View(file));
    ASSERT_TRUE(rows.open(DefaultMaxPicturePixels)) << rows.reason();
    const LibraryPicture library = LibraryDecode(file);
    EXPECT_EQ(rows.width(), library.width);
    EXPECT_EQ(rows.height(), library.height);
    EXPECT_EQ(rows.channels(), library.channels);
    EXPECT_EQ(AllRows(rows), library.pixels);
    EXPECT_TRUE(rows.finish()) << rows.reason();
    EXPECT_EQ(rows.xmpPacket(), xmp);
}

TEST(PngRows, GivesTheColoursOfTheLibrarysLoaderForEveryKind)
{
    for (const auto& c : PngKinds) {
        SCOPED_TRACE(c.name);
        ExpectTheLibrarysColours<PngRows>(PngOf(c.kind), c.kind.xmp);
    }
}

TEST(TiffRows, GivesTheColoursOfTheLibrarysLoaderForEveryStripLayout)
{
    for (const auto& c : TiffKinds) {
        SCOPED_TRACE(c.name);
        ExpectTheLibrarysColours<TiffRows>(TiffOf(c.kind), c.kind.xmp);
    }
}

// The mean difference of two JPEG files' pixels, per sample.
double MeanDifference(const std::string& a, const std::string& b)
{
    const LibraryPicture first = LibraryDecode(a);
    const LibraryPicture second = LibraryDecode(b);
    if (first.pixels.size() != second.pixels.size() || first.pixels.empty())
        return 255;
    double sum = 0;
    for (std::size_t i = 0; i < first.pixels.size(); ++i)
        sum += std::abs(first.pixels[i] - second.pixels[i]);
    return sum / static_cast<double>(first.pixels.size());
}

// The row path and the library's path (which takes the interlaced or tiled twin of the same
// picture, as the row decoders refuse those) make the same copy, byte for byte: the same
// size, colours, resolution and metadata. 8-bit pictures with alpha were scaled by the
// library's own Lanczos-3 there, ours scales them now: within a few levels on these ramps of
// sharp steps, and the very copy of the same colours without alpha.
TEST(PrepareResizeByRows, MakesTheCopyOfTheLibrarysPath)
{
    const auto compare = [](const std::string& rows, const std::string& twin, int limit, const std::string& stamp,
                            bool sameBytes) {
        PictureRequest request;
        request.source = "/photos/picture";
        request.maxWidth = limit;
        request.maxHeight = limit;
        request.copyrightText = stamp;
        const std::optional<PreparedPicture> streamed = PrepareResizeByRows(request, rows);
        ASSERT_TRUE(streamed.has_value());
        // Decoded on a second thread: the same file.
        request.threads = 2;
        const std::optional<PreparedPicture> twoThreads = PrepareResizeByRows(request, rows);
        ASSERT_TRUE(twoThreads.has_value());
        EXPECT_TRUE(twoThreads->bytes == streamed->bytes);
        request.threads = 1;
        EXPECT_FALSE(PrepareResizeByRows(request, twin).has_value());
        const PreparedPicture library = PreparePicture(request, twin);
        ASSERT_EQ(streamed->status, PrepareStatus::Ready);
        ASSERT_EQ(library.status, PrepareStatus::Ready);
        EXPECT_EQ(streamed->width, library.width);
        EXPECT_EQ(streamed->resultWidth, library.resultWidth);
        EXPECT_EQ(streamed->resultHeight, library.resultHeight);
        if (sameBytes) {
            EXPECT_TRUE(streamed->bytes == library.bytes);
        }
        EXPECT_LT(MeanDifference(streamed->bytes, library.bytes), sameBytes ? 1e-9 : 4.0);
    };
    for (const auto& c : PngKinds) {
        SCOPED_TRACE(c.name);
        PngKind interlaced = c.kind;
        interlaced.interlaced = true;
        const bool alpha8 = (c.kind.colourType & PNG_COLOR_MASK_ALPHA) != 0 && c.kind.depth == 8;
        compare(PngOf(c.kind), PngOf(interlaced), 40, "", !alpha8);
    }
    for (const auto& c : TiffKinds) {
        SCOPED_TRACE(c.name);
        TiffKind tiled = c.kind;
        tiled.tiled = true;
        compare(TiffOf(c.kind), TiffOf(tiled), 40, "", c.kind.samples != 4);
    }
    PictureRequest request;
    request.maxWidth = request.maxHeight = 40;
    const auto copyOf = [&](const std::string& bytes) { return PrepareResizeByRows(request, bytes).value().bytes; };
    EXPECT_TRUE(copyOf(PngOf({.colourType = PNG_COLOR_TYPE_RGB_ALPHA})) == copyOf(PngOf({})));
    EXPECT_TRUE(copyOf(TiffOf({.samples = 4})) == copyOf(TiffOf({})));
    // Enlarged, and held for the stamp.
    compare(PngOf({}), PngOf({.interlaced = true}), 90, "", true);
    compare(TiffOf({}), TiffOf({.tiled = true}), 50, "(c) Me", true);
}

// The library's JPEG saver writes the comment and IPTC block its loader found into a copy
// that is not stamped, in its own way: such sources are left to its path then, and made by
// rows otherwise. The XMP packet the row path writes itself, before the pixels or after them.
TEST(PrepareResizeByRows, LeavesSourcesWithTheLibrarysOwnMetadataToItsPath)
{
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    const struct {
        const char* name;
        std::string bytes;
        bool byRowsUnstamped;
    } cases[] = {
        {"PNG with a comment", PngOf({.comment = "made here"}), false},
        {"PNG with XMP after its pixels", PngOf({.xmp = xmp, .xmpAfterPixels = true}), false},
        {"PNG with XMP before its pixels", PngOf({.xmp = xmp}), true},
        {"TIFF with IPTC", TiffOf({.iptc = true}), false},
        {"TIFF with XMP", TiffOf({.xmp = xmp}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PictureRequest request;
        request.maxWidth = request.maxHeight = 40;
        const std::optional<PreparedPicture> plain = PrepareResizeByRows(request, c.bytes);
        EXPECT_EQ(plain.has_value(), c.byRowsUnstamped);
        const PreparedPicture library = PreparePicture(request, c.bytes);
        ASSERT_EQ(library.status, PrepareStatus::Ready);
        if (plain) {
            EXPECT_TRUE(plain->bytes == library.bytes);
        }
        // Found in the library's copy: the comment, an IPTC section, the XMP.
        const std::string carried = c.bytes.find("made here") != std::string::npos ? "made here"
                                    : std::string(c.name).find("IPTC") != std::string::npos ? "Photoshop 3.0"
                                                                                            : xmp;
        EXPECT_NE(library.bytes.find(carried), std::string::npos);
        request.copyrightText = "(c) Me";
        EXPECT_TRUE(PrepareResizeByRows(request, c.bytes).has_value());
    }
}

// Sources that the library decodes whole (an interlaced PNG, a tiled TIFF) and whose metadata
// its JPEG saver would write back: without the position, the copy's XMP keeps everything but
// the coordinates; a stripped copy has none of it, and a plain one all of it.
TEST(PreparePicture, TheLibrarysOwnMetadataFollowsThePositionAndStripChoices)
{
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                            "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                            "xmlns:exif='http://ns.adobe.com/exif/1.0/' xmlns:dc='http://purl.org/dc/elements/1.1/' "
                            "exif:GPSLatitude='48,6.0N' exif:GPSLongitude='11,30.0E' dc:format='Kept'/>"
                            "</rdf:RDF></x:xmpmeta>";
    const struct {
        const char* name;
        std::string bytes;
    } sources[] = {
        {"interlaced PNG", PngOf({.interlaced = true, .xmp = xmp})},
        {"tiled TIFF", TiffOf({.tiled = true, .xmp = xmp})},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        ASSERT_FALSE(PrepareResizeByRows({}, source.bytes).has_value());
        const struct {
            bool removeGps;
            bool strip;
            bool position;
            bool rest;
        } choices[] = {{false, false, true, true}, {true, false, false, true}, {false, true, false, false}};
        for (const auto& choice : choices) {
            SCOPED_TRACE(testing::Message() << "no GPS " << choice.removeGps << ", strip " << choice.strip);
            PictureRequest request;
            request.maxWidth = request.maxHeight = 40;
            request.removeGps = choice.removeGps;
            request.output.strip = choice.strip;
            const PreparedPicture copy = PreparePicture(request, source.bytes);
            ASSERT_EQ(copy.status, PrepareStatus::Ready);
            EXPECT_EQ(copy.bytes.find("48,6.0N") != std::string::npos, choice.position);
            EXPECT_EQ(copy.bytes.find("11,30.0E") != std::string::npos, choice.position);
            EXPECT_EQ(copy.bytes.find("Kept") != std::string::npos, choice.rest);
        }
    }
}

// The picture's size in its header replaced (and the header's CRC made anew).
std::string PngWithDeclaredSize(std::string png, std::uint32_t width, std::uint32_t height)
{
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}

// The ImageWidth and ImageLength entries of a little-endian TIFF's first directory replaced.
std::string TiffWithDeclaredSize(std::string tiff, std::uint32_t width, std::uint32_t height)
{
    const auto u16 = [&](std::size_t at) { return std::uint32_t(std::uint8_t(tiff[at])) | std::uint8_t(tiff[at + 1]) << 8; };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    const std::size_t directory = u32(4);
    for (std::size_t entry = directory + 2; entry < directory + 2 + 12 * u16(directory); entry += 12) {
        const std::uint32_t tag = u16(entry);
        if (tag != TIFFTAG_IMAGEWIDTH && tag != TIFFTAG_IMAGELENGTH)
            continue;
        const std::uint32_t value = tag == TIFFTAG_IMAGEWIDTH ? width : height;
        tiff[entry + 2] = TIFF_LONG;
        tiff[entry + 3] = 0;
        for (int i = 0; i < 4; ++i)
            tiff[entry + 8 + i] = static_cast<char>(value >> (8 * i));
    }
    return tiff;
}

// A little-endian TIFF whose last strip (of several) starts past the end of the file.
std::string TiffWithLastStripOutside(std::string tiff)
{
    const auto u16 = [&](std::size_t at) { return std::uint32_t(std::uint8_t(tiff[at])) | std::uint8_t(tiff[at + 1]) << 8; };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    const std::size_t directory = u32(4);
    for (std::size_t entry = directory + 2; entry < directory + 2 + 12 * u16(directory); entry += 12)
        if (u16(entry) == TIFFTAG_STRIPOFFSETS && u16(entry + 2) == TIFF_LONG && u32(entry + 4) > 1) {
            const std::size_t last = u32(entry + 8) + 4 * (u32(entry + 4) - 1);
            for (int i = 0; i < 4; ++i)
                tiff[last + i] = static_cast<char>(0x7FFFFF00u >> (8 * i));
        }
    return tiff;
}

// Refused pictures say why, print nothing (a worker's output is its protocol), and the
// library's path then gives its own outcome.
TEST(RowDecoders, RefuseWhatTheyDoNotDecodeByRowsWithAReasonAndNoOutput)
{
    const std::string png = PngOf({.width = 300, .height = 200});
    const std::string tiff = TiffOf({.compression = COMPRESSION_LZW, .width = 300, .height = 200});
    const struct {
        const char* name;
        std::string bytes;
        const char* reason; // at open, else at a row
    } cases[] = {
        {"interlaced PNG", PngOf({.interlaced = true}), "interlaced"},
        {"PNG declaring 100000 x 100000", PngWithDeclaredSize(png, 100000, 100000), "larger than the pixel limit"},
        {"PNG cut in its pixels", png.substr(0, png.size() / 2), "ends before"},
        {"PNG with a broken header", PngWithDeclaredSize(png, 0, 200), "IHDR"},
        {"tiled TIFF", TiffOf({.tiled = true}), "tiled"},
        {"TIFF declaring 100000 x 100000", TiffWithDeclaredSize(tiff, 100000, 100000), "larger than the pixel limit"},
        {"TIFF cut before its directory", tiff.substr(0, tiff.size() / 2), "directory"},
        {"TIFF with a strip past its end", TiffWithLastStripOutside(tiff), "strip"},
        {"TIFF with a broken directory", tiff.substr(0, 12), "TIFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::string reason;
        bool opened = false;
        std::vector<std::uint8_t> pixels;
        if (c.bytes.starts_with("\x89PNG")) {
            PngRows rows(View(c.bytes));
            opened = rows.open(DefaultMaxPicturePixels);
            if (opened)
                pixels = AllRows(rows);
            reason = rows.reason();
        } else {
            TiffRows rows(View(c.bytes));
            opened = rows.open(DefaultMaxPicturePixels);
            if (opened)
                pixels = AllRows(rows);
            reason = rows.reason();
        }
        PictureRequest request;
        request.source = "/photos/picture";
        request.maxWidth = request.maxHeight = 40;
        EXPECT_FALSE(PrepareResizeByRows(request, c.bytes).has_value());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        const PreparedPicture prepared = PreparePicture(request, c.bytes);
        EXPECT_TRUE(pixels.empty());
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        if (std::string(c.name).find("100000") != std::string::npos) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(prepared.status, PrepareStatus::TooLarge);
            EXPECT_EQ(prepared.refusedSize, (PixelSize{100000, 100000}));
        }
        if (std::string(c.name).find("interlaced") != std::string::npos ||
            std::string(c.name).find("tiled") != std::string::npos) {
            EXPECT_EQ(prepared.status, PrepareStatus::Ready); // the library decodes it whole
        }
    }
}

// A large picture whose decoder stops after most of its copy was encoded: the copy is given
// up and the library's path gives its outcome (the worker once aborted here).
TEST(PrepareResizeByRows, GivesUpACopyWhoseDecoderStopsHalfWay)
{
    const std::string png = PngOf({.width = 1200, .height = 900});
    const std::string cut = png.substr(0, png.size() * 3 / 4);
    PictureRequest request;
    request.source = "/photos/cut.png";
    request.maxWidth = request.maxHeight = 1000;
    for (const int threads : {1, 2}) {
        request.threads = threads;
        EXPECT_FALSE(PrepareResizeByRows(request, cut).has_value()) << threads;
        EXPECT_NE(PreparePicture(request, cut).status, PrepareStatus::Ready) << threads;
        EXPECT_TRUE(PrepareResizeByRows(request, png).has_value()) << threads;
    }
}

} // namespace
} // namespace morvellan
