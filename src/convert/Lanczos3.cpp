#include "convert/Lanczos3.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <numbers>
#include <vector>

namespace morvellan {

namespace {

constexpr int WeightBits = Lanczos3WeightBits;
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

} // namespace

std::vector<Lanczos3Taps> Lanczos3Weights(int in, int out)
{
    const double scale = static_cast<double>(in) / out;
    const double stretch = std::max(1.0, scale); // widen the kernel when shrinking
    const double support = Lobes * stretch;
    std::vector<Lanczos3Taps> taps(static_cast<std::size_t>(out));
    std::vector<double> exact;
    for (int i = 0; i < out; ++i) {
        const double center = (i + 0.5) * scale;
        const int first = std::max(0, static_cast<int>(std::floor(center - support)));
        const int last = std::min(in - 1, static_cast<int>(std::ceil(center + support)));
        exact.clear();
        double sum = 0;
        for (int j = first; j <= last; ++j)
            sum += exact.emplace_back(Lanczos((j + 0.5 - center) / stretch));
        Lanczos3Taps& t = taps[static_cast<std::size_t>(i)];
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
    }
    return taps;
}

namespace {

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

// Filters along the rows of a picture of 3-byte pixels: each output line is a weighted sum
// of whole input lines, which vectorises.
void FilterLines(const std::vector<Lanczos3Taps>& taps, const BYTE* const* inLines, BYTE* const* outLines,
                 std::size_t lineBytes)
{
    std::vector<int> sums(lineBytes);
    for (std::size_t line = 0; line < taps.size(); ++line) {
        const Lanczos3Taps& t = taps[line];
        std::fill(sums.begin(), sums.end(), 0);
        for (std::size_t k = 0; k < t.weights.size(); ++k)
            AddWeighted(sums.data(), inLines[static_cast<std::size_t>(t.first) + k], t.weights[k], lineBytes);
        StoreBytes(outLines[line], sums.data(), lineBytes);
    }
}

// out (columns x rows pixels) = in (rows x columns pixels) transposed, in tiles that stay
// in the cache.
void Transpose(const BYTE* const* inLines, BYTE* const* outLines, std::size_t rows, std::size_t columns)
{
    constexpr std::size_t Tile = 32;
    for (std::size_t r0 = 0; r0 < rows; r0 += Tile)
        for (std::size_t c0 = 0; c0 < columns; c0 += Tile)
            for (std::size_t r = r0; r < std::min(rows, r0 + Tile); ++r) {
                const BYTE* in = inLines[r];
                for (std::size_t c = c0; c < std::min(columns, c0 + Tile); ++c) {
                    BYTE* out = outLines[c] + 3 * r;
                    out[0] = in[3 * c];
                    out[1] = in[3 * c + 1];
                    out[2] = in[3 * c + 2];
                }
            }
}

// A plain picture of 3-byte pixels in memory, for the steps between the two filters.
struct Plane {
    Plane(std::size_t width, std::size_t height) : bytes(width * height * 3), lines(height)
    {
        for (std::size_t y = 0; y < height; ++y)
            lines[y] = bytes.data() + y * width * 3;
    }
    std::vector<BYTE> bytes;
    std::vector<BYTE*> lines;
};

} // namespace

FIBITMAP* ResampleLanczos3(FIBITMAP* source, int width, int height)
{
    if (source == nullptr || FreeImage_GetImageType(source) != FIT_BITMAP || FreeImage_GetBPP(source) != 24 ||
        width < 1 || height < 1 || !FreeImage_HasPixels(source))
        return nullptr;
    const std::size_t inWidth = FreeImage_GetWidth(source);
    const std::size_t inHeight = FreeImage_GetHeight(source);
    const auto outWidth = static_cast<std::size_t>(width);
    const auto outHeight = static_cast<std::size_t>(height);
    // Two workers resample at once, so the picture is made only when the planes before it
    // are gone: the peak is the source plus two middle planes, not three.
    FIBITMAP* result = nullptr;
    try {
        // Rows of lines first; then the columns, which become lines once the picture is
        // transposed, so that both filters run over whole lines.
        std::vector<const BYTE*> sourceLines(inHeight);
        for (std::size_t y = 0; y < inHeight; ++y)
            sourceLines[y] = FreeImage_GetScanLine(source, static_cast<int>(y));
        Plane middle(inWidth, outHeight);
        FilterLines(Lanczos3Weights(static_cast<int>(inHeight), height), sourceLines.data(), middle.lines.data(),
                    inWidth * 3);

        Plane turned(outHeight, inWidth);
        Transpose(middle.lines.data(), turned.lines.data(), outHeight, inWidth);
        middle = Plane(0, 0);
        Plane filtered(outHeight, outWidth);
        FilterLines(Lanczos3Weights(static_cast<int>(inWidth), width), turned.lines.data(), filtered.lines.data(),
                    outHeight * 3);
        turned = Plane(0, 0);

        result = FreeImage_Allocate(width, height, 24);
        if (result == nullptr)
            return nullptr;
        std::vector<BYTE*> resultLines(outHeight);
        for (std::size_t y = 0; y < outHeight; ++y)
            resultLines[y] = FreeImage_GetScanLine(result, static_cast<int>(y));
        Transpose(filtered.lines.data(), resultLines.data(), outWidth, outHeight);
    } catch (const std::bad_alloc&) {
        if (result != nullptr)
            FreeImage_Unload(result);
        return nullptr;
    }

    FreeImage_CloneMetadata(result, source);
    FreeImage_SetDotsPerMeterX(result, FreeImage_GetDotsPerMeterX(source));
    FreeImage_SetDotsPerMeterY(result, FreeImage_GetDotsPerMeterY(source));
    if (const FIICCPROFILE* profile = FreeImage_GetICCProfile(source); profile != nullptr && profile->size > 0)
        FreeImage_CreateICCProfile(result, profile->data, profile->size);
    return result;
}

} // namespace morvellan
