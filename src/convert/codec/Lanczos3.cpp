#include "convert/codec/Lanczos3.h"

#include "convert/codec/FilterWeights.h"
#include "convert/codec/StreamingResampler.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <memory>
#include <new>
#include <numbers>
#include <vector>


namespace morvellan {

namespace {

constexpr int WeightBits = Lanczos3WeightBits;
constexpr int WeightOne = 1 << WeightBits;
using Taps = Lanczos3Taps;

// The hot loops, built once more for AVX2 where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__)
#define MORVELLAN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MORVELLAN_VECTOR_CLONES
#endif

MORVELLAN_VECTOR_CLONES
void AddWeighted(int* sums, const BYTE* in, int weight, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        sums[i] += weight * in[i];
}

MORVELLAN_VECTOR_CLONES
void StoreBytes(BYTE* out, const int* sums, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const int value = (sums[i] + WeightOne / 2) >> WeightBits;
        out[i] = static_cast<BYTE>(value < 0 ? 0 : value > 255 ? 255 : value);
    }
}

// One line of the vertical pass: the weighted sum of whole input lines, which vectorises.
void FilterVertically(const Taps& taps, const BYTE* const* inLines, int* sums, BYTE* out, std::size_t lineBytes)
{
    std::fill(sums, sums + lineBytes, 0);
    for (std::size_t k = 0; k < taps.weights.size(); ++k)
        AddWeighted(sums, inLines[static_cast<std::size_t>(taps.first) + k], taps.weights[k], lineBytes);
    StoreBytes(out, sums, lineBytes);
}

// out (columns x rows pixels) = in (rows x columns pixels) transposed, in tiles that stay
// in the cache; pixels of Channels bytes.
template <std::size_t Channels>
void TransposePixels(const BYTE* const* inLines, BYTE* const* outLines, std::size_t rows, std::size_t columns)
{
    constexpr std::size_t Tile = 32;
    for (std::size_t r0 = 0; r0 < rows; r0 += Tile)
        for (std::size_t c0 = 0; c0 < columns; c0 += Tile)
            for (std::size_t r = r0; r < std::min(rows, r0 + Tile); ++r) {
                const BYTE* in = inLines[r];
                for (std::size_t c = c0; c < std::min(columns, c0 + Tile); ++c) {
                    BYTE* out = outLines[c] + Channels * r;
                    for (std::size_t k = 0; k < Channels; ++k)
                        out[k] = in[Channels * c + k];
                }
            }
}

void Transpose(const BYTE* const* inLines, BYTE* const* outLines, std::size_t rows, std::size_t columns,
               std::size_t channels)
{
    if (channels == 1)
        TransposePixels<1>(inLines, outLines, rows, columns);
    else
        TransposePixels<3>(inLines, outLines, rows, columns);
}

// A plain picture in memory, for the steps between the two filters. Left unfilled: every
// byte is written before it is read.
struct Plane {
    Plane(std::size_t width, std::size_t height, std::size_t channels)
        : bytes(new BYTE[std::max<std::size_t>(width * height * channels, 1)]), lines(height)
    {
        for (std::size_t y = 0; y < height; ++y)
            lines[y] = bytes.get() + y * width * channels;
    }
    std::unique_ptr<BYTE[]> bytes;
    std::vector<BYTE*> lines;
};

// The picture filtered by rows with whole lines, then transposed so that the columns become
// lines and filter vectorised as well, then transposed back into result: the faster way for
// filters with many taps.
void ResampleTransposing(const std::vector<Taps>& rows, const std::vector<Taps>& columns,
                         const std::vector<const BYTE*>& sourceLines, std::size_t inWidth, std::size_t channels,
                         FIBITMAP* result)
{
    const std::size_t outWidth = columns.size();
    const std::size_t outHeight = rows.size();
    std::vector<int> sums(std::max(inWidth, outHeight) * channels);
    auto middle = std::make_unique<Plane>(inWidth, outHeight, channels);
    for (std::size_t y = 0; y < outHeight; ++y)
        FilterVertically(rows[y], sourceLines.data(), sums.data(), middle->lines[y], inWidth * channels);
    auto turned = std::make_unique<Plane>(outHeight, inWidth, channels);
    Transpose(middle->lines.data(), turned->lines.data(), outHeight, inWidth, channels);
    middle.reset();
    auto filtered = std::make_unique<Plane>(outHeight, outWidth, channels);
    for (std::size_t x = 0; x < outWidth; ++x)
        FilterVertically(columns[x], turned->lines.data(), sums.data(), filtered->lines[x], outHeight * channels);
    turned.reset();
    std::vector<BYTE*> resultLines(outHeight);
    for (std::size_t y = 0; y < outHeight; ++y)
        resultLines[y] = FreeImage_GetScanLine(result, static_cast<int>(y));
    Transpose(filtered->lines.data(), resultLines.data(), outWidth, outHeight, channels);
}

// The source's lines (bottom first) and bytes per pixel when it is a picture these filters
// take (24-bit, or 8-bit grey); nothing otherwise.
std::optional<std::pair<std::vector<const BYTE*>, std::size_t>> FilterableLines(FIBITMAP* source)
{
    if (source == nullptr || FreeImage_GetImageType(source) != FIT_BITMAP || !FreeImage_HasPixels(source))
        return std::nullopt;
    const unsigned bpp = FreeImage_GetBPP(source);
    const bool grey = bpp == 8 && FreeImage_GetColorType(source) == FIC_MINISBLACK;
    if (bpp != 24 && !grey)
        return std::nullopt;
    std::vector<const BYTE*> lines(FreeImage_GetHeight(source));
    for (std::size_t y = 0; y < lines.size(); ++y)
        lines[y] = FreeImage_GetScanLine(source, static_cast<int>(y));
    return std::make_pair(std::move(lines), std::size_t{bpp / 8});
}

// What the library's own rescale keeps of the source: metadata, resolution, colour profile
// and a grey picture's palette.
void CarryPictureInfo(FIBITMAP* source, FIBITMAP* result)
{
    if (FreeImage_GetBPP(source) == 8)
        std::memcpy(FreeImage_GetPalette(result), FreeImage_GetPalette(source), 256 * sizeof(RGBQUAD));
    FreeImage_CloneMetadata(result, source);
    FreeImage_SetDotsPerMeterX(result, FreeImage_GetDotsPerMeterX(source));
    FreeImage_SetDotsPerMeterY(result, FreeImage_GetDotsPerMeterY(source));
    if (const FIICCPROFILE* profile = FreeImage_GetICCProfile(source); profile != nullptr && profile->size > 0)
        FreeImage_CreateICCProfile(result, profile->data, profile->size);
}

FIBITMAP* ResampleTransposed(FIBITMAP* source, int width, int height)
{
    auto lines = FilterableLines(source);
    if (!lines || width < 1 || height < 1)
        return nullptr;
    const auto& [sourceLines, channels] = *lines;
    const std::size_t inWidth = FreeImage_GetWidth(source);
    FIBITMAP* result = FreeImage_Allocate(width, height, static_cast<int>(8 * channels));
    if (result == nullptr)
        return nullptr;
    try {
        const std::vector<Taps> rows = Lanczos3Weights(static_cast<int>(sourceLines.size()), height);
        const std::vector<Taps> columns = Lanczos3Weights(static_cast<int>(inWidth), width);
        ResampleTransposing(rows, columns, sourceLines, inWidth, channels, result);
    } catch (const std::bad_alloc&) {
        FreeImage_Unload(result);
        return nullptr;
    }
    CarryPictureInfo(source, result);
    return result;
}

} // namespace

