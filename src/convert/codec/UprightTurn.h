#pragma once

// Turning a picture upright as its EXIF Orientation (1 to 8) says, so that a copy shows as its
// source does in a viewer that honours the tag, also after the tag is set to 1. The jobs turn
// the scaled picture, which is small, never the source at full size where they can help it.

#include "convert/vocabulary/PictureExtensions.h"
#include "convert/vocabulary/PictureSize.h"

#include <cstdint>

struct FIBITMAP;
class QImage;

namespace morvellan {

// The displayed size of a stored picture of size: its edges swapped for Orientation 5 to 8.
PixelSize UprightSize(PixelSize stored, int orientation);

// The size to scale the stored picture to so that, turned, it is upright: the displayed size
// upright taken back into the stored picture's axes.
PixelSize StoredSizeFor(PixelSize upright, int orientation);

// The picture turned as orientation says: a new picture of the same format, the picture
// itself for 1 (or a value outside 1..8); a null picture when there was no memory.
QImage TurnedUpright(const QImage& image, int orientation);

// The library's bitmap turned the same way: a new bitmap of the same type, depth, palette and
// resolution (the two resolutions swapped with the edges), which the caller owns; nullptr when
// the bitmap is not one of whole bytes a pixel or there was no memory.
FIBITMAP* TurnedUpright(FIBITMAP* dib, int orientation);

} // namespace morvellan
