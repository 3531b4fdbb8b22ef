#pragma once

// The size a copy is made at and the turn that makes it upright, from the request's limits, the
// source's header size and its EXIF Orientation; and the reduction a JPEG is decoded at on the
// way. Read by the worker that makes the copy and by the job that plans it (a dry run).

#include "convert/vocabulary/PictureRequest.h"
#include "convert/vocabulary/PictureSize.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvellan {

// The largest long edge that the JPEG loader can be asked for.
inline constexpr int MaxJpegRequest = 0xFFFF;

// The long edge to ask of the JPEG loader for a width x height picture whose copy will be
// target: the loader then decodes at the largest reduction of 1/2, 1/4 or 1/8 that keeps the
// long edge at or above the target's, which JpegReduction tells. 0 when no reduction is
// possible (the decoder never enlarges) or wanted (the target has an empty edge).
int JpegLoadRequest(PixelSize source, PixelSize target);

int JpegReduction(PixelSize source, int request);

// The Orientation the copy is turned by: the JPEG source's EXIF Orientation (1 to 8), 1 when
// the request keeps the stored pixels or the source is no JPEG (a HEIF source is decoded
// upright already).
int CopyOrientation(const PictureRequest& request, const std::string& fileBytes);

// The resize job's target for a stored picture of width x height that is turned by
// orientation: the limits applied to the upright picture, the result given in the stored
// picture's axes (the size to scale to before the turn).
PixelSize StoredTarget(const PictureRequest& request, std::int64_t width, std::int64_t height, int orientation);

// The request for one of the copies a request asks for: copy 0 is the request's own size, copy k
// its k-th further one (PictureRequest::moreCopies); the copy's request asks for no more.
PictureRequest CopyRequest(const PictureRequest& request, std::size_t copy);
// How many copies a request asks for: its own and its further ones.
std::size_t CopyCount(const PictureRequest& request);

// The target that a picture of width x height turned by orientation is decoded for when it
// gets every copy of request from one decode: the one whose JPEG reduction is the smallest (the
// largest copy), so that every copy is scaled down from the decoded picture. For a request of
// one copy StoredTarget.
PixelSize DecodeTarget(const PictureRequest& request, std::int64_t width, std::int64_t height, int orientation);

// The size of a width x height BMP's copy for the pixel size: kept when the pixel size is 0 or
// less (no scaling asked for) or equals the width or the height; otherwise the longer edge
// (the width of a square) becomes the pixel size and the other edge follows in proportion,
// the product formed first, truncated, and at least 1.
PixelSize BmpCopySize(int pixelSize, std::int64_t width, std::int64_t height);

// The size of a width x height JPEG's copy: with maxHeight 0 the longer edge (the width of a
// square) becomes maxEdge; otherwise the width becomes maxEdge unless the height would then
// exceed maxHeight, in which case the height becomes maxHeight. The other edge follows in
// proportion, the product formed first, truncated, and at least 1.
PixelSize JpegCopySize(int maxEdge, int maxHeight, std::int64_t width, std::int64_t height);

// The size a tree job's copy of a stored width x height picture is scaled to (BmpCopySize or
// JpegCopySize), the JPEG's fitted to its upright picture as orientation turns it and given in
// the stored axes; with request.noEnlarge a copy never larger than its source.
PixelSize TreeCopyTarget(const PictureRequest& request, std::int64_t width, std::int64_t height, int orientation);

} // namespace morvellan
