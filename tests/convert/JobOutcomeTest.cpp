/*
 * Runs the conversion jobs over folders of generated files and checks that each file ends in the
 * expected outcome, with a log line where one is due. The first half builds the files as byte
 * strings, some through FreeImage and some field by field where a header must be exact or false.
 * The tests write them to a temporary folder, run a job, then compare its outcome map and log and
 * load some of the copies. Later tests take away permissions, mount small or read-only file
 * systems as destinations, and send large pictures through three different jobs.
 */
#include "convert/jobs/TreeJobs.h"
#include "convert/jobs/VaveDov.h"
#include "support/RecordingReceiver.h"
#include "support/SavedPicture.h"
#include "support/Files.h"
#include "support/ResizeJob.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvellan {
namespace {

namespace fs = std::filesystem;
using test::WriteFile;
using test::TempFolder;

// The callers hand their bitmap over here and neither use nor unload it afterwards.
std::string Saved(FIBITMAP* dib, FREE_IMAGE_FORMAT format)
{
    return test::SavedAndUnloaded(dib, format, 0);
}

// A 24-bit picture of noise (large when compressed) or of one colour.
std::string Picture(int width, int height, FREE_IMAGE_FORMAT format, bool noise = false)
{
    FIBITMAP* dib = FreeImage_Allocate(width, height, 24);
    // The fixed seed makes the noise the same on each run, so file sizes do not vary between runs.
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        BYTE* line = FreeImage_GetScanLine(dib, y);
        // Three bytes a pixel are filled; the padding that may follow at the end of a scan line is
        // left out.
        for (int x = 0; x < 3 * width; ++x)
            line[x] = noise ? static_cast<BYTE>(random()) : 128;
    }
    return Saved(dib, format);
}

// A floating-point (high-dynamic-range) PFM picture of a light orange.
std::string FloatPfm(int width, int height)
{
    FIBITMAP* dib = FreeImage_AllocateT(FIT_RGBF, width, height);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<FIRGBF*>(FreeImage_GetScanLine(dib, y));
        for (int x = 0; x < width; ++x)
            line[x] = FIRGBF{0.9f, 0.5f, 0.1f};
    }
    return Saved(dib, FIF_PFM);
}

// A 4-bit BMP with a 16-entry palette, all of it pure red.
std::string RedPaletteBmp(int width, int height)
{
    FIBITMAP* dib = FreeImage_Allocate(width, height, 4);
    RGBQUAD* palette = FreeImage_GetPalette(dib);
    // Each entry differs a little from the others: entry 3 has red 203 with green and blue 3,
    // entry 5 has red 205 with green and blue 5.
    for (int i = 0; i < 16; ++i)
        palette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(200 + i), 0};
    // One byte holds two pixels of 4 bits, so 0x35 sets palette entries 3 and 5 in turn along the
    // row.
    for (int y = 0; y < height; ++y)
        std::memset(FreeImage_GetScanLine(dib, y), 0x35, FreeImage_GetPitch(dib));
    return Saved(dib, FIF_BMP);
}

// Appends the lowest bytes of value, lowest first: 100000 in 4 bytes becomes A0 86 01 00. Higher
// bytes that do not fit are dropped.
void Le(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i));
}
// The same with the highest byte first, as PNG and JPEG need it: 100000 in 4 bytes becomes 00 01
// 86 A0.
void Be(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>(value >> (8 * i));
}

// A 24-bit bottom-up BMP with the 124-byte V5 header that image editors write.
std::string BmpV5(int width, int height)
{
    // BMP rows are padded to a multiple of 4 bytes: a width of 41 needs 123 bytes and gets 124,
    // while a width of 40 needs exactly 120.
    const int stride = (3 * width + 3) / 4 * 4;
    std::string header = "BM";
    // The size of the whole file: 14 bytes of file header, 124 of V5 header and the rows. For 40 x
    // 30 that is 138 + 3600 = 3738.
    Le(header, 14 + 124 + stride * height, 4);
    Le(header, 0, 4);
    Le(header, 14 + 124, 4);
    // From this field on the header has to come to 124 bytes: 40 up to the masks, 16 of masks, 4
    // of colour space, 48 zeros, 4 of intent and 12 zeros. The pixel offset written above relies
    // on that sum.
    Le(header, 124, 4);
    Le(header, width, 4);
    Le(header, height, 4);
    Le(header, 1, 2);
    Le(header, 24, 2);
    Le(header, 0, 4); // BI_RGB
    Le(header, stride * height, 4);
    Le(header, 2835, 4);
    Le(header, 2835, 4);
    Le(header, 0, 4);
    Le(header, 0, 4);
    header += std::string(16, '\0');  // colour masks
    // The field is a little-endian number, so the letters of sRGB stand in reverse order.
    header += "BGRs";                 // sRGB colour space
    header += std::string(36 + 12, '\0');
    Le(header, 4, 4);                 // intent
    header += std::string(12, '\0');
    std::string pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            pixels += std::string{'\x10', '\x80', '\xF0'};
        // Without the padding, each row after the first would start too early whenever the width
        // is not a multiple of 4.
        pixels += std::string(static_cast<std::size_t>(stride - 3 * width), '\0');
    }
    return header + pixels;
}

