/*
 * Checks the shrink conversion at two levels: one picture brought near a target file size in
 * memory, and a whole folder tree worked through by the job. Pictures are drawn in code, encoded
 * with FreeImage and either handed to Prepare or written below a temporary source folder. The
 * results are decoded again and compared with the sizes the search reported. The tree tests also
 * compare the posted messages, the dialog boxes, the log lines and the outcome per file, in exact
 * order where there is one. They run with one worker thread and with three, and expect the same
 * from both.
 */
#include "convert/jobs/ConversionLoop.h"
#include "convert/codec/FreeBitmap.h"
#include "convert/worker/PreparedPicture.h"
#include "convert/vocabulary/SizeSearch.h"
#include "convert/jobs/VaveDov.h"
#include "metadata/ExifData.h"
#include "platform/DrawingBitmap.h"
#include "platform/FileSystem.h"
#include "support/ExifSize.h"
#include "support/FileTimes.h"
#include "support/HeadlessApplication.h"
#include "support/JobRun.h"
#include "support/RecordingReceiver.h"
#include "support/SavedPicture.h"
#include "support/Files.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

#include <FreeImage.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sys/mount.h>
#include <tuple>
#include <unistd.h>

namespace morvellan {
namespace {

namespace fs = std::filesystem;
using namespace test;

// The source folder follows this text directly in the closing status, which is why it ends in a
// space. The text for a cancelled job stands alone.
const std::string Finished = "Letze Aktion = Größenänderung aller Dateien im Verzeichnis ";
const std::string Cancelled = "Letze Aktion = Prozess abgebrochen";

// A photo-like 24-bit picture: smooth gradients, blocks and some grain, so that its JPEG
// shrinks with its pixel size roughly as a photo's does.
FIBITMAP* Photo(int width, int height, unsigned seed = 1, int block = 16)
{
    // FreeImage has to be ready before the first bitmap is allocated, and this helper is the usual
    // first caller in a test.
    EnsureFreeImage();
    FIBITMAP* dib = FreeImage_Allocate(width, height, 24);
    // A fixed seed makes the same arguments give the same pixels. Tests call Photo twice and
    // expect both JPEGs to have the same number of bytes.
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        BYTE* pixel = FreeImage_GetScanLine(dib, y);
        for (int x = 0; x < width; ++x, pixel += 3) {
            // The remainder is made an int before 24 is taken off; subtracting from the unsigned
            // value would wrap below zero. The grain runs from -24 to 23.
            const int grain = static_cast<int>(random() % 48) - 24;
            // Clamped before the cast, because a BYTE would wrap: grain of -24 on a value of 0
            // would become 232 and put bright specks in the dark edge.
            pixel[FI_RGBA_RED] = static_cast<BYTE>(std::clamp(x * 255 / width + grain, 0, 255));
            pixel[FI_RGBA_GREEN] = static_cast<BYTE>(std::clamp(y * 255 / height + grain, 0, 255));
            // A checkerboard of 0 and 180. With a block of 16, the pixel at x 16, y 0 gives (1 +
            // 0) % 2 and is bright; at x 16, y 16 it gives 2 % 2 and is dark.
            pixel[FI_RGBA_BLUE] = static_cast<BYTE>(std::clamp(((x / block + y / block) % 2) * 180 + grain, 0, 255));
        }
    }
    // The caller owns the bitmap; most tests pass it straight to Encoded, which releases it.
    return dib;
}

// The picture's file in format; the picture is released.
std::string Encoded(FIBITMAP* dib, FREE_IMAGE_FORMAT format, int flags = 0)
{
    return test::SavedAndUnloaded(dib, format, flags);
}

// Reads a picture file held in memory, telling the format from its content and not from a name.
// The caller must unload the result, which is null when the bytes cannot be decoded.
FIBITMAP* Decoded(const std::string& bytes)
{
    // The stream reads from the string's own buffer without copying it, so bytes must outlive the
    // stream. The const_cast is there only for the signature; nothing is written through the
    // pointer.
    FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                            static_cast<DWORD>(bytes.size()));
    FIBITMAP* dib = FreeImage_LoadFromMemory(FreeImage_GetFileTypeFromMemory(memory, 0), memory, 0);
    // The bitmap has its own pixels, so the stream can be closed before it is returned.
    FreeImage_CloseMemory(memory);
    return dib;
}

// The bytes of the library's JPEG of the file's picture at full size: where the job's search
// starts.
std::int64_t FullSizeJpegBytes(const std::string& file)
{
    // Encoded releases the bitmap that Decoded made, so nothing is left to unload here.
    return static_cast<std::int64_t>(Encoded(Decoded(file), FIF_JPEG).size());
}

