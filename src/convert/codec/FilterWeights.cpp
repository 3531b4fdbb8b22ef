#include "convert/codec/FilterWeights.h"

#include <algorithm>
#include <numbers>
#include <cmath>
#include <cstdint>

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

} // namespace

std::vector<Lanczos3Taps> Lanczos3Weights(int in, int out)
{
    return MakeTaps(in, out, Kernel::Lanczos3);
}

std::vector<Lanczos3Taps> BoxWeights(int in, int out)
{
    return MakeTaps(in, out, Kernel::Box);
}

} // namespace morvellan
