#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace morvellan {

// A PNG file in memory decoded by libpng one row at a time, top row first, into 8-bit rows
// with the colours the picture library's loader gives the resize path: grey pictures (and
// palettes of a grey ramp) as grey, 1 byte a pixel, low bit depths widened; every other kind
// (and 4-bit grey, and grey with alpha) as RGB, 3 bytes a pixel, palettes expanded; the
// file's gamma applied for a 2.2 display when it declares one (not to a palette); 16-bit
// samples then cut to their upper byte; alpha left out (the colour under it kept).
// Interlaced pictures are refused: their rows only come whole at the last pass, so the
// picture library decodes them. Any error of the decoder, or a size above the pixel limit
// (checked before any pixel buffer is allocated), makes the call return false with reason()
// saying why; libpng writes nothing anywhere. The bytes must outlive the object.
class PngRows {
public:
    explicit PngRows(std::span<const std::uint8_t> bytes);
    ~PngRows();
    PngRows(const PngRows&) = delete;
    PngRows& operator=(const PngRows&) = delete;

    // Reads the chunks up to the pixels and sets the decoding up; false when the file is no
    // PNG this decodes row by row, or its size is above maxPixels.
    bool open(std::int64_t maxPixels);
    int width() const;
    int height() const;
    // 1 (grey) or 3 (RGB), after open().
    int channels() const;
    // The resolution the library's loader gives the picture: the pHYs chunk's when it is in
    // dots per metre, else 72 dpi.
    unsigned dotsPerMetreX() const;
    unsigned dotsPerMetreY() const;

    // The XMP packet of a text chunk (the keyword XML:com.adobe.xmp) and the text of the first
    // chunk with the keyword Comment, which the library's loader keeps and its JPEG saver
    // writes into the copy; empty when there is none. After open() those before the pixels,
    // after finish() those after them too.
    const std::string& xmpPacket() const;
    const std::string& comment() const;

    // The next row (width() * channels() bytes); false at an error or past the last row.
    bool readRow(std::uint8_t* row);
    // Reads the chunks after the pixels; false when they are broken.
    bool finish();

    const std::string& reason() const;

    struct State; // the decoder's state, in PngRows.cpp

private:
    std::unique_ptr<State> state_;
};

} // namespace morvellan
