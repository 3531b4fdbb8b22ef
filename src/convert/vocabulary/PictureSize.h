#pragma once

// The vocabulary of the conversion layer (src/convert/vocabulary): the value types that the job
// side, the worker and the codecs share and that include none of them: picture sizes and how a
// copy is fitted (this file), the picture extensions, the job options, the request and result of
// one picture, the outcomes, the output formats and the worker protocol's frames.
//
// The sizes of pictures and of their copies, and how a copy is fitted to the limits.

#include <cstdint>

namespace morvellan {

// A pixel size. 64 bits, so that extreme limits and edges give the true quotient
// instead of an overflow.
struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The new size of a width x height picture for the limits: equal limits S make the longer
// edge S; a width limit alone (maxHeight 0) makes the width maxWidth, a height limit alone
// the height maxHeight. The other edge is scaled in proportion, the product formed before
// the division, which truncates. Small pictures are enlarged the same way (TargetSize can
// keep them at their own size).
PixelSize FitSize(int maxWidth, int maxHeight, std::int64_t width, std::int64_t height);

// The target size that is really made: FitSize, with an edge that computes to 0 pixels
// (a long thin picture) made 1 pixel, so that nothing escapes the limit unscaled. Without
// enlarge, a picture that FitSize would make larger on either edge keeps its own size.
PixelSize TargetSize(int maxWidth, int maxHeight, std::int64_t width, std::int64_t height, bool enlarge = true);

// Pictures whose decoded or resized pixel count exceeds this are refused before they are
// decoded (2^28 pixels, e.g. 16384 x 16384: 768 MB at 24 bits per pixel).
inline constexpr std::int64_t DefaultMaxPicturePixels = std::int64_t{1} << 28;

// width x height above limit (no product is formed that could overflow).
bool ExceedsPixelLimit(PixelSize size, std::int64_t limit);

// The size of a width x height picture decoded at 1 / reduction (a JPEG's scaled decode):
// each edge divided and rounded up, as the decoder makes it.
PixelSize ReducedSize(PixelSize size, std::int64_t reduction);

} // namespace morvellan
