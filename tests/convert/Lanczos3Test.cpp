/*
 * Holds the project's own Lanczos-3 and box resampling to outside and inside references. The
 * pictures are generated in memory, filtered, and compared with FreeImage's rescaling within a
 * tolerance, or byte for byte with a second route through the project's own code. Other tests pin
 * down what must survive a resize (a flat colour, resolution, colour profile, metadata) and which
 * inputs are refused. The bitmaps are raw FreeImage handles, so each test unloads its sources,
 * results and references itself.
 */
#include "convert/codec/FreeBitmap.h"
#include "convert/codec/Lanczos3.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace morvellan {
namespace {

// Gradients with a fine checker pattern, so that filtering errors show.
FIBITMAP* Pattern(int width, int height)
{
    EnsureFreeImage();
    FIBITMAP* dib = FreeImage_Allocate(width, height, 24);
    for (int y = 0; y < height; ++y) {
        BYTE* line = FreeImage_GetScanLine(dib, y);
        for (int x = 0; x < width; ++x) {
            // The ramp runs over the full range: at width 640, x = 639 gives 639 * 255 / 639 =
            // 255. The max keeps a picture one pixel wide or high from dividing by zero.
            line[3 * x + FI_RGBA_RED] = static_cast<BYTE>(x * 255 / std::max(1, width - 1));
            line[3 * x + FI_RGBA_GREEN] = static_cast<BYTE>(y * 255 / std::max(1, height - 1));
            // Squares of 3 x 3 pixels that jump between 0 and 255: x = 0 to 2 in the first row
            // gives 0, x = 3 to 5 gives 255.
            line[3 * x + FI_RGBA_BLUE] = static_cast<BYTE>(((x / 3 + y / 3) % 2) * 255);
        }
    }
    return dib;
}

// The mean absolute difference per channel byte, in levels of 0 to 255. Size and depth are read
// from a alone, so b must have the same ones.
double MeanDifference(FIBITMAP* a, FIBITMAP* b)
{
    const int width = static_cast<int>(FreeImage_GetWidth(a));
    const int height = static_cast<int>(FreeImage_GetHeight(a));
    // Picture bytes only: scanlines are padded to a multiple of four bytes, and the padding must
    // not count.
    const int lineBytes = width * static_cast<int>(FreeImage_GetBPP(a)) / 8;
    double sum = 0;
    for (int y = 0; y < height; ++y) {
        const BYTE* p = FreeImage_GetScanLine(a, y);
        const BYTE* q = FreeImage_GetScanLine(b, y);
        for (int i = 0; i < lineBytes; ++i)
            sum += std::abs(int(p[i]) - int(q[i]));
    }
    return sum / lineBytes / height;
}

// Both filters, on colour and on grey, against the library's own filter of the same name.
TEST(ResampleLanczos3, GivesExactlyTheSizeAskedForAndMatchesTheLibraryFilter)
{
    FIBITMAP* colour = Pattern(640, 427);
    FIBITMAP* grey = FreeImage_ConvertToGreyscale(colour);
    const struct {
        FIBITMAP* (*ours)(FIBITMAP*, int, int);
        FREE_IMAGE_FILTER library;
        // The largest mean difference allowed, in levels per byte. The rounding and weights need
        // not be the library's, so equality is not asked for.
        double tolerance;
    } filters[] = {{ResampleLanczos3, FILTER_LANCZOS3, 2.5},
                   {ResampleLanczos3Fast, FILTER_LANCZOS3, 2.5},
                   {ResampleBox, FILTER_BOX, 1.5}};
    const struct {
        // Halving, uneven ratios, one pixel less, the unchanged size, a single pixel, a single row
        // at full width, and an enlargement.
        int width, height;
    } sizes[] = {{320, 213}, {411, 274}, {97, 61}, {639, 426}, {640, 427}, {1, 1}, {640, 1}, {700, 500}};
    for (const auto& filter : filters)
        for (FIBITMAP* source : {colour, grey})
            for (const auto& size : sizes) {
                const unsigned bpp = FreeImage_GetBPP(source);
                FIBITMAP* ours = filter.ours(source, size.width, size.height);
                ASSERT_NE(ours, nullptr);
                EXPECT_EQ(FreeImage_GetWidth(ours), unsigned(size.width));
                EXPECT_EQ(FreeImage_GetHeight(ours), unsigned(size.height));
                EXPECT_EQ(FreeImage_GetBPP(ours), bpp);
                // Depth alone would not tell a grey picture from an 8-bit one with another
                // palette.
                EXPECT_EQ(FreeImage_GetColorType(ours), FreeImage_GetColorType(source));
                FIBITMAP* library = FreeImage_Rescale(source, size.width, size.height, filter.library);
                EXPECT_LT(MeanDifference(ours, library), filter.tolerance)
                    << size.width << " x " << size.height << ", " << bpp << " bits, filter " << filter.library;
                FreeImage_Unload(library);
                FreeImage_Unload(ours);
            }
    FreeImage_Unload(grey);
    FreeImage_Unload(colour);
}

// The vectorised Lanczos-3 over held rows gives the bytes of the plain one, shrinking and
// enlarging.
TEST(ResampleLanczos3, TheFastFilterGivesTheSameBytes)
{
    FIBITMAP* colour = Pattern(640, 427);
    FIBITMAP* grey = FreeImage_ConvertToGreyscale(colour);
    for (FIBITMAP* source : {colour, grey})
        for (const auto& [width, height] : {std::pair{320, 213}, {97, 61}, {1000, 700}, {640, 1}}) {
            FIBITMAP* plain = ResampleLanczos3(source, width, height);
            FIBITMAP* fast = ResampleLanczos3Fast(source, width, height);
            ASSERT_NE(plain, nullptr);
            ASSERT_NE(fast, nullptr);
            // At width 97 a colour row has 291 picture bytes in a scanline of 292, so comparing
            // whole scanlines would take in the padding.
            const std::size_t rowBytes = static_cast<std::size_t>(width) * FreeImage_GetBPP(source) / 8;
            for (int y = 0; y < height; ++y)
                ASSERT_EQ(std::memcmp(FreeImage_GetScanLine(plain, y), FreeImage_GetScanLine(fast, y), rowBytes), 0)
                    << width << " x " << height << ", row " << y;
            FreeImage_Unload(fast);
            FreeImage_Unload(plain);
        }
    FreeImage_Unload(grey);
    FreeImage_Unload(colour);
}

// The rows handed out one by one are the picture's, top row first, colour and grey.
TEST(ResampleLanczos3, TheBoxFiltersRowsComeOutAsTheWholePictureHasThem)
{
    FIBITMAP* colour = Pattern(640, 427);
    FIBITMAP* grey = FreeImage_ConvertToGreyscale(colour);
    for (FIBITMAP* source : {colour, grey}) {
        FIBITMAP* whole = ResampleBox(source, 211, 97);
        ASSERT_NE(whole, nullptr);
        const std::size_t rowBytes = 211 * FreeImage_GetBPP(source) / 8;
        int next = 96; // the library's scanlines count from the bottom
        EXPECT_TRUE(ResampleBoxRows(source, 211, 97, [&](const std::uint8_t* row) {
            EXPECT_GE(next, 0);
            // EXPECT_GE reports a surplus row but goes on, so this keeps a negative index from
            // reaching the scanline lookup.
            if (next >= 0) {
                EXPECT_EQ(std::memcmp(row, FreeImage_GetScanLine(whole, next), rowBytes), 0) << next;
            }
            --next;
            return true;
        }));
        // 97 rows take the counter from 96 to -1, so a missing row shows here as well as a surplus
        // one.
        EXPECT_EQ(next, -1);
        // A sink that stops the rows stops the filter.
        int rows = 0;
        // The sink says yes to four rows and no to the fifth. A count of exactly 5 shows that it
        // is not called again after its refusal.
        EXPECT_FALSE(ResampleBoxRows(source, 211, 97, [&](const std::uint8_t*) { return ++rows < 5; }));
        EXPECT_EQ(rows, 5);
        FreeImage_Unload(whole);
    }
    FIBITMAP* withAlpha = FreeImage_ConvertTo32Bits(colour);
    EXPECT_FALSE(ResampleBoxRows(withAlpha, 10, 10, [](const std::uint8_t*) { return true; }));
    FreeImage_Unload(withAlpha);
    FreeImage_Unload(grey);
    FreeImage_Unload(colour);
}

// Lanczos weights are partly negative, so a flat picture stays flat only if the weights of each
// target pixel add up to exactly one after rounding. Three different channel values also show
// channels that are mixed up.
TEST(ResampleLanczos3, KeepsAFlatColourExactly)
{
    FIBITMAP* source = FreeImage_Allocate(301, 199, 24);
    for (int y = 0; y < 199; ++y) {
        BYTE* line = FreeImage_GetScanLine(source, y);
        for (int x = 0; x < 301; ++x) {
            line[3 * x] = 17;
            line[3 * x + 1] = 128;
            line[3 * x + 2] = 254;
        }
    }
    FIBITMAP* result = ResampleLanczos3(source, 123, 77);
    ASSERT_NE(result, nullptr);
    for (int y = 0; y < 77; ++y) {
        const BYTE* line = FreeImage_GetScanLine(result, y);
        for (int x = 0; x < 123; ++x)
            ASSERT_TRUE(line[3 * x] == 17 && line[3 * x + 1] == 128 && line[3 * x + 2] == 254)
                << x << "," << y;
    }
    FreeImage_Unload(result);
    FreeImage_Unload(source);
}

TEST(ResampleLanczos3, CarriesResolutionProfileAndMetadataAndRefusesWhatItCannotDo)
{
    FIBITMAP* source = Pattern(200, 100);
    // About 300 dpi across and 150 dpi down; they differ so that swapped axes would show.
    FreeImage_SetDotsPerMeterX(source, 11811);
    FreeImage_SetDotsPerMeterY(source, 5905);
    const BYTE profile[] = {1, 2, 3, 4, 5, 6, 7, 8};
    FreeImage_CreateICCProfile(source, const_cast<BYTE*>(profile), sizeof profile);
    FITAG* tag = FreeImage_CreateTag();
    FreeImage_SetTagKey(tag, "Comment");
    FreeImage_SetTagType(tag, FIDT_ASCII);
    // Two letters and the closing zero. Type, length and count come before the value, as the
    // library uses them to know how many bytes to copy.
    FreeImage_SetTagLength(tag, 3);
    FreeImage_SetTagCount(tag, 3);
    FreeImage_SetTagValue(tag, "ab");
    FreeImage_SetMetadata(FIMD_COMMENTS, source, "Comment", tag);
    // The picture keeps its own clone of the tag, so this one is still ours to delete.
    FreeImage_DeleteTag(tag);

    FIBITMAP* result = ResampleLanczos3(source, 100, 50);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(FreeImage_GetDotsPerMeterX(result), 11811u);
    EXPECT_EQ(FreeImage_GetDotsPerMeterY(result), 5905u);
    // Must hold before the comparison below reads that many bytes.
    ASSERT_EQ(FreeImage_GetICCProfile(result)->size, long(sizeof profile));
    EXPECT_EQ(std::memcmp(FreeImage_GetICCProfile(result)->data, profile, sizeof profile), 0);
    EXPECT_EQ(FreeImage_GetMetadataCount(FIMD_COMMENTS, result), 1u);
    FreeImage_Unload(result);

    // Refusals come back as null, without a bitmap to unload: a zero or negative side, no source,
    // and a 32-bit picture.
    EXPECT_EQ(ResampleLanczos3(source, 0, 50), nullptr);
    EXPECT_EQ(ResampleLanczos3(source, 100, -1), nullptr);
    EXPECT_EQ(ResampleLanczos3(nullptr, 100, 50), nullptr);
    FIBITMAP* withAlpha = FreeImage_ConvertTo32Bits(source);
    EXPECT_EQ(ResampleLanczos3(withAlpha, 100, 50), nullptr);
    EXPECT_EQ(ResampleBox(withAlpha, 100, 50), nullptr);
    FreeImage_Unload(withAlpha);
    FreeImage_Unload(source);
}

} // namespace
} // namespace morvellan
