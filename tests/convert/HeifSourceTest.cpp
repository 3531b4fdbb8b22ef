/*
 * Feeds generated HEIF and AVIF pictures to HeifSource, to PreparePicture and to whole resize
 * jobs, and compares the results with what was encoded. The helpers build the input, such as an
 * EXIF block or a file with a false size, and check the output by the colours near its four
 * corners, whose places show how a picture was turned or mirrored. The first tests work on bytes
 * in memory and open a source before reading its size, metadata and pixels. The fixture's tests
 * write their files first, run one job over the folder, then check outcomes, log lines and copies.
 */
#include "convert/codec/HeifSource.h"
#include "convert/worker/PreparedPicture.h"
#include "metadata/CarriedSegments.h"

#include "convert/HeifPictures.h"
#include "convert/jobs/VaveDov.h"
#include "metadata/ExifBuilder.h"
#include "metadata/ExifData.h"
#include "support/Files.h"
#include "support/ResizeJob.h"
#include "support/TempFolder.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>

namespace morvellan {
namespace {

namespace fs = std::filesystem;
using test::EncodeHeif;
using test::HeifPicture;
using test::Rgb;
using test::TempFolder;
using test::TiffBuilder;
using test::WriteFile;

// The view borrows the string's bytes without copying them, so the string must outlive every use
// of the view.
std::span<const std::uint8_t> View(const std::string& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// A camera's EXIF block: make, Orientation, the EXIF directory with the picture's size.
std::string CameraExif(bool bigEndian, int orientation, int width, int height)
{
    // Width and height describe the stored picture, before any turn. A test can therefore tell a
    // value rewritten for the copy from one merely carried over.
    TiffBuilder tiff(bigEndian);
    tiff.ascii(TiffBuilder::Ifd0, 0x010F, "Phone")
        .shortValue(TiffBuilder::Ifd0, 0x0112, static_cast<std::uint32_t>(orientation))
        .longValue(TiffBuilder::Exif, 0xA002, static_cast<std::uint32_t>(width))
        .longValue(TiffBuilder::Exif, 0xA003, static_cast<std::uint32_t>(height));
    const auto block = tiff.tiff();
    return std::string(block.begin(), block.end());
}

// Sets the size in every 'ispe' box (version and flags, then width and height, big-endian).
std::string WithDeclaredSize(std::string file, std::uint32_t width, std::uint32_t height)
{
    // Offsets count from the type name: the name takes 4 bytes, version and flags 4 more, then
    // width starts at 8 and height at 12, so the box has to reach pos + 16. The search resumes
    // behind the name just found, or it would find the same box for ever.
    for (std::size_t pos = file.find("ispe"); pos != std::string::npos; pos = file.find("ispe", pos + 4)) {
        EXPECT_LE(pos + 16, file.size());
        for (int i = 0; i < 4; ++i) {
            // Highest byte first: 100000 is 0x000186A0, so the shifts by 24, 16, 8 and 0 store 00,
            // 01, 86 and A0.
            file[pos + 8 + i] = static_cast<char>(width >> (24 - 8 * i));
            file[pos + 12 + i] = static_cast<char>(height >> (24 - 8 * i));
        }
    }
    return file;
}

// The colour of a pixel counted from the top left; JPEG noise stays far below the distances
// between the test colours.
bool Near(FIBITMAP* dib, int x, int y, Rgb expected)
{
    RGBQUAD pixel{};
    // FreeImage counts rows from the bottom, so y is flipped: in a picture 64 pixels high, y = 8
    // reads row 55.
    FreeImage_GetPixelColor(dib, static_cast<unsigned>(x), FreeImage_GetHeight(dib) - 1 - static_cast<unsigned>(y),
                            &pixel);
    return std::abs(pixel.rgbRed - expected.r) < 40 && std::abs(pixel.rgbGreen - expected.g) < 40 &&
           std::abs(pixel.rgbBlue - expected.b) < 40;
}

struct Corners {
    Rgb topLeft, topRight, bottomLeft, bottomRight;
};

// Samples one pixel an eighth of the way in from each corner. For 48 x 64 these are the columns 6
// and 41 and the rows 8 and 55, counted from the top.
void ExpectCorners(FIBITMAP* dib, const Corners& expected, const std::string& name)
{
    // A fatal check leaves only this helper, not the test that called it. A caller that goes on
    // using dib needs a check of its own.
    ASSERT_NE(dib, nullptr) << name;
    const int w = static_cast<int>(FreeImage_GetWidth(dib));
    const int h = static_cast<int>(FreeImage_GetHeight(dib));
    EXPECT_TRUE(Near(dib, w / 8, h / 8, expected.topLeft)) << name << " top left";
    EXPECT_TRUE(Near(dib, w - 1 - w / 8, h / 8, expected.topRight)) << name << " top right";
    EXPECT_TRUE(Near(dib, w / 8, h - 1 - h / 8, expected.bottomLeft)) << name << " bottom left";
    EXPECT_TRUE(Near(dib, w - 1 - w / 8, h - 1 - h / 8, expected.bottomRight)) << name << " bottom right";
}

// The corners as they are encoded, before any turn. A quarter turn clockwise moves the stored
// bottom left to the top left, so the expected corners then start with Blue.
constexpr Rgb Red = test::StoredTopLeft, Green = test::StoredTopRight, Blue = test::StoredBottomLeft,
              White = test::StoredBottomRight;

TEST(HeifSource, TellsHeifAndAvifFilesByTheBrandsOfTheirFileTypeBox)
{
    // The size is written as told, not measured, so a case can declare a box that is shorter or
    // longer than its bytes. A true size is 8 for size and type, 4 for the main brand, 4 for the
    // version and 4 for each compatible brand: two of those make 24.
    const auto ftyp = [](std::uint32_t size, const std::string& brands) {
        std::string box;
        for (int i = 0; i < 4; ++i)
            box += static_cast<char>(size >> (24 - 8 * i));
        return box + "ftyp" + brands;
    };
    const std::string zeroVersion(4, '\0');
    // Several refused cases do contain "heic", so a plain search for a brand would accept them.
    // The brand has to stand within the declared size of a box whose type is ftyp.
    const struct {
        std::string bytes;
        bool heif;
    } cases[] = {
        {ftyp(24, "heic" + zeroVersion + "mif1heic"), true},
        {ftyp(24, "avif" + zeroVersion + "mif1avif"), true},
        {ftyp(20, "heix" + zeroVersion + "mif1"), true},
        {ftyp(20, "isom" + zeroVersion + "avis"), true},  // a compatible brand is enough
        {ftyp(28, "mp42" + zeroVersion + "isommp41heic"), true},
        {ftyp(16, "msf1" + zeroVersion), true},
        {ftyp(24, "mp42" + zeroVersion + "isommp41"), false}, // a video
        {ftyp(16, "mp42" + zeroVersion + "heic"), false},     // the brand lies outside the box
        {ftyp(8, "heic"), false},                             // too short to be a file type box
        {ftyp(24, "qt  " + zeroVersion + "crx heic").substr(0, 12), false},
        {std::string("\0\0\0\x18moovheic", 12) + zeroVersion + "heic", false},
        {"\xFF\xD8\xFF\xE0", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HeifSource::IsHeifFile(View(c.bytes)), c.heif) << ::testing::PrintToString(c.bytes);

    // Upper and lower case count alike, and just the last extension of the file name matters:
    // neither a folder called a.heic nor a bare name without a dot is enough.
    for (const char* name : {"/a/b.heic", "/a/B.HEIF", "/a.b/c.Avif"})
        EXPECT_TRUE(HeifSource::HasHeifExtension(name)) << name;
    for (const char* name : {"/a/b.heic.jpg", "/a.heic/b", "/a/heic"})
        EXPECT_FALSE(HeifSource::HasHeifExtension(name)) << name;
}

// The header gives the size (already turned) before any pixel is decoded; the EXIF block
// comes without libheif's offset field, the ICC profile as it was stored.
TEST(HeifSource, ReadsSizeExifAndProfileFromTheHeaderAndDecodesTurnedAsTheFileSays)
{
    const std::string tiff = CameraExif(true, 6, 64, 48);
    const std::string icc = "not really a profile, but bytes libheif keeps as they are";
    HeifPicture picture;
    // The explicit length keeps the two zero bytes, at which a plain literal would end. The block
    // expected back below starts after these six bytes.
    picture.exif = std::string("Exif\0\0", 6) + tiff; // libheif stores it with an offset of 6
    picture.icc = icc;
    picture.orientation = heif_orientation_rotate_90_cw;
    const std::string file = EncodeHeif(picture);

    HeifSource source;
    ASSERT_TRUE(source.open(View(file), DefaultMaxPicturePixels)) << source.reason();
    // The stored picture is 64 x 48; the quarter turn swaps the sides.
    EXPECT_EQ(source.size(), (PixelSize{48, 64}));
    EXPECT_EQ(source.exifBlock(), tiff);
    EXPECT_EQ(source.iccProfile(), icc);

    FIBITMAP* dib = source.decode();
    ASSERT_NE(dib, nullptr) << source.reason();
    EXPECT_EQ(FreeImage_GetBPP(dib), 24u);
    EXPECT_EQ(FreeImage_GetWidth(dib), 48u);
    EXPECT_EQ(FreeImage_GetHeight(dib), 64u);
    // Turned a quarter clockwise: the stored top left is now at the top right.
    ExpectCorners(dib, {Blue, Red, White, Green}, "decoded");
    FreeImage_Unload(dib);

    // The copy carries the profile once, scaled or not.
    for (const int limit : {20, 100}) {
        // The decoded picture is 48 x 64, so a limit of 20 lies below both sides and one of 100
        // above them.
        PictureRequest request;
        request.source = "/photos/turned.heic";
        request.maxWidth = limit;
        request.maxHeight = limit;
        // The picture's bytes are passed in beside the request; no file is written at the path
        // named there.
        const PreparedPicture copy = PreparePicture(request, file);
        ASSERT_EQ(copy.status, PrepareStatus::Ready) << copy.reason;
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(copy.bytes.data()), copy.bytes.size());
        EXPECT_EQ(ColourProfileOf(FindCarriedSegments(bytes).colourProfile), icc) << limit;
        // The first and the last place found are the same when the marker occurs once. That it
        // occurs at all follows from the profile read back on the line above.
        EXPECT_EQ(copy.bytes.find("ICC_PROFILE"), copy.bytes.rfind("ICC_PROFILE")) << limit;
    }

    // Broken files are refused with libheif's words, whatever their state.
    for (const std::string& broken : {file.substr(0, file.size() / 2), file.substr(0, 40), std::string(100, 'x')}) {
        HeifSource bad;
        // A broken file may fail in open or only later in decode, and both are accepted. What
        // counts is that no bitmap comes out and that a reason is given.
        const bool opened = bad.open(View(broken), DefaultMaxPicturePixels);
        FIBITMAP* none = opened ? bad.decode() : nullptr;
        EXPECT_EQ(none, nullptr);
        EXPECT_FALSE(bad.reason().empty());
        if (none != nullptr)
            FreeImage_Unload(none);
    }
}

// What the resize job makes of HEIF and AVIF sources, through its picture workers.
class HeifJob : public ::testing::Test {
protected:
    using Run = test::ResizeJobRun;

    // The sources lie in src itself: an outcome's relative path is the file's name.
    Run run(int limit, std::int64_t maxPixels = DefaultMaxPicturePixels)
    {
        return test::RunResizeJob(src, dst, limit, maxPixels);
    }

    std::string lineOf(const Run& run, const std::string& name) const
    {
        // The slash before the name and the space after it keep a name from matching as part of a
        // longer one. A file without a line gives an empty string.
        for (const std::string& line : run.log)
            if (line.find("/" + name + " ") != std::string::npos)
                return line;
        return {};
    }

    // Members are built in the order they are declared, so temp has to stay ahead of src and dst,
    // which take their paths from it. GoogleTest builds a new fixture for each test, so no files
    // are shared between tests.
    TempFolder temp;
    fs::path src = temp.path() / "src";
    fs::path dst = temp.path() / "dst";
};

TEST_F(HeifJob, WritesUprightJpegCopiesWithTheSourcesExifTheNewSizeAndOrientationOne)
{
    // With a limit of 200, 320 x 240 shrinks by 200/320 to 200 x 150, and the two quarter turns
    // give 150 x 200. The stems differ because all copies end in .jpg in one folder.
    const struct {
        const char* name;
        heif_compression_format format;
        bool bigEndian;
        heif_orientation orientation;
        PixelSize copySize;
        Corners corners;
    } cases[] = {
        {"plain.heic", heif_compression_HEVC, true, heif_orientation_normal, {200, 150}, {Red, Green, Blue, White}},
        {"flat.AVIF", heif_compression_AV1, false, heif_orientation_normal, {200, 150}, {Red, Green, Blue, White}},
        {"turned.heic", heif_compression_HEVC, false, heif_orientation_rotate_90_cw, {150, 200},
         {Blue, Red, White, Green}},
        {"mirrored.avif", heif_compression_AV1, true, heif_orientation_flip_horizontally, {200, 150},
         {Green, Red, White, Blue}},
        {"turned-back.heif", heif_compression_HEVC, true, heif_orientation_rotate_270_cw, {150, 200},
         {Green, White, Red, Blue}},
    };
    for (const auto& c : cases) {
        HeifPicture picture;
        picture.format = c.format;
        picture.width = 320;
        picture.height = 240;
        // libheif numbers its orientations as EXIF does, so one value serves both the EXIF tag and
        // the picture's own turn. Applying both to the pixels would turn the picture twice and
        // move the corners.
        picture.exif = CameraExif(c.bigEndian, c.orientation, 320, 240);
        picture.orientation = c.orientation;
        WriteFile(src / c.name, EncodeHeif(picture));
    }

    Run job = run(200);
    for (const auto& c : cases) {
        const std::string copy = (dst / fs::path(c.name).replace_extension("jpg")).string();
        EXPECT_EQ(job.outcomes[c.name], Outcome::Written) << c.name << ::testing::PrintToString(job.log);
        FIBITMAP* dib = FreeImage_Load(FIF_JPEG, copy.c_str(), 0);
        ASSERT_NE(dib, nullptr) << copy;
        EXPECT_EQ((PixelSize{FreeImage_GetWidth(dib), FreeImage_GetHeight(dib)}), c.copySize) << c.name;
        ExpectCorners(dib, c.corners, c.name);
        FreeImage_Unload(dib);

        TimgData metadata(255);
        metadata.ReadFileMetadata(copy);
        // Both conditions are needed before the lines below follow the ExifInfo pointer, so a
        // failure ends the test here.
        ASSERT_TRUE(metadata.HasExif() && metadata.ExifInfo) << c.name;
        EXPECT_EQ(metadata.ExifInfo->CameraMake, "Phone") << c.name;
        EXPECT_EQ(metadata.BigEndian, c.bigEndian) << c.name;
        // The pixels of the copy are already upright. If the source's value stayed, a viewer that
        // obeys the tag would turn them again.
        EXPECT_EQ(metadata.ExifInfo->TagInteger("Orientation"), 1) << c.name;
        EXPECT_EQ((PixelSize{metadata.ExifInfo->Width, metadata.ExifInfo->Height}), c.copySize) << c.name;
    }
}

TEST_F(HeifJob, BrokenOrHugeFilesCostOneFileWithALogLineAndTheRestIsWritten)
{
    const std::string good = EncodeHeif(HeifPicture{});
    WriteFile(src / "good.heic", good);
    WriteFile(src / "truncated.heic", good.substr(0, good.size() / 2));
    // Cut inside its picture data: the boxes point past the end.
    WriteFile(src / "cut.heic", good.substr(0, good.find("mdat") + 12));
    WriteFile(src / "garbage.avif", "this is no picture at all");
    // 100000 x 100000 pixels would take 30 GB: refused by its header, before decoding.
    WriteFile(src / "huge.heic", WithDeclaredSize(good, 100000, 100000));
    // A HEIF picture with another name is still known by its content.
    WriteFile(src / "named.png", good);

    // The pixel limit is 16777216. The huge file declares 10000000000 pixels and exceeds it,
    // though it holds no more data than the good one.
    const Run job = run(32, std::int64_t{1} << 24);
    const std::map<std::string, Outcome> expected = {{"good.heic", Outcome::Written},
                                                     {"truncated.heic", Outcome::Unreadable},
                                                     {"cut.heic", Outcome::Unreadable},
                                                     {"garbage.avif", Outcome::Unreadable},
                                                     {"huge.heic", Outcome::TooLarge},
                                                     {"named.png", Outcome::Written}};
    // Comparing the whole map also catches a file that has no outcome and an outcome for a file
    // that was not expected.
    EXPECT_EQ(job.outcomes, expected) << ::testing::PrintToString(job.log);
    const std::string prefix = "File " + src.string() + "/";
    for (const char* name : {"truncated.heic", "cut.heic", "garbage.avif"}) {
        const std::string line = lineOf(job, name);
        EXPECT_TRUE(line.starts_with(prefix + name + " could not be read: ")) << line;
        // The text on the right is a line with an empty reason, so a longer line has at least one
        // character of reason.
        EXPECT_GT(line.size(), (prefix + name + " could not be read: \r\n").size()) << "no reason: " << line;
        // libheif's words end in a line break: the log line stays one line.
        EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 2) << line;
    }
    EXPECT_EQ(lineOf(job, "huge.heic"), prefix + "huge.heic was not converted: 100000 x 100000 Pixel are more "
                                                 "than the 16777216 Pixel allowed\r\n");
    EXPECT_TRUE(fs::exists(dst / "good.jpg"));
    EXPECT_FALSE(fs::exists(dst / "huge.jpg"));
}

TEST_F(HeifJob, AppliesTheJobsPixelLimitToTheDeclaredSize)
{
    HeifPicture picture;
    picture.width = 320;
    picture.height = 240;
    WriteFile(src / "big.avif", EncodeHeif(picture));
    // 320 x 240 is 76800 pixels, one more than allowed here. The copy would fit within 100 pixels
    // a side, but the limit is held against the size of the source.
    Run job = run(100, 320 * 240 - 1);
    EXPECT_EQ(job.outcomes["big.avif"], Outcome::TooLarge);
    EXPECT_EQ(lineOf(job, "big.avif"),
              "File " + src.string() + "/big.avif was not converted: 320 x 240 Pixel are more than the 76799 Pixel "
                                       "allowed\r\n");
}

} // namespace
} // namespace morvellan