// The CRC that PNG uses, worked out bit by bit with the reflected polynomial: it starts with all
// bits set and is inverted at the end.
std::uint32_t Crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFF;
    // The bytes are taken as unsigned; a negative char would be widened with ones and spoil the
    // upper bits of crc.
    for (unsigned char c : bytes) {
        crc ^= c;
        // The bracket with the minus is a mask: all ones if the lowest bit is set, otherwise zero.
        // The polynomial is thus applied only when a one is shifted out.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// The length counts the data alone, but the CRC covers type and data. An empty chunk such as IEND
// therefore has length 0 and still a CRC of its type.
std::string PngChunk(const std::string& type, const std::string& data)
{
    std::string chunk;
    Be(chunk, data.size(), 4);
    chunk += type + data;
    Be(chunk, Crc32(type + data), 4);
    return chunk;
}

// Header bombs: tiny files that declare enormous pictures.
std::string PngBomb()
{
    std::string ihdr;
    Be(ihdr, 100000, 4);
    Be(ihdr, 100000, 4);
    ihdr += std::string{'\x08', '\x02', '\0', '\0', '\0'};
    // The lengths are given because the bytes include zeros, at which a literal would end. The
    // chunks carry correct CRCs, so a reader that checks them still gets as far as the false size.
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) +
           PngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + PngChunk("IEND", "");
}

std::string GifBomb()
{
    std::string gif = "GIF89a";
    // 65535 is the largest side a 16-bit GIF field can hold. The frame below repeats the size at
    // offset 0, 0, so screen and frame agree.
    Le(gif, 65535, 2);
    Le(gif, 65535, 2);
    gif += std::string{'\xF0', '\0', '\0'};
    gif += std::string(6, '\0'); // two colours
    gif += ',';
    Le(gif, 0, 4);
    Le(gif, 65535, 2);
    Le(gif, 65535, 2);
    gif += std::string{'\0', '\x02', '\x02', '\x44', '\x01', '\0', ';'};
    return gif;
}

std::string TiffBomb()
{
    std::string tiff = "II*";
    // The zero is added by itself because a literal would end at it. It completes the number 42
    // that marks a TIFF.
    tiff += '\0';
    Le(tiff, 8, 4);
    // Tag, type and value of each entry. TIFF wants the entries in ascending order of their tags,
    // so a new one belongs in its place by number.
    const std::uint32_t tags[][3] = {{0x100, 4, 100000}, {0x101, 4, 100000}, {0x102, 3, 8},
                                     {0x103, 3, 1},      {0x106, 3, 1},      {0x111, 4, 8},
                                     {0x115, 3, 1},      {0x117, 4, 1}};
    Le(tiff, std::size(tags), 2);
    for (const auto& tag : tags) {
        Le(tiff, tag[0], 2);
        Le(tiff, tag[1], 2);
        Le(tiff, 1, 4);
        // Four bytes also suit the 16-bit values: in little-endian order 8 becomes 08 00 00 00,
        // and the value stands in the first two bytes, where a reader looks for it.
        Le(tiff, tag[0] <= 0x101 ? 100000u : tag[2], 4);
    }
    Le(tiff, 0, 4);
    return tiff;
}

