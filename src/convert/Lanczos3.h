#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct FIBITMAP;

namespace morvellan {

// A 24-bit or 8-bit grey picture resampled to width x height with the Lanczos-3 filter
// (separable, 14-bit integer weights): the last step after a reduced JPEG decode, where it
// keeps the detail that a box filter would blur at factors below two. The new picture carries
// the source's metadata, resolution and colour profile, as the library's own rescale does.
// Null when the source is neither, a size is below 1, or memory runs out.
FIBITMAP* ResampleLanczos3(FIBITMAP* source, int width, int height);

// The same bytes, made by the streaming resampler over the rows where they are held: the
// vectorised filter, several times quicker on large pictures.
FIBITMAP* ResampleLanczos3Fast(FIBITMAP* source, int width, int height);

// The same with the box filter (each pixel the mean of the source pixels whose centres fall
// within it), as the library's box filter scales, at a fraction of its cost.
FIBITMAP* ResampleBox(FIBITMAP* source, int width, int height);

// The same picture's rows handed to sink one by one as they are made, top row first, in the
// source's channel order (the library's BGR), so that an encoder can take them without the
// picture ever being held. False when the source is not one ResampleBox takes, memory runs
// out, or sink returns false (which stops it).
bool ResampleBoxRows(FIBITMAP* source, int width, int height, const std::function<bool(const std::uint8_t* row)>& sink);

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
