#pragma once

#include <vector>

namespace morvellan {

// The weights of one output sample along one axis: the source samples first..first+n-1,
// integer weights in units of 1 << Lanczos3WeightBits, summing to exactly that unit.
struct Lanczos3Taps {
    int first = 0;
    std::vector<int> weights;
};

constexpr int Lanczos3WeightBits = 14;

// The taps of every output sample when in samples become out (sample centres at i + 0.5;
// the kernel widened by in / out when shrinking), as ResampleLanczos3 uses them along
// both axes (its rows counted from the bottom, as the library keeps them).
std::vector<Lanczos3Taps> Lanczos3Weights(int in, int out);

// The same for the box filter: each output sample the mean of the source samples whose
// centres fall within it (the library's box filter), in the same units.
std::vector<Lanczos3Taps> BoxWeights(int in, int out);

} // namespace morvellan
