#include "convert/codec/CopyGeometry.h"
#include "convert/codec/PictureHeader.h"
#include "convert/worker/PreparedPicture.h"

#include "JpegSamples.h"
#include "convert/codec/FreeBitmap.h"
#include "convert/codec/JpegForDecoder.h"
#include "convert/codec/Lanczos3.h"
#include "convert/codec/MetadataCarryOver.h"
#include "support/Files.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace morvellan {
namespace {

std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

// SOI, an APP0 of 4 payload bytes, then a one-component frame header of the given kind
// for 600 x 400.
std::string Stream(int frameMarker)
{
    return Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x06, 1, 2, 3, 4, 0xFF, frameMarker, 0x00, 0x0B, 0x08,
                  0x01, 0x90, 0x02, 0x58, 0x01, 0x01, 0x11, 0x00});
}

TEST(JpegFrameSize, ReadsTheFrameHeaderAndRefusesWhatIsNoneOrBroken)
{
    const std::string sos = Bytes({0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08});
    const struct {
        const char* name;
        std::string bytes;
        std::optional<PixelSize> expected;
    } cases[] = {
        {"baseline", Stream(0xC0), PixelSize{600, 400}},
        {"progressive", Stream(0xC2), PixelSize{600, 400}},
        {"fill bytes before a marker",
         Bytes({0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x20, 1, 1, 0x11, 0}),
         PixelSize{32, 16}},
        {"stray bytes after a section whose length is short",
         Bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x02, 0x3F, 0x3E, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00,
                0x20, 1, 1, 0x11, 0}),
         PixelSize{32, 16}},
        {"a Huffman table is no frame header", Stream(0xC4), std::nullopt},
        {"scan before any frame header", sos, std::nullopt},
        {"height given later in the stream",
         Bytes({0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x00, 0x00, 0x20, 1, 1, 0x11, 0}),
         std::nullopt},
        {"section longer than the file", Bytes({0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xF0, 0, 0}), std::nullopt},
        {"length below two", Bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xC0}), std::nullopt},
        {"cut inside the frame header", Stream(0xC0).substr(0, 17), std::nullopt},
        {"no start marker", Stream(0xC0).substr(2), std::nullopt},
        {"empty", "", std::nullopt},
        {"garbage after the start", Bytes({0xFF, 0xD8, 0x12, 0x34}), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JpegFrameSize(c.bytes), c.expected) << c.name;
}

// The size must be the one the decoder will use, on real camera files.
TEST(JpegFrameSize, AgreesWithTheLibraryOnRealCameraFiles)
{
    namespace fs = std::filesystem;
    const fs::path corpus = MORVELLAN_CORPUS_DIR;
    if (!fs::is_directory(corpus))
        GTEST_SKIP() << "no corpus at " << corpus;
    EnsureFreeImage();
    int files = 0;
    for (const auto& item : fs::directory_iterator(corpus)) {
        if (item.path().extension() != ".jpg")
            continue;
        const std::string bytes = test::ReadFile(item.path());
        FIBITMAP* header = FreeImage_Load(FIF_JPEG, item.path().c_str(), FIF_LOAD_NOPIXELS);
        const std::optional<PixelSize> library =
            header ? std::optional(PixelSize{FreeImage_GetWidth(header), FreeImage_GetHeight(header)})
                   : std::nullopt;
        FreeImage_Unload(header);
        EXPECT_EQ(JpegFrameSize(bytes), library) << item.path();
        ++files;
    }
    EXPECT_GT(files, 0);
}

} // namespace
} // namespace morvellan