FIBITMAP* ResampleLanczos3(FIBITMAP* source, int width, int height)
{
    return ResampleTransposed(source, width, height);
}

namespace {

// The picture's rows through the streaming resampler, held where they are, top first (the
// library keeps the bottom row first); sink takes each output row.
bool ResampleHeldRows(FIBITMAP* source, int width, int height, StreamingResampler::Filter filter,
                      const std::function<bool(const std::uint8_t*)>& sink)
{
    auto lines = FilterableLines(source);
    if (!lines || width < 1 || height < 1)
        return false;
    const auto& [sourceLines, channels] = *lines;
    try {
        bool going = true;
        StreamingResampler* self = nullptr;
        StreamingResampler resampler(
            static_cast<int>(FreeImage_GetWidth(source)), static_cast<int>(sourceLines.size()), width, height,
            static_cast<int>(channels),
            [&](const std::uint8_t* row) {
                going = sink(row);
                if (!going)
                    self->stop();
            },
            filter);
        self = &resampler;
        const std::vector<const std::uint8_t*> topFirst(sourceLines.rbegin(), sourceLines.rend());
        resampler.resampleHeld(topFirst);
        return going && resampler.rowsOut() == height;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

FIBITMAP* ResampleHeld(FIBITMAP* source, int width, int height, StreamingResampler::Filter filter)
{
    if (!FilterableLines(source) || width < 1 || height < 1)
        return nullptr;
    FIBITMAP* result = FreeImage_Allocate(width, height, static_cast<int>(FreeImage_GetBPP(source)));
    if (result == nullptr)
        return nullptr;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * FreeImage_GetBPP(source) / 8;
    int line = height; // the library keeps the bottom row first
    if (!ResampleHeldRows(source, width, height, filter, [&](const std::uint8_t* row) {
            std::memcpy(FreeImage_GetScanLine(result, --line), row, rowBytes);
            return true;
        })) {
        FreeImage_Unload(result);
        return nullptr;
    }
    CarryPictureInfo(source, result);
    return result;
}

} // namespace

FIBITMAP* ResampleBox(FIBITMAP* source, int width, int height)
{
    return ResampleHeld(source, width, height, StreamingResampler::Filter::Box);
}

FIBITMAP* ResampleLanczos3Fast(FIBITMAP* source, int width, int height)
{
    return ResampleHeld(source, width, height, StreamingResampler::Filter::Lanczos3);
}

bool ResampleBoxRows(FIBITMAP* source, int width, int height, const std::function<bool(const std::uint8_t*)>& sink)
{
    return ResampleHeldRows(source, width, height, StreamingResampler::Filter::Box, sink);
}

} // namespace morvellan
