/*
 * Searches for the picture width whose file comes close to a size in kB. The constructor estimates
 * a first width; the caller makes the picture at nextSize() and reports its bytes to measured(),
 * which moves the bounds lower_ and upper_ and picks the next width, until it returns false. Each
 * new width passes through fitTest, which sets the matching height and holds the test within the
 * pixel limit.
 */
#include "convert/vocabulary/SizeSearch.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvellan {

namespace {

constexpr std::int64_t Largest = std::numeric_limits<std::int64_t>::max();

// a x b for a, b >= 0; the largest value instead of an overflow.
std::int64_t Product(std::int64_t a, std::int64_t b)
{
    std::int64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? Largest : product;
}

} // namespace

std::int64_t RoundedQuotient(std::int64_t numerator, std::int64_t denominator)
{
    const std::int64_t quotient = numerator / denominator;
    const std::int64_t remainder = numerator % denominator;
    // Compared as remainder against the rest of the divisor, so nothing is doubled.
    const std::int64_t rest = denominator - remainder;
    // 7 / 2 leaves remainder 1 and rest 1 with the odd quotient 3, so it gives 4; 5 / 2 ties at
    // the even 2 and stays 2.
    if (remainder > rest || (remainder == rest && quotient % 2 != 0))
        return quotient + 1;
    return quotient;
}

std::int64_t RoundHalfEven(double value)
{
    if (std::isnan(value))
        return 0;
    // The default rounding mode is to nearest with halves to even.
    const double rounded = std::nearbyint(value);
    // Converting a double outside the 64-bit range is undefined, so values from just inside the
    // range's ends are already replaced by the ends.
    if (rounded >= 9.2e18)
        return Largest;
    if (rounded <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

SizeSearch::SizeSearch(PixelSize picture, std::uint32_t targetKB, std::int64_t fullSizeBytes,
                       std::int64_t maxTestPixels)
    : width_(std::max<std::int64_t>(picture.width, 1)), height_(std::max<std::int64_t>(picture.height, 1)),
      targetKB_(targetKB), target_(std::int64_t{targetKB} * 1024),
      maxTestPixels_(std::max<std::int64_t>(maxTestPixels, 1)), upper_(width_)
{
    // A 4000 x 3000 picture of 3,000,000 bytes with a target of 500 kB starts at 12,000,000 x 500
    // / 3,000,000 = 2000 pixels wide.
    x_ = RoundedQuotient(Product(Product(width_, height_), targetKB_), std::max<std::int64_t>(fullSizeBytes, 1));
    fitTest();
}

std::int64_t SizeSearch::heightFor(std::int64_t width) const
{
    return std::max<std::int64_t>(RoundedQuotient(Product(height_, width), width_), 1);
}

void SizeSearch::fitTest()
{
    x_ = std::clamp<std::int64_t>(x_, 1, maxTestPixels_);
    y_ = heightFor(x_);
    if (Product(x_, y_) <= maxTestPixels_)
        return;
    // The widest test in the picture's proportions has about the square root of limit x width /
    // height; the loop below takes off what the rounded height adds beyond the limit.
    x_ = std::max<std::int64_t>(static_cast<std::int64_t>(std::sqrt(static_cast<double>(maxTestPixels_) *
                                                                     static_cast<double>(width_) /
                                                                     static_cast<double>(height_))),
                                1);
    y_ = heightFor(x_);
    while (x_ > 1 && Product(x_, y_) > maxTestPixels_)
        y_ = heightFor(--x_);
}

bool SizeSearch::metadataAllowed() const
{
    return allowsMetadataOf(metadataGrowth_);
}

bool SizeSearch::allowsMetadataOf(std::int64_t bytes) const
{
    // At a target of 50 kB, growth of 40 whole kB still passes (49 < 50) and 41 does not.
    return targetKB_ > 9 && std::max<std::int64_t>(bytes, 0) / 1024 + 9 < targetKB_;
}

void SizeSearch::noteMetadataGrowth(std::int64_t bytes)
{
    metadataGrowth_ = std::max<std::int64_t>(bytes, 0);
}

bool SizeSearch::measured(std::int64_t bytes, PixelSize made)
{
    // The counter moves on even when the search ends here, so testNumber() must be read before
    // this call to number the test just made.
    if (++test_ > MaxTests)
        return false;

    // A width tested twice in a row: one pixel away from the side the file missed.
    if (x_ == previous_) {
        // Compared in whole kB: a file in the same kB as the target leaves the width as it is.
        if (bytes / 1024 > targetKB_) {
            x_ -= 1;
            lower_ += 2;
        } else if (bytes / 1024 < targetKB_) {
            x_ += 1;
            upper_ += 2;
        }
    }
    previous_ = x_;

    // Close enough: within 1 % of the file or 1024 bytes, above the target as well as below.
    const std::int64_t miss = bytes > target_ ? bytes - target_ : target_ - bytes;
    // A file of 5,000,000 bytes may miss by just under 50,000; below 102,400 bytes the fixed 1024
    // applies.
    if (miss < std::max<std::int64_t>(bytes / 100, 1024))
        return false;

    if (bytes > target_) {
        upper_ = x_;
        // A picture with a 1-pixel edge ends the search even though its file is still too large.
        if (made.width == 1 || made.height == 1)
            return false;
        const auto upper = static_cast<std::uint32_t>(upper_);
        const auto lower = static_cast<std::uint32_t>(lower_);
        const std::uint32_t squares = upper * upper + lower * lower; // wraps, as the job's sum does
        // The root of the mean square aims midway in pixel count rather than in width: bounds 2000
        // and 1 give 1414, about half the pixels. As the sum can wrap, the result is held to
        // upper_ here and replaced by the plain midpoint when it does not exceed lower_.
        x_ = std::min(RoundHalfEven(std::sqrt(static_cast<double>(squares) * 0.5)), upper_);
        if (x_ <= lower_)
            x_ = (upper_ + lower_) / 2;
    } else if (target_ - bytes > 1023) {
        lower_ = x_;
        const auto divisor = static_cast<std::uint32_t>(targetKB_ * 1024); // 32 bits, as the job's
        const std::int64_t percent = divisor == 0 ? Largest : RoundedQuotient(Product(bytes, 100), divisor);
        if (target_ - bytes < 2048) {
            // Less than 2 kB short: about 4 % wider, so 1000 becomes 1040.
            x_ += std::max<std::int64_t>(RoundedQuotient(x_, 25), 1);
        } else if (percent == 0) {
            x_ = Largest; // a file of almost nothing: no finite estimate; the bounds decide
        } else {
            const double wider = 1.01 * static_cast<double>(x_);
            // Bytes are taken to grow with the pixel count, so the width grows with the root: 1000
            // pixels at 25 % of the target give 1010 / 0.5 = 2020.
            x_ = RoundHalfEven(std::sqrt(wider * wider / (static_cast<double>(percent) / 100.0)));
        }
        if (x_ >= upper_)
            x_ = RoundedQuotient(upper_ + lower_, 2);
    } else {
        return false;
    }
    // Brings the height into line with the new width, which may also be far beyond the pixel limit
    // at this point.
    fitTest();
    return true;
}

std::string SizeTestStatus(const std::string& fileName, int testNumber, PixelSize size)
{
    return fileName + "  No " + std::to_string(testNumber) + " - test Size:  " + std::to_string(size.width) +
           " x " + std::to_string(size.height);
}

} // namespace morvellan
