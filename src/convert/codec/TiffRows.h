#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace morvellan {

// The first picture of a TIFF file in memory decoded by libtiff one row at a time, top row
// first (as stored), for the common layouts: strips of 8-bit grey (1 byte a pixel) or 8-bit
// RGB, contiguous, with or without one extra sample (an alpha channel, left out: the JPEG copy
// has none), in any compression libtiff decodes. Tiles, planes, other depths and colour models
// are refused, so that the picture library decodes them. The pixel limit is checked before any
// pixel buffer is allocated. libtiff's warnings and errors go nowhere (the worker's output is
// its protocol): an error makes the call that met it return false with reason() saying why.
// The bytes must outlive the object.
class TiffRows {
public:
    explicit TiffRows(std::span<const std::uint8_t> bytes);
    ~TiffRows();
    TiffRows(const TiffRows&) = delete;
    TiffRows& operator=(const TiffRows&) = delete;

    // Reads the first directory; false when the picture is not one this decodes row by row,
    // or its size is above maxPixels.
    bool open(std::int64_t maxPixels);
    int width() const;
    int height() const;
    // 1 (grey) or 3 (RGB), after open().
    int channels() const;
    // The resolution the library's loader gives the picture, in dots per metre: the file's
    // resolution per inch or per centimetre (per inch when it gives no unit), 300 dpi when it
    // gives none.
    unsigned dotsPerMetreX() const;
    unsigned dotsPerMetreY() const;
    // The embedded ICC profile (the InterColorProfile tag); empty when there is none.
    std::string colourProfile() const;
    // The XMP packet (the XMLPacket tag), which the library's loader keeps and its JPEG saver
    // writes into the copy; empty when there is none.
    std::string xmpPacket() const;
    // Whether the file carries an IPTC block (the RichTIFFIPTC tag), which the library's JPEG
    // saver writes into the copy in its own way.
    bool hasIptc() const;

    // The next row (width() * channels() bytes); false at an error or past the last row.
    bool readRow(std::uint8_t* row);
    // True when every row was read without an error.
    bool finish() const;

    const std::string& reason() const;

    struct State; // the decoder's state, in TiffRows.cpp

private:
    std::unique_ptr<State> state_;
};

} // namespace morvellan