// Gives the default PixelSize for bytes that do not decode, so a broken copy shows up as a failed
// size comparison and not as a crash.
PixelSize SizeOf(const std::string& bytes)
{
    FIBITMAP* dib = Decoded(bytes);
    if (dib == nullptr)
        return {};
    const PixelSize size{FreeImage_GetWidth(dib), FreeImage_GetHeight(dib)};
    FreeImage_Unload(dib);
    return size;
}

// Whether the search ended as it may: close enough to the target, at its last test, or at 1 pixel.
bool EndedAsTheSearchMay(std::int64_t bytes, std::int64_t target, int tests, PixelSize size)
{
    // The distance to the target counts in both directions: a file that is too small misses it
    // just as one that is too large does.
    const std::int64_t miss = bytes > target ? bytes - target : target - bytes;
    // Close enough means less than 1024 bytes off, or less than a hundredth of the file if that is
    // more, which it is from 102500 bytes up. For a target of 20480 bytes, 21400 passes with a
    // miss of 920, while 21504 misses by exactly 1024 and does not.
    return miss < std::max<std::int64_t>(bytes / 100, 1024) || tests == SizeSearch::MaxTests || size.width == 1 ||
           size.height == 1;
}

// Runs one picture through the preparation without a job, a worker or a file on disk. The name
// matters only as the request's source and for the choice of metadata below.
PreparedPicture Prepare(const std::string& name, const std::string& bytes, std::uint32_t targetKB,
                        const std::string& stamp = {})
{
    PictureRequest request;
    request.source = name;
    request.job = PictureJob::Shrink;
    request.targetKB = targetKB;
    request.copyrightText = stamp;
    request.textPosition = 3;
    // Metadata is asked for only when the name ends in a lower-case .jpg, so the PNG pictures in
    // these tests go without it.
    request.carryMetadata = name.ends_with(".jpg");
    return PreparePicture(request, bytes);
}

// Searches the same photo for 20 KB with and without a stamp and holds the list of tests against
// the file that came out.
TEST(ShrinkPicture, MeasuresEveryTestAsTheFileItWouldBeWithStampAndMetadata)
{
    test::EnsureHeadlessApplication();
    const std::string photo = WithExifSize(Encoded(Photo(600, 400), FIF_JPEG, JPEG_QUALITYSUPERB), 600, 400);
    const PreparedPicture plain = Prepare("a.jpg", photo, 20);
    const PreparedPicture stamped = Prepare("a.jpg", photo, 20, "(c) Morvellan Xy");
    for (const PreparedPicture* picture : {&plain, &stamped}) {
        ASSERT_EQ(picture->status, PrepareStatus::Ready);
        ASSERT_FALSE(picture->sizeTests.empty());
        // The expected value comes from the bare photo, with neither EXIF section nor stamp, and
        // is the same for both pictures. The full-size measure therefore leaves both out, although
        // the tests of the search include them.
        EXPECT_EQ(picture->fullSizeBytes, FullSizeJpegBytes(Encoded(Photo(600, 400), FIF_JPEG, JPEG_QUALITYSUPERB)));
        const SizeTest& last = picture->sizeTests.back();
        // The result is the last test's file, byte for byte the size measured.
        EXPECT_EQ(last.bytes, static_cast<std::int64_t>(picture->bytes.size()));
        EXPECT_EQ(SizeOf(picture->bytes), (PixelSize{last.width, last.height}));
        // The EXIF section began with 600 x 400, so this fails if it is carried over without being
        // given the new size.
        EXPECT_EQ(ExifSizeOfBytes(picture->bytes), (PixelSize{last.width, last.height}));
        EXPECT_TRUE(EndedAsTheSearchMay(last.bytes, 20 * 1024, static_cast<int>(picture->sizeTests.size()),
                                        {last.width, last.height}));
    }
    // The first test is where the search starts from the full-size file.
    const SizeSearch search({600, 400}, 20, plain.fullSizeBytes, DefaultMaxPicturePixels);
    // Rebuilds the search from the same four inputs; its first proposal must be the first size
    // that was tried.
    EXPECT_EQ(plain.sizeTests.front().width, search.nextSize().width);
    // The stamp is part of what was measured: the two searches saw different files.
    EXPECT_NE(plain.sizeTests.front().bytes, stamped.sizeTests.front().bytes);
}

