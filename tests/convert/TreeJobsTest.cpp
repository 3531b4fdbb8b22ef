#include "convert/jobs/TreeJobs.h"

#include "metadata/ExifBuilder.h"
#include "metadata/ExifData.h"
#include "metadata/ExifWriter.h"
#include "platform/FileSystem.h"
#include "support/ExifSize.h"
#include "support/FileTimes.h"
#include "support/Files.h"
#include "support/JobRun.h"
#include "support/RecordingReceiver.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>

namespace morvellan {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Red rises from left to right, green from top to bottom, and blue switches between 0 and 200 in
// squares of 8 pixels: at (8, 0) it is (1 + 0) % 2 * 200 = 200. Scaling therefore has both smooth
// areas and hard edges to work on.
QImage Pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x / 8 + y / 8) % 2 * 200));
    return image;
}

// Encodes in memory, so that a test can damage or extend the bytes before writing them to a file.
std::string Encoded(const QImage& image, const char* format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return data.toStdString();
}

void WriteBmp(const fs::path& path, int width, int height)
{
    WriteFile(path, Encoded(Pattern(width, height), "BMP"));
}

std::string JpegOf(int width, int height)
{
    return Encoded(Pattern(width, height), "JPEG");
}

// A camera-like JPEG: an Intel-order EXIF section with the picture's size as LONG values and
// a make, in place of the encoder's JFIF header.
Bytes JpegWithExif(int width, int height)
{
    TiffBuilder tiff;
    tiff.ascii(TiffBuilder::Ifd0, 0x010F, "Morvellan")
        .longValue(TiffBuilder::Exif, 0xA002, static_cast<std::uint32_t>(width))
        .longValue(TiffBuilder::Exif, 0xA003, static_cast<std::uint32_t>(height));
    const std::string picture = JpegOf(width, height);
    // char may be signed. Without the step through unsigned char, a byte of 0x80 or more would
    // turn into a huge size_t.
    const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(picture[i])); };
    // The start marker and the APP0 marker take 4 bytes, and the big-endian length that follows
    // counts its own two bytes. A header of length 16 therefore ends at 4 + 16 = 20, where the
    // rest of the picture is taken over.
    const std::size_t afterApp0 = 4 + (byte(4) << 8 | byte(5));
    return JpegBuilder().exif(tiff).raw(Bytes(picture.begin() + static_cast<long>(afterApp0), picture.end())).bytes();
}

// Takes the size from the reader without decoding the whole picture. A file that Qt cannot read
// gives -1 x -1, which equals none of the expected sizes.
PixelSize SizeOf(const fs::path& path)
{
    const QSize size = QImageReader(QString::fromStdString(path.string())).size();
    return {size.width(), size.height()};
}

// A time that cannot be read becomes -1, so the comparison fails instead of the test crashing on
// an empty optional.
std::int64_t TimeOf(const fs::path& path)
{
    return FileModificationTime(path.string()).value_or(-1);
}

