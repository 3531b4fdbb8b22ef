#pragma once

struct FIBITMAP;

namespace morvellan {

// A 24-bit picture resampled to width x height with the Lanczos-3 filter (separable,
// 14-bit integer weights): the last step after a reduced JPEG decode, where it keeps the
// detail that a box filter would blur at factors below two. The new picture carries the
// source's metadata, resolution and colour profile, as the library's own rescale does.
// Null when the source is not a 24-bit bitmap, a size is below 1, or memory runs out.
FIBITMAP* ResampleLanczos3(FIBITMAP* source, int width, int height);

} // namespace morvellan