// Uncompressed, 64 x 48 pixels take 9216 bytes, far below the 204800 of the target, so the
// full-size file fits and no search is run.
TEST(ShrinkPicture, APictureSmallEnoughAtFullSizeIsKeptAtFullSizeWithItsMetadata)
{
    const std::string photo = WithExifSize(Encoded(Photo(64, 48), FIF_JPEG), 64, 48);
    const PreparedPicture picture = Prepare("small.jpg", photo, 200);
    ASSERT_EQ(picture.status, PrepareStatus::Ready);
    EXPECT_TRUE(picture.sizeTests.empty());
    EXPECT_GT(static_cast<std::int64_t>(picture.bytes.size()), picture.fullSizeBytes); // the EXIF section
    EXPECT_EQ(SizeOf(picture.bytes), (PixelSize{64, 48}));
    EXPECT_EQ(ExifSizeOfBytes(picture.bytes), (PixelSize{64, 48}));
}

// The name ends in .jpg, so metadata is requested here too. The small target alone makes the
// difference from the 20 KB test, where the EXIF section is kept.
TEST(ShrinkPicture, NoTestCarriesMetadataAtNineKBOrLess)
{
    const std::string photo = WithExifSize(Encoded(Photo(600, 400), FIF_JPEG, JPEG_QUALITYSUPERB), 600, 400);
    const PreparedPicture picture = Prepare("a.jpg", photo, 9);
    ASSERT_EQ(picture.status, PrepareStatus::Ready);
    ASSERT_FALSE(picture.sizeTests.empty());
    EXPECT_EQ(ExifSizeOfBytes(picture.bytes), std::nullopt);
}

// Mean difference per channel of two 24-bit pictures of the same size.
double MeanDifference(FIBITMAP* first, FIBITMAP* second)
{
    // The first picture's measures are used for both, so a smaller second picture would be read
    // past its end.
    const unsigned width = FreeImage_GetWidth(first);
    const unsigned height = FreeImage_GetHeight(first);
    double sum = 0;
    // Goes row by row through the library because rows are padded to a multiple of four bytes; the
    // padding must not enter the mean.
    for (unsigned y = 0; y < height; ++y) {
        const BYTE* a = FreeImage_GetScanLine(first, static_cast<int>(y));
        const BYTE* b = FreeImage_GetScanLine(second, static_cast<int>(y));
        for (unsigned x = 0; x < width * 3; ++x)
            sum += std::abs(int(a[x]) - int(b[x]));
    }
    // In steps of one colour level: 0 for equal pictures, 255 at most. The 3.0 also makes the
    // division a floating-point one.
    return sum / (width * height * 3.0);
}

// Tests are scaled with our own box filter; they must look like the picture scaled from its
// full size by the library's.
TEST(ShrinkPicture, SmallTestsLookLikeTheFullSizePictureScaledDown)
{
    // Blocks that stay 8 pixels wide down there: finer detail would measure the JPEG
    // encoder's colour subsampling rather than the scaling.
    const std::string png = Encoded(Photo(1600, 1200, 1, 64), FIF_PNG);
    const PreparedPicture picture = Prepare("large.png", png, 10);
    ASSERT_EQ(picture.status, PrepareStatus::Ready);
    const PixelSize size = SizeOf(picture.bytes);
    // Stands before the first bitmap of this test is made, so leaving early here leaks nothing.
    ASSERT_LT(size.width, 400); // a factor of four and more: many taps per pixel

    // The reference: the full-size picture scaled with the box filter, as the job scales; the
    // JPEG encoder's own loss on it is what the copy may differ by, and a little more.
    FIBITMAP* full = Decoded(png);
    FIBITMAP* reference = FreeImage_Rescale(full, static_cast<int>(size.width), static_cast<int>(size.height), FILTER_BOX);
    // Encoded releases what it is given, and the reference is still needed for both comparisons,
    // so a clone is handed over.
    FIBITMAP* encodedReference = Decoded(Encoded(FreeImage_Clone(reference), FIF_JPEG));
    FIBITMAP* ours = Decoded(picture.bytes);
    const double encoderLoss = MeanDifference(reference, encodedReference);
    // The limit moves with the encoder: if its loss on the reference is 2.5 levels, the job's
    // picture may differ by less than 3.5.
    EXPECT_LT(MeanDifference(reference, ours), encoderLoss + 1.0) << "the encoder alone: " << encoderLoss;
    for (FIBITMAP* dib : {full, reference, encodedReference, ours})
        FreeImage_Unload(dib);
}

TEST(TreeBesideSource, KeepsTheRootWholeAndDropsTheSlashOfAnyOtherFolder)
{
    // Dropping the slash of the root would leave an empty string and turn the result into a
    // relative path. For any other folder it has to go, or the new tree would land inside the
    // source and not beside it.
    EXPECT_EQ(TreeBesideSource("/", "_SIZE500 kB"), "/_SIZE500 kB/");
    EXPECT_EQ(TreeBesideSource("/work/Fotos/", "_SIZE500 kB"), "/work/Fotos_SIZE500 kB/");
}