// An uncompressed RGB TIFF of one grey with the DateTime entry that cameras and scanners
// write (the decoder turns it into a time).
std::string DatedTiff(int width, int height)
{
    const std::uint32_t entries = 10;
    // Header 8, entry count 2, ten entries of 12 and the link to the next directory 4 put the bit
    // depths at 134. Their 6 bytes lead to the date at 140, and its 20 bytes to the pixels at 160.
    // A new entry in the table has to be counted in entries, or all three offsets are wrong.
    const std::uint32_t bitsAt = 8 + 2 + 12 * entries + 4;
    const std::uint32_t dateAt = bitsAt + 6;
    const std::uint32_t pixelsAt = dateAt + 20;
    const std::uint32_t pixelBytes = 3u * static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height);
    std::string tiff = "II*";
    tiff += '\0';
    Le(tiff, 8, 4);
    Le(tiff, entries, 2);
    // Tag, type, count and value. Three 16-bit depths and a text of 20 bytes do not fit in the 4
    // bytes of the value field, so these entries hold an offset instead.
    const std::uint32_t tags[][4] = {
        {0x100, 4, 1, static_cast<std::uint32_t>(width)}, {0x101, 4, 1, static_cast<std::uint32_t>(height)},
        {0x102, 3, 3, bitsAt},   {0x103, 3, 1, 1},      {0x106, 3, 1, 2},
        {0x111, 4, 1, pixelsAt}, {0x115, 3, 1, 3},      {0x116, 4, 1, static_cast<std::uint32_t>(height)},
        {0x117, 4, 1, pixelBytes}, {0x132, 2, 20, dateAt}};
    for (const auto& tag : tags) {
        Le(tiff, tag[0], 2);
        Le(tiff, tag[1], 2);
        Le(tiff, tag[2], 4);
        // A single 16-bit value takes 2 bytes and is filled up with 2 zeros, so that each entry
        // stays 12 bytes long.
        Le(tiff, tag[3], tag[1] == 3 && tag[2] == 1 ? 2 : 4);
        if (tag[1] == 3 && tag[2] == 1)
            Le(tiff, 0, 2);
    }
    Le(tiff, 0, 4);
    // The data has to follow in the order of the offsets above: three depths, the date with its
    // closing zero, then the pixels.
    for (int i = 0; i < 3; ++i)
        Le(tiff, 8, 2);
    tiff += "2020:01:01 10:00:00";
    tiff += '\0';
    return tiff + std::string(pixelBytes, '\x60');
}

std::string JpegBomb()
{
    std::string jpeg = "\xFF\xD8\xFF\xC0";
    // The segment's length includes its own 2 bytes: 2 + 1 for the precision + 4 for the two sides
    // + 10 for the components make 17. No scan follows, so there are no pixels to decode.
    Be(jpeg, 17, 2);
    jpeg += '\x08';
    Be(jpeg, 65535, 2);
    Be(jpeg, 65535, 2);
    jpeg += std::string{'\x03', '\x01', '\x22', '\0', '\x02', '\x11', '\x01', '\x03', '\x11', '\x01'};
    return jpeg + "\xFF\xD9";
}

// A copy that is missing or cannot be loaded gives an empty size, so the comparison in the test
// fails without a null bitmap being used.
PixelSize SizeOf(const fs::path& path)
{
    FIBITMAP* dib = FreeImage_Load(FIF_JPEG, path.c_str(), 0);
    if (dib == nullptr)
        return {};
    const PixelSize size{FreeImage_GetWidth(dib), FreeImage_GetHeight(dib)};
    FreeImage_Unload(dib);
    return size;
}

// The log line of the file named, or "" when it has none.
std::string LineOf(const LogLines& log, const std::string& name)
{
    // Nothing has to follow the name, so "closed/" can find a folder's line and "sub/b.png" that
    // of a file in a subfolder. The first match wins.
    for (const std::string& line : log)
        if (line.find("/" + name) != std::string::npos)
            return line;
    return {};
}

