#include "convert/Lanczos3.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvellan {

namespace {

constexpr int WeightBits = 14;
constexpr int WeightOne = 1 << WeightBits;
constexpr double Lobes = 3.0;

double Sinc(double x)
{
    if (std::abs(x) < 1e-9)
        return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double Lanczos(double x)
{
    return std::abs(x) < Lobes ? Sinc(x) * Sinc(x / Lobes) : 0.0;
}

// The two filters: Lanczos-3, and the box, whose output pixel is the mean of the source
// pixels whose centres fall within it (the library's box filter).
enum class Kernel { Lanczos3, Box };

double KernelRadius(Kernel kernel)
{
    return kernel == Kernel::Box ? 0.5 : Lobes;
}

double KernelValue(Kernel kernel, double x)
{
    return kernel == Kernel::Box ? (std::abs(x) <= 0.5 ? 1.0 : 0.0) : Lanczos(x);
}

static_assert(WeightBits == Lanczos3WeightBits);

// The source samples and integer weights (summing to exactly WeightOne) of each output
// sample along one axis.
using Taps = Lanczos3Taps;

std::vector<Taps> MakeTaps(int in, int out, Kernel kernel)
{
    const double scale = static_cast<double>(in) / out;
    const double stretch = std::max(1.0, scale); // widen the kernel when shrinking
    const double support = KernelRadius(kernel) * stretch;
    std::vector<Taps> taps(static_cast<std::size_t>(out));
    std::vector<double> exact;
    for (int i = 0; i < out; ++i) {
        const double center = (i + 0.5) * scale;
        const int first = std::max(0, static_cast<int>(std::floor(center - support)));
        const int last = std::min(in - 1, static_cast<int>(std::ceil(center + support)));
        exact.clear();
        double sum = 0;
        for (int j = first; j <= last; ++j)
            sum += exact.emplace_back(KernelValue(kernel, (j + 0.5 - center) / stretch));
        if (sum == 0) {
            // No centre fell inside (cannot happen with a footprint of a pixel or more): the
            // nearest source pixel.
            const int nearest = std::clamp(static_cast<int>(center), 0, in - 1);
            exact.assign(static_cast<std::size_t>(last - first + 1), 0.0);
            exact[static_cast<std::size_t>(std::clamp(nearest, first, last) - first)] = 1.0;
            sum = 1.0;
        }
        Taps& t = taps[static_cast<std::size_t>(i)];
        t.first = first;
        int total = 0;
        std::size_t largest = 0;
        for (std::size_t k = 0; k < exact.size(); ++k) {
            t.weights.push_back(static_cast<int>(std::lround(exact[k] / sum * WeightOne)));
            total += t.weights.back();
            if (std::abs(t.weights.back()) > std::abs(t.weights[largest]))
                largest = k;
        }
        t.weights[largest] += WeightOne - total; // rounding must not brighten or darken
        // Taps of weight 0 at either end (the box filter's edges) cost time for nothing.
        while (t.weights.size() > 1 && t.weights.back() == 0)
            t.weights.pop_back();
        while (t.weights.size() > 1 && t.weights.front() == 0) {
            t.weights.erase(t.weights.begin());
            ++t.first;
        }
    }
    return taps;
}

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

BYTE Clamped(int sum)
{
    const int value = (sum + WeightOne / 2) >> WeightBits;
    return static_cast<BYTE>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// The taps of the horizontal pass in one block, every output pixel with the same number of
// weights (the missing ones 0): the inner loop then has a fixed length and runs from cache.
struct FlatTaps {
    explicit FlatTaps(const std::vector<Taps>& taps)
    {
        for (const Taps& t : taps)
            stride = std::max(stride, t.weights.size());
        first.reserve(taps.size());
        weights.assign(taps.size() * stride, 0);
        for (std::size_t i = 0; i < taps.size(); ++i) {
            first.push_back(static_cast<std::size_t>(taps[i].first));
            std::copy(taps[i].weights.begin(), taps[i].weights.end(), weights.begin() + static_cast<std::ptrdiff_t>(i * stride));
        }
    }
    std::size_t stride = 0;
    std::vector<std::size_t> first;
    std::vector<int> weights;
};

// One line of the horizontal pass for grey pixels. Reads up to stride - 1 bytes past the
// last pixel (with weight 0), which the line must have.
void FilterGreyHorizontally(const FlatTaps& taps, const BYTE* in, BYTE* out)
{
    const int* weight = taps.weights.data();
    for (const std::size_t first : taps.first) {
        int sum = 0;
        const BYTE* pixel = in + first;
        for (std::size_t k = 0; k < taps.stride; ++k)
            sum += weight[k] * pixel[k];
        weight += taps.stride;
        *out++ = Clamped(sum);
    }
}

// One line of the horizontal pass for 3-byte pixels: the three channels of a tap in one
// vector multiply-add. Reads up to 3 * stride - 2 bytes past the last pixel (with weight 0),
// which the line must have.
void FilterColourHorizontally(const FlatTaps& taps, const BYTE* in, BYTE* out)
{
    const int* weight = taps.weights.data();
    for (const std::size_t first : taps.first) {
        const BYTE* pixel = in + 3 * first;
#if defined(__SSE2__)
        // Each channel a 32-bit lane whose upper 16 bits are 0, the weight (14 bits and a sign)
        // in the lower 16 bits of each lane: one multiply-add of 16-bit pairs gives the products.
        const __m128i zero = _mm_setzero_si128();
        __m128i sums = zero;
        for (std::size_t k = 0; k < taps.stride; ++k) {
            std::int32_t bytes = 0;
            std::memcpy(&bytes, pixel + 3 * k, sizeof bytes);
            const __m128i channels = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
            sums = _mm_add_epi32(sums, _mm_madd_epi16(channels, _mm_set1_epi32(weight[k] & 0xFFFF)));
        }
        alignas(16) std::int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
#else
        std::int32_t lanes[4] = {};
        for (std::size_t k = 0; k < taps.stride; ++k)
            for (std::size_t c = 0; c < 3; ++c)
                lanes[c] += weight[k] * pixel[3 * k + c];
#endif
        weight += taps.stride;
        *out++ = Clamped(lanes[0]);
        *out++ = Clamped(lanes[1]);
        *out++ = Clamped(lanes[2]);
    }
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

// Line by line: the vertical pass makes one line of the source's width, the horizontal pass
// the result's line from it, pixel by pixel: the faster way for filters with few taps, and
// nothing but the result is held besides the source.
void ResampleByLines(const std::vector<Taps>& rows, const std::vector<Taps>& columns,
                     const std::vector<const BYTE*>& sourceLines, std::size_t inWidth, std::size_t channels,
                     FIBITMAP* result)
{
    const std::size_t lineBytes = inWidth * channels;
    const FlatTaps flat(columns);
    std::vector<int> sums(lineBytes);
    // The horizontal filters read past the last pixel with weight 0: the line's tail is 0.
    std::vector<BYTE> line(lineBytes + 3 * flat.stride + 1, 0);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        FilterVertically(rows[y], sourceLines.data(), sums.data(), line.data(), lineBytes);
        BYTE* out = FreeImage_GetScanLine(result, static_cast<int>(y));
        if (channels == 1)
            FilterGreyHorizontally(flat, line.data(), out);
        else
            FilterColourHorizontally(flat, line.data(), out);
    }
}

FIBITMAP* Resample(FIBITMAP* source, int width, int height, Kernel kernel)
{
    if (source == nullptr || FreeImage_GetImageType(source) != FIT_BITMAP || width < 1 || height < 1 ||
        !FreeImage_HasPixels(source))
        return nullptr;
    const unsigned bpp = FreeImage_GetBPP(source);
    const bool grey = bpp == 8 && FreeImage_GetColorType(source) == FIC_MINISBLACK;
    if (bpp != 24 && !grey)
        return nullptr;
    const std::size_t channels = bpp / 8;
    const std::size_t inWidth = FreeImage_GetWidth(source);
    const std::size_t inHeight = FreeImage_GetHeight(source);
    FIBITMAP* result = FreeImage_Allocate(width, height, static_cast<int>(bpp));
    if (result == nullptr)
        return nullptr;
    try {
        std::vector<const BYTE*> sourceLines(inHeight);
        for (std::size_t y = 0; y < inHeight; ++y)
            sourceLines[y] = FreeImage_GetScanLine(source, static_cast<int>(y));
        const std::vector<Taps> rows = MakeTaps(static_cast<int>(inHeight), height, kernel);
        const std::vector<Taps> columns = MakeTaps(static_cast<int>(inWidth), width, kernel);
        // Measured on photos: the box filter's taps all weigh the same, and line by line wins
        // at every factor; Lanczos-3 has six taps or more, where the two transposes pay for
        // the vectorised horizontal filter.
        if (kernel == Kernel::Box)
            ResampleByLines(rows, columns, sourceLines, inWidth, channels, result);
        else
            ResampleTransposing(rows, columns, sourceLines, inWidth, channels, result);
    } catch (const std::bad_alloc&) {
        FreeImage_Unload(result);
        return nullptr;
    }

    if (grey)
        std::memcpy(FreeImage_GetPalette(result), FreeImage_GetPalette(source), 256 * sizeof(RGBQUAD));
    FreeImage_CloneMetadata(result, source);
    FreeImage_SetDotsPerMeterX(result, FreeImage_GetDotsPerMeterX(source));
    FreeImage_SetDotsPerMeterY(result, FreeImage_GetDotsPerMeterY(source));
    if (const FIICCPROFILE* profile = FreeImage_GetICCProfile(source); profile != nullptr && profile->size > 0)
        FreeImage_CreateICCProfile(result, profile->data, profile->size);
    return result;
}

} // namespace

std::vector<Lanczos3Taps> Lanczos3Weights(int in, int out)
{
    return MakeTaps(in, out, Kernel::Lanczos3);
}

FIBITMAP* ResampleLanczos3(FIBITMAP* source, int width, int height)
{
    return Resample(source, width, height, Kernel::Lanczos3);
}

FIBITMAP* ResampleBox(FIBITMAP* source, int width, int height)
{
    return Resample(source, width, height, Kernel::Box);
}

} // namespace morvellan
