#include "convert/codec/FilterWeights.h"
#include "convert/codec/StreamingResampler.h"

#include "JpegSamples.h"
#include "convert/codec/Lanczos3.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace morvellan {
namespace {

using samples::Dib;

// The streamed rows (top first) of a 24-bit or 8-bit picture, as one buffer top row first.
std::vector<std::uint8_t> Streamed(FIBITMAP* source, int width, int height, int channels,
                                   StreamingResampler::Filter filter = StreamingResampler::Filter::Lanczos3)
{
    const int inWidth = static_cast<int>(FreeImage_GetWidth(source));
    const int inHeight = static_cast<int>(FreeImage_GetHeight(source));
    std::vector<std::uint8_t> out;
    int calls = 0;
    StreamingResampler resampler(inWidth, inHeight, width, height, channels, [&](const std::uint8_t* row) {
        out.insert(out.end(), row, row + static_cast<std::size_t>(width) * channels);
        ++calls;
    }, filter);
    for (int y = inHeight - 1; y >= 0; --y)
        resampler.push(FreeImage_GetScanLine(source, y));
    EXPECT_EQ(calls, height);
    return out;
}

std::vector<std::uint8_t> TopDown(FIBITMAP* dib, int channels)
{
    const int width = static_cast<int>(FreeImage_GetWidth(dib));
    const int height = static_cast<int>(FreeImage_GetHeight(dib));
    std::vector<std::uint8_t> out;
    for (int y = height - 1; y >= 0; --y) {
        const BYTE* line = FreeImage_GetScanLine(dib, y);
        out.insert(out.end(), line, line + static_cast<std::size_t>(width) * channels);
    }
    return out;
}

TEST(StreamingResampler, GivesTheSameBytesAsTheWholePictureResampler)
{
    const struct {
        int inWidth, inHeight, width, height;
    } cases[] = {
        {641, 427, 320, 213}, // just over two
        {640, 427, 411, 274}, // below two
        {333, 517, 97, 151},  // more than three, portrait
        {101, 67, 101, 67},   // same size
        {64, 48, 151, 97},    // enlarged
        {300, 7, 41, 1},      // a single output row
        {9, 300, 1, 40},      // a single output column
    };
    for (const auto& c : cases) {
        const Dib source = samples::Pattern(c.inWidth, c.inHeight, false);
        const Dib whole(ResampleLanczos3(source.get(), c.width, c.height));
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(Streamed(source.get(), c.width, c.height, 3), TopDown(whole.get(), 3))
            << c.inWidth << " x " << c.inHeight << " -> " << c.width << " x " << c.height;
    }
}

// One channel is filtered as each channel of a colour picture is.
TEST(StreamingResampler, FiltersGreyAsOneChannelOfColour)
{
    const Dib grey = samples::Pattern(403, 251, true);
    const Dib colour(FreeImage_ConvertTo24Bits(grey.get()));
    const Dib whole(ResampleLanczos3(colour.get(), 177, 110));
    const std::vector<std::uint8_t> expected = TopDown(whole.get(), 3);
    const std::vector<std::uint8_t> streamed = Streamed(grey.get(), 177, 110, 1);
    ASSERT_EQ(streamed.size() * 3, expected.size());
    for (std::size_t i = 0; i < streamed.size(); ++i)
        ASSERT_EQ(streamed[i], expected[3 * i]) << "at " << i;
}

// Rows that the caller holds are filtered in place to the same bytes as rows pushed through
// the ring, with either filter; a sink that stops it gets no further rows.
TEST(StreamingResampler, FiltersHeldRowsAsPushedOnesAndStopsWhenAsked)
{
    const Dib source = samples::Pattern(517, 333, false);
    const int inHeight = 333;
    std::vector<const std::uint8_t*> rows;
    for (int y = inHeight - 1; y >= 0; --y)
        rows.push_back(FreeImage_GetScanLine(source.get(), y));
    for (const auto filter : {StreamingResampler::Filter::Lanczos3, StreamingResampler::Filter::Box})
        for (const auto& [width, height] : {std::pair{160, 103}, std::pair{517, 333}, std::pair{700, 20}}) {
            const auto run = [&](bool held, int stopAfter) {
                std::vector<std::uint8_t> out;
                int calls = 0;
                StreamingResampler* self = nullptr;
                StreamingResampler resampler(517, inHeight, width, height, 3, [&](const std::uint8_t* row) {
                    out.insert(out.end(), row, row + static_cast<std::size_t>(width) * 3);
                    if (++calls == stopAfter)
                        self->stop();
                }, filter);
                self = &resampler;
                if (held)
                    resampler.resampleHeld(rows);
                else
                    for (const std::uint8_t* row : rows)
                        resampler.push(row);
                return std::make_pair(out, calls);
            };
            const auto pushed = run(false, 0);
            const auto held = run(true, 0);
            EXPECT_EQ(pushed.second, height);
            EXPECT_TRUE(held == pushed) << width << " x " << height;
            EXPECT_EQ(run(true, 7).second, 7);
        }
}

// The box filter's output pixel is the mean of its taps, first down the columns, then along
// the row, each rounded as sum * m + 2^14 >> 15 with m = 2^15 / taps rounded: the vector paths
// (up to 4 and up to 8 taps, two pixels at a time or one) and the plain loop give that byte.
TEST(StreamingResampler, BoxFilterGivesTheRoundedMeanOfItsTaps)
{
    const auto mean = [](int sum, std::size_t taps) {
        const int m = static_cast<int>(std::min<std::size_t>((32768 + taps / 2) / taps, 32767));
        return (sum * m + (1 << 14)) >> 15;
    };
    const Dib source = samples::Pattern(613, 401, false);
    const int inWidth = 613;
    const int inHeight = 401;
    for (const auto& [width, height] : {std::pair{470, 300}, std::pair{191, 125}, std::pair{111, 73},
                                        std::pair{80, 53}, std::pair{47, 31}}) {
        const std::vector<Lanczos3Taps> rows = BoxWeights(inHeight, height);
        const std::vector<Lanczos3Taps> columns = BoxWeights(inWidth, width);
        const std::vector<std::uint8_t> streamed =
            Streamed(source.get(), width, height, 3, StreamingResampler::Filter::Box);
        int wrong = 0;
        for (int y = 0; y < height && wrong < 5; ++y) {
            // Taps count rows from the bottom, as the library keeps them.
            const Lanczos3Taps& r = rows[static_cast<std::size_t>(height - 1 - y)];
            std::vector<int> middle(static_cast<std::size_t>(inWidth) * 3);
            for (std::size_t i = 0; i < middle.size(); ++i) {
                int sum = 0;
                for (std::size_t k = 0; k < r.weights.size(); ++k)
                    sum += FreeImage_GetScanLine(source.get(), r.first + static_cast<int>(k))[i];
                middle[i] = mean(sum, r.weights.size());
            }
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const Lanczos3Taps& t = columns[static_cast<std::size_t>(x)];
                    int sum = 0;
                    for (std::size_t k = 0; k < t.weights.size(); ++k)
                        sum += middle[3 * (static_cast<std::size_t>(t.first) + k) + static_cast<std::size_t>(c)];
                    const int got = streamed[(static_cast<std::size_t>(y) * width + x) * 3 + c];
                    if (got != mean(sum, t.weights.size()) && ++wrong < 5)
                        ADD_FAILURE() << width << " x " << height << " at " << x << "," << y << " channel " << c;
                }
        }
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
} // namespace morvellan
