#include "convert/codec/JpegEncoder.h"

#include "JpegSamples.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace morvellan {
namespace {

using samples::Dib;

std::span<const std::uint8_t> View(const std::string& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// A stream decoded whole and encoded again by ours: with its colour profile and the density
// its round trip through the library gives.
std::string Reencoded(const std::string& jpeg)
{
    JpegStream stream(View(jpeg));
    if (!stream.readHeader() || !stream.start(1))
        return {};
    const int channels = stream.components();
    JpegEncoder encoder(stream.outputWidth(), stream.outputHeight(), channels,
                        LibraryRoundTripDensity(stream.density()));
    if (!encoder.start() || !encoder.writeIccProfile(stream.iccProfile()))
        return {};
    std::vector<std::uint8_t> row(static_cast<std::size_t>(stream.outputWidth()) * channels);
    while (stream.readRow(row.data()))
        if (!encoder.writeRow(row.data()))
            return {};
    std::string bytes;
    return encoder.finish(bytes) ? bytes : std::string();
}

// A source stream of the pattern's pixels with the given JFIF density and colour profile.
std::string Source(bool grey, JpegDensity density, std::size_t profileBytes)
{
    const Dib dib = samples::Pattern(203, 131, grey);
    const int channels = grey ? 1 : 3;
    JpegEncoder encoder(203, 131, channels, density, 92);
    std::vector<std::uint8_t> profile(profileBytes);
    for (std::size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_TRUE(encoder.start() && encoder.writeIccProfile(profile));
    std::vector<std::uint8_t> row(203 * static_cast<std::size_t>(channels));
    for (int y = 130; y >= 0; --y) {
        const BYTE* line = FreeImage_GetScanLine(dib.get(), y);
        for (int x = 0; x < 203; ++x) {
            if (grey) {
                row[x] = line[x];
                continue;
            }
            row[3 * x] = line[3 * x + FI_RGBA_RED];
            row[3 * x + 1] = line[3 * x + FI_RGBA_GREEN];
            row[3 * x + 2] = line[3 * x + FI_RGBA_BLUE];
        }
        EXPECT_TRUE(encoder.writeRow(row.data()));
    }
    std::string bytes;
    EXPECT_TRUE(encoder.finish(bytes));
    return bytes;
}

// Same pixels in, same bytes out as the library's save at its default flags: the quality,
// the quantisation and Huffman tables, the subsampling, the JFIF header and its density,
// and the colour profile's sections.
TEST(JpegEncoder, WritesTheBytesOfTheLibrarysSave)
{
    const struct {
        const char* name;
        JpegDensity density;
        std::size_t profileBytes;
    } cases[] = {
        {"no unit", {0, 1, 1}, 0},
        {"300 dpi", {1, 300, 300}, 0},
        {"72 x 96 dpi", {1, 72, 96}, 0},
        {"118 dots per cm", {2, 118, 118}, 0},
        {"a profile in one section", {1, 96, 96}, 3000},
        {"a profile in two sections", {0, 1, 1}, 70000},
    };
    for (const bool grey : {false, true})
        for (const auto& c : cases) {
            const std::string name = std::string(grey ? "grey, " : "colour, ") + c.name;
            const std::string source = Source(grey, c.density, c.profileBytes);
            ASSERT_FALSE(source.empty()) << name;
            const Dib loaded = samples::Decode(source);
            ASSERT_NE(loaded, nullptr) << name;
            const std::string library = samples::JpegOf(loaded.get());
            const std::string ours = Reencoded(source);
            ASSERT_FALSE(ours.empty()) << name;
            EXPECT_TRUE(ours == library) << name << ": " << ours.size() << " bytes against " << library.size();
        }
}

// The library's own pictures (rows bottom first, colour in BGR order) given row by row as
// they are kept: the bytes of its save, at any resolution.
TEST(JpegEncoder, WritesALibraryPictureInItsOwnByteOrderAsTheLibrarySavesIt)
{
    for (const bool grey : {false, true})
        for (const unsigned dotsPerMetre : {2835u, 11811u, 3937u}) {
            const Dib dib = samples::Pattern(203, 131, grey);
            FreeImage_SetDotsPerMeterX(dib.get(), dotsPerMetre);
            FreeImage_SetDotsPerMeterY(dib.get(), dotsPerMetre + 1000);
            JpegEncoder encoder(203, 131, grey ? 1 : 3,
                                LibrarySaveDensity(dotsPerMetre, dotsPerMetre + 1000), 75, JpegEncoder::Order::Bgr);
            ASSERT_TRUE(encoder.start());
            for (int y = 130; y >= 0; --y)
                ASSERT_TRUE(encoder.writeRow(FreeImage_GetScanLine(dib.get(), y)));
            std::string ours;
            ASSERT_TRUE(encoder.finish(ours));
            EXPECT_TRUE(ours == samples::JpegOf(dib.get())) << (grey ? "grey, " : "colour, ") << dotsPerMetre;
        }
}

TEST(JpegEncoder, RefusesSizesAndDepthsItCannotWrite)
{
    for (const auto& [width, height, channels] : {std::tuple{0, 10, 3}, {10, 0, 1}, {10, 10, 4}, {10, 10, 2}}) {
        JpegEncoder encoder(width, height, channels, {});
        EXPECT_FALSE(encoder.start()) << width << " x " << height << " x " << channels;
        std::string bytes;
        EXPECT_FALSE(encoder.finish(bytes));
    }
}

// A copy whose decoder stops half-way leaves its encoder unfinished, after the stream has
// outgrown its first buffers: the encoder frees what it holds, once (it used to free a buffer
// libjpeg had already replaced and freed, and the worker aborted).
TEST(JpegEncoder, AnEncoderGivenUpHalfWayFreesItsBufferOnce)
{
    const int width = 800;
    std::vector<std::uint8_t> row(3 * width);
    for (int rows : {0, 1, 300}) {
        JpegEncoder encoder(width, 600, 3, {}, 100);
        ASSERT_TRUE(encoder.start());
        for (int y = 0; y < rows; ++y) {
            for (std::size_t x = 0; x < row.size(); ++x)
                row[x] = static_cast<std::uint8_t>((x * 7919 + static_cast<std::size_t>(y) * 104729) >> 3);
            ASSERT_TRUE(encoder.writeRow(row.data()));
        }
    }
    // A finished one still gives its whole stream.
    JpegEncoder encoder(width, 2, 3, {}, 100);
    ASSERT_TRUE(encoder.start());
    ASSERT_TRUE(encoder.writeRow(row.data()));
    ASSERT_TRUE(encoder.writeRow(row.data()));
    std::string bytes;
    ASSERT_TRUE(encoder.finish(bytes));
    EXPECT_TRUE(bytes.starts_with("\xFF\xD8"));
    EXPECT_TRUE(bytes.ends_with("\xFF\xD9"));
}

} // namespace
} // namespace morvellan
