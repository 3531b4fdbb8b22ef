#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace morvellan {

// Our own decoder for progressive (SOF2), 8-bit, Huffman-coded JPEG streams with 1 (grey) or
// 3 (YCbCr, or RGB when an Adobe header says so) components, for output at 1/2, 1/4 or 1/8 of
// the size only. libjpeg keeps all 64 coefficients of every block of a progressive stream until
// its last scan (128 bytes a block); at 1/R only the top-left K x K (K = 8/R) of them reach the
// reduced inverse DCT, so this keeps those and a mask of which coefficients are already nonzero
// (what a refinement scan needs of the others): K*K*2 + 8 bytes a block (chroma halved both
// ways keeps 2K x 2K, at most 4 x 4). Scans that cannot change a kept coefficient are not
// decoded: at 1/8 grey and 4:4:4 streams need their DC scans only, 2 bytes a block.
//
// decode() reads the stream's headers and sets the scans going, each on a thread of its own
// (up to 16): a scan runs an MCU row behind the earlier scans of its components, so that they
// all run at once. readRow() produces rows top first, one band of blocks at a time, as soon as
// every scan is past the band, and then frees the band's coefficients for a row further down:
// the coefficients are held for a ring of 32 MCU rows only, not for the whole picture (which
// they are with more scans than threads, or decoded one after another).
//
// A band is the K-point inverse DCT (each output sample the mean of the full-size samples it
// stands for, as libjpeg's reduced transforms have it); chroma halved both ways transformed
// to twice the size from at most 4 x 4 coefficients, halved one way repeated (libjpeg's plain
// upsampling); JFIF YCbCr to RGB in libjpeg's fixed point. Close to libjpeg's pixels at the
// same scale (under a level on average on photos), not identical: its reduced transforms also
// use the higher coefficients.
//
// The bytes are untrusted: anything outside what this decodes, or structurally broken (a
// marker, a table, scan parameters, sizes), is refused (false, error() says why), and the
// caller can hand the stream to libjpeg instead. Corrupt entropy data inside a scan is gone
// past as libjpeg does (the rest of that scan leaves the coefficients as they are), with a
// warning; so is a stream that ends early. The bytes must outlive the object.
class ProgressiveJpeg {
public:
    explicit ProgressiveJpeg(std::span<const std::uint8_t> bytes);
    ~ProgressiveJpeg();
    ProgressiveJpeg(const ProgressiveJpeg&) = delete;
    ProgressiveJpeg& operator=(const ProgressiveJpeg&) = delete;

    // Threads for the scans, at most 16 (before decode()); 0: decode() decodes them all itself,
    // one after another.
    void setScanThreads(int threads);

    // Reads the stream's headers and starts decoding its scans for output at 1 / reduction
    // (2, 4 or 8). Pictures of more than maxPixels (width * height) are refused before anything
    // is held. Once only.
    bool decode(int reduction, std::int64_t maxPixels = std::int64_t{1} << 30);

    // After decode(): the stream's size, 1 or 3 output channels (grey, RGB), the output size
    // (the size rounded up, as libjpeg scales).
    int width() const;
    int height() const;
    int components() const;
    // True when 3 components are stored as RGB (an Adobe header with transform 0).
    bool storedAsRgb() const;
    int outputWidth() const;
    int outputHeight() const;
    // The bytes held for coefficients: of all blocks, or of the ring's.
    std::size_t coefficientBytes() const;

    // The next row (outputWidth() * components() bytes); false before decode() or past the end.
    bool readRow(std::uint8_t* row);

    const std::string& error() const;
    // The stream's first warning; complete once the last row has been read.
    const std::string& warning() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace morvellan
