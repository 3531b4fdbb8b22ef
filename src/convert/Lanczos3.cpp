#include "convert/Lanczos3.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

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

// The source samples and integer weights (summing to exactly WeightOne) of each output
// sample along one axis.
struct Taps {
    int first = 0;
    std::vector<int> weights;
};

std::vector<Taps> MakeTaps(int in, int out)
{
    const double scale = static_cast<double>(in) / out;
    const double stretch = std::max(1.0, scale); // widen the kernel when shrinking
    const double support = Lobes * stretch;
    std::vector<Taps> taps(static_cast<std::size_t>(out));
    std::vector<double> exact;
    for (int i = 0; i < out; ++i) {
        const double center = (i + 0.5) * scale;
        const int first = std::max(0, static_cast<int>(std::floor(center - support)));
        const int last = std::min(in - 1, static_cast<int>(std::ceil(center + support)));
        exact.clear();
        double sum = 0;
        for (int j = first; j <= last; ++j)
            sum += exact.emplace_back(Lanczos((j + 0.5 - center) / stretch));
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
    }
    return taps;
}

BYTE ToByte(int value)
{
    value = (value + WeightOne / 2) >> WeightBits;
    return static_cast<BYTE>(std::clamp(value, 0, 255));
}

} // namespace

FIBITMAP* ResampleLanczos3(FIBITMAP* source, int width, int height)
{
    if (source == nullptr || FreeImage_GetImageType(source) != FIT_BITMAP || FreeImage_GetBPP(source) != 24 ||
        width < 1 || height < 1 || !FreeImage_HasPixels(source))
        return nullptr;
    const int inWidth = static_cast<int>(FreeImage_GetWidth(source));
    const int inHeight = static_cast<int>(FreeImage_GetHeight(source));
    FIBITMAP* middle = FreeImage_Allocate(inWidth, height, 24);
    FIBITMAP* result = FreeImage_Allocate(width, height, 24);
    if (middle == nullptr || result == nullptr) {
        FreeImage_Unload(middle);
        FreeImage_Unload(result);
        return nullptr;
    }

    // Rows first, over whole lines (a plain multiply-add the compiler vectorises), then
    // columns on the already shorter picture.
    const std::vector<Taps> rows = MakeTaps(inHeight, height);
    std::vector<int> sums(static_cast<std::size_t>(inWidth) * 3);
    for (int y = 0; y < height; ++y) {
        const Taps& t = rows[static_cast<std::size_t>(y)];
        std::fill(sums.begin(), sums.end(), 0);
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
            const BYTE* in = FreeImage_GetScanLine(source, t.first + static_cast<int>(k));
            const int weight = t.weights[k];
            int* sum = sums.data();
            for (std::size_t i = 0, n = sums.size(); i < n; ++i)
                sum[i] += weight * in[i];
        }
        BYTE* out = FreeImage_GetScanLine(middle, y);
        for (std::size_t i = 0; i < sums.size(); ++i)
            out[i] = ToByte(sums[i]);
    }

    const std::vector<Taps> columns = MakeTaps(inWidth, width);
    for (int y = 0; y < height; ++y) {
        const BYTE* in = FreeImage_GetScanLine(middle, y);
        BYTE* out = FreeImage_GetScanLine(result, y);
        for (int x = 0; x < width; ++x) {
            const Taps& t = columns[static_cast<std::size_t>(x)];
            const BYTE* pixel = in + 3 * static_cast<std::size_t>(t.first);
            int c0 = 0, c1 = 0, c2 = 0;
            for (int weight : t.weights) {
                c0 += weight * pixel[0];
                c1 += weight * pixel[1];
                c2 += weight * pixel[2];
                pixel += 3;
            }
            out[3 * x] = ToByte(c0);
            out[3 * x + 1] = ToByte(c1);
            out[3 * x + 2] = ToByte(c2);
        }
    }
    FreeImage_Unload(middle);

    FreeImage_CloneMetadata(result, source);
    FreeImage_SetDotsPerMeterX(result, FreeImage_GetDotsPerMeterX(source));
    FreeImage_SetDotsPerMeterY(result, FreeImage_GetDotsPerMeterY(source));
    if (const FIICCPROFILE* profile = FreeImage_GetICCProfile(source); profile != nullptr && profile->size > 0)
        FreeImage_CreateICCProfile(result, profile->data, profile->size);
    return result;
}

} // namespace morvellan
