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

} // namespace morvellan
