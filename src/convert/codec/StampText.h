#pragma once

#include <cstdint>
#include <string>

namespace morvellan {

class DrawingBitmap;

// Where a stamp goes: bit 0 near the top-left corner, bit 1 near the bottom-left corner.
inline constexpr std::uint8_t StampTopLeft = 1;
inline constexpr std::uint8_t StampBottomLeft = 2;

// Draws text in black with a light halo into the bitmap: at (10, 10) when bit 0 of
// position is set, and at (10, height - 2 * height of "Xy") when bit 1 is set. Result
// always 0. Needs fonts (see DrawingBitmap); throws std::runtime_error without them.
int StampText(DrawingBitmap& bitmap, const std::string& text, std::uint8_t position);

} // namespace morvellan
