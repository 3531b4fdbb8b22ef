#include "convert/JpegStream.h"

#include "JpegSamples.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

namespace morvellan {
namespace {

using samples::Dib;

std::span<const std::uint8_t> View(const std::string& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// The library's loader asked for the reduction: its request is the long edge / reduction.
Dib LibraryDecode(const std::string& jpeg, int width, int height, int reduction)
{
    return samples::Decode(jpeg, reduction == 1 ? 0 : (std::max(width, height) / reduction) << 16);
}

TEST(JpegStream, DecodesTheLibraryLoadersPixelsAtEveryReduction)
{
    constexpr int Width = 413;
    constexpr int Height = 297;
    for (const bool grey : {false, true})
        for (const int flags : {JPEG_BASELINE, JPEG_PROGRESSIVE})
            for (const int reduction : {1, 2, 4, 8}) {
                const std::string jpeg = samples::JpegOf(samples::Pattern(Width, Height, grey).get(), flags);
                const std::string name = std::string(grey ? "grey" : "colour") +
                                         (flags == JPEG_PROGRESSIVE ? " progressive" : " baseline") + " 1/" +
                                         std::to_string(reduction);
                JpegStream stream(View(jpeg));
                ASSERT_TRUE(stream.readHeader()) << name;
                EXPECT_EQ(stream.width(), Width);
                EXPECT_EQ(stream.height(), Height);
                EXPECT_EQ(stream.progressive(), flags == JPEG_PROGRESSIVE) << name;
                const int channels = grey ? 1 : 3;
                ASSERT_EQ(stream.components(), channels) << name;
                ASSERT_TRUE(stream.start(reduction)) << name;
                const Dib library = LibraryDecode(jpeg, Width, Height, reduction);
                ASSERT_NE(library, nullptr);
                ASSERT_EQ(stream.outputWidth(), int(FreeImage_GetWidth(library.get()))) << name;
                ASSERT_EQ(stream.outputHeight(), int(FreeImage_GetHeight(library.get()))) << name;
                std::vector<std::uint8_t> row(static_cast<std::size_t>(stream.outputWidth()) * channels);
                int differing = 0;
                for (int y = 0; y < stream.outputHeight(); ++y) {
                    ASSERT_TRUE(stream.readRow(row.data())) << name;
                    const BYTE* line = FreeImage_GetScanLine(library.get(), stream.outputHeight() - 1 - y);
                    for (int x = 0; x < stream.outputWidth(); ++x) {
                        if (grey) {
                            differing += row[x] != line[x];
                            continue;
                        }
                        differing += row[3 * x] != line[3 * x + FI_RGBA_RED] ||
                                     row[3 * x + 1] != line[3 * x + FI_RGBA_GREEN] ||
                                     row[3 * x + 2] != line[3 * x + FI_RGBA_BLUE];
                    }
                }
                EXPECT_FALSE(stream.readRow(row.data())) << "a row past the end, " << name;
                EXPECT_TRUE(stream.finish()) << name;
                EXPECT_EQ(differing, 0) << name;
            }
}

TEST(JpegStream, StopsWithTheDecodersWordsOnBrokenStreamsAndGoesPastCorruptData)
{
    const std::string jpeg = samples::JpegOf(samples::Pattern(96, 64, false).get());
    const struct {
        const char* name;
        std::string bytes;
        bool header;
        bool rows;
    } cases[] = {
        {"no JPEG", "this is no picture at all", false, false},
        {"empty", "", false, false},
        {"cut in its headers", jpeg.substr(0, 120), false, false},
        {"cut in its scan: filled, with a warning", jpeg.substr(0, jpeg.size() / 2), true, true},
    };
    for (const auto& c : cases) {
        JpegStream stream(View(c.bytes));
        ASSERT_EQ(stream.readHeader(), c.header) << c.name;
        if (!c.header) {
            EXPECT_FALSE(stream.error().empty()) << c.name;
            EXPECT_FALSE(stream.start(1)) << c.name;
            continue;
        }
        ASSERT_TRUE(stream.start(2)) << c.name;
        std::vector<std::uint8_t> row(static_cast<std::size_t>(stream.outputWidth()) * 3);
        int rows = 0;
        while (stream.readRow(row.data()))
            ++rows;
        EXPECT_EQ(rows == stream.outputHeight(), c.rows) << c.name;
        EXPECT_TRUE(stream.finish()) << c.name;
        EXPECT_FALSE(stream.warning().empty()) << c.name;
    }
}

} // namespace
} // namespace morvellan
