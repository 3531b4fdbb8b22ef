/*
 * Builds small BMP pictures byte by byte, has PreparePicture turn them into JPEG copies of at most
 * 32 x 32, and checks that a palette does not change the colours. Each picture is made twice, once
 * with palette indexes and once with the same colours in 24 bits. Both go through the same steps,
 * and FreeImage decodes the copies to get a mean per channel and a grey flag. The means must
 * nearly agree, so what the reduction and the JPEG coding change in both copies largely cancels
 * out.
 */
#include "convert/codec/FreeBitmap.h"
#include "convert/worker/PreparedPicture.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace morvellan {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

// Appends the low bytes of the value, lowest first, as BMP stores its numbers: 40 in four bytes
// becomes 28 00 00 00 in hex. More than four bytes would shift past the value's width.
void Le(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i));
}

// A bottom-up BMP: 24-bit when palette is empty, else bpp bits per pixel with exactly
// palette.size() entries (biClrUsed), pixels as palette indexes (or colours for 24 bits).
std::string Bmp(int width, int height, int bpp, const std::vector<Rgb>& palette,
                const std::vector<std::vector<int>>& indexes, const std::vector<Rgb>& colours)
{
    // BMP rows are padded to whole groups of four bytes. A row of 64 pixels takes 8 bytes at 1 bit
    // and 192 at 24 bits.
    const int stride = (width * bpp + 31) / 32 * 4;
    const int paletteBytes = 4 * static_cast<int>(palette.size());
    std::string out = "BM";
    Le(out, 14 + 40 + paletteBytes + stride * height, 4);
    Le(out, 0, 4);
    // The pixels start after the 14-byte file header, the 40-byte info header and the palette, so
    // this offset has to grow with the palette.
    Le(out, 14 + 40 + paletteBytes, 4);
    Le(out, 40, 4);
    Le(out, width, 4);
    Le(out, height, 4);
    Le(out, 1, 2);
    Le(out, bpp, 2);
    Le(out, 0, 4);
    Le(out, stride * height, 4);
    Le(out, 2835, 4);
    Le(out, 2835, 4);
    Le(out, static_cast<std::uint32_t>(palette.size()), 4);
    Le(out, 0, 4);
    // Palette entries are four bytes in the order blue, green, red and zero; the 24-bit pixels
    // below use the same order without the fourth byte.
    for (const Rgb& c : palette)
        out += std::string{static_cast<char>(c[2]), static_cast<char>(c[1]), static_cast<char>(c[0]), '\0'};
    // The bottom row is written first, as a positive height in the header demands.
    for (int y = height - 1; y >= 0; --y) {
        std::string row(static_cast<std::size_t>(stride), '\0');
        for (int x = 0; x < width; ++x) {
            const int index = indexes[y][x];
            if (bpp == 24) {
                const Rgb& c = colours[index];
                row[3 * x] = static_cast<char>(c[2]);
                row[3 * x + 1] = static_cast<char>(c[1]);
                row[3 * x + 2] = static_cast<char>(c[0]);
            } else {
                const int bit = x * bpp;
                // The leftmost pixel sits in the highest bits of its byte. At 4 bits, pixel 0 is
                // shifted by 4 and pixel 1 by 0; at 1 bit, pixel 0 is shifted by 7. The index must
                // fit in bpp bits or it would spill into its neighbour.
                row[bit / 8] = static_cast<char>(row[bit / 8] | index << (8 - bpp - bit % 8));
            }
        }
        out += row;
    }
    return out;
}

struct Copy {
    std::array<double, 3> mean{};
    bool grey = true; // every pixel has R = G = B (within the JPEG's rounding)
};