// The test sizes posted for one file, in order; checks that they are numbered from 1.
std::vector<PixelSize> TestSizesPosted(const std::vector<Message>& messages, const std::string& name)
{
    // The dots of the name are escaped so that they match only dots. Other characters with a
    // meaning in a regular expression are not, so names passed in must not contain them.
    const std::regex form(std::regex_replace(name, std::regex(R"([.])"), R"(\.)") +
                          R"(  No (\d+) - test Size:  (\d+) x (\d+))");
    std::vector<PixelSize> sizes;
    for (const Message& message : messages) {
        std::smatch match;
        // The whole text has to match, so a file's plain status, which is just its name, is not
        // taken for a test.
        if (message.number == WM_STATUSTEXT && std::regex_match(message.text, match, form)) {
            // The size is still added when the number is wrong, so one gap fails the check without
            // cutting the list short.
            EXPECT_EQ(std::stoi(match[1]), static_cast<int>(sizes.size()) + 1) << message.text;
            sizes.push_back({std::stoll(match[2]), std::stoll(match[3])});
        }
    }
    return sizes;
}

// How many tests a search needs depends on the encoded sizes, so the exact message list is
// compared without them and TestSizesPosted looks at them separately.
std::vector<Message> WithoutTestStatuses(const std::vector<Message>& messages)
{
    std::vector<Message> kept;
    for (const Message& message : messages)
        if (message.number != WM_STATUSTEXT || message.text.find(" - test Size:  ") == std::string::npos)
            kept.push_back(message);
    return kept;
}

// Sets up a source tree in a temporary folder and runs the job on it. The test parameter is the
// number of worker threads.
class ShrinkJob : public ::testing::TestWithParam<int> {
protected:
    // Ends in a slash because the job's texts, and the expectations built from them, append
    // relative names to it directly.
    std::string source() const { return (temp.path() / "src").string() + "/"; }

    // Runs the job once on the source folder and gathers all it produced. With no destination the
    // copies go to a tree beside the source. Tests must set onMessage before calling, since it is
    // copied into the receiver here.
    JobRun run(std::uint32_t targetKB, bool overwrite, const std::string& destination = {},
               const std::string& program = {})
    {
        JobRun out;
        CallbackReceiver receiver;
        receiver.onMessage = onMessage;
        ScriptedDialogs dialogs;
        ResizeJobOptions options;
        options.workerThreads = GetParam();
        options.worker.program = program;
        options.worker.timeLimitSeconds = 20;
        // Outcomes are filed under the path relative to the source, such as sub/c.bmp, so that the
        // expected maps do not depend on the temporary folder.
        options.onOutcome = [&](const std::string& path, Outcome outcome) {
            out.outcomes[fs::path(path).lexically_relative(temp.path() / "src").string()] = outcome;
        };
        out.result = ConvertPICsWholeTree2(receiver, dialogs, cancel, source(), destination, "", targetKB, "", 3,
                                           WM_PROGRESS, WM_FILENAME, overwrite, false, out.log, options);
        out.messages = receiver.messages;
        out.boxes = dialogs.messages();
        return out;
    }

    TempFolder temp;
    // The job watches this flag while it runs, and tests raise it from onMessage. It is not
    // lowered by run, so a second run after a cancel would start with it set.
    std::atomic<bool> cancel{false};
    std::function<void(std::size_t, const Message&)> onMessage;
};