// Lists regular files by their path relative to the root. Directory iteration has no fixed order,
// hence the sort. A root that does not exist gives an empty list, the same as a folder without
// files.
std::vector<std::string> FilesBelow(const fs::path& root)
{
    std::vector<std::string> files;
    if (fs::exists(root))
        for (const auto& item : fs::recursive_directory_iterator(root))
            if (item.is_regular_file())
                files.push_back(fs::relative(item.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

// Each test gets its own temporary folder with the sources in src. When a job is given no
// destination, its copies go to a sibling named after the pixel size, such as src_SIZE150.
class TreeJobs : public ::testing::Test {
protected:
    // The jobs get the source with its trailing slash, and the paths they report start with
    // exactly this string, so the tests build expected names by appending to it.
    std::string source() const { return (temp.path() / "src").string() + "/"; }
    fs::path src() const { return temp.path() / "src"; }

    ResizeJobOptions options(JobRun& out, std::int64_t maxPixels = DefaultMaxPicturePixels)
    {
        ResizeJobOptions options;
        options.maxPicturePixels = maxPixels;
        // The callback holds a reference to out, so the JobRun must outlive the job that uses
        // these options. A second outcome for the same path would replace the first.
        options.onOutcome = [&out](const std::string& path, Outcome outcome) { out.outcomes[path] = outcome; };
        if (!workerProgram.empty())
            options.worker.program = workerProgram;
        return options;
    }

    // The receiver and the dialogs are new for each pass, so two passes in one test do not mix
    // their messages. The log and the outcomes are filled in while the job runs; messages and
    // boxes are copied afterwards. An empty destination lets the job derive one.
    JobRun bmpPass(int pixelSize, bool overwrite, const std::string& destination = {},
                   std::int64_t maxPixels = DefaultMaxPicturePixels)
    {
        JobRun out;
        RecordingReceiver receiver;
        ScriptedDialogs dialogs;
        out.result = ConvertBMPtoJPEGtree(receiver, dialogs, source(), destination, pixelSize, "", WM_PROGRESS,
                                          WM_FILENAME, overwrite, out.log, options(out, maxPixels));
        out.messages = receiver.messages();
        out.boxes = dialogs.messages();
        return out;
    }

    // Works like bmpPass, but always with a derived destination, no height limit (0), an empty
    // stamp text and the default pixel limit.
    JobRun jpegPass(int maxEdge, bool overwrite)
    {
        JobRun out;
        RecordingReceiver receiver;
        ScriptedDialogs dialogs;
        out.result = SaveJPEGtreeDownSized(receiver, dialogs, source(), "", maxEdge, 0, "", 0, WM_PROGRESS,
                                           WM_FILENAME, overwrite, out.log, options(out));
        out.messages = receiver.messages();
        out.boxes = dialogs.messages();
        return out;
    }

    TempFolder temp;
    std::string workerProgram; // the picture worker the passes start; empty: the real one
};

// Records what it is posted, and fails the post of one file name as a broken receiver would.
class FailingReceiver : public RecordingReceiver {
public:
    explicit FailingReceiver(std::string failingName) : failingName_(std::move(failingName)) {}
    // Throws before the base class records anything, so the failed message does not appear in
    // messages().
    void post(const Message& message) override
    {
        if (message.number == WM_FILENAME && message.text == failingName_)
            throw std::runtime_error("the receiver failed");
        RecordingReceiver::post(message);
    }

private:
    std::string failingName_;
};

TEST_F(TreeJobs, TheBmpJobWritesScaledJpegCopiesOfTheValidBmps)
{
    WriteBmp(src() / "a.bmp", 300, 200);
    WriteBmp(src() / "c.bmp", 50, 1);
    std::string reserved = Encoded(Pattern(64, 48), "BMP");
    // Bytes 6 to 9 of a BMP file header are reserved and must be zero; setting one makes the file
    // invalid while its pixels stay intact.
    reserved[6] = 1;
    WriteFile(src() / "d.bmp", reserved);
    WriteBmp(src() / "e.bmp", 150, 600); // the pixel size equals its width: kept
    WriteBmp(src() / "sub" / "b.bmp", 100, 400);
    WriteFile(src() / "photo.jpg", JpegOf(64, 48));
    WriteFile(src() / "notes.txt", "not a picture");
    SetFileModificationTime((src() / "a.bmp").string(), 1600000001);

    const JobRun job = bmpPass(150, false);
    const std::string s = source();
    EXPECT_EQ(job.result, 0);
    // The total of 5 counts the .bmp files only, not photo.jpg or notes.txt. d.bmp uses up number
    // 3 without a post, so the progress jumps from 2 to 4. The closing post carries the last
    // number and a total of 0.
    const std::vector<Message> expected = {
        Name(s + "a.bmp"), Progress(1, 5), Name(s + "c.bmp"), Progress(2, 5), // d.bmp is not posted
        Name(s + "e.bmp"), Progress(4, 5), Name(s + "sub/b.bmp"), Progress(5, 5), Progress(5, 0),
    };
    EXPECT_EQ(job.messages, expected);
    const LogLines log = {"Due to a BUG in the programming language, File  " + s + "c.bmp  cannot be resized\r\n",
                          "Not a valid BMP V3:   " + s + "d.bmp\r\n"};
    EXPECT_EQ(job.log, log);
    EXPECT_TRUE(job.boxes.empty());

    const fs::path dst = temp.path() / "src_SIZE150";
    EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"a.jpg", "e.jpg", "sub/b.jpg"}));
    EXPECT_EQ(SizeOf(dst / "a.jpg"), (PixelSize{150, 100}));
    EXPECT_EQ(SizeOf(dst / "e.jpg"), (PixelSize{150, 600}));
    // The longer edge becomes 150 and the other is truncated: 100 x 150 / 400 = 37.5 gives 37.
    EXPECT_EQ(SizeOf(dst / "sub" / "b.jpg"), (PixelSize{37, 150}));
    // The copy takes over the modification time of its source.
    EXPECT_EQ(TimeOf(dst / "a.jpg"), 1600000001);
    EXPECT_EQ(ExifSizeOf(dst / "a.jpg"), std::nullopt);
    // The two files without a copy have different outcomes: c.bmp is a valid picture that cannot
    // be resized, d.bmp is not accepted as a BMP at all.
    EXPECT_EQ(job.outcomes, (std::map<std::string, Outcome>{{s + "a.bmp", Outcome::Written},
                                                            {s + "c.bmp", Outcome::CannotBeResized},
                                                            {s + "d.bmp", Outcome::Unreadable},
                                                            {s + "e.bmp", Outcome::Written},
                                                            {s + "sub/b.bmp", Outcome::Written}}));
}

