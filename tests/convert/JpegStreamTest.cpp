/*
 * Compares the rows JpegStream delivers with the pixels FreeImage's loader gives for the same
 * bytes, at full size and at the reduced scales. Progressive streams at a reduced scale are
 * compared with ProgressiveJpeg instead, and one that ProgressiveJpeg refuses must still come out
 * as the library has it. Broken streams show which step fails and where the error and warning
 * texts appear. The calls go in a fixed order: readHeader, start with the reduction, readRow until
 * it returns false, then finish.
 */
#include "convert/codec/JpegStream.h"
#include "convert/codec/ProgressiveJpeg.h"

#include "JpegSamples.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

namespace morvellan {
namespace {

using samples::Dib;

// Only a view: the string has to outlive the decoder that reads from it.
std::span<const std::uint8_t> View(const std::string& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// The library's loader asked for the reduction: its request is the long edge / reduction.
Dib LibraryDecode(const std::string& jpeg, int width, int height, int reduction)
{
    // The loader takes the wanted long edge in the upper 16 bits of its flags. For 413 x 297 at
    // 1/8 that is 413 / 8 = 51, shifted up; 0 asks for full size.
    return samples::Decode(jpeg, reduction == 1 ? 0 : (std::max(width, height) / reduction) << 16);
}

TEST(JpegStream, DecodesTheLibraryLoadersPixelsAtEveryReduction)
{
    // Neither side is a multiple of 8, so the right and bottom edges fall inside a block.
    constexpr int Width = 413;
    constexpr int Height = 297;
    for (const bool grey : {false, true})
        for (const int flags : {JPEG_BASELINE, JPEG_PROGRESSIVE})
            for (const int reduction : {1, 2, 4, 8}) {
                // The temporary picture lives until the end of this statement, long enough for the
                // encoder to read it.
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
                // A progressive stream at a reduced scale is our own decoder's: its rows, which
                // its own test compares with libjpeg's.
                const bool ours = flags == JPEG_PROGRESSIVE && reduction > 1;
                ProgressiveJpeg own(View(jpeg));
                if (ours) {
                    ASSERT_TRUE(own.decode(reduction)) << name;
                }
                std::vector<std::uint8_t> ownRow(static_cast<std::size_t>(stream.outputWidth()) * channels);
                const Dib library = LibraryDecode(jpeg, Width, Height, reduction);
                ASSERT_NE(library, nullptr);
                // The output size is checked against the library's for our own decoder too,
                // although its pixels are not compared with the library's here.
                ASSERT_EQ(stream.outputWidth(), int(FreeImage_GetWidth(library.get()))) << name;
                ASSERT_EQ(stream.outputHeight(), int(FreeImage_GetHeight(library.get()))) << name;
                std::vector<std::uint8_t> row(static_cast<std::size_t>(stream.outputWidth()) * channels);
                int differing = 0;
                for (int y = 0; y < stream.outputHeight(); ++y) {
                    ASSERT_TRUE(stream.readRow(row.data())) << name;
                    if (ours) {
                        ASSERT_TRUE(own.readRow(ownRow.data())) << name;
                        // Counts whole rows here, but single pixels in the comparison below.
                        // Either way only zero passes.
                        differing += row != ownRow;
                        continue;
                    }
                    // FreeImage keeps the bottom row first while the stream delivers the top row
                    // first, so row y is matched with line height - 1 - y.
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
                // One read too many must fail cleanly and still let finish succeed.
                EXPECT_FALSE(stream.readRow(row.data())) << "a row past the end, " << name;
                EXPECT_TRUE(stream.finish()) << name;
                EXPECT_EQ(differing, 0) << name;
            }
}

// A progressive stream our decoder refuses (three components named R, G, B with neither a
// JFIF nor an Adobe header: libjpeg takes them as RGB, we leave the doubt to it) is decoded by
// libjpeg, with the library loader's pixels.
TEST(JpegStream, LeavesProgressiveStreamsOurDecoderRefusesToLibjpeg)
{
    std::string jpeg = samples::JpegOf(samples::Pattern(120, 90, false).get(), JPEG_PROGRESSIVE);
    const std::size_t jfif = jpeg.find("JFIF");
    ASSERT_NE(jfif, std::string::npos);
    // Changes only the name, so the section keeps its length and is skipped as an unknown one.
    jpeg[jfif + 3] = 'X';
    auto rename = [&](std::size_t at, int count, int stride) {
        // Turns the component numbers 1, 2 and 3 into the letters R, G and B. Another number would
        // index outside the letters, so each place must be renamed exactly once.
        for (int i = 0; i < count; ++i)
            jpeg[at + static_cast<std::size_t>(i * stride)] = "RGB"[static_cast<unsigned char>(jpeg[at + static_cast<std::size_t>(i * stride)]) - 1];
    };
    const std::size_t frame = jpeg.find("\xFF\xC2");
    // Behind the marker come length (2), precision (1), height (2), width (2) and count (1), so
    // the first component number is at 10, with three bytes per component.
    rename(frame + 10, 3, 3);
    // A progressive stream has several scans, and each header repeats the numbers of its
    // components, which must match the renamed frame. The search cannot stop inside scan data,
    // where an FF byte is followed by a stuffed zero. The count is at 4 and the numbers start at
    // 5, two bytes apart.
    for (std::size_t scan = jpeg.find("\xFF\xDA"); scan != std::string::npos; scan = jpeg.find("\xFF\xDA", scan + 2))
        rename(scan + 5, static_cast<unsigned char>(jpeg[scan + 4]), 2);
    ProgressiveJpeg own(View(jpeg));
    // Confirms the refusal first; otherwise the comparison below would not show that libjpeg took
    // over.
    EXPECT_FALSE(own.decode(2));
    JpegStream stream(View(jpeg));
    ASSERT_TRUE(stream.readHeader());
    ASSERT_TRUE(stream.start(2));
    const Dib library = LibraryDecode(jpeg, 120, 90, 2);
    ASSERT_NE(library, nullptr);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(stream.outputWidth()) * 3);
    int differing = 0;
    for (int y = 0; y < stream.outputHeight(); ++y) {
        ASSERT_TRUE(stream.readRow(row.data()));
        const BYTE* line = FreeImage_GetScanLine(library.get(), stream.outputHeight() - 1 - y);
        for (int x = 0; x < stream.outputWidth(); ++x)
            differing += row[3 * x] != line[3 * x + FI_RGBA_RED] || row[3 * x + 1] != line[3 * x + FI_RGBA_GREEN] ||
                         row[3 * x + 2] != line[3 * x + FI_RGBA_BLUE];
    }
    EXPECT_TRUE(stream.finish());
    EXPECT_EQ(differing, 0);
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
            // Starting after a failed header must be refused as well, not just reported by
            // readHeader.
            EXPECT_FALSE(stream.start(1)) << c.name;
            continue;
        }
        ASSERT_TRUE(stream.start(2)) << c.name;
        std::vector<std::uint8_t> row(static_cast<std::size_t>(stream.outputWidth()) * 3);
        int rows = 0;
        // readRow returns false both at the end and on a failure, so the number of rows is what
        // tells them apart.
        while (stream.readRow(row.data()))
            ++rows;
        EXPECT_EQ(rows == stream.outputHeight(), c.rows) << c.name;
        EXPECT_TRUE(stream.finish()) << c.name;
        // Missing scan data is no error: the rows come in full and finish succeeds, and only the
        // warning tells that part of the picture was filled in.
        EXPECT_FALSE(stream.warning().empty()) << c.name;
    }
}

} // namespace
} // namespace morvellan
