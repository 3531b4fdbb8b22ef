#include "convert/PictureHeader.h"
#include "convert/PreparedPicture.h"

#include "convert/FreeBitmap.h"
#include "convert/PictureHeader.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
        std::ifstream in(item.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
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
