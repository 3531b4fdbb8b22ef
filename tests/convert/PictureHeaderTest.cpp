/*
 * Checks a picture header reader from two sides: against headers built by hand and against files
 * that FreeImage writes. HeaderCases makes one table of bytes, expected format and expected size,
 * which two tests walk: the first wants exact answers, the second feeds in every shorter prefix of
 * the same bytes and wants no edge larger than the table's. The last test draws a small bitmap,
 * has the library encode it in memory and compares the size read back with the size drawn. The cut
 * positions in the table count bytes of the builder's output, so a change to a builder function's
 * layout moves them.
 */
#include "convert/codec/PictureHeader.h"

#include "convert/codec/FreeBitmap.h"
#include "convert/PictureHeaderBuilder.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace morvellan {
namespace {

using namespace test;
using F = PictureHeaderFormat;

// 2^32 = 4294967296. The widest EXR window reaches it as a true size: from -2^31 to 2^31 - 1 there
// are 2^32 positions. Elsewhere it is the expected ceiling: a BigTIFF width of 2^40 and a PPM
// width beyond 64 bits both have to come out as this value.
constexpr std::int64_t Edge32 = std::int64_t{1} << 32;

// Returns an optional so that a row can hold either this or None, and so that EXPECT_EQ compares
// optional with optional: a missing size then fails the check instead of being dereferenced.
std::optional<PixelSize> Size(std::int64_t width, std::int64_t height) { return PixelSize{width, height}; }
constexpr std::nullopt_t None = std::nullopt;

// Format and size are separate expectations, because a header cut after its signature still shows
// its format but no longer its size.
struct HeaderCase {
    const char* name;
    Bytes bytes;
    F format;
    // None is an answer in its own right: the header is cut, contradicts itself or is of no known
    // kind. It differs from 0 x 0, which the empty PNG must give, and also the EXR window from 0
    // to -1, since both ends count: -1 - 0 + 1 = 0. The window from 10 to 0 would give -9, hence
    // None.
    std::optional<PixelSize> size;
};

// Where pictures lie on a canvas or beside each other, the expected size is the farthest reach on
// each axis, taken separately. The MNG with a 320 x 240 frame and a 640 x 100 picture gives 640 x
// 240; a GIF image of 200 x 300 at (50, 60) on a 100 x 100 screen gives 50 + 200 = 250 by 60 + 300
// = 360. In a TIFF only the first directory counts, so the 99999 edges of the builder's second one
// must not show.
std::vector<HeaderCase> HeaderCases()
{
    // The ends of the signed range, for BMP and EXR, which store signed numbers. The magnitude of
    // -2^31 is one more than int32Max, so a reader has to widen such a height before negating it.
    const std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();
    const std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
    // Two images on a 100 x 100 screen; the second's descriptor ends at byte 87.
    const Bytes twoImages = Gif(100, 100, {{0, 0, 10, 10}, {0, 0, 300, 400}});
    // The number given to Cut is how many bytes stay. In the JPEG, the start and two sections take
    // 2 + 18 + 12 = 32 bytes, and marker, length, precision and height end at 39, so 40 keeps half
    // the width. The PNG height ends at byte 24, so 23 loses its last byte. In twoImages, 38 bytes
    // of header and looping extension, 31 of the first image, 8 of a control extension and 10 of
    // descriptor make 87; cut to 86, only the screen and the first image count.
    return {
        {"JPEG", Jpeg(640, 480), F::Jpeg, Size(640, 480)},
        {"JPEG, largest edges", Jpeg(65535, 65535), F::Jpeg, Size(65535, 65535)},
        {"JPEG cut inside the frame header", Cut(Jpeg(640, 480), 40), F::Jpeg, None},

        {"PNG", Png(640, 480), F::Png, Size(640, 480)},
        {"PNG, huge", Png(100000, 100000), F::Png, Size(100000, 100000)},
        {"PNG, 32-bit edges", Png(0xFFFFFFFF, 1), F::Png, Size(0xFFFFFFFF, 1)},
        {"PNG, empty", Png(0, 0), F::Png, Size(0, 0)},
        {"PNG cut inside IHDR", Cut(Png(640, 480), 23), F::Png, None},
        {"MNG: the picture is larger than the frame", Mng(320, 240, 640, 100), F::Mng, Size(640, 240)},
        {"MNG cut inside MHDR", Cut(Mng(320, 240, 640, 100), 23), F::Mng, None},
        {"JNG", Jng(640, 480), F::Jng, Size(640, 480)},
        {"JNG cut inside JHDR", Cut(Jng(640, 480), 23), F::Jng, None},

        {"GIF", Gif(640, 480, {{0, 0, 640, 480}}), F::Gif, Size(640, 480)},
        {"GIF, huge screen", Gif(65535, 65535, {{0, 0, 10, 10}}), F::Gif, Size(65535, 65535)},
        {"GIF: a later image reaches past the screen", Gif(100, 100, {{0, 0, 100, 100}, {50, 60, 200, 300}}),
         F::Gif, Size(250, 360)},
        {"GIF: an image after one with its own colour table",
         Gif(100, 100, {{0, 0, 10, 10, true}, {0, 0, 500, 20}}), F::Gif, Size(500, 100)},
        {"GIF: far edges beyond 16 bits", Gif(1, 1, {{65535, 65535, 65535, 65535}}), F::Gif, Size(131070, 131070)},
        {"GIF without images", Gif(30, 20, {}), F::Gif, Size(30, 20)},
        {"GIF: a descriptor whose data is cut counts", Cut(twoImages, 87), F::Gif, Size(300, 400)},
        {"GIF: a cut descriptor does not", Cut(twoImages, 86), F::Gif, Size(100, 100)},
        {"GIF cut inside the screen", Cut(twoImages, 12), F::Gif, None},

        {"BMP", Bmp(40, 640, 480), F::Bmp, Size(640, 480)},
        {"BMP stored top-down", Bmp(40, 640, -480), F::Bmp, Size(640, 480)},
        {"BMP of the most negative height", Bmp(40, 1, int32Min), F::Bmp, Size(1, Edge32 / 2)},
        {"BMP, largest positive edges", Bmp(40, int32Max, int32Max), F::Bmp, Size(int32Max, int32Max)},
        {"BMP, V2 header", Bmp(52, 640, 480), F::Bmp, Size(640, 480)},
        {"BMP, V4 header", Bmp(108, 100000, 100000), F::Bmp, Size(100000, 100000)},
        {"BMP, V5 header", Bmp(124, 640, -480), F::Bmp, Size(640, 480)},
        {"BMP, OS/2 2.x header", Bmp(64, 640, 480), F::Bmp, Size(640, 480)},
        {"BMP, OS/2 core header", Bmp(12, 65535, 65535), F::Bmp, Size(65535, 65535)},
        {"BMP, unknown header size", Bmp(20, 640, 480), F::Bmp, None},
        {"BMP cut inside the height", Cut(Bmp(40, 640, 480), 25), F::Bmp, None},

        {"TIFF, Intel, LONG", Tiff(false, 4, 640, 480), F::Tiff, Size(640, 480)},
        {"TIFF, Motorola, SHORT", Tiff(true, 3, 640, 480), F::Tiff, Size(640, 480)},
        {"TIFF, Intel, SHORT", Tiff(false, 3, 65535, 65535), F::Tiff, Size(65535, 65535)},
        {"TIFF, Motorola, LONG, huge", Tiff(true, 4, 100000, 100000), F::Tiff, Size(100000, 100000)},
        {"TIFF, size of another type", Tiff(false, 5, 640, 480), F::Tiff, None},
        {"TIFF cut inside the height entry", Cut(Tiff(false, 4, 640, 480), 45), F::Tiff, None},
        {"BigTIFF", BigTiff(100000, 100000), F::BigTiff, Size(100000, 100000)},
        {"BigTIFF, a 64-bit width", BigTiff(std::uint64_t{1} << 40, 480), F::BigTiff, Size(Edge32, 480)},
        {"BigTIFF cut inside the height entry", Cut(BigTiff(640, 480), 60), F::BigTiff, None},

        {"WebP, lossy", Riff(Vp8(640, 480)), F::WebP, Size(640, 480)},
        {"WebP, lossy, largest edges", Riff(Vp8(16383, 16383)), F::WebP, Size(16383, 16383)},
        {"WebP, lossless", Riff(Vp8l(640, 480)), F::WebP, Size(640, 480)},
        {"WebP, lossless, largest edges", Riff(Vp8l(16384, 16384)), F::WebP, Size(16384, 16384)},
        {"WebP, extended", WebpExtended(640, 480), F::WebP, Size(640, 480)},
        {"WebP, extended, largest canvas", WebpExtended(16777216, 16777216), F::WebP, Size(16777216, 16777216)},
        {"WebP: a frame reaches past the canvas", WebpExtended(100, 100, 50, 60, 200, 300), F::WebP, Size(250, 360)},
        {"WebP: canvas and bitstream disagree", Riff(Out().add(WebpChunk("VP8X", Out().zeros(4).le24(99).le24(99))).add(Vp8(3000, 20))),
         F::WebP, Size(3000, 100)},
        {"WebP cut inside the bitstream header", Cut(Riff(Vp8(640, 480)), 29), F::WebP, None},

        {"PSD", Psd(1, 640, 480), F::Psd, Size(640, 480)},
        {"PSB, huge", Psd(2, 300000, 300000), F::Psd, Size(300000, 300000)},
        {"Photoshop file of an unknown version", Psd(3, 640, 480), F::Unknown, None},
        {"PSD cut inside the width", Cut(Psd(1, 640, 480), 21), F::Psd, None},

        {"DDS", Dds(640, 480), F::Dds, Size(640, 480)},
        {"DDS, huge", Dds(100000, 100000), F::Dds, Size(100000, 100000)},
        {"DDS cut inside the width", Cut(Dds(640, 480), 19), F::Dds, None},

        {"J2K", J2k(640, 480), F::J2k, Size(640, 480)},
        {"J2K with an image offset", J2k(1000, 800, 360, 320), F::J2k, Size(640, 480)},
        {"J2K, huge", J2k(100000, 100000), F::J2k, Size(100000, 100000)},
        {"J2K whose offset lies past its edge", J2k(10, 10, 20, 0), F::J2k, None},
        {"J2K cut inside the offsets", Cut(J2k(640, 480), 23), F::J2k, None},
        {"JP2", Jp2(640, 480, J2k(640, 480)), F::Jp2, Size(640, 480)},
        {"JP2 whose codestream is larger than its header says", Jp2(100, 100, J2k(100000, 100000)), F::Jp2,
         Size(100000, 100000)},
        {"JP2 cut inside ihdr", Cut(Jp2(640, 480, J2k(640, 480)), 70), F::Jp2, None},

        {"IFF", Iff(320, 200), F::Iff, Size(320, 200)},
        {"IFF, largest edges", Iff(65535, 65535), F::Iff, Size(65535, 65535)},
        {"IFF cut inside BMHD", Cut(Iff(320, 200), 35), F::Iff, None},

        {"ICO: 0 in the directory means 256", Icon(1, {{16, 16, IconBitmap(16, 16)}, {0, 0, Png(256, 256)}}), F::Ico,
         Size(256, 256)},
        {"ICO: a bitmap larger than its directory entry", Icon(1, {{16, 16, IconBitmap(40000, 30000)}}), F::Ico,
         Size(40000, 30000)},
        {"ICO: a huge PNG entry", Icon(1, {{0, 0, Png(100000, 100000)}}), F::Ico, Size(100000, 100000)},
        {"CUR", Icon(2, {{32, 48, IconBitmap(32, 48)}}), F::Cur, Size(32, 48)},
        {"ICO whose picture lies past the end", Cut(Icon(1, {{16, 16, IconBitmap(16, 16)}}), 30), F::Ico, None},
        {"ICO cut inside its directory", Cut(Icon(1, {{16, 16, IconBitmap(16, 16)}}), 21), F::Ico, None},
        {"TGA, which begins like a cursor", Out().u8(0).u8(0).u8(2).zeros(9).le16(640).le16(480).u8(24).u8(0).zeros(8),
         F::Unknown, None},

        {"PCX", Pcx(0, 0, 639, 479), F::Pcx, Size(640, 480)},
        {"PCX with a window offset", Pcx(10, 20, 65535, 65535), F::Pcx, Size(65526, 65516)},
        {"PCX window turned inside out", Pcx(10, 0, 5, 0), F::Pcx, None},
        {"PCX cut inside its header", Cut(Pcx(0, 0, 639, 479), 127), F::Unknown, None},

        {"PPM", Text("P6\n640 480\n255\n"), F::Pnm, Size(640, 480)},
        {"PPM with comments", Text("P3\n# made by hand\n  640\n# width above\n480 255\n"), F::Pnm, Size(640, 480)},
        {"PBM", Text("P1 16 8\n"), F::Pnm, Size(16, 8)},
        {"PGM, huge", Text("P5 100000 100000 255\n"), F::Pnm, Size(100000, 100000)},
        {"PPM, a width beyond 64 bits", Text("P6 99999999999999999999 10 255\n"), F::Pnm, Size(Edge32, 10)},
        {"PPM cut inside the height", Text("P6\n640 48"), F::Pnm, None},
        {"PPM without a height", Text("P6\n640 x\n"), F::Pnm, None},
        {"PFM", Text("PF\n640 480\n-1.0\n"), F::Pfm, Size(640, 480)},

        {"HDR", Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=1.0\n\n-Y 480 +X 640\n"), F::Hdr, Size(640, 480)},
        {"HDR, columns first", Text("#?RGBE\n\n+X 640 -Y 480\n"), F::Hdr, Size(640, 480)},
        {"HDR, huge", Text("#?RADIANCE\n\n-Y 100000 +X 100000\n"), F::Hdr, Size(100000, 100000)},
        {"HDR naming an axis twice", Text("#?RADIANCE\n\n-Y 480 +Y 640\n"), F::Hdr, None},
        {"HDR without the resolution line", Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n"), F::Hdr, None},
        {"HDR cut inside the width", Text("#?RADIANCE\n\n-Y 480 +X 64"), F::Hdr, None},

        {"EXR", Exr({Box2i(0, 0, 639, 479)}), F::Exr, Size(640, 480)},
        {"EXR with a window offset", Exr({Box2i(-100, -50, 539, 429)}), F::Exr, Size(640, 480)},
        {"EXR, widest window", Exr({Box2i(int32Min, int32Min, int32Max, int32Max)}), F::Exr, Size(Edge32, Edge32)},
        {"EXR, empty window", Exr({Box2i(0, 0, -1, -1)}), F::Exr, Size(0, 0)},
        {"EXR window turned inside out", Exr({Box2i(10, 10, 0, 0)}), F::Exr, None},
        {"EXR, multi-part", Exr({Box2i(0, 0, 99, 99), Box2i(0, 0, 999, 1999)}), F::Exr, Size(1000, 2000)},
        {"EXR cut inside the data window", Cut(Exr({Box2i(0, 0, 639, 479)}), 150), F::Exr, None},

        {"SGI", Sgi(640, 480), F::Sgi, Size(640, 480)},
        {"SGI, largest edges", Sgi(65535, 65535), F::Sgi, Size(65535, 65535)},
        {"SGI cut inside the height", Cut(Sgi(640, 480), 9), F::Sgi, None},

        {"Sun raster", SunRaster(640, 480), F::SunRaster, Size(640, 480)},
        {"Sun raster, huge", SunRaster(100000, 100000), F::SunRaster, Size(100000, 100000)},
        {"Sun raster cut inside the height", Cut(SunRaster(640, 480), 11), F::SunRaster, None},

        {"PICT", Pict(0, 0, 480, 640), F::Pict, Size(640, 480)},
        {"PICT, version 1", Pict(0, 0, 480, 640, false), F::Pict, Size(640, 480)},
        {"PICT with a negative origin", Pict(-10, -20, 470, 620), F::Pict, Size(640, 480)},
        {"PICT, widest frame", Pict(-32768, -32768, 32767, 32767), F::Pict, Size(65535, 65535)},
        {"PICT frame turned inside out", Pict(480, 0, 0, 640), F::Pict, None},
        {"PICT cut inside its version", Cut(Pict(0, 0, 480, 640), 525), F::Unknown, None},

        {"XPM", Text("/* XPM */\nstatic char *x[] = {\n/* columns \"rows\" colors */\n\"640 480 2 1\",\n"), F::Xpm,
         Size(640, 480)},
        {"XPM, huge", Text("/* XPM */\nstatic char *x[] = {\n\"100000 100000 2 1\",\n"), F::Xpm, Size(100000, 100000)},
        {"XPM cut inside the values", Text("/* XPM */\nstatic char *x[] = {\n\"640 48"), F::Xpm, None},
        {"XPM inside an endless comment", Text("/* XPM */\n/* \"640 480 2 1\""), F::Xpm, None},
        {"XBM", Text("#define x_width 640\n#define x_height 480\nstatic char x_bits[] = {\n"), F::Xbm, Size(640, 480)},
        {"XBM with a hot spot", Text("#define a_width 16\n#define a_x_hot 1\n#define a_height 8\n"), F::Xbm, Size(16, 8)},
        {"XBM cut inside the height", Text("#define x_width 640\n#define x_height 48"), F::Xbm, None},

        {"text", Text("hello, world"), F::Unknown, None},
        {"empty", {}, F::Unknown, None},
    };
}

TEST(PictureHeader, ReadsTheDeclaredSizeOfEveryFormatAndNothingFromBrokenHeaders)
{
    for (const auto& c : HeaderCases()) {
        // EXPECT rather than ASSERT, so that one wrong row does not hide those after it; the name
        // tells which row failed.
        EXPECT_EQ(DetectPictureHeaderFormat(c.bytes), c.format) << c.name;
        EXPECT_EQ(DeclaredPictureSize(c.bytes), c.size) << c.name;
    }
}

// A file cut anywhere must not declare more than the whole: a reader that looks beyond
// what it checked, or takes a guess for a missing field, shows here.
TEST(PictureHeader, DeclaresNothingLargerForAnyCutOfAFile)
{
    for (const auto& c : HeaderCases()) {
        // Starts with the empty file and stops one byte short of the whole, which the test above
        // covers. Each length is a new parse: the 59-byte PNG alone takes 59 calls, so table files
        // should stay small.
        for (std::size_t n = 0; n < c.bytes.size(); ++n) {
            // A view, not a copy: the bytes after n are still there in the vector. A reader that
            // runs past the end therefore meets real data and does not crash; it gives itself away
            // by a size that only the rest of the file could supply.
            const auto cut = DeclaredPictureSize(std::span(c.bytes).first(n));
            if (!cut)
                continue;
            // Guards the two lines below, which dereference c.size, and holds a rule of its own:
            // if the whole file declares nothing, no prefix of it may declare a size.
            ASSERT_TRUE(c.size.has_value()) << c.name << " cut to " << n;
            // The axes are compared one by one, so that a small height cannot make up for a width
            // that is too large. A size that is too small passes here; exact values are the table
            // test's task.
            EXPECT_LE(cut->width, c.size->width) << c.name << " cut to " << n;
            EXPECT_LE(cut->height, c.size->height) << c.name << " cut to " << n;
        }
    }
}

// FreeImage bitmaps have to go back through the library's own call. unique_ptr skips the deleter
// for null, so a failed conversion can be held in a Dib and tested later.
struct DibDeleter {
    void operator()(FIBITMAP* dib) const { FreeImage_Unload(dib); }
};
using Dib = std::unique_ptr<FIBITMAP, DibDeleter>;

// Each writer accepts certain pixel types only, so a row names the kind its format can be saved
// from: GIF needs a palette, PBM one bit per pixel, HDR floating-point colour.
enum class Pixels { Rgb, Grey, Palette, Mono, Float };

// A width x height gradient of the kind the writer takes.
Dib Picture(int width, int height, Pixels kind)
{
    Dib rgb(FreeImage_Allocate(width, height, 24));
    for (int y = 0; y < height; ++y) {
        // Fetched for each row because rows are padded to a multiple of four bytes: 37 pixels take
        // 111 bytes, but the next row starts at 112.
        BYTE* line = FreeImage_GetScanLine(rgb.get(), y);
        for (int x = 0; x < width; ++x) {
            // The casts keep the low eight bits, so larger values wrap: at x = 36, y = 22 blue is
            // 792 - 3 * 256 = 24. That does no harm, as only the picture's size is checked
            // afterwards.
            line[3 * x + FI_RGBA_RED] = static_cast<BYTE>(7 * x);
            line[3 * x + FI_RGBA_GREEN] = static_cast<BYTE>(11 * y);
            line[3 * x + FI_RGBA_BLUE] = static_cast<BYTE>(x * y);
        }
    }
    // The conversions make new bitmaps and leave their source alone, so rgb is still freed on
    // return; only the Rgb case hands it over to the caller.
    switch (kind) {
    case Pixels::Rgb:
        return rgb;
    case Pixels::Grey:
        return Dib(FreeImage_ConvertToGreyscale(rgb.get()));
    case Pixels::Palette:
        return Dib(FreeImage_ColorQuantize(rgb.get(), FIQ_WUQUANT));
    case Pixels::Mono:
        return Dib(FreeImage_Threshold(rgb.get(), 128));
    case Pixels::Float:
        return Dib(FreeImage_ConvertToRGBF(rgb.get()));
    }
    return nullptr;
}

// Failure is reported as an empty vector, which the caller asserts against.
std::vector<std::uint8_t> Save(FIBITMAP* dib, FREE_IMAGE_FORMAT format, int flags)
{
    FIMEMORY* memory = FreeImage_OpenMemory();
    std::vector<std::uint8_t> bytes;
    if (FreeImage_SaveToMemory(format, dib, memory, flags)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        // The pointer leads into the stream's own buffer, so the bytes must be copied before
        // FreeImage_CloseMemory frees it.
        if (FreeImage_AcquireMemory(memory, &data, &size))
            bytes.assign(data, data + size);
    }
    FreeImage_CloseMemory(memory);
    return bytes;
}

// Files as the library writes them.
TEST(PictureHeader, AgreesWithTheFilesTheLibraryWrites)
{
    EnsureFreeImage();
    // Rows that stop after the format take the default edges. Several library formats can share
    // one reader format: the six PBM, PGM and PPM variants are all Pnm, and PSD saved with PSD_PSB
    // is still Psd.
    const struct {
        FREE_IMAGE_FORMAT library;
        int flags;
        Pixels pixels;
        F format;
        int width = 37; // odd, and unlike the height, so that crossed edges show
        int height = 23;
    } cases[] = {
        {FIF_BMP, 0, Pixels::Rgb, F::Bmp},
        {FIF_BMP, BMP_SAVE_RLE, Pixels::Palette, F::Bmp},
        {FIF_ICO, 0, Pixels::Rgb, F::Ico, 48, 48}, // icons come in a few square sizes only
        {FIF_ICO, 0, Pixels::Rgb, F::Ico, 256, 256},
        {FIF_JPEG, 0, Pixels::Rgb, F::Jpeg},
        {FIF_JPEG, JPEG_PROGRESSIVE, Pixels::Rgb, F::Jpeg},
        {FIF_JNG, 0, Pixels::Rgb, F::Jng},
        {FIF_PNG, 0, Pixels::Rgb, F::Png},
        {FIF_TIFF, 0, Pixels::Rgb, F::Tiff},
        {FIF_TIFF, 0, Pixels::Float, F::Tiff},
        {FIF_PSD, 0, Pixels::Rgb, F::Psd},
        {FIF_PSD, PSD_PSB, Pixels::Rgb, F::Psd},
        {FIF_XPM, 0, Pixels::Rgb, F::Xpm},
        {FIF_GIF, 0, Pixels::Palette, F::Gif},
        {FIF_PBM, 0, Pixels::Mono, F::Pnm},
        {FIF_PBMRAW, 0, Pixels::Mono, F::Pnm},
        {FIF_PGM, 0, Pixels::Grey, F::Pnm},
        {FIF_PGMRAW, 0, Pixels::Grey, F::Pnm},
        {FIF_PPM, 0, Pixels::Rgb, F::Pnm},
        {FIF_PPMRAW, 0, Pixels::Rgb, F::Pnm},
        {FIF_PFM, 0, Pixels::Float, F::Pfm},
        {FIF_HDR, 0, Pixels::Float, F::Hdr},
        {FIF_EXR, 0, Pixels::Float, F::Exr},
        {FIF_J2K, 0, Pixels::Rgb, F::J2k, 67, 45}, // the coder wants 32 or more on each edge
        {FIF_JP2, 0, Pixels::Rgb, F::Jp2, 67, 45},
        {FIF_WEBP, 0, Pixels::Rgb, F::WebP},
        {FIF_WEBP, WEBP_LOSSLESS, Pixels::Rgb, F::WebP},
    };
    for (const auto& c : cases) {
        // Rows that differ only in pixels or size get the same name, such as the two ICO rows or
        // the two TIFF rows.
        const std::string name = std::string(FreeImage_GetFormatFromFIF(c.library)) + " flags " + std::to_string(c.flags);
        const Dib picture = Picture(c.width, c.height, c.pixels);
        // This and the check after Save tell a picture or file that could not be made from a wrong
        // answer of the reader. Either one ends the test, so later rows do not run.
        ASSERT_TRUE(picture) << name;
        const auto bytes = Save(picture.get(), c.library, c.flags);
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(DetectPictureHeaderFormat(bytes), c.format) << name;
        EXPECT_EQ(DeclaredPictureSize(bytes), Size(c.width, c.height)) << name;
    }
}

} // namespace
} // namespace morvellan
