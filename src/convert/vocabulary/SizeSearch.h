#pragma once

#include "convert/vocabulary/PictureExtensions.h"
#include "convert/vocabulary/PictureSize.h"

#include <cstdint>
#include <string>

namespace morvellan {

// The nearest integer to numerator / denominator (both >= 0, denominator > 0), a half going
// to the even neighbour: the exact quotient, whatever the size of the numbers.
std::int64_t RoundedQuotient(std::int64_t numerator, std::int64_t denominator);

// The nearest integer to value, a half going to the even neighbour; the ends of the 64-bit
// range for values beyond them (infinities included), 0 for NaN.
std::int64_t RoundHalfEven(double value);

// The width search of the file-size job for one picture whose file at full size is larger
// than the target: it names the size of each test, is told the bytes of the file each test
// gave, and ends when a test lands close enough to the target, when a 1-pixel test is still
// too large, or after MaxTests tests. The file of the last test is the result.
//
// The arithmetic is the job's own, step for step, including its quirks: the first width is
// W x H x kB / bytes-at-full-size (a width for a typical photo, not a proportion: a file just
// above the target gives an enlarged first test); a width tested twice in a row is nudged
// by one pixel while the bound it moves away from is moved by two; the sum of the squared
// bounds is formed in 32 bits. Two guards are added: an edge is at least 1 pixel, and a test
// has at most maxTestPixels pixels (a narrower one is made instead), so that an enlarged
// test can never exhaust the memory of the process that makes it.
class SizeSearch {
public:
    static constexpr int MaxTests = 20;

    SizeSearch(PixelSize picture, std::uint32_t targetKB, std::int64_t fullSizeBytes,
               std::int64_t maxTestPixels);

    // The size of the next test, and its number (from 1).
    PixelSize nextSize() const { return {x_, y_}; }
    int testNumber() const { return test_; }

    // Whether the next test carries the source's metadata (for a JPEG source): only while the
    // target is above 9 kB and more than 9 kB above what the metadata added to the last test
    // that carried it, so that metadata larger than the room left stops being carried.
    bool metadataAllowed() const;
    // Whether metadata that adds this many bytes to a test leaves the room metadataAllowed
    // asks of the next one.
    bool allowsMetadataOf(std::int64_t bytes) const;
    // The bytes the metadata added to the test just made (a negative count is taken as 0).
    void noteMetadataGrowth(std::int64_t bytes);

    // The test of nextSize() was made: its picture has the size made, its file bytes bytes.
    // True when another test follows; false when the search ends with this one.
    bool measured(std::int64_t bytes, PixelSize made);

private:
    // The test size for the width x_: its height in proportion, both edges at least 1 pixel,
    // and within maxTestPixels_.
    void fitTest();
    std::int64_t heightFor(std::int64_t width) const;

    std::int64_t width_;
    std::int64_t height_;
    std::int64_t targetKB_;
    std::int64_t target_;
    std::int64_t maxTestPixels_;
    std::int64_t x_ = 0;
    std::int64_t y_ = 0;
    std::int64_t upper_;
    std::int64_t lower_ = 1;
    int test_ = 1;
    std::int64_t previous_ = 0;
    std::int64_t metadataGrowth_ = 0;
};

// The status text of a test: the destination's file name, "  No ", the test number,
// " - test Size:  " and the size as width " x " height.
std::string SizeTestStatus(const std::string& fileName, int testNumber, PixelSize size);

} // namespace morvellan