// Covers five kinds of entry in one tree: a JPEG and a PNG that need a search, a PNG that fits at
// full size, a text file and a bitmap one pixel high. The whole message list must be the same with
// one thread and with three.
TEST_P(ShrinkJob, ConvertsATreeWithEveryMessageAndWritesOnlyTheResults)
{
    const fs::path src = temp.path() / "src";
    const std::string jpeg = Encoded(Photo(500, 375, 2), FIF_JPEG, JPEG_QUALITYSUPERB);
    WriteFile(src / "a.jpg", WithExifSize(jpeg, 500, 375));
    WriteFile(src / "b.png", Encoded(Photo(40, 30, 3), FIF_PNG));
    WriteFile(src / "notes.txt", "not a picture");
    WriteFile(src / "sub" / "c.bmp", Encoded(Photo(50, 1), FIF_BMP));
    const std::string png = Encoded(Photo(420, 300, 4), FIF_PNG);
    WriteFile(src / "sub" / "d.png", png);
    // Only the three sources that get a copy are dated; the copies are checked for this time
    // further down.
    for (const char* name : {"a.jpg", "b.png", "sub/d.png"})
        SetFileModificationTime((src / name).string(), 1600000001);

    // The job's working folder stays as it was: no scratch file is written anywhere.
    const fs::path workingFolder = temp.path() / "cwd";
    fs::create_directories(workingFolder);
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process, so it is put back right after the run,
    // before any check can end the test.
    fs::current_path(workingFolder);
    const JobRun job = run(20, false);
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(workingFolder));

    const std::string dst = (temp.path() / "src_SIZE20 kB").string() + "/";
    EXPECT_EQ(job.result, 0);
    // Progress counts copies written, so d.png, the fifth entry, reports 3 of 5. The closing
    // message gives the number of entries gone through with a total of 0.
    const std::vector<Message> expected = {
        Status("a.jpg"), Name(dst + "a.jpg"), Progress(1, 5),
        Status("b.ex.PNG.jpg"), Name(dst + "b.ex.PNG.jpg"), Progress(2, 5),
        Status("notes.ex.TXT.jpg"),
        Status("c.ex.BMP.jpg"),
        Status("d.ex.PNG.jpg"), Name(dst + "sub/d.ex.PNG.jpg"), Progress(3, 5),
        Status(Finished + source()),
        Progress(5, 0),
    };
    EXPECT_EQ(WithoutTestStatuses(job.messages), expected);
    // No heading line: the log holds only what went wrong.
    EXPECT_EQ(job.log, LogLines{source() + "sub/c.bmp  cannot be resized\r\n"});
    EXPECT_TRUE(job.boxes.empty());

    // The searches: the tests' texts come between the file's own status and its copy, and the
    // first test is where the full-size file puts it.
    for (const auto& [name, file, bytes] :
         {std::tuple{std::string("a.jpg"), std::string("a.jpg"), jpeg},
          std::tuple{std::string("d.ex.PNG.jpg"), std::string("sub/d.ex.PNG.jpg"), png}}) {
        SCOPED_TRACE(name);
        const std::vector<PixelSize> tests = TestSizesPosted(job.messages, name);
        ASSERT_FALSE(tests.empty());
        const PixelSize full = SizeOf(bytes);
        EXPECT_EQ(tests.front(), SizeSearch(full, 20, FullSizeJpegBytes(bytes), DefaultMaxPicturePixels).nextSize());
        const auto first = std::find(job.messages.begin(), job.messages.end(), Status(name));
        const auto copy = std::find(job.messages.begin(), job.messages.end(), Name(dst + file));
        ASSERT_NE(copy, job.messages.end());
        // With the file's status at position i and n tests after it, the copy's name stands at i +
        // n + 1: four tests make a distance of 5. Any foreign message in between breaks this.
        EXPECT_EQ(copy - first, static_cast<std::ptrdiff_t>(tests.size()) + 1);
        // The copy is the last test.
        const std::string written = ReadFile(dst + file);
        EXPECT_EQ(SizeOf(written), tests.back());
        EXPECT_TRUE(EndedAsTheSearchMay(static_cast<std::int64_t>(written.size()), 20 * 1024,
                                        static_cast<int>(tests.size()), tests.back()));
        EXPECT_EQ(FileModificationTime(dst + file), 1600000001);
    }
    EXPECT_EQ(ExifSizeOfBytes(ReadFile(dst + "a.jpg")), SizeOf(ReadFile(dst + "a.jpg")));
    EXPECT_EQ(ExifSizeOfBytes(ReadFile(dst + "sub/d.ex.PNG.jpg")), std::nullopt);
    // Small enough at full size: written once as it is, with the source's time.
    EXPECT_TRUE(TestSizesPosted(job.messages, "b.ex.PNG.jpg").empty());
    EXPECT_EQ(SizeOf(ReadFile(dst + "b.ex.PNG.jpg")), (PixelSize{40, 30}));
    EXPECT_EQ(FileModificationTime(dst + "b.ex.PNG.jpg"), 1600000001);

    std::vector<std::string> files;
    // The slash after the source path matters: the destination src_SIZE20 kB also starts with src,
    // and without it the results themselves would be left out of the list.
    for (const auto& item : fs::recursive_directory_iterator(temp.path()))
        if (item.is_regular_file() && !item.path().string().starts_with(src.string() + "/"))
            files.push_back(fs::relative(item.path(), temp.path()).string());
    // Directory iteration has no fixed order, so the list is sorted before it is compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"src_SIZE20 kB/a.jpg", "src_SIZE20 kB/b.ex.PNG.jpg",
                                               "src_SIZE20 kB/sub/d.ex.PNG.jpg"}));
    const std::map<std::string, Outcome> outcomes = {
        {"a.jpg", Outcome::Written},          {"b.png", Outcome::Written},
        {"notes.txt", Outcome::NotAPicture},  {"sub/c.bmp", Outcome::CannotBeResized},
        {"sub/d.png", Outcome::Written}};
    EXPECT_EQ(job.outcomes, outcomes);

    // Again: the copies are there; nothing is converted and, unlike the resize job, nothing said.
    const JobRun again = run(20, false);
    EXPECT_TRUE(again.boxes.empty());
    EXPECT_EQ(again.outcomes.at("a.jpg"), Outcome::ExistsNoOverwrite);
    // The closing count is 5 again although nothing was written, since it counts entries and not
    // copies.
    EXPECT_EQ(again.messages.back(), Progress(5, 0));
}

