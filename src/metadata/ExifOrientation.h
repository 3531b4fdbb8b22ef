#pragma once

#include <cstdint>
#include <span>

namespace morvellan {

// The Orientation tag (0x0112) of a JPEG's EXIF: how the stored pixels are turned for display.
// 1 upright, 2 mirrored left to right, 3 turned 180 degrees, 4 mirrored top to bottom,
// 5 mirrored along the main diagonal, 6 to be turned 90 degrees clockwise, 7 mirrored along the
// other diagonal, 8 to be turned 90 degrees anticlockwise.
inline constexpr std::uint16_t OrientationUpright = 1;

// Whether the displayed picture has the stored picture's width as its height (5 to 8).
inline bool OrientationSwapsEdges(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

// The Orientation of the first directory (IFD0) of the JPEG stream's EXIF section (the first
// APP1 section that starts "Exif\0\0", before the picture data); 1 when there is none, the
// entry is not one SHORT, or its value is outside 1..8.
int JpegExifOrientation(std::span<const std::uint8_t> jpeg);

// Sets the Orientation entries of a TIFF block's first two directories (IFD0, and the
// thumbnail's IFD1 when there is one) to value, in the block's byte order. Only an entry that
// holds exactly one SHORT is changed; nothing outside the block is touched. Returns the number
// of entries set.
int SetTiffOrientation(std::span<std::uint8_t> tiff, std::uint16_t value);

// The same for a JPEG EXIF section held as its two length bytes and payload ("Exif\0\0" and
// the TIFF block); 0 for a section without that signature.
int SetExifSectionOrientation(std::span<std::uint8_t> section, std::uint16_t value);

} // namespace morvellan