Copy CopyOf(const std::string& bmp)
{
    PictureRequest request;
    request.source = "picture.bmp";
    request.maxWidth = 32;
    request.maxHeight = 32;
    PreparedPicture picture = PreparePicture(request, bmp);
    EXPECT_EQ(picture.status, PrepareStatus::Ready);
    Copy copy;
    // FreeImage reads from the copy's own bytes here, so the picture has to stay alive until
    // loading is done.
    FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(picture.bytes.data()),
                                            static_cast<DWORD>(picture.bytes.size()));
    FIBITMAP* loaded = FreeImage_LoadFromMemory(FIF_JPEG, memory, 0);
    FreeImage_CloseMemory(memory);
    if (loaded == nullptr)
        return copy;
    // A grey JPEG can load with 8 bits per pixel; after this conversion the loop can count on
    // three bytes for each.
    FIBITMAP* dib = FreeImage_ConvertTo24Bits(loaded);
    FreeImage_Unload(loaded);
    const int width = static_cast<int>(FreeImage_GetWidth(dib));
    const int height = static_cast<int>(FreeImage_GetHeight(dib));
    for (int y = 0; y < height; ++y) {
        const BYTE* line = FreeImage_GetScanLine(dib, y);
        for (int x = 0; x < width; ++x, line += 3) {
            // The FI_RGBA constants give each channel's place in the pixel, which depends on the
            // platform's byte order.
            const int r = line[FI_RGBA_RED], g = line[FI_RGBA_GREEN], b = line[FI_RGBA_BLUE];
            copy.mean[0] += r;
            copy.mean[1] += g;
            copy.mean[2] += b;
            copy.grey = copy.grey && std::abs(r - g) <= 3 && std::abs(g - b) <= 3;
        }
    }
    for (double& channel : copy.mean)
        channel /= width * height;
    FreeImage_Unload(dib);
    return copy;
}

// Palette pictures of every depth and palette size come out with the colours of the same
// picture stored in 24 bits; a grey palette stays grey.
TEST(PaletteCopies, KeepTheColoursOfTheSamePictureInTwentyFourBits)
{
    EnsureFreeImage();
    const int size = 64;
    // Quadrants of up to four colours, and every pixel's colour index.
    const auto quadrants = [&](int colours) {
        std::vector<std::vector<int>> indexes(size, std::vector<int>(size));
        // The quadrants are numbered 0 to 3 from the top left, then wrapped to the number of
        // colours. With two colours they read 0, 1, 0, 1, so the left half has one colour and the
        // right half the other.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                indexes[y][x] = ((y >= size / 2) * 2 + (x >= size / 2)) % colours;
        return indexes;
    };
    const std::vector<Rgb> colour = {{200, 30, 30}, {30, 180, 40}, {40, 60, 210}, {230, 210, 40}};
    const std::vector<Rgb> blackWhite = {{0, 0, 0}, {255, 255, 255}};
    const std::vector<Rgb> greys = {{20, 20, 20}, {90, 90, 90}, {160, 160, 160}, {240, 240, 240}};
    const auto padded = [](std::vector<Rgb> palette, std::size_t entries) {
        // The added entries are used by no pixel and are far from grey, as in (4, 251, 7) for
        // entry 4. They enlarge the palette without changing the picture.
        for (std::size_t i = palette.size(); i < entries; ++i)
            palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7});
        return palette;
    };
    const auto greyRamp = [] {
        std::vector<Rgb> ramp;
        for (int i = 0; i < 256; ++i)
            ramp.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)});
        return ramp;
    };
    // A grey ramp palette holds the grey levels themselves as indexes.
    std::vector<std::vector<int>> greyIndexes = quadrants(4);
    // Entry i of the ramp is the grey level i, so the indexes 0 to 3 are replaced by 20, 90, 160
    // and 240, and the picture matches the 24-bit one made from greys.
    for (auto& row : greyIndexes)
        for (int& index : row)
            index = greys[index][0];

    const struct Case {
        const char* name;
        int bpp;
        std::vector<Rgb> palette;
        std::vector<std::vector<int>> indexes;
        std::vector<Rgb> colours; // the same picture's colours, for the 24-bit source
        bool grey;
    } cases[] = {
        {"1-bit black and white", 1, blackWhite, quadrants(2), blackWhite, true},
        {"4-bit colour", 4, padded(colour, 16), quadrants(4), colour, false},
        {"8-bit colour, 16 entries", 8, padded(colour, 16), quadrants(4), colour, false},
        {"8-bit colour, 256 entries", 8, padded(colour, 256), quadrants(4), colour, false},
        {"8-bit grey palette", 8, greyRamp(), greyIndexes, greys, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Copy fromPalette = CopyOf(Bmp(size, size, c.bpp, c.palette, c.indexes, {}));
        // The quadrant count comes from the list of colours, so the black-and-white case is
        // wrapped to two here as well and both pictures show the same pattern.
        const Copy fromTrueColour = CopyOf(Bmp(size, size, 24, {}, quadrants(static_cast<int>(c.colours.size())), c.colours));
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(fromPalette.mean[channel], fromTrueColour.mean[channel], 6.0) << "channel " << channel;
        EXPECT_EQ(fromPalette.grey, c.grey);
    }
}

} // namespace
} // namespace morvellan
