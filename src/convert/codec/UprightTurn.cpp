/*
 * Makes an upright copy of a picture stored in one of the Exif orientations, for Qt images and
 * FreeImage bitmaps alike. Both overloads allocate a picture of the upright size, carry over
 * palette and resolution, and let one template copy the pixels. That template counts rows from the
 * top; the row functions passed to it hide how each library lays its rows out in memory. The two
 * size functions do the same edge swap without touching pixels.
 */
#include "convert/codec/UprightTurn.h"

#include "metadata/ExifOrientation.h"

#include <FreeImage.h>
#include <QColorSpace>
#include <QImage>

#include <cstring>

namespace morvellan {

namespace {

// Orientation 1 is upright already, and values outside 1 to 8 are treated the same way.
bool Turns(int orientation)
{
    return orientation >= 2 && orientation <= 8;
}

// Fills the upright picture (outWidth x outHeight) from the stored one (width x height), both
// addressed top row first through their row functions, bytes a pixel each.
template <typename InRow, typename OutRow>
void Turn(int orientation, int width, int height, int bytes, InRow inRow, OutRow outRow)
{
    // Cases 5 to 8 below take x from Y and y from X, so the edges must swap for exactly those;
    // otherwise the reads would leave the stored picture.
    const bool swaps = OrientationSwapsEdges(orientation);
    const int outWidth = swaps ? height : width;
    const int outHeight = swaps ? width : height;
    for (int Y = 0; Y < outHeight; ++Y) {
        std::uint8_t* out = outRow(Y);
        for (int X = 0; X < outWidth; ++X) {
            // The stored pixel that shows at (X, Y).
            int x = X;
            int y = Y;
            // For a stored picture 3 wide and 2 high, orientation 6 gives one 2 wide and 3 high:
            // its (0, 0) comes from stored (0, 1), the bottom left, and its (1, 0) from stored (0,
            // 0).
            switch (orientation) {
            case 2: x = width - 1 - X; break;
            case 3: x = width - 1 - X; y = height - 1 - Y; break;
            case 4: y = height - 1 - Y; break;
            case 5: x = Y; y = X; break;
            case 6: x = Y; y = height - 1 - X; break;
            case 7: x = width - 1 - Y; y = height - 1 - X; break;
            case 8: x = width - 1 - Y; y = X; break;
            default: break;
            }
            // Pixels are moved as plain bytes, so channel order and sample type don't matter, but
            // a pixel must fill whole bytes.
            std::memcpy(out + static_cast<std::size_t>(X) * bytes, inRow(y) + static_cast<std::size_t>(x) * bytes,
                        static_cast<std::size_t>(bytes));
        }
    }
}

} // namespace

PixelSize UprightSize(PixelSize stored, int orientation)
{
    return OrientationSwapsEdges(orientation) ? PixelSize{stored.height, stored.width} : stored;
}

// With orientation 6, an upright 600 x 800 comes from a stored 800 x 600.
PixelSize StoredSizeFor(PixelSize upright, int orientation)
{
    return UprightSize(upright, orientation); // swapping is its own inverse
}

// A picture that needs no turn, or whose pixels are not whole bytes, comes back as it is. A null
// result from a non-null image means that the new one could not be allocated.
QImage TurnedUpright(const QImage& image, int orientation)
{
    if (!Turns(orientation) || image.isNull() || image.depth() % 8 != 0)
        return image;
    const PixelSize size = UprightSize({image.width(), image.height()}, orientation);
    QImage turned(static_cast<int>(size.width), static_cast<int>(size.height), image.format());
    if (turned.isNull())
        return {};
    // Indexed pixels are copied as bare indices, so they need the same colour table to keep their
    // colours.
    turned.setColorTable(image.colorTable());
    turned.setColorSpace(image.colorSpace());
    const bool swaps = OrientationSwapsEdges(orientation);
    // The resolutions follow their edges: when the edges swap, the stored vertical one becomes the
    // horizontal one.
    turned.setDotsPerMeterX(swaps ? image.dotsPerMeterY() : image.dotsPerMeterX());
    turned.setDotsPerMeterY(swaps ? image.dotsPerMeterX() : image.dotsPerMeterY());
    // The rows are found by their stride: the turn reads a pixel of another row at every step.
    const std::uint8_t* in = image.constBits();
    std::uint8_t* out = turned.bits();
    // Rows are padded to 4 bytes, so the stride can exceed width times pixel size: 5 pixels of 3
    // bytes take 16, not 15.
    const auto inStride = static_cast<std::size_t>(image.bytesPerLine());
    const auto outStride = static_cast<std::size_t>(turned.bytesPerLine());
    Turn(orientation, image.width(), image.height(), image.depth() / 8,
         [&](int y) { return in + static_cast<std::size_t>(y) * inStride; },
         [&](int y) { return out + static_cast<std::size_t>(y) * outStride; });
    return turned;
}

// The input is left unchanged, and a non-null result is always a new bitmap that the caller must
// unload. Unlike the Qt overload, this one returns null for pixels that are not whole bytes.
FIBITMAP* TurnedUpright(FIBITMAP* dib, int orientation)
{
    if (dib == nullptr || !FreeImage_HasPixels(dib))
        return nullptr;
    const unsigned bpp = FreeImage_GetBPP(dib);
    if (bpp == 0 || bpp % 8 != 0)
        return nullptr;
    const int width = static_cast<int>(FreeImage_GetWidth(dib));
    const int height = static_cast<int>(FreeImage_GetHeight(dib));
    // A clone rather than dib itself, so that the caller can unload the result in every case.
    if (!Turns(orientation))
        return FreeImage_Clone(dib);
    const PixelSize size = UprightSize({width, height}, orientation);
    // The image type and colour masks are passed on because depth alone is ambiguous: 16 bits can
    // be 555 or 565 colour, or one 16-bit grey sample.
    FIBITMAP* turned =
        FreeImage_AllocateT(FreeImage_GetImageType(dib), static_cast<int>(size.width), static_cast<int>(size.height),
                            static_cast<int>(bpp), FreeImage_GetRedMask(dib), FreeImage_GetGreenMask(dib),
                            FreeImage_GetBlueMask(dib));
    if (turned == nullptr)
        return nullptr;
    // Only palettised bitmaps have a palette; both have the same depth, so the entries fit.
    if (const RGBQUAD* palette = FreeImage_GetPalette(dib); palette != nullptr && FreeImage_GetPalette(turned) != nullptr)
        std::memcpy(FreeImage_GetPalette(turned), palette, FreeImage_GetColorsUsed(dib) * sizeof(RGBQUAD));
    const bool swaps = OrientationSwapsEdges(orientation);
    FreeImage_SetDotsPerMeterX(turned, swaps ? FreeImage_GetDotsPerMeterY(dib) : FreeImage_GetDotsPerMeterX(dib));
    FreeImage_SetDotsPerMeterY(turned, swaps ? FreeImage_GetDotsPerMeterX(dib) : FreeImage_GetDotsPerMeterY(dib));
    const int outHeight = static_cast<int>(size.height);
    // The library keeps the bottom row first; the rows are found by their stride (the turn reads
    // a pixel of another row at every step, and the library's row call is not cheap).
    const std::uint8_t* in = FreeImage_GetBits(dib);
    std::uint8_t* out = FreeImage_GetBits(turned);
    const std::size_t inPitch = FreeImage_GetPitch(dib);
    const std::size_t outPitch = FreeImage_GetPitch(turned);
    // Each side mirrors by its own height, as these differ when the edges swap. In a bitmap 4 rows
    // high, top row 0 is memory row 3.
    Turn(orientation, width, height, static_cast<int>(bpp / 8),
         [&](int y) { return in + static_cast<std::size_t>(height - 1 - y) * inPitch; },
         [&](int y) { return out + static_cast<std::size_t>(outHeight - 1 - y) * outPitch; });
    return turned;
}

} // namespace morvellan