TEST_F(TreeJobs, WithoutAPixelSizeTheBmpCopiesKeepTheirSizeAndExistingCopiesStayUnlessOverwritten)
{
    WriteBmp(src() / "a.bmp", 300, 200);
    const std::string dst = (temp.path() / "out").string() + "/";
    // Plain text instead of a picture shows at once whether the job has touched the file.
    WriteFile(dst + "a.jpg", "an earlier copy");

    JobRun job = bmpPass(0, false, dst);
    // Posted all the same; left alone.
    EXPECT_EQ(job.messages, (std::vector<Message>{Name(source() + "a.bmp"), Progress(1, 1), Progress(1, 0)}));
    EXPECT_EQ(ReadFile(dst + "a.jpg"), "an earlier copy");
    EXPECT_EQ(job.outcomes.at(source() + "a.bmp"), Outcome::ExistsNoOverwrite);

    // The same source and destination again, now with overwriting: the text must give way to a
    // real picture of the full size.
    job = bmpPass(0, true, dst);
    EXPECT_EQ(SizeOf(dst + "a.jpg"), (PixelSize{300, 200}));
    EXPECT_TRUE(job.log.empty());
    EXPECT_EQ(FilesBelow(dst), std::vector<std::string>{"a.jpg"}); // no temporary file left

    // Derived from the pixel size, 0 included.
    bmpPass(0, false);
    EXPECT_EQ(SizeOf(temp.path() / "src_SIZE0" / "a.jpg"), (PixelSize{300, 200}));
}

