#pragma once

#include "convert/codec/JpegStream.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace morvellan {

// A JPEG stream encoded by libjpeg row by row, top row first, with the settings of the
// library's JPEG save at its default flags: quality 75, 4:2:0 for colour, a JFIF header with
// the given density, baseline, standard Huffman tables; so the same bytes for the same
// pixels (another quality may be asked for; above 90 colour keeps its full resolution, 4:4:4).
// Pixels are 3-byte RGB or 1-byte grey. A fatal error of the encoder makes the call
// that met it return false (error() says why); later calls then do nothing.
class JpegEncoder {
public:
    // The order of a colour pixel's three bytes: RGB, or BGR as the library keeps them.
    enum class Order { Rgb, Bgr };

    JpegEncoder(int width, int height, int components, JpegDensity density, int quality = 75,
                Order order = Order::Rgb);
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // Writes the headers; false on an error.
    bool start();
    // APP2 "ICC_PROFILE" sections holding profile, after the JFIF header (between start()
    // and the first row).
    bool writeIccProfile(std::span<const std::uint8_t> profile);
    // The next row (width * components bytes).
    bool writeRow(const std::uint8_t* row);
    // After the last row: the whole stream.
    bool finish(std::string& bytes);

    const std::string& error() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The density that the library's save writes for a picture of this resolution (dots per
// metre): dots per inch, rounded.
JpegDensity LibrarySaveDensity(unsigned dotsPerMetreX, unsigned dotsPerMetreY);

// The resolution that the library's loader gives a picture of a JPEG with this JFIF density,
// in dots per metre, rounded as it does; 72 dpi when the header gives no unit.
struct DotsPerMetre {
    unsigned x = 2835;
    unsigned y = 2835;
};
DotsPerMetre LibraryLoadResolution(JpegDensity source);

// The density that the library's load and save give a copy of a JPEG with source's JFIF
// density: dots per inch, through its dots-per-metre resolution (72 dpi when the source gives
// no unit).
JpegDensity LibraryRoundTripDensity(JpegDensity source);

} // namespace morvellan
