#pragma once

#include "convert/codec/FilterWeights.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace morvellan {

// Lanczos-3 (or box) resampling of a picture that arrives row by row, top row first: the vertical pass
// runs on a ring of the few source rows that the next output row needs, the horizontal pass on
// each of its rows, so the source is never held whole. Same weights, same order (vertical,
// rounded to bytes, then horizontal) and so the same bytes as ResampleLanczos3 on the same
// picture. Pixels are channels interleaved bytes (1: grey, 3: colour, in any channel order).
class StreamingResampler {
public:
    using RowSink = std::function<void(const std::uint8_t* row)>;

    enum class Filter { Lanczos3, Box };

    // Sizes at least 1; sink gets every output row once, top first, as soon as it is made.
    // The box filter gives the bytes of ResampleBox.
    StreamingResampler(int inWidth, int inHeight, int outWidth, int outHeight, int channels, RowSink sink,
                       Filter filter = Filter::Lanczos3);

    // The next source row (inWidth * channels bytes); rows past inHeight are ignored.
    void push(const std::uint8_t* row);

    // Every output row at once from source rows that the caller holds (inHeight of them, top
    // first), read where they are instead of through the ring; only before any push().
    void resampleHeld(std::span<const std::uint8_t* const> rows);

    // No further output rows are made (for a sink that has had enough).
    void stop() { stopped_ = true; }

    int rowsIn() const { return rowsIn_; }
    int rowsOut() const { return rowsOut_; }

private:
    struct Window {
        int first = 0;              // the first source row, top first
        std::vector<int> weights;   // for the rows first, first + 1, ...
        std::vector<std::int32_t> pairs; // the same, two 16-bit weights to an int
        // The box filter's equal weights as one multiplier: the rows' sum times it, rounded
        // (pmulhrsw), is their mean. 0: the weights are used.
        std::int16_t boxReciprocal = 0;
    };
    void emitReadyRows();
    void emitRow(const Window& w);
    void filterHorizontally(const std::uint8_t* in, std::uint8_t* out) const;

    int inWidth_;
    int inHeight_;
    int outWidth_;
    int outHeight_;
    int channels_;
    RowSink sink_;
    std::vector<Window> vertical_;
    // Horizontal taps flattened: output pixel x reads count_[x] source pixels from first_[x]
    // with the weights at offset_[x].
    std::vector<int> first_;
    std::vector<int> count_;
    std::vector<int> offset_;
    std::vector<int> weights_;
    std::vector<int> pairs_;            // the same, two 16-bit weights to an int
    std::vector<int> pairOffset_;
    std::vector<std::int32_t> weightPairs_;
    // The box filter with at most MaxBoxTaps taps in every column: each output pixel is the
    // mean of its taps (boxReciprocals_ by the number of taps).
    static constexpr std::size_t MaxBoxTaps = 128;
    bool boxColumns_ = false;
    std::vector<std::int16_t> boxReciprocals_;
    std::size_t ringRows_ = 1;
    std::vector<std::uint8_t> ring_;
    std::vector<const std::uint8_t*> rows_; // the ring rows of the output row being made
    std::vector<std::uint8_t> middle_;
    std::vector<std::uint8_t> out_;
    int rowsIn_ = 0;
    int rowsOut_ = 0;
    bool stopped_ = false;
};

} // namespace morvellan