TEST_F(TreeJobs, TheJpegJobWritesSmallerCopiesWithTheirMetadataAndSortsOutInvalidFiles)
{
    WriteFile(src() / "a.jpg", JpegWithExif(400, 300));
    SetFileModificationTime((src() / "a.jpg").string(), 1600000011);
    WriteFile(src() / "bare.jpg", JpegBuilder().picture().bytes()); // 8 x 8, no metadata sections
    // The scan before any frame header: the second marker, after the 18 bytes of the JFIF header.
    WriteFile(src() / "c.jpg", JpegBuilder().jfif().raw({0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0}).eoi().bytes());
    // One pixel high: the JPEG job sorts such a file out as invalid, while the BMP job posts its
    // counterpart and then reports that it cannot be resized.
    WriteFile(src() / "d.jpg", JpegOf(300, 1));
    // BMP data under a .jpg name: the content decides, not the extension.
    WriteFile(src() / "e.jpg", Encoded(Pattern(64, 48), "BMP"));
    // A valid frame header, but no picture follows it.
    WriteFile(src() / "f.jpg", JpegBuilder().raw({0xFF, 0xC0, 0, 11, 8, 0, 48, 0, 64, 1, 1, 0x11, 0}).eoi().bytes());
    WriteFile(src() / "g.jpeg", JpegOf(64, 48)); // only ".jpg" files are listed
    WriteFile(src() / "sub" / "h.JPG", JpegOf(60, 80));

    const JobRun job = jpegPass(100, false);
    const std::string s = source();
    EXPECT_EQ(job.result, 0);
    // Seven files count, g.jpeg not among them. c, d and e fail the header check and use up
    // numbers 3 to 5 without a post. f.jpg passes that check, so it is posted and fails only when
    // it is read.
    const std::vector<Message> expected = {
        Name(s + "a.jpg"), Progress(1, 7), Name(s + "bare.jpg"), Progress(2, 7),
        Name(s + "f.jpg"), Progress(6, 7), Name(s + "sub/h.JPG"), Progress(7, 7), Progress(7, 0),
    };
    EXPECT_EQ(job.messages, expected);
    // Position 20 is the 2 bytes of the start marker plus the 18 bytes of the JFIF header.
    EXPECT_EQ(job.boxes, (std::vector<std::string>{"FOUND StartOfScan = $DAFF\r\rat Position = 20",
                                                   "CheckFileTypes / get_jpeg_size():   CLEANUP - End Of File"}));
    ASSERT_EQ(job.log.size(), 5u) << ::testing::PrintToString(job.log);
    EXPECT_EQ(job.log[0], "Not a valid JPG:   " + s + "c.jpg\r\n");
    EXPECT_EQ(job.log[1], "Not a valid JPG:   " + s + "d.jpg\r\n");
    EXPECT_EQ(job.log[2], "Not a valid JPG:   " + s + "e.jpg\r\n");
    EXPECT_EQ(job.log[3], "EXCEPTION in SaveJPEGtreeDownSized - j.loadFromFile()) with  File \"" + s + "f.jpg\"\r\n");
    EXPECT_TRUE(job.log[4].starts_with("File " + s + "f.jpg could not be read: ")) << job.log[4];
    // The line must be longer than its fixed text, which means that some reason follows the colon.
    // The wording of the reason is left open.
    EXPECT_GT(job.log[4].size(), ("File " + s + "f.jpg could not be read: \r\n").size());

    const fs::path dst = temp.path() / "src_SIZE100";
    EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"a.jpg", "bare.jpg", "sub/h.JPG"}));
    EXPECT_EQ(SizeOf(dst / "a.jpg"), (PixelSize{100, 75}));
    // The Exif section said 400 x 300, so the size values have to be rewritten for the copy, not
    // just carried over.
    EXPECT_EQ(ExifSizeOf(dst / "a.jpg"), (PixelSize{100, 75}));
    EXPECT_EQ(TimeOf(dst / "a.jpg"), 1600000011);
    // Every copy goes through the metadata writer: without metadata, the fixed JFIF header.
    EXPECT_EQ(SizeOf(dst / "bare.jpg"), (PixelSize{100, 100}));
    // The comparison starts at offset 2, behind the start marker, where the JFIF header has to
    // follow directly.
    const std::string bare = ReadFile(dst / "bare.jpg");
    EXPECT_EQ(bare.substr(2, sizeof FixedJfifHeader),
              std::string(reinterpret_cast<const char*>(FixedJfifHeader), sizeof FixedJfifHeader));
    // A portrait picture: the height becomes 100 and the width 60 x 100 / 80 = 75. The upper-case
    // extension is listed and kept in the copy's name.
    EXPECT_EQ(SizeOf(dst / "sub" / "h.JPG"), (PixelSize{75, 100}));
    EXPECT_EQ(job.outcomes.at(s + "f.jpg"), Outcome::Unreadable);
    EXPECT_EQ(job.outcomes.count(s + "g.jpeg"), 0u);
}

// Large pictures are converted and scaled by the toolkit on threads of its own: the sandboxed
// worker must let it start them (it once died of that on every camera photo).
TEST_F(TreeJobs, LargePicturesAreConvertedInTheSandboxedWorker)
{
    WriteFile(src() / "large.jpg", JpegOf(3000, 2000));
    WriteBmp(src() / "scan.bmp", 3000, 2000);
    const JobRun bmp = bmpPass(300, false);
    // Both passes write to src_SIZE300. The base names differ, so neither copy meets the other.
    const JobRun jpeg = jpegPass(300, false);
    EXPECT_EQ(bmp.outcomes.at(source() + "scan.bmp"), Outcome::Written) << ::testing::PrintToString(bmp.log);
    EXPECT_EQ(jpeg.outcomes.at(source() + "large.jpg"), Outcome::Written) << ::testing::PrintToString(jpeg.log);
    EXPECT_EQ(SizeOf(temp.path() / "src_SIZE300" / "large.jpg"), (PixelSize{300, 200}));
}