// JPEG sources keep their names, whatever the case of the extension. For others the extension
// moves into the name in capitals, so that a.png and a.jpg in one folder do not claim the same
// copy.
TEST_P(ShrinkJob, NamesEveryCopyAfterItsSource)
{
    const fs::path src = temp.path() / "src";
    WriteFile(src / "a.png", Encoded(Photo(8, 8), FIF_PNG));
    WriteFile(src / "b.tif", Encoded(Photo(8, 8), FIF_TIFF));
    WriteFile(src / "C.JPG", Encoded(Photo(8, 8), FIF_JPEG));
    WriteFile(src / "d.jpeg", Encoded(Photo(8, 8), FIF_JPEG));
    WriteFile(src / "README", "text");
    const std::string dst = (temp.path() / "out").string() + "/";
    const JobRun job = run(50, false, dst);
    std::vector<std::string> names;
    for (const Message& message : job.messages)
        if (message.number == WM_FILENAME)
            names.push_back(message.text.substr(dst.size()));
    // C.JPG stands between b and d, so the order ignores case; sorted by bytes it would come
    // first.
    EXPECT_EQ(names, (std::vector<std::string>{"a.ex.PNG.jpg", "b.ex.TIF.jpg", "C.JPG", "d.jpeg"}));
    // README sorts last and gets no copy, so its status is followed only by the finishing text and
    // the closing progress.
    EXPECT_EQ(job.messages[job.messages.size() - 3], Status("README.ex.jpg"));
}

// Mixes four failures with one good picture: each failure must end in its own outcome, log lines
// and box, and d_good.png must still be converted after the crash.
TEST_P(ShrinkJob, BadFilesEndInOneOutcomeWithTheJobsTextsAndTheReason)
{
    const fs::path src = temp.path() / "src";
    WriteFile(src / "a_empty.jpg", "");
    WriteFile(src / "b_garbage.png", "this is no picture at all");
    WriteFile(src / "c_crash.jpg", "CRASH: the fake decoder dies on this one");
    WriteFile(src / "d_good.png", Encoded(Photo(30, 20), FIF_PNG));
    WriteFile(src / "e_blocked" / "x.png", Encoded(Photo(30, 20), FIF_PNG));
    const std::string dst = (temp.path() / "dst").string() + "/";
    // A plain file already has the name of the folder the job needs, so making the folder fails
    // with the system's Not a directory.
    WriteFile(dst + "e_blocked", "a file where the folder would go");

    const JobRun job = run(50, false, dst, MORVELLAN_FAKE_WORKER);
    const std::string s = source();
    // An unreadable picture leaves two log lines, the job's fixed text and then the reason. Only
    // the reason differs between the three files.
    const auto loadFailed = [&](const std::string& name, const std::string& reason) {
        return std::vector<std::string>{"Error in VaveDov Line 1766 - ConvertPICsWholeTree2 - not valid:  \"" + s + name +
                                            "\"\r\n",
                                        "File " + s + name + " could not be read: " + reason + "\r\n"};
    };
    LogLines expectedLog;
    for (const auto& lines : {loadFailed("a_empty.jpg", "the file is empty"),
                              loadFailed("b_garbage.png", "(the library's words)"),
                              loadFailed("c_crash.jpg", "the decoder stopped (signal 11)")})
        expectedLog.insert(expectedLog.end(), lines.begin(), lines.end());
    expectedLog.push_back("File " + s + "e_blocked/x.png was not written: the folder of " + dst +
                          "e_blocked/x.ex.PNG.jpg could not be made: Not a directory\r\n");
    // Has to stop the test on a mismatch, because the loop below indexes the log by the expected
    // lines.
    ASSERT_EQ(job.log.size(), expectedLog.size()) << ::testing::PrintToString(job.log);
    for (std::size_t i = 0; i < expectedLog.size(); ++i) {
        // The words in brackets are only a marker: FreeImage's own message is not fixed here, so
        // just the start of that line is compared.
        if (expectedLog[i].find("(the library's words)") != std::string::npos)
            EXPECT_TRUE(job.log[i].starts_with("File " + s + "b_garbage.png could not be read: ")) << job.log[i];
        else
            EXPECT_EQ(job.log[i], expectedLog[i]);
    }
    // Boxes come in file order, one per failure. The one for the folder names the folder and not
    // the picture that was to go into it.
    EXPECT_EQ(job.boxes, (std::vector<std::string>{"VaveDov Line 1755 - FBitmap.Load() failed with\r\r" + s + "a_empty.jpg",
                                                   "VaveDov Line 1755 - FBitmap.Load() failed with\r\r" + s + "b_garbage.png",
                                                   "VaveDov Line 1755 - FBitmap.Load() failed with\r\r" + s + "c_crash.jpg",
                                                   "VaveDov Line 1789 - ForceDirectories() failed with\r" + dst + "e_blocked"}));
    const std::map<std::string, Outcome> outcomes = {
        {"a_empty.jpg", Outcome::Unreadable},        {"b_garbage.png", Outcome::Unreadable},
        {"c_crash.jpg", Outcome::DecoderStopped},    {"d_good.png", Outcome::Written},
        {"e_blocked/x.png", Outcome::WriteFailed}};
    EXPECT_EQ(job.outcomes, outcomes);
    EXPECT_EQ(SizeOf(ReadFile(dst + "d_good.ex.PNG.jpg")), (PixelSize{30, 20}));
}

