#pragma once

// The codec layer (src/convert/codec): decoders, encoders and resamplers over bytes and rows,
// with no job or worker knowledge: the streamed JPEG decoder (this file) and our progressive
// decoder, the JPEG, WebP and AVIF encoders, Lanczos-3 and box resamplers, the header readers
// that tell a picture's size before any decoder sees it, the HEIF source, the FreeImage bitmap
// wrapper, the copy's geometry, thumbnail and metadata carry-over. Every input here is untrusted
// bytes: each reader checks its bounds and refuses instead of crashing.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace morvellan {

// The resolution in a JFIF header: unit 0 (none, an aspect ratio), 1 (per inch), 2 (per cm).
struct JpegDensity {
    int unit = 0;
    int x = 1;
    int y = 1;
    bool operator==(const JpegDensity&) const = default;
};

// A JPEG stream decoded by libjpeg row by row, top row first, at 1/1, 1/2, 1/4 or 1/8 of its
// size (the DCT scaling), with the settings of the library's loader at its default flags
// (fast integer DCT, no fancy upsampling): the same pixels. Progressive streams at 1/2, 1/4
// and 1/8 in RGB order are decoded by our own ProgressiveJpeg instead, in far less memory and
// on threads of its own: pixels within a level or so of libjpeg's; when it refuses a stream,
// libjpeg decodes it. Colour streams come out as 3-byte pixels, grey ones as 1-byte pixels. A
// fatal error of the decoder makes the call that met it return false, with error() saying why;
// warnings (corrupt data that the decoder goes past, a stream that ends early and is filled)
// do not stop it: warning() keeps the first. The bytes must outlive the object.
class JpegStream {
public:
    explicit JpegStream(std::span<const std::uint8_t> bytes);
    ~JpegStream();
    JpegStream(const JpegStream&) = delete;
    JpegStream& operator=(const JpegStream&) = delete;

    // Reads the sections up to the first scan; false when the decoder refuses the stream.
    bool readHeader();
    int width() const;
    int height() const;
    // 1 (grey) or 3 (YCbCr or RGB); 0 for colour spaces this does not decode (CMYK, YCCK).
    int components() const;
    bool progressive() const;
    JpegDensity density() const;
    // The ICC profile of the APP2 "ICC_PROFILE" sections, put together; empty when there is
    // none or its sections do not fit together. Between readHeader() and finish().
    std::vector<std::uint8_t> iccProfile();

    // The order of a colour pixel's bytes: RGB, or BGR as the library's bitmaps keep them.
    enum class Order { Rgb, Bgr };

    // Starts decoding at 1 / reduction (1, 2, 4 or 8); false on an error.
    bool start(int reduction, Order order = Order::Rgb);
    int outputWidth() const;
    int outputHeight() const;
    // The next row (outputWidth() * components() bytes); false on an error or past the end.
    bool readRow(std::uint8_t* row);
    // After the last row: reads the rest of the stream, as the library's loader does.
    bool finish();

    const std::string& error() const;
    const std::string& warning() const;

private:
    bool startProgressive(int reduction);

    struct State;
    std::unique_ptr<State> state_;
};

} // namespace morvellan