namespace morvellan {
namespace {

// The library's path for a reduced JPEG, as it was before the streamed one: its loader at the
// reduction, ResampleLanczos3 (colour) or its own Lanczos-3 (grey), its save.
std::string LibraryPath(const std::string& jpeg, PixelSize source, PixelSize target)
{
    const samples::Dib decoded = samples::Decode(jpeg, JpegLoadRequest(source, target) << 16);
    const int width = static_cast<int>(target.width);
    const int height = static_cast<int>(target.height);
    FIBITMAP* scaled = FreeImage_GetBPP(decoded.get()) == 24 ? ResampleLanczos3(decoded.get(), width, height)
                                                              : FreeImage_Rescale(decoded.get(), width, height, FILTER_LANCZOS3);
    const samples::Dib result(scaled);
    return samples::JpegOf(result.get());
}

TEST(PreparePicture, StreamsReducedJpegsToTheLibraryPathsCopy)
{
    const struct {
        int width, height, limit;
    } sizes[] = {
        {613, 409, 300}, // 1/2
        {409, 613, 150}, // 1/4, portrait
        {1001, 667, 97}, // 1/8
    };
    for (const bool grey : {false, true})
        for (const int flags : {JPEG_BASELINE, JPEG_PROGRESSIVE})
            for (const auto& size : sizes) {
                const std::string name = std::string(grey ? "grey " : "colour ") +
                                         (flags == JPEG_PROGRESSIVE ? "progressive " : "baseline ") +
                                         std::to_string(size.width) + " x " + std::to_string(size.height);
                // With a colour profile and a resolution, which the copy keeps.
                const samples::Dib picture = samples::Pattern(size.width, size.height, grey);
                std::string profile(3000, 'p');
                FreeImage_CreateICCProfile(picture.get(), profile.data(), static_cast<long>(profile.size()));
                FreeImage_SetDotsPerMeterX(picture.get(), 11811);
                FreeImage_SetDotsPerMeterY(picture.get(), 11811);
                const std::string jpeg = samples::JpegOf(picture.get(), flags);
                PictureRequest request;
                request.source = "a.jpg";
                request.maxWidth = request.maxHeight = size.limit;
                const PreparedPicture prepared = PreparePicture(request, jpeg);
                ASSERT_EQ(prepared.status, PrepareStatus::Ready) << name;
                // Decoded on a second thread: the same file.
                request.threads = 2;
                EXPECT_TRUE(PreparePicture(request, jpeg).bytes == prepared.bytes) << name;
                const PixelSize source{size.width, size.height};
                const PixelSize target = TargetSize(size.limit, size.limit, size.width, size.height);
                EXPECT_EQ(prepared.width, size.width);
                EXPECT_EQ(prepared.resultWidth, target.width) << name;
                EXPECT_EQ(prepared.resultHeight, target.height) << name;
                if (flags == JPEG_PROGRESSIVE)
                    continue;  // our own decoder's pixels: compared in the next test
                const std::string libraryCopy = LibraryPath(jpeg, source, target);
                // Colour: the same file, header, resolution and profile included.
                if (!grey) {
                    EXPECT_TRUE(prepared.bytes == libraryCopy) << name;
                }
                const samples::Dib ours = samples::Decode(prepared.bytes);
                const samples::Dib library = samples::Decode(libraryCopy);
                const samples::Difference d = samples::Compare(ours.get(), library.get());
                // Colour: the same filter on the same pixels. Grey: the library
                // scaled it with its own Lanczos-3, whose weights differ from ours (by as much
                // as ResampleLanczos3's test allows) on this fine checker.
                EXPECT_LE(d.max, grey ? 48 : 0) << name;
                EXPECT_LE(d.mean, grey ? 2.5 : 0.0) << name;
            }
}

// A JPEG decoded at its full size (the file-size job's working copy, a resize without a
// reduced decode) is the bitmap the library's loader makes of it: pixels, depth, palette and
// resolution, whatever the JFIF density unit, for broken streams the loader goes past too.
TEST(DecodeSource, DecodesFullSizeJpegsAsTheLibrarysLoader)
{
    const auto withDensity = [](std::string jpeg, int unit, int x, int y) {
        // SOI, then the saver's JFIF APP0: unit at byte 13, densities at 14 and 16.
        EXPECT_EQ(jpeg.compare(6, 5, std::string("JFIF\0", 5)), 0);
        jpeg[13] = static_cast<char>(unit);
        jpeg[14] = static_cast<char>(x >> 8);
        jpeg[15] = static_cast<char>(x & 0xFF);
        jpeg[16] = static_cast<char>(y >> 8);
        jpeg[17] = static_cast<char>(y & 0xFF);
        return jpeg;
    };
    const std::string colour = samples::JpegOf(samples::Pattern(333, 211, false).get());
    const std::string grey = samples::JpegOf(samples::Pattern(211, 333, true).get());
    const std::string progressive = samples::JpegOf(samples::Pattern(250, 170, false).get(), JPEG_PROGRESSIVE);
    const struct {
        const char* name;
        std::string jpeg;
    } cases[] = {
        {"colour, dots per inch", withDensity(colour, 1, 300, 72)},
        {"colour, dots per cm", withDensity(colour, 2, 118, 40)},
        {"colour, aspect ratio only", withDensity(colour, 0, 1, 1)},
        {"grey", withDensity(grey, 1, 96, 96)},
        {"progressive", progressive},
        {"cut short (filled)", colour.substr(0, colour.size() * 2 / 3)},
        {"progressive cut short", progressive.substr(0, progressive.size() / 2)},
    };
    for (const auto& c : cases) {
        PictureRequest request;
        request.source = "a.jpg";
        std::string bytes = c.jpeg;
        MetadataCarryOver metadata;
        PreparedPicture result;
        TFreeWinBitmap bitmap(kImageTypeBitmap, 0, 0, 0);
        PixelSize target;
        ASSERT_TRUE(DecodeSource(
            request, bytes, metadata, [](std::int64_t w, std::int64_t h) { return PixelSize{w, h}; }, result, bitmap,
            target))
            << c.name;
        const samples::Dib library = samples::Decode(JpegForDecoder(c.jpeg));
        ASSERT_NE(library, nullptr) << c.name;
        FIBITMAP* ours = bitmap.Handle();
        EXPECT_EQ(samples::Compare(ours, library.get()).max, 0) << c.name;
        EXPECT_EQ(FreeImage_GetColorType(ours), FreeImage_GetColorType(library.get())) << c.name;
        EXPECT_EQ(FreeImage_GetDotsPerMeterX(ours), FreeImage_GetDotsPerMeterX(library.get())) << c.name;
        EXPECT_EQ(FreeImage_GetDotsPerMeterY(ours), FreeImage_GetDotsPerMeterY(library.get())) << c.name;
        EXPECT_EQ(FreeImage_GetRedMask(ours), FreeImage_GetRedMask(library.get())) << c.name;
    }
}

// A stream that the decoder stops on halfway (a later scan of a progressive JPEG with
// impossible parameters) ends as the library's path ends it: unreadable, in its words.
TEST(PreparePicture, ADecoderErrorMidStreamEndsAsTheLibrarysPath)
{
    std::string jpeg = samples::JpegOf(samples::Pattern(640, 480, false).get(), JPEG_PROGRESSIVE);
    const std::size_t first = jpeg.find("\xFF\xDA");
    const std::size_t second = jpeg.find("\xFF\xDA", first + 2);
    ASSERT_NE(second, std::string::npos);
    const std::size_t components = static_cast<unsigned char>(jpeg[second + 4]);
    jpeg[second + 5 + 2 * components] = 70; // the scan's first coefficient, beyond 63
    for (const int threads : {1, 2}) {
        PictureRequest request;
        request.source = "a.jpg";
        request.maxWidth = request.maxHeight = 200;
        request.threads = threads;
        const PreparedPicture prepared = PreparePicture(request, jpeg);
        EXPECT_EQ(prepared.status, PrepareStatus::Unreadable) << threads;
        EXPECT_TRUE(prepared.reason.starts_with("Invalid progressive parameters")) << prepared.reason;
        EXPECT_TRUE(prepared.bytes.empty());
    }
}

// A progressive source is decoded by our own decoder at the reduced scale: the copy has the
// right size and is close to the copy of the same picture stored as a baseline stream (which
// libjpeg decodes), on photo-like content: gradients, waves, a soft edge.
TEST(PreparePicture, ReducesProgressiveSourcesCloseToTheirBaselineCopies)
{
    const struct {
        int width, height, limit;
    } sizes[] = {{613, 409, 300}, {409, 613, 150}, {1001, 667, 97}};
    for (const auto& size : sizes) {
        const samples::Dib picture(FreeImage_Allocate(size.width, size.height, 24));
        for (int y = 0; y < size.height; ++y) {
            BYTE* line = FreeImage_GetScanLine(picture.get(), y);
            for (int x = 0; x < size.width; ++x) {
                const double across = (double(x) * size.height - double(y) * size.width) / size.width;
                const int edge = static_cast<int>(70 * std::clamp(across / 5 + 0.5, 0.0, 1.0));
                const int ripple = static_cast<int>(35 * std::sin(x * 0.23) * std::cos(y * 0.17));
                line[3 * x + FI_RGBA_RED] = static_cast<BYTE>(std::clamp(20 + x * 180 / size.width + ripple, 0, 255));
                line[3 * x + FI_RGBA_GREEN] = static_cast<BYTE>(std::clamp(30 + y * 130 / size.height + edge, 0, 255));
                line[3 * x + FI_RGBA_BLUE] = static_cast<BYTE>(std::clamp(60 + static_cast<int>(50 * std::cos(y * 0.19)), 0, 255));
            }
        }
        const std::string name = std::to_string(size.width) + " x " + std::to_string(size.height);
        PictureRequest request;
        request.source = "a.jpg";
        request.maxWidth = request.maxHeight = size.limit;
        const PreparedPicture progressive = PreparePicture(request, samples::JpegOf(picture.get(), JPEG_PROGRESSIVE));
        const PreparedPicture baseline = PreparePicture(request, samples::JpegOf(picture.get(), JPEG_BASELINE));
        ASSERT_EQ(progressive.status, PrepareStatus::Ready) << name;
        ASSERT_EQ(baseline.status, PrepareStatus::Ready) << name;
        const PixelSize target = TargetSize(size.limit, size.limit, size.width, size.height);
        EXPECT_EQ(progressive.resultWidth, target.width) << name;
        EXPECT_EQ(progressive.resultHeight, target.height) << name;
        const samples::Difference d =
            samples::Compare(samples::Decode(progressive.bytes).get(), samples::Decode(baseline.bytes).get());
        // Both copies are encoded again: small differences grow a little.
        EXPECT_LE(d.mean, 1.5) << name;
        EXPECT_LE(d.max, 24) << name;
    }
}

} // namespace
} // namespace morvellan