TEST(JobOutcomes, EveryBrokenOddOrHostileFileEndsInOneOutcomeWithItsReason)
{
    TempFolder temp;
    const fs::path src = temp.path() / "src";
    const std::string jpeg = Picture(64, 48, FIF_JPEG);
    WriteFile(src / "good.jpg", jpeg);
    WriteFile(src / "zero.jpg", "");
    WriteFile(src / "truncated.jpg", jpeg.substr(0, 20));
    WriteFile(src / "garbage.jpg", "this is not a picture at all");
    WriteFile(src / "v5.bmp", BmpV5(40, 30));
    WriteFile(src / "wide.png", Picture(20000, 10, FIF_PNG));
    WriteFile(src / "palette.bmp", RedPaletteBmp(40, 30));
    WriteFile(src / "thin.bmp", Picture(1, 50, FIF_BMP));
    WriteFile(src / "float.pfm", FloatPfm(40, 30));
    WriteFile(src / "bomb.png", PngBomb());
    WriteFile(src / "bomb.gif", GifBomb());
    WriteFile(src / "bomb.tif", TiffBomb());
    WriteFile(src / "bomb.jpg", JpegBomb());
    WriteFile(src / "notes.txt", "text");

    const fs::path dst = temp.path() / "dst";
    // The JPEG bomb would be decoded at 1/8 (8192 x 8192) under the default limit.
    const test::ResizeJobRun run = test::RunResizeJob(src, dst, 800, std::int64_t{1} << 24);
    const std::map<std::string, Outcome> expected = {
        {"good.jpg", Outcome::Written},          {"zero.jpg", Outcome::Unreadable},
        {"truncated.jpg", Outcome::Unreadable},  {"garbage.jpg", Outcome::Unreadable},
        {"v5.bmp", Outcome::Written},            {"wide.png", Outcome::Written},
        {"float.pfm", Outcome::Written},
        {"palette.bmp", Outcome::Written},       {"thin.bmp", Outcome::CannotBeResized},
        {"bomb.png", Outcome::TooLarge},         {"bomb.gif", Outcome::TooLarge},
        {"bomb.tif", Outcome::TooLarge},         {"bomb.jpg", Outcome::TooLarge},
        {"notes.txt", Outcome::NotAPicture}};
    EXPECT_EQ(run.outcomes, expected);

    const std::string prefix = "File " + src.string() + "/";
    EXPECT_EQ(LineOf(run.log, "zero.jpg"), prefix + "zero.jpg could not be read: the file is empty\r\n");
    EXPECT_TRUE(LineOf(run.log, "garbage.jpg").starts_with(prefix + "garbage.jpg could not be read: "));
    EXPECT_EQ(LineOf(run.log, "bomb.png"),
              prefix + "bomb.png was not converted: 100000 x 100000 Pixel are more than the 16777216 Pixel allowed\r\n");
    EXPECT_EQ(LineOf(run.log, "bomb.gif"),
              prefix + "bomb.gif was not converted: 65535 x 65535 Pixel are more than the 16777216 Pixel allowed\r\n");
    EXPECT_EQ(LineOf(run.log, "thin.bmp"), src.string() + "/thin.bmp  cannot be resized\r\n");
    // Neither a written picture nor a file that is no picture leaves a line in the log.
    EXPECT_EQ(LineOf(run.log, "good.jpg"), "");
    EXPECT_EQ(LineOf(run.log, "notes.txt"), "");

    // A long thin picture gets a 1-pixel edge instead of escaping the limit unscaled.
    EXPECT_EQ(SizeOf(dst / "wide.jpg"), (PixelSize{800, 1}));
    // The source is 40 x 30, so the job also enlarges a small picture up to the limit.
    EXPECT_EQ(SizeOf(dst / "v5.jpg"), (PixelSize{800, 600}));
    // A 16-colour picture keeps its colour.
    FIBITMAP* copy = FreeImage_Load(FIF_JPEG, (dst / "palette.jpg").c_str(), 0);
    ASSERT_NE(copy, nullptr);
    RGBQUAD pixel{};
    // This is the middle of an 800 x 600 copy, where it makes no difference that FreeImage counts
    // rows from the bottom. The bounds below leave room for JPEG loss around red 203 to 205 and
    // green 3 to 5.
    FreeImage_GetPixelColor(copy, 400, 300, &pixel);
    FreeImage_Unload(copy);
    EXPECT_GT(pixel.rgbRed, 150);
    EXPECT_LT(pixel.rgbGreen, 60);

    // Run again: what was written is already there, the rest fails the same way.
    const test::ResizeJobRun again = test::RunResizeJob(src, dst, 800, std::int64_t{1} << 24);
    EXPECT_EQ(again.outcomes.at("good.jpg"), Outcome::ExistsNoOverwrite);
    EXPECT_EQ(again.outcomes.at("bomb.gif"), Outcome::TooLarge);
}

