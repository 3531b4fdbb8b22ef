/*
 * Draws the text five times per chosen corner, four light copies one pixel off diagonally and then
 * the black one; both corners may be set at once.
 */
#include "convert/codec/StampText.h"

#include "platform/DrawingBitmap.h"

namespace morvellan {

int StampText(DrawingBitmap& bitmap, const std::string& text, std::uint8_t position)
{
    bitmap.setBrushStyle(DrawingBitmap::BrushStyle::Clear);

    // Four light copies around the black one keep the text legible on dark and light parts.
    if (position & StampTopLeft) {
        bitmap.setFontColor(0xDDDDDD);
        bitmap.textOut(11, 9, text);
        bitmap.textOut(11, 11, text);
        bitmap.textOut(9, 11, text);
        bitmap.textOut(9, 9, text);
        // Black goes last, or the light copies would cover it.
        bitmap.setFontColor(0x000000);
        bitmap.textOut(10, 10, text);
    }
    if (position & StampBottomLeft) {
        // With height 100 and a text height of 15, y is 70; a bitmap under two text heights gives
        // a negative y.
        const int y = bitmap.height() - 2 * bitmap.textHeight("Xy");
        bitmap.setFontColor(0xEEEEEE);
        bitmap.textOut(11, y + 1, text);
        bitmap.textOut(11, y - 1, text);
        bitmap.textOut(9, y + 1, text);
        bitmap.textOut(9, y - 1, text);
        bitmap.setFontColor(0x000000);
        bitmap.textOut(10, y, text);
    }
    return 0;
}

} // namespace morvellan