TEST_F(TreeJobs, AFailedConversionIsToldInEachJobsWordsAndTheJobGoesOn)
{
    // The extra bytes follow a complete picture, so the file still passes the header check and the
    // failure comes from the worker.
    WriteFile(src() / "x.bmp", Encoded(Pattern(64, 48), "BMP") + "FAILCONVERSION");
    WriteBmp(src() / "y.bmp", 64, 48);
    WriteFile(src() / "c.jpg", JpegOf(64, 48) + "FAILCONVERSION"); // after the picture: its header is valid
    WriteFile(src() / "d.jpg", JpegOf(64, 48));
    // Must be set before the passes, because options() reads it when a pass starts.
    workerProgram = MORVELLAN_FAKE_WORKER;
    const std::string s = source();

    const JobRun bmp = bmpPass(32, false);
    // The BMP job reports a failed conversion with a log line and a box, the JPEG job below with a
    // log line alone. Both go on to the next file.
    EXPECT_EQ(bmp.log, LogLines{"File " + s + "x.bmp was not written: its conversion failed\r\n"});
    EXPECT_EQ(bmp.boxes, std::vector<std::string>{"VaveDov - EXCEPTION in 'ConvertBMPtoJPEGtree' line 1105"});
    EXPECT_EQ(bmp.outcomes, (std::map<std::string, Outcome>{{s + "x.bmp", Outcome::CannotBeResized},
                                                            {s + "y.bmp", Outcome::Written}}));
    const JobRun jpeg = jpegPass(32, false);
    EXPECT_EQ(jpeg.log, LogLines{"EXCEPTION in SaveJPEGtreeDownSized - TB.assign( j) with  File \"" + s + "c.jpg\"\r\n"});
    EXPECT_TRUE(jpeg.boxes.empty());
    EXPECT_EQ(jpeg.outcomes, (std::map<std::string, Outcome>{{s + "c.jpg", Outcome::CannotBeResized},
                                                             {s + "d.jpg", Outcome::Written}}));
    // The failed files leave nothing behind in the shared destination, not even a partial or
    // temporary file.
    EXPECT_EQ(FilesBelow(temp.path() / "src_SIZE32"), (std::vector<std::string>{"d.jpg", "y.jpg"}));
}

// An error that escapes an entry (here a receiver that fails a post) ends the BMP job and
// passes to its caller; it ends the JPEG job's walk with one box, and its final post follows.
TEST_F(TreeJobs, AnErrorOutsideTheCommitEndsTheJob)
{
    WriteBmp(src() / "a.bmp", 64, 48);
    WriteBmp(src() / "b.bmp", 64, 48);
    WriteBmp(src() / "c.bmp", 64, 48);
    WriteFile(src() / "d.jpg", JpegOf(64, 48));
    WriteFile(src() / "e.jpg", JpegOf(64, 48));
    WriteFile(src() / "f.jpg", JpegOf(64, 48));
    const std::string s = source();
    const fs::path dst = temp.path() / "src_SIZE32";
    ScriptedDialogs dialogs;
    LogLines log;

    // The failing name is the second of three, so the test can tell work finished before the error
    // from work that must not start after it.
    FailingReceiver failsAtB(s + "b.bmp");
    JobRun bmp;
    EXPECT_THROW(ConvertBMPtoJPEGtree(failsAtB, dialogs, s, "", 32, "", WM_PROGRESS, WM_FILENAME, false, log,
                                      options(bmp)),
                 std::runtime_error);
    // Neither the failed post nor a closing progress message is recorded, and c.bmp is not
    // reached.
    EXPECT_EQ(failsAtB.messages(), (std::vector<Message>{Name(s + "a.bmp"), Progress(1, 3)}));
    EXPECT_EQ(bmp.outcomes, (std::map<std::string, Outcome>{{s + "a.bmp", Outcome::Written}}));
    EXPECT_TRUE(dialogs.messages().empty());

    FailingReceiver failsAtE(s + "e.jpg");
    JobRun jpeg;
    EXPECT_EQ(SaveJPEGtreeDownSized(failsAtE, dialogs, s, "", 32, 0, "", 0, WM_PROGRESS, WM_FILENAME, false, log,
                                    options(jpeg)),
              0);
    // The closing post says 2 because e.jpg had already been counted when its post failed. f.jpg
    // is not reached.
    EXPECT_EQ(failsAtE.messages(), (std::vector<Message>{Name(s + "d.jpg"), Progress(1, 3), Progress(2, 0)}));
    EXPECT_EQ(jpeg.outcomes, (std::map<std::string, Outcome>{{s + "d.jpg", Outcome::Written}}));
    // The dialogs are shared with the BMP run, which showed no box, so this is the only one.
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"VaveDov - Exception in SaveJPEGtreeDownSized Code 909"});
    EXPECT_TRUE(log.empty());
    // Copies finished before the error stay; the files whose posts failed and those after them
    // have none.
    EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"a.jpg", "d.jpg"}));
}