TEST(JobOutcomes, UnreadableFilesAndFoldersAreNamedWithTheSystemsReason)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files of mode 000; the command-line test covers this as another user";
    TempFolder temp;
    const fs::path src = temp.path() / "src";
    WriteFile(src / "locked.png", Picture(20, 20, FIF_PNG));
    WriteFile(src / "closed" / "inside.png", Picture(20, 20, FIF_PNG));
    ::chmod((src / "locked.png").c_str(), 0);
    ::chmod((src / "closed").c_str(), 0);
    const test::ResizeJobRun run = test::RunResizeJob(src, temp.path() / "dst", 10);
    // A file that cannot be opened has another outcome than one whose content cannot be decoded,
    // which is Unreadable in the test above.
    EXPECT_EQ(run.outcomes.at("locked.png"), Outcome::SourceUnreadable);
    EXPECT_EQ(run.outcomes.at("closed"), Outcome::FolderUnreadable);
    EXPECT_EQ(LineOf(run.log, "locked.png"),
              "File " + src.string() + "/locked.png could not be read: Permission denied\r\n");
    EXPECT_EQ(LineOf(run.log, "closed/"), "Folder " + src.string() + "/closed/ could not be read: Permission denied\r\n");
}

// A destination on a small or read-only file system of its own: every copy that cannot be
// written is logged with the system's reason, and nothing partial is left.
class SmallDisk : public ::testing::Test {
protected:
    // A skip returns from this function only, so each test has to check IsSkipped afterwards, or
    // it would run on the ordinary disk. Needs to be called before the job, since mounting over a
    // folder hides what it already holds.
    void mountHere(const fs::path& folder, const char* options)
    {
        fs::create_directories(folder);
        if (::mount("morvellan-test", folder.c_str(), "tmpfs", 0, options) != 0)
            GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno)
                         << "); needs root, as in CI";
        // Set only after the mount has worked, so TearDown leaves an ordinary folder alone.
        mounted_ = folder;
    }
    // Runs before the fixture's members are destroyed, so the file system is detached before temp
    // goes. MNT_DETACH works even while something in it is still in use.
    void TearDown() override
    {
        if (!mounted_.empty())
            ::umount2(mounted_.c_str(), MNT_DETACH);
    }
    TempFolder temp;
    fs::path mounted_;
};

TEST_F(SmallDisk, AFullDiskFailsTheCopiesThatDoNotFitWithTheReason)
{
    const fs::path src = temp.path() / "src";
    // Noise hardly compresses, so the copies stay large. The sources lie outside the mounted
    // folder and take none of its space.
    for (const char* name : {"a.png", "b.png", "c.png"})
        WriteFile(src / name, Picture(900, 900, FIF_PNG, true));
    mountHere(temp.path() / "dst", "size=300k");
    if (HasFailure() || IsSkipped())
        return;
    const test::ResizeJobRun run = test::RunResizeJob(src, temp.path() / "dst", 800);
    int failed = 0;
    for (const auto& [name, outcome] : run.outcomes) {
        if (outcome == Outcome::WriteFailed) {
            ++failed;
            EXPECT_TRUE(LineOf(run.log, name).ends_with(": No space left on device\r\n")) << LineOf(run.log, name);
        }
    }
    // How many copies fit is left open; at least one has to fail, and each failure has to name the
    // reason.
    EXPECT_GE(failed, 1);
    for (const auto& item : fs::recursive_directory_iterator(temp.path() / "dst"))
        EXPECT_FALSE(item.path().filename().string().ends_with(".tmp")) << item.path();
}

// A read-only root refuses the whole job before anything is decoded (see the command tests);
// a read-only folder below it fails just the copies that go there, each with the reason.
TEST_F(SmallDisk, AReadOnlyDestinationFolderFailsItsCopiesWithTheReason)
{
    const fs::path src = temp.path() / "src";
    WriteFile(src / "a.png", Picture(40, 40, FIF_PNG));
    WriteFile(src / "sub" / "b.png", Picture(40, 40, FIF_PNG));
    WriteFile(src / "sub" / "c.png", Picture(40, 40, FIF_PNG));
    // Only dst/sub is mounted read-only. The folder dst itself stays writable, so a.png can show
    // that the job goes on beside the failures.
    mountHere(temp.path() / "dst" / "sub", "ro,size=1m");
    if (HasFailure() || IsSkipped())
        return;
    const test::ResizeJobRun run = test::RunResizeJob(src, temp.path() / "dst", 20);
    EXPECT_EQ(run.outcomes.at("a.png"), Outcome::Written);
    for (const char* name : {"sub/b.png", "sub/c.png"}) {
        EXPECT_EQ(run.outcomes.at(name), Outcome::WriteFailed) << name;
        EXPECT_TRUE(LineOf(run.log, name).ends_with(": Read-only file system\r\n")) << LineOf(run.log, name);
    }
}