// p1 fits at full size, p2 needs a search for 10 KB, and p3 comes after the cancel.
TEST_P(ShrinkJob, CancelDuringASearchWritesNothingForThatPicture)
{
    const fs::path src = temp.path() / "src";
    WriteFile(src / "p1.png", Encoded(Photo(40, 30), FIF_PNG));
    WriteFile(src / "p2.png", Encoded(Photo(400, 300), FIF_PNG));
    WriteFile(src / "p3.png", Encoded(Photo(40, 30), FIF_PNG));
    const std::string dst = (temp.path() / "dst").string() + "/";
    WriteFile(dst + "p2.ex.PNG.jpg", "an earlier copy");
    onMessage = [&](std::size_t, const Message& message) {
        // The plain status of p2 does not match this text, so the cancel comes only once the
        // search is under way.
        if (message.text.starts_with("p2.ex.PNG.jpg  No 1 - "))
            cancel = true;
    };
    // Overwriting is on, so the earlier copy of p2 is kept because of the cancel and not because
    // it already existed.
    const JobRun job = run(10, true, dst);
    ASSERT_GE(job.messages.size(), 3u);
    EXPECT_EQ(job.messages[job.messages.size() - 2], Status(Cancelled));
    // The count includes p2, where the job stopped, although it got neither a copy nor an outcome.
    EXPECT_EQ(job.messages.back(), Progress(2, 0));
    // The first 22 characters reach just past the test number. As this is the last message before
    // the cancelled status, no second test was posted.
    EXPECT_EQ(job.messages[job.messages.size() - 3].text.substr(0, 22), "p2.ex.PNG.jpg  No 1 - ");
    EXPECT_TRUE(fs::exists(dst + "p1.ex.PNG.jpg"));
    EXPECT_EQ(ReadFile(dst + "p2.ex.PNG.jpg"), "an earlier copy"); // left as it was
    EXPECT_FALSE(fs::exists(dst + "p3.ex.PNG.jpg"));
    EXPECT_EQ(job.outcomes.count("p2.png"), 0u); // not reached: no outcome
}

TEST_P(ShrinkJob, RefusesBadArgumentsAndIsQuietWhenAsked)
{
    WriteFile(temp.path() / "src" / "p.png", Encoded(Photo(200, 150), FIF_PNG));
    RecordingReceiver receiver;
    ScriptedDialogs dialogs;
    LogLines log;
    // Each of the three calls has one bad argument: the first message number, the second message
    // number, then an empty source.
    EXPECT_EQ(ConvertPICsWholeTree2(receiver, dialogs, cancel, source(), "", "", 5, "", 3, 1023, 1026, true, false, log),
              ShrinkJobRefused);
    EXPECT_EQ(ConvertPICsWholeTree2(receiver, dialogs, cancel, source(), "", "", 5, "", 3, 1025, 7, true, false, log),
              ShrinkJobRefused);
    EXPECT_EQ(ConvertPICsWholeTree2(receiver, dialogs, cancel, "", "", "", 5, "", 3, 1025, 1026, true, false, log),
              ShrinkJobRefused);
    // The receiver is shared by all three calls, so this shows that a refusal comes before any
    // message; the next line shows the same for the destination folder.
    EXPECT_TRUE(receiver.messages().empty());
    EXPECT_FALSE(fs::exists(temp.path() / "src_SIZE5 kB"));

    // Quiet: neither the file names nor the test sizes are posted.
    ResizeJobOptions options;
    options.workerThreads = GetParam();
    EXPECT_EQ(ConvertPICsWholeTree2(receiver, dialogs, cancel, source(), "", "", 5, "", 3, 1025, 1026, true, true,
                                    log, options),
              0);
    const std::string copy = (temp.path() / "src_SIZE5 kB" / "p.ex.PNG.jpg").string();
    // The message with the copy's path and the progress still arrive. What is left out are the
    // status texts, the finishing one included.
    EXPECT_EQ(receiver.messages(), (std::vector<Message>{Name(copy), Progress(1, 1), Progress(1, 0)}));
    EXPECT_LT(SizeOf(ReadFile(copy)).width, 200); // searched: it was too large at full size
}