TEST_F(TreeJobs, PostWithTheMessageNumbersTheyAreGiven)
{
    WriteBmp(src() / "a.bmp", 64, 48);
    WriteFile(src() / "b.jpg", JpegOf(64, 48));
    RecordingReceiver receiver;
    ScriptedDialogs dialogs;
    LogLines log;
    // Called without options, so this also covers the default ones. 2000 and 3000 replace the
    // usual progress and file name numbers.
    EXPECT_EQ(ConvertBMPtoJPEGtree(receiver, dialogs, source(), "", 32, "", 2000, 3000, false, log), 0);
    EXPECT_EQ(SaveJPEGtreeDownSized(receiver, dialogs, source(), "", 32, 0, "", 0, 2000, 3000, false, log), 0);
    // One receiver collects both jobs. Each job must post the name under 3000 and the progress
    // under 2000, and close with a total of 0.
    const std::vector<Message> expected = {
        {3000, 0, 0, source() + "a.bmp"}, {2000, 1, 1, {}}, {2000, 1, 0, {}},
        {3000, 0, 0, source() + "b.jpg"}, {2000, 1, 1, {}}, {2000, 1, 0, {}},
    };
    EXPECT_EQ(receiver.messages(), expected);
    EXPECT_EQ(FilesBelow(temp.path() / "src_SIZE32"), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST_F(TreeJobs, PicturesAboveThePixelLimitAreRefusedBeforeDecoding)
{
    WriteBmp(src() / "big.bmp", 300, 200);
    // 300 x 200 is 60000 pixels, above the limit of 50000 passed here.
    const JobRun job = bmpPass(100, false, {}, 50000);
    EXPECT_EQ(job.log, LogLines{"File " + source() + "big.bmp was not converted: 300 x 200 Pixel are more than the "
                                "50000 Pixel allowed\r\n"});
    EXPECT_EQ(job.outcomes.at(source() + "big.bmp"), Outcome::TooLarge);
    // A refused picture does not even cause the destination folder to be created.
    EXPECT_FALSE(fs::exists(temp.path() / "src_SIZE100"));
}

TEST_F(TreeJobs, RefuseToStartOnBadArgumentsInTheOrderOfTheirChecks)
{
    RecordingReceiver receiver;
    ScriptedDialogs dialogs;
    LogLines log;
    const std::string s = source();
    struct Case {
        int maxEdge, progress, name;
        std::string source;
        int expected;
    };
    // Some rows break several rules at once to fix the order of the checks: edge, progress number,
    // name number, source. The row with edge 0 also has an empty source, yet the edge is reported.
    // 10001 is too large an edge, and message number 1023 is refused while 1025 passes.
    const Case jpegCases[] = {
        {0, 1025, 1026, s, JpegTreeBadEdge},         {10001, 1025, 1026, s, JpegTreeBadEdge},
        {-1, 1025, 1026, s, JpegTreeBadEdge},        {0, 1000, 1000, "", JpegTreeBadEdge},
        {800, 1023, 1000, "", JpegTreeBadProgressMessage}, {800, 1025, 1023, "", JpegTreeBadNameMessage},
        {800, 1025, 1026, "", JpegTreeNoSource},
    };
    for (const Case& c : jpegCases)
        EXPECT_EQ(SaveJPEGtreeDownSized(receiver, dialogs, c.source, "", c.maxEdge, 0, "", 0, c.progress, c.name,
                                        false, log),
                  c.expected);
    // The BMP job has one result for all these refusals, so each row breaks a single rule.
    const Case bmpCases[] = {{800, 1023, 1026, s, BmpTreeRefused},
                             {800, 1025, 1023, s, BmpTreeRefused},
                             {800, 1025, 1026, "", BmpTreeRefused}};
    for (const Case& c : bmpCases)
        EXPECT_EQ(ConvertBMPtoJPEGtree(receiver, dialogs, c.source, "", c.maxEdge, "", c.progress, c.name, false, log),
                  c.expected);
    // A refusal comes before any visible effect: no post, no log line, no destination folder.
    EXPECT_TRUE(receiver.messages().empty());
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(fs::exists(temp.path() / "src_SIZE800"));
}

TEST(TreeDestination, DropsTheSlashOfAnyFolderButTheRoot)
{
    // The suffix joins the folder's name, so the copies land beside the source and not inside it.
    // The root has no name to extend and keeps its slash.
    EXPECT_EQ(TreeDestination("/photos/Bilder/", 800), "/photos/Bilder_SIZE800/");
    EXPECT_EQ(TreeDestination("/", 800), "/_SIZE800/");
}

} // namespace
} // namespace morvellan