// Healthy large pictures of every common kind survive the sandbox in all three jobs, on any
// machine. Large pictures are converted and scaled by the toolkit on a pool of threads; the C
// library's allocator then counts the CPUs (by opening a file) once more threads allocate than
// its arena test allows: a tunable of 1 makes that happen on two CPUs as on sixteen. A TIFF's
// date is turned into a time, which reads the time zone's file.
TEST(JobOutcomes, LargePicturesOfEveryKindAreWrittenByEveryJob)
{
    // Sets the variable for the length of the test and removes it however the test is left. The C
    // library reads its tunables when a program starts, so this reaches programs started from here
    // on, not the running test.
    struct Tunable {
        Tunable() { ::setenv("GLIBC_TUNABLES", "glibc.malloc.arena_test=1", 1); }
        ~Tunable() { ::unsetenv("GLIBC_TUNABLES"); }
    } tunable;
    TempFolder temp;
    const fs::path src = temp.path() / "src";
    const int width = 6000;
    const int height = 4000;
    WriteFile(src / "v3.bmp", Picture(width, height, FIF_BMP));
    WriteFile(src / "v5.bmp", BmpV5(width, height));
    WriteFile(src / "drawing.png", Picture(width, height, FIF_PNG));
    WriteFile(src / "scan.tif", DatedTiff(width, height));
    WriteFile(src / "small.tif", DatedTiff(300, 200));
    WriteFile(src / "photo.jpg", Picture(width, height, FIF_JPEG));
    // The stems all differ, because the copies share one folder and one extension.
    const std::map<std::string, Outcome> all = {
        {"v3.bmp", Outcome::Written},   {"v5.bmp", Outcome::Written},    {"drawing.png", Outcome::Written},
        {"scan.tif", Outcome::Written}, {"small.tif", Outcome::Written}, {"photo.jpg", Outcome::Written}};

    const test::ResizeJobRun resized = test::RunResizeJob(src, temp.path() / "resized", 1920);
    EXPECT_EQ(resized.outcomes, all) << ::testing::PrintToString(resized.log);

    RecordingReceiver receiver;
    ScriptedDialogs dialogs;
    std::atomic<bool> cancel{false};
    ResizeJobOptions options;
    std::map<std::string, Outcome> shrunk;
    // The callback is given a path, and the map keeps just the file name, so that it can be
    // compared with the same expected map as the first job.
    options.onOutcome = [&](const std::string& path, Outcome outcome) {
        shrunk[fs::path(path).filename().string()] = outcome;
    };
    LogLines shrinkLog;
    ConvertPICsWholeTree2(receiver, dialogs, cancel, src.string() + "/", (temp.path() / "shrunk").string() + "/", "",
                          300, "", 3, WM_PROGRESS, WM_FILENAME, false, true, shrinkLog, options);
    EXPECT_EQ(shrunk, all) << ::testing::PrintToString(shrinkLog);

    std::map<std::string, Outcome> tree;
    // The options are used again, so the callback has to be replaced before the next jobs, or
    // their outcomes would land in shrunk.
    options.onOutcome = [&](const std::string& path, Outcome outcome) {
        tree[fs::path(path).filename().string()] = outcome;
    };
    LogLines treeLog;
    const std::string treeDest = (temp.path() / "tree").string() + "/";
    // This call and the next share destination, map and log, and are judged together: the two BMPs
    // and the JPEG have outcomes, while the PNG and the TIFFs must have none.
    ConvertBMPtoJPEGtree(receiver, dialogs, src.string() + "/", treeDest, 800, "", WM_PROGRESS, WM_FILENAME, false,
                         treeLog, options);
    SaveJPEGtreeDownSized(receiver, dialogs, src.string() + "/", treeDest, 800, 0, "", 0, WM_PROGRESS, WM_FILENAME,
                          false, treeLog, options);
    const std::map<std::string, Outcome> bmpAndJpeg = {
        {"v3.bmp", Outcome::Written}, {"v5.bmp", Outcome::Written}, {"photo.jpg", Outcome::Written}};
    EXPECT_EQ(tree, bmpAndJpeg) << ::testing::PrintToString(treeLog);
}

} // namespace
} // namespace morvellan