// The list takes the extensions given.
TEST_P(ShrinkJob, ListsOnlyTheExtensionsGiven)
{
    WriteFile(temp.path() / "src" / "a.png", Encoded(Photo(8, 8), FIF_PNG));
    WriteFile(temp.path() / "src" / "b.jpg", Encoded(Photo(8, 8), FIF_JPEG));
    CallbackReceiver receiver;
    ScriptedDialogs dialogs;
    LogLines log;
    ResizeJobOptions options;
    options.workerThreads = GetParam();
    ConvertPICsWholeTree2(receiver, dialogs, cancel, source(), "", "jpg", 50, "", 3, 1025, 1026, false, false, log,
                          options);
    const std::string dst = (temp.path() / "src_SIZE50 kB").string() + "/";
    // The total is 1 and not 2: files with other extensions are left out of the count as well as
    // the conversion.
    EXPECT_EQ(receiver.messages, (std::vector<Message>{Status("b.jpg"), Name(dst + "b.jpg"), Progress(1, 1),
                                                        Status(Finished + source()), Progress(1, 0)}));
}

// Runs each tree test twice against the same expectations, so work spread over three threads must
// still be reported in file order.
INSTANTIATE_TEST_SUITE_P(SerialAndParallel, ShrinkJob, ::testing::Values(1, 3),
                         [](const auto& info) { return info.param == 1 ? "Serial" : "Parallel"; });

// A destination that cannot be written: the job's box for a copy that was not made, the
// system's reason in the log, and the entry is not reported.
TEST(ShrinkJobOnAReadOnlyDisk, ShowsTheUnrecoverableErrorAndLogsTheReason)
{
    TempFolder temp;
    // The folder below the root: a read-only root refuses the job before it starts.
    WriteFile(temp.path() / "src" / "sub" / "a.png", Encoded(Photo(40, 30), FIF_PNG));
    const fs::path dst = temp.path() / "dst";
    // The folder is made beforehand, both as the mount point and so that the job has no folder to
    // create and fails only when it writes the copy.
    fs::create_directories(dst / "sub");
    // An empty read-only file system is laid over the subfolder. Permission bits would not do,
    // since root may write regardless of them and mounting needs root.
    if (::mount("morvellan-test", (dst / "sub").c_str(), "tmpfs", 0, "ro,size=1m") != 0)
        GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno) << "); needs root, as in CI";
    RecordingReceiver receiver;
    ScriptedDialogs dialogs;
    LogLines log;
    std::atomic<bool> cancel{false};
    // Starts as Written so that the check below also fails if no outcome is ever reported.
    Outcome outcome = Outcome::Written;
    ResizeJobOptions options;
    options.onOutcome = [&](const std::string&, Outcome o) { outcome = o; };
    const std::string source = (temp.path() / "src").string() + "/";
    ConvertPICsWholeTree2(receiver, dialogs, cancel, source, dst.string() + "/", "", 50, "", 3, 1025, 1026, true,
                          true, log, options);
    ::umount2((dst / "sub").c_str(), MNT_DETACH);
    // The checks wait until the file system is detached, since the ASSERT among them can end the
    // test early and would leave it mounted.
    EXPECT_EQ(outcome, Outcome::WriteFailed);
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"VaveDov Line 1830 - Unrecoverable Error with\r\r" +
                                                            dst.string() + "/sub/a.ex.PNG.jpg"});
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].ends_with(": Read-only file system\r\n")) << log[0];
    // With no copy made, neither its name nor a progress step is posted; only the closing message
    // counts the entry.
    EXPECT_EQ(receiver.messages(), std::vector<Message>{Progress(1, 0)});
}

} // namespace
} // namespace morvellan
