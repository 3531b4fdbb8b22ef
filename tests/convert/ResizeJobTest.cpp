/*
 * Builds small picture trees in a temporary folder, runs ConvertPICsWholeTree over them and checks
 * what comes out: the copies, their sizes and times, the messages in order, the log lines and the
 * dialog boxes. A test first fills the folder src, then calls the fixture's run(), which starts
 * the job and gathers its output in a JobRun; a few tests call the job directly to pass arguments
 * run() fixes. The free functions above the fixture make source pictures and read facts back from
 * the copies. The cancel flag belongs to the fixture and is shared by the runs of one test. The
 * tests run once with one worker thread and once with three, and the expectations are the same for
 * both.
 */
#include "RowPictures.h"
#include "convert/codec/FreeBitmap.h"
#include "support/ExifSize.h"
#include "support/FileTimes.h"
#include "support/HeadlessApplication.h"
#include "support/JobRun.h"
#include "support/Files.h"
#include "support/RecordingReceiver.h"
#include "support/SavedPicture.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"
#include "convert/jobs/VaveDov.h"
#include "metadata/ExifData.h"
#include "platform/FileSystem.h"

#include <FreeImage.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include "platform/DrawingBitmap.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace morvellan {
namespace {

namespace fs = std::filesystem;
using namespace test;

// These three texts are compared with the job's output as whole strings, so spelling, runs of
// spaces and the bare carriage returns all count. The source folder, with its closing slash, is
// appended to this one.
const std::string Finished = "Letzte Aktion = Größenänderung aller Dateien im Verzeichnis ";
const std::string Cancelled = "Letze Aktion = Prozess abgebrochen";
const std::string NothingWritten =
    "          There was not even one file to resize.\r\r        Maybe all Your files are "
    "already resized ?\rAnd maybe You did NOT select \"Overwrite Files if exist\"";


// A picture with a pattern that survives scaling; 8 bits means 256 palette colours.
FIBITMAP* MakeDib(int width, int height, int bpp)
{
    EnsureFreeImage();
    FIBITMAP* dib = FreeImage_Allocate(width, height, bpp);
    // An 8-bit picture stores palette indices, so its colours must be set apart from its pixels.
    // Red equals the index, which keeps the 256 entries distinct even though blue wraps in its
    // byte: index 37 gives 259, stored as 3.
    if (bpp == 8) {
        RGBQUAD* palette = FreeImage_GetPalette(dib);
        for (int i = 0; i < 256; ++i)
            palette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 7), 0};
    }
    for (int y = 0; y < height; ++y) {
        BYTE* line = FreeImage_GetScanLine(dib, y);
        for (int x = 0; x < width; ++x) {
            if (bpp == 8) {
                // The index wraps at 256: x = 85 and y = 1 give 256, stored as 0.
                line[x] = static_cast<BYTE>((x * 3 + y) & 0xFF);
            } else {
                BYTE* pixel = line + x * (bpp / 8);
                // Red rises from 0 at the left to 255 at the right edge, and green does the same
                // over the rows. The max keeps the divisor at 1 for a picture one pixel wide or
                // high, such as the 1 x 50 bitmap of the mixed tree, where width - 1 is 0.
                pixel[FI_RGBA_RED] = static_cast<BYTE>(x * 255 / std::max(width - 1, 1));
                pixel[FI_RGBA_GREEN] = static_cast<BYTE>(y * 255 / std::max(height - 1, 1));
                // Blue is a checkerboard of 8 x 8 pixel cells that are 0 or 200, which adds hard
                // edges to the smooth ramps.
                pixel[FI_RGBA_BLUE] = static_cast<BYTE>(((x / 8 + y / 8) % 2) * 200);
            }
        }
    }
    return dib;
}

// Makes the parent folders too, so a test can name a nested path at once. ASSERT_TRUE needs a
// function that returns void, and on failure it leaves only this helper: the calling test records
// the failure and goes on.
void WritePicture(const fs::path& path, int width, int height, FREE_IMAGE_FORMAT format, int bpp = 24)
{
    fs::create_directories(path.parent_path());
    FIBITMAP* dib = MakeDib(width, height, bpp);
    ASSERT_TRUE(FreeImage_Save(format, dib, path.c_str(), 0)) << path;
    FreeImage_Unload(dib);
}

std::string JpegBytes(int width, int height)
{
    FIBITMAP* dib = MakeDib(width, height, 24);
    return test::SavedAndUnloaded(dib, FIF_JPEG, JPEG_QUALITYSUPERB);
}

// A camera-like JPEG: an Intel-order EXIF section giving its size right after the start
// marker, then a comment.
std::string JpegWithExif(int width, int height)
{
    return WithExifSize(JpegBytes(width, height), width, height, "a comment");
}

// Reads the size from the file's header without decoding pixels, so it proves nothing about the
// picture data. A file that is missing or that FreeImage does not recognise gives a default
// PixelSize, which makes the comparison in the test fail instead of ending the program.
PixelSize SizeOf(const fs::path& path)
{
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    FIBITMAP* dib = FreeImage_Load(format, path.c_str(), FIF_LOAD_NOPIXELS);
    if (dib == nullptr)
        return {};
    const PixelSize size{FreeImage_GetWidth(dib), FreeImage_GetHeight(dib)};
    FreeImage_Unload(dib);
    return size;
}

// APP1 sections holding EXIF: FF E1, two length bytes, "Exif\0\0".
int ExifBlocksIn(const std::string& jpeg)
{
    // The length is given because the text holds zero bytes: built from the literal alone, the
    // string would end after "Exif" and match the word anywhere.
    const std::string signature("Exif\0\0", 6);
    int blocks = 0;
    // The marker sits four bytes before the signature, with the two length bytes between them. The
    // test of pos comes first, so a match in the first four bytes does not index before the start.
    // The search goes on one byte after each match.
    for (std::size_t pos = jpeg.find(signature); pos != std::string::npos; pos = jpeg.find(signature, pos + 1))
        blocks += pos >= 4 && jpeg[pos - 4] == '\xFF' && jpeg[pos - 3] == '\xE1';
    return blocks;
}

// A time in whole seconds; a file whose time cannot be read gives -1, which differs from the times
// the tests set.
std::int64_t TimeOf(const fs::path& path)
{
    return FileModificationTime(path.string()).value_or(-1);
}


// Every file below a folder, relative path -> bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& root)
{
    std::map<std::string, std::string> files;
    // The directory iterator throws on a folder that does not exist. A job that wrote nothing may
    // not have made its destination, and that counts as no files.
    if (!fs::exists(root))
        return files;
    // The iterator's order is unspecified, but the map sorts by relative path, so callers may
    // compare the names with a fixed list. Folders are left out, and an empty one has to be looked
    // for separately.
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file())
            files[fs::relative(item.path(), root).string()] = ReadFile(item.path());
    return files;
}

// The parameter is the number of worker threads. GoogleTest makes a new fixture object for each
// test and parameter, so the folder, the cancel flag and the worker program start afresh every
// time.
class ResizeJob : public ::testing::TestWithParam<int> {
protected:
    // Ends with a slash because the expected log lines and messages are built by appending the
    // relative file name directly.
    std::string source() const { return (temp.path() / "src").string() + "/"; }

    // Runs the job on the source folder with the test's thread count. With an empty destination
    // the job names the folder itself after the size mode. A limit of 0 leaves that side
    // unlimited. The cancel flag is not cleared here, so a test that has set it must do so before
    // its next run.
    JobRun run(int maxWidth, int maxHeight, bool overwrite, const std::string& destination = {},
               std::function<void(std::size_t, const Message&)> onMessage = {},
               std::int64_t maxPixels = DefaultMaxPicturePixels, const std::string& stamp = {})
    {
        JobRun out;
        CallbackReceiver receiver;
        receiver.onMessage = std::move(onMessage);
        ScriptedDialogs dialogs;
        ResizeJobOptions options;
        options.workerThreads = GetParam();
        options.maxPicturePixels = maxPixels;
        // Left alone when empty, so that the options keep their own default program.
        if (!workerProgram.empty())
            options.worker.program = workerProgram;
        out.result = ConvertPICsWholeTree(receiver, dialogs, cancel, source(), destination, maxWidth,
                                          maxHeight, stamp, 3, WM_PROGRESS, WM_FILENAME, overwrite,
                                          false, out.log, options);
        // The receiver and the dialogs end with this call, so what they recorded is copied out
        // once the job has returned.
        out.messages = receiver.messages;
        out.boxes = dialogs.messages();
        return out;
    }

    // a.jpg (EXIF) and a.png map to the same copy; notes.txt is no picture; c.bmp is one pixel wide.
    void makeMixedTree()
    {
        // Five files in all, and this is the 5 in the progress messages: files that yield no copy
        // are counted too. Three of them become copies.
        const fs::path src = temp.path() / "src";
        WriteFile(src / "a.jpg", JpegWithExif(400, 300));
        WritePicture(src / "a.png", 300, 400, FIF_PNG);
        WriteFile(src / "notes.txt", "not a picture");
        WritePicture(src / "sub" / "b.png", 200, 100, FIF_PNG, 8);
        WritePicture(src / "sub" / "c.bmp", 1, 50, FIF_BMP);
        // A time with a sub-second part: the copy gets it exactly.
        SetFileModificationTime((src / "a.jpg").string(), FileTime{1600000001, 123456789});
        // The times differ from file to file, so a copy that took over the time of the wrong
        // source shows, above all between the two sources named a.
        SetFileModificationTime((src / "a.png").string(), 1600000003);
        SetFileModificationTime((src / "sub" / "b.png").string(), 1600000005);
    }

    TempFolder temp;
    // Atomic because the job may look at it from other threads while a message callback sets it.
    std::atomic<bool> cancel{false};
    std::string workerProgram; // the picture worker run() starts; empty: the real one
};

// Checks the whole output of an ordinary run. The first number of a progress message counts the
// copies written, so notes.txt and c.bmp send a status and nothing more, and b.jpg is the third of
// five. The closing message has 0 as its second number.
TEST_P(ResizeJob, ConvertsATreeInListOrderWithEveryMessageAndLogLine)
{
    makeMixedTree();
    const JobRun job = run(100, 100, false);
    const std::string dst = (temp.path() / "src_MAXSIZE100").string() + "/";

    EXPECT_EQ(job.result, 0);
    const std::vector<Message> expected = {
        Status("a.jpg"), Name(dst + "a.jpg"), Progress(1, 5),
        // a.png: a.jpg is the copy of a.jpg, so its own copy is named as the file-size job names it
        Status("a.ex.PNG.jpg"), Name(dst + "a.ex.PNG.jpg"), Progress(2, 5),
        Status("notes.jpg"),
        Status("b.jpg"), Name(dst + "sub/b.jpg"), Progress(3, 5),
        Status("c.jpg"),
        Status(Finished + source()),
        Progress(5, 0),
    };
    EXPECT_EQ(job.messages, expected);
    // The start line, the changed name of a.png's copy, and the bitmap that is one pixel wide.
    // notes.txt leaves no line.
    ASSERT_EQ(job.log.size(), 3u);
    EXPECT_TRUE(job.log[0].ends_with(" - ConvertPICsWholeTree()\r\n")) << job.log[0];
    // The start line must have something in front of the fixed ending; what that is stays
    // unchecked.
    EXPECT_GT(job.log[0].size(), std::string(" - ConvertPICsWholeTree()\r\n").size());
    EXPECT_EQ(job.log[1], "File " + source() + "a.png is written to " + dst + "a.ex.PNG.jpg: " + dst +
                              "a.jpg is the copy of " + source() + "a.jpg\r\n");
    EXPECT_EQ(job.log[2], source() + "sub/c.bmp  cannot be resized\r\n");
    EXPECT_TRUE(job.boxes.empty());

    // The longer side becomes 100: 400 x 300 gives 100 x 75, 300 x 400 gives 75 x 100 and 200 x
    // 100 gives 100 x 50.
    EXPECT_EQ(SizeOf(dst + "a.jpg"), (PixelSize{100, 75}));
    EXPECT_EQ(SizeOf(dst + "a.ex.PNG.jpg"), (PixelSize{75, 100}));
    EXPECT_EQ(SizeOf(dst + "sub/b.jpg"), (PixelSize{100, 50}));
    EXPECT_EQ(ExactModificationTime(dst + "a.jpg"), (FileTime{1600000001, 123456789}));
    EXPECT_EQ(TimeOf(dst + "a.ex.PNG.jpg"), 1600000003);
    EXPECT_EQ(TimeOf(dst + "sub/b.jpg"), 1600000005);
    // EXIF goes over from JPEG sources only, with the new size.
    EXPECT_EQ(ExifSizeOf(dst + "a.jpg"), (PixelSize{100, 75}));
    EXPECT_EQ(ExifSizeOf(dst + "sub/b.jpg"), std::nullopt);
    // Only the carried-over block: the decoder's copy of the source block (old size) is not
    // written again after it.
    EXPECT_EQ(ExifBlocksIn(ReadFile(dst + "a.jpg")), 1);
    // Compares the full set of names, so a temporary file left behind or a copy of notes.txt or
    // c.bmp fails the test as much as a missing copy does.
    EXPECT_EQ((std::set<std::string>{"a.jpg", "a.ex.PNG.jpg", "sub/b.jpg"}),
              [&] {
                  std::set<std::string> names;
                  for (const auto& [name, bytes] : FilesBelow(dst))
                      names.insert(name);
                  return names;
              }());
}

// With overwriting allowed, a.png could replace the copy of a.jpg if both went to the same name.
// The EXIF size tells them apart: only the JPEG source has one, so its presence in a.jpg shows
// which source was written there.
TEST_P(ResizeJob, WithOverwriteEachSourceOfACollisionStillReplacesOnlyItsOwnCopy)
{
    makeMixedTree();
    const std::string dst = (temp.path() / "src_MAXSIZE100").string() + "/";
    for (int pass = 0; pass < 2; ++pass) { // the second replaces the copies the first wrote
        const JobRun job = run(100, 100, true);
        const std::vector<Message> expected = {
            Status("a.jpg"), Name(dst + "a.jpg"), Progress(1, 5),
            Status("a.ex.PNG.jpg"), Name(dst + "a.ex.PNG.jpg"), Progress(2, 5),
            Status("notes.jpg"),
            Status("b.jpg"), Name(dst + "sub/b.jpg"), Progress(3, 5),
            Status("c.jpg"),
            Status(Finished + source()),
            Progress(5, 0),
        };
        EXPECT_EQ(job.messages, expected) << pass;
        EXPECT_EQ(ExifSizeOf(dst + "a.jpg"), (PixelSize{100, 75})) << pass; // from a.jpg
        EXPECT_EQ(SizeOf(dst + "a.ex.PNG.jpg"), (PixelSize{75, 100})) << pass;
        EXPECT_EQ(TimeOf(dst + "a.ex.PNG.jpg"), 1600000003) << pass;
    }
}

// Two ways to write nothing: copies that exist already while overwriting is off, and a tree
// without any picture. Both end in the same box, and the closing progress message still comes.
TEST_P(ResizeJob, ReportsWhenNothingWasWritten)
{
    makeMixedTree();
    run(100, 100, false);
    // The first run wrote the three copies, so this one finds them in place and skips them.
    const JobRun again = run(100, 100, false); // every copy exists already
    EXPECT_EQ(again.boxes, std::vector<std::string>{NothingWritten});
    EXPECT_EQ(again.messages.back(), Progress(5, 0));

    WriteFile(temp.path() / "text" / "one.txt", "1");
    WriteFile(temp.path() / "text" / "two.doc", "2");
    CallbackReceiver receiver;
    ScriptedDialogs dialogs;
    LogLines log;
    ResizeJobOptions options;
    options.workerThreads = GetParam();
    const std::string textTree = (temp.path() / "text").string() + "/";
    EXPECT_EQ(ConvertPICsWholeTree(receiver, dialogs, cancel, textTree, "", 800, 0, "", 3, 1025, 1026,
                                   true, false, log, options),
              0);
    // Two statuses and the end, but no name or progress message, since those go with a written
    // copy. The destination folder is not made either.
    const std::vector<Message> expected = {Status("one.jpg"), Status("two.jpg"),
                                           Status(Finished + textTree), Progress(2, 0)};
    EXPECT_EQ(receiver.messages, expected);
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{NothingWritten});
    EXPECT_FALSE(fs::exists(temp.path() / "text_MAXWIDTH800"));

    // Quiet: no status texts, the rest as before.
    CallbackReceiver quietReceiver;
    ConvertPICsWholeTree(quietReceiver, dialogs, cancel, textTree, "", 800, 0, "", 3, 1025, 1026, true,
                         true, log, options);
    // Compared after the boxes above, because both runs share the dialogs and this one may add to
    // them.
    EXPECT_EQ(quietReceiver.messages, std::vector<Message>{Progress(2, 0)});
}

// Two limits above 0 must be equal. That conflict is refused after the start line is logged, so
// the log has two lines. The bad arguments further down are refused before it, and their log stays
// empty.
TEST_P(ResizeJob, RefusesConflictingLimitsAndBadArguments)
{
    makeMixedTree();
    JobRun job = run(800, 600, true);
    EXPECT_EQ(job.result, ResizeJobRefused);
    EXPECT_TRUE(job.messages.empty());
    EXPECT_TRUE(job.boxes.empty());
    ASSERT_EQ(job.log.size(), 2u);
    EXPECT_EQ(job.log[1], "VaveDov Line 1184 - Error:  both Size values > 0  AND not equal -  EXIT !!\r\n");
    EXPECT_FALSE(fs::exists(temp.path() / "src_MAXSIZE800"));

    RecordingReceiver receiver;
    ScriptedDialogs dialogs;
    LogLines log;
    // Each of these three calls spoils one argument: the progress message number 1023, then the
    // file name message number 7, then an empty source folder. The limits are equal, so they are
    // not the cause of the refusal.
    EXPECT_EQ(ConvertPICsWholeTree(receiver, dialogs, cancel, source(), "", 800, 800, "", 3, 1023, 1026,
                                   true, false, log),
              ResizeJobRefused);
    EXPECT_EQ(ConvertPICsWholeTree(receiver, dialogs, cancel, source(), "", 800, 800, "", 3, 1025, 7,
                                   true, false, log),
              ResizeJobRefused);
    EXPECT_EQ(ConvertPICsWholeTree(receiver, dialogs, cancel, "", "", 800, 800, "", 3, 1025, 1026, true,
                                   false, log),
              ResizeJobRefused);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(receiver.messages().empty());
}

// The source is 300 x 400, and the computed side is cut to whole pixels, not rounded. Width 80
// gives 80 * 400 / 300 = 106.67, so 106; limit 50 gives 37.5, so 37.
TEST_P(ResizeJob, NamesTheDestinationAfterTheSizeMode)
{
    WritePicture(temp.path() / "src" / "p.png", 3000 / 10, 4000 / 10, FIF_PNG);
    run(80, 0, false);
    EXPECT_EQ(SizeOf(temp.path() / "src_MAXWIDTH80" / "p.jpg"), (PixelSize{80, 106}));
    run(0, 60, false);
    EXPECT_EQ(SizeOf(temp.path() / "src_MAXHEIGHT60" / "p.jpg"), (PixelSize{45, 60}));
    // Small pictures are enlarged.
    run(1000, 1000, false);
    EXPECT_EQ(SizeOf(temp.path() / "src_MAXSIZE1000" / "p.jpg"), (PixelSize{750, 1000}));
    // An explicit destination is used as given.
    const std::string explicitDestination = (temp.path() / "elsewhere").string() + "/";
    run(50, 50, false, explicitDestination);
    EXPECT_EQ(SizeOf(explicitDestination + "p.jpg"), (PixelSize{37, 50}));
}

// Messages are counted from 1. A written copy sends three (status, name, progress), so message 6
// is the progress of p2, 7 the status of p3, and 19, after six copies, the status of q/dot.png.
struct CancelCase {
    std::size_t atMessage;         // the flag is set while this message is delivered
    std::vector<std::string> kept; // the complete copies left
    std::int64_t finalIndex;       // n of the final progress message
    bool pixelLogged;              // the one-pixel picture was looked at before the stop
};

TEST_P(ResizeJob, CancelStopsAtTheNextCheckPointAndLeavesOnlyCompleteCopies)
{
    for (int i = 1; i <= 6; ++i)
        WritePicture(temp.path() / "src" / ("p" + std::to_string(i) + ".png"), 64, 48, FIF_PNG);
    WritePicture(temp.path() / "src" / "q" / "dot.png", 1, 1, FIF_PNG);
    const std::vector<std::string> all = {"p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg", "p6.jpg"};
    const CancelCase cases[] = {
        {6, {"p1.jpg", "p2.jpg"}, 2, false}, // during the progress of p2: the end of its entry
        {7, {"p1.jpg", "p2.jpg"}, 3, false}, // during the status of p3: before it is converted
        {1, {}, 1, false},
        // During the status of q/dot.png: it is still loaded, its folder made and its size
        // logged before the loop ends at the entry's end.
        {19, all, 7, true},
    };
    int round = 0;
    for (const CancelCase& c : cases) {
        // The flag stays set after a cancelled run, and the next one would stop at once.
        cancel = false;
        // A destination of its own for each round keeps the copies of earlier rounds out of the
        // count.
        const std::string dst = (temp.path() / ("out" + std::to_string(++round))).string() + "/";
        const JobRun job = run(32, 32, true, dst, [&](std::size_t k, const Message&) {
            if (k == c.atMessage)
                cancel = true;
        });
        SCOPED_TRACE("cancel at message " + std::to_string(c.atMessage));
        ASSERT_GE(job.messages.size(), 2u);
        EXPECT_EQ(job.messages[job.messages.size() - 2], Status(Cancelled));
        EXPECT_EQ(job.messages.back(), Progress(c.finalIndex, 0));
        // After the message that cancels, exactly two more arrive: the cancelled status and the
        // closing progress.
        EXPECT_EQ(job.messages.size(), c.atMessage + 2);
        EXPECT_TRUE(job.boxes.empty());
        // The start line, plus the line about the one-pixel picture when the job got that far. Its
        // folder q is made before its size is judged, so the folder exists in that same case only.
        EXPECT_EQ(job.log.size(), c.pixelLogged ? 2u : 1u);
        EXPECT_EQ(fs::is_directory(dst + "q"), c.pixelLogged);
        std::vector<std::string> names;
        for (const auto& [name, bytes] : FilesBelow(dst)) {
            names.push_back(name);
            EXPECT_EQ(SizeOf(dst + name), (PixelSize{32, 24})) << name;
        }
        EXPECT_EQ(names, c.kept);
    }
}

// Puts one file of each kind of trouble between good ones. The names begin with letters in the
// order the log lines are expected, and the log must keep that order with several workers as well.
TEST_P(ResizeJob, BadFilesAreLoggedOrSkippedAndTheJobGoesOn)
{
    const fs::path src = temp.path() / "src";
    WriteFile(src / "a_empty.jpg", "");
    WriteFile(src / "b_garbage.jpg", "this is no picture at all");
    const std::string jpeg = JpegBytes(640, 480);
    WriteFile(src / "c_truncated.jpg", jpeg.substr(0, jpeg.size() / 2));
    WritePicture(src / "d_dot.png", 1, 1, FIF_PNG);
    WritePicture(src / "e_good.png", 64, 48, FIF_PNG);
    WritePicture(src / "e_thin.png", 400, 2, FIF_PNG); // its copy would be 32 x 0
    WritePicture(src / "f_blocked" / "x.png", 64, 48, FIF_PNG);
    const std::string dst = (temp.path() / "dst").string() + "/";
    // A plain file takes the name the folder would need, so making the folder fails whatever
    // rights the user has.
    WriteFile(dst + "f_blocked", "a file where the folder would go");

    const JobRun job = run(32, 32, false, dst);
    EXPECT_EQ(job.result, 0);
    // Every file that is not written says why, with the decoder's or the system's words.
    ASSERT_EQ(job.log.size(), 6u);
    EXPECT_EQ(job.log[1], "File " + source() + "a_empty.jpg could not be read: the file is empty\r\n");
    EXPECT_TRUE(job.log[2].starts_with("File " + source() + "b_garbage.jpg could not be read: Not a JPEG file"))
        << job.log[2];
    // Its copy is written from what could be read, and the log says so in the decoder's words.
    EXPECT_EQ(job.log[3], "File " + source() + "c_truncated.jpg is damaged: Premature end of JPEG file; its copy "
                                               "shows what could be read\r\n");
    EXPECT_EQ(job.log[4], source() + "d_dot.png  cannot be resized\r\n");
    EXPECT_EQ(job.log[5], "File " + source() + "f_blocked/x.png was not written: the folder of " + dst +
                              "f_blocked/x.jpg could not be made: Not a directory\r\n");
    // Its short edge computes to 0 pixels and becomes 1: nothing escapes the limit unscaled.
    EXPECT_EQ(SizeOf(dst + "e_thin.jpg"), (PixelSize{32, 1}));
    EXPECT_EQ(job.boxes,
              std::vector<std::string>{"VaveDov Line 1493 - ForceDirectories() failed with " + dst +
                                       "f_blocked/x.jpg"});
    EXPECT_FALSE(fs::exists(dst + "a_empty.jpg"));
    EXPECT_FALSE(fs::exists(dst + "b_garbage.jpg"));
    // The decoder fills the missing part of a truncated JPEG; the copy has the full size.
    EXPECT_EQ(SizeOf(dst + "c_truncated.jpg"), (PixelSize{32, 24}));
    EXPECT_EQ(SizeOf(dst + "e_good.jpg"), (PixelSize{32, 24}));
    // The sources must come through untouched, the broken ones included.
    EXPECT_EQ(ReadFile(src / "a_empty.jpg"), "");
    EXPECT_EQ(ReadFile(src / "c_truncated.jpg"), jpeg.substr(0, jpeg.size() / 2));
}

TEST_P(ResizeJob, AConversionThatFailsIsAnErrorOfThatFileAloneAndTheJobGoesOn)
{
    const fs::path src = temp.path() / "src";
    WriteFile(src / "a_fails.png", "FAILCONVERSION: the fake worker's conversion fails on this one");
    WritePicture(src / "b_good.png", 64, 48, FIF_PNG);
    const std::string dst = (temp.path() / "dst").string() + "/";
    // This program converts both files of the test: it has to fail on the marked text and still
    // turn b_good.png into a proper copy.
    workerProgram = MORVELLAN_FAKE_WORKER;

    const JobRun job = run(32, 32, false, dst);
    EXPECT_EQ(job.result, 0);
    ASSERT_EQ(job.log.size(), 2u);
    EXPECT_EQ(job.log[1], "Exception in ConvertPICsWholeTree() line 1503 with File " + source() + "a_fails.png\r\n");
    // The error's box alone: not the boxes of the steps on the way to it.
    EXPECT_EQ(job.boxes, std::vector<std::string>{"Exception in ConvertPICsWholeTree() line 1504\r\rwith file = " +
                                                  source() + "a_fails.png\r\rDestinationPath = " + dst +
                                                  "\r\rSourcepath = " + source()});
    EXPECT_FALSE(fs::exists(dst + "a_fails.jpg"));
    EXPECT_EQ(SizeOf(dst + "b_good.jpg"), (PixelSize{32, 24}));
}

// A destination inside the source tree must never replace a source file.
TEST_P(ResizeJob, NeverWritesOverASourceFile)
{
    const fs::path src = temp.path() / "src";
    WriteFile(src / "a.jpg", JpegBytes(64, 48));
    WritePicture(src / "b.png", 64, 48, FIF_PNG);
    const std::string before = ReadFile(src / "a.jpg");
    // The destination is the source folder itself and overwriting is on; with it off, a.jpg would
    // be left alone merely because it exists. The copy of a.jpg would be a.jpg, while b.png
    // becomes b.jpg, a name no source has.
    const JobRun job = run(32, 32, true, source());
    EXPECT_EQ(ReadFile(src / "a.jpg"), before);
    EXPECT_EQ(SizeOf(src / "b.jpg"), (PixelSize{32, 24})); // a new file beside its source is fine
    ASSERT_EQ(job.log.size(), 2u);
    EXPECT_EQ(job.log[1], "File " + source() + "a.jpg was not written: " + source() +
                              "a.jpg is a file of the source folder\r\n");
    // a.jpg gets a status but no name or progress, so the one copy written is counted as 1 of 2.
    const std::vector<Message> expected = {Status("a.jpg"), Status("b.jpg"), Name(source() + "b.jpg"),
                                           Progress(1, 2), Status(Finished + source()), Progress(2, 0)};
    EXPECT_EQ(job.messages, expected);
}

// The limit of 60000 holds for the source and for the copy, and the limit itself is still allowed.
// big.png has 301 * 200 = 60200 pixels and is refused. small.png grows to 300 x 200, exactly
// 60000, and passes. wide.jpg has only 4000 pixels but would grow twentyfold in each direction.
TEST_P(ResizeJob, RefusesPicturesAboveThePixelLimitBeforeDecoding)
{
    WritePicture(temp.path() / "src" / "big.png", 301, 200, FIF_PNG);
    WritePicture(temp.path() / "src" / "small.png", 90, 60, FIF_PNG);
    WriteFile(temp.path() / "src" / "wide.jpg", JpegBytes(400, 10));
    const JobRun job = run(0, 200, false, {}, {}, 60000);
    ASSERT_EQ(job.log.size(), 3u) << ::testing::PrintToString(job.log);
    EXPECT_EQ(job.log[1], "File " + source() + "big.png was not converted: 301 x 200 Pixel are more than "
                          "the 60000 Pixel allowed\r\n");
    // Its copy would be 8000 x 200 pixels.
    EXPECT_EQ(job.log[2], "File " + source() + "wide.jpg was not converted: 8000 x 200 Pixel are more "
                          "than the 60000 Pixel allowed\r\n");
    EXPECT_EQ(SizeOf(temp.path() / "src_MAXHEIGHT200" / "small.jpg"), (PixelSize{300, 200}));
    EXPECT_FALSE(fs::exists(temp.path() / "src_MAXHEIGHT200" / "big.jpg"));
}

// A picture is scaled by Lanczos-3, not in blocks, when it is enlarged or only a little larger
// than its copy; and a large shrink of a picture that is no JPEG comes close to a Lanczos-3 too.
TEST_P(ResizeJob, PicturesOfEveryKindAreScaledAsALanczosFilterScalesThem)
{
    // A checkerboard of grey 20 and 230 with cells of the given size. Its hard edges are where a
    // Lanczos and a box filter differ most visibly. x runs over bytes, three to a pixel, so x / 3
    // is the column; the equal channels make their order irrelevant.
    const auto checker = [](int width, int height, int cell) {
        FIBITMAP* dib = FreeImage_Allocate(width, height, 24);
        for (int y = 0; y < height; ++y) {
            BYTE* line = FreeImage_GetScanLine(dib, y);
            for (int x = 0; x < 3 * width; ++x)
                line[x] = (x / 3 / cell + y / cell) % 2 != 0 ? 230 : 20;
        }
        return dib;
    };
    const struct {
        const char* name;
        // An enlargement from 8 x 6 to 64 x 48, a slight shrink from 120 x 90 to 100 x 75, and a
        // twelvefold shrink from 1200 x 900 to 100 x 75.
        int width, height, cell, limit;
    } cases[] = {{"up.png", 8, 6, 1, 64}, {"little.png", 120, 90, 4, 100}, {"down.png", 1200, 900, 16, 100}};
    fs::create_directories(temp.path() / "src");
    for (const auto& c : cases) {
        FIBITMAP* source = checker(c.width, c.height, c.cell);
        ASSERT_TRUE(FreeImage_Save(FIF_PNG, source, (temp.path() / "src" / c.name).c_str(), 0));
        // little.png and down.png share the folder src_MAXSIZE100, so it is emptied between them.
        // The source is removed at the end of the loop as well, and each run sees a single
        // picture.
        fs::remove_all(temp.path() / ("src_MAXSIZE" + std::to_string(c.limit)));
        run(c.limit, c.limit, false);
        const fs::path copy = temp.path() / ("src_MAXSIZE" + std::to_string(c.limit)) / fs::path(c.name).replace_extension(".jpg");
        FIBITMAP* ours = FreeImage_Load(FIF_JPEG, copy.c_str(), 0);
        ASSERT_NE(ours, nullptr) << c.name;
        const int width = static_cast<int>(FreeImage_GetWidth(ours));
        const int height = static_cast<int>(FreeImage_GetHeight(ours));
        // Both references are scaled to the size the copy really has, so the three pictures can be
        // compared byte by byte.
        FIBITMAP* lanczos = FreeImage_Rescale(source, width, height, FILTER_LANCZOS3);
        FIBITMAP* box = FreeImage_Rescale(source, width, height, FILTER_BOX);
        double toLanczos = 0;
        double toBox = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 3 * width; ++x) {
                const int value = FreeImage_GetScanLine(ours, y)[x];
                toLanczos += std::abs(value - FreeImage_GetScanLine(lanczos, y)[x]);
                toBox += std::abs(value - FreeImage_GetScanLine(box, y)[x]);
            }
        // Two demands: the copy lies nearer to the Lanczos reference than to the box one, and its
        // mean distance from it stays under 8 levels a channel, which leaves room for the JPEG
        // loss of the copy.
        EXPECT_LT(toLanczos, toBox) << c.name;
        EXPECT_LT(toLanczos / (3.0 * width * height), 8.0) << c.name;
        for (FIBITMAP* dib : {source, ours, lanczos, box})
            FreeImage_Unload(dib);
        fs::remove(temp.path() / "src" / c.name);
    }
}

// PNG and TIFF sources are decoded row by row inside the workers' sandbox (which ends a
// worker that makes a call it does not allow), and what the row decoders refuse is decoded
// by the library there as before.
TEST_P(ResizeJob, PngAndTiffSourcesAreDecodedInsideTheSandbox)
{
    const fs::path src = temp.path() / "src";
    WriteFile(src / "a.png", test::PngOf({.width = 400, .height = 300}));
    WriteFile(src / "b.png", test::PngOf({.colourType = PNG_COLOR_TYPE_GRAY, .depth = 16, .width = 300, .height = 400}));
    WriteFile(src / "c.png", test::PngOf({.interlaced = true, .width = 400, .height = 300}));
    WriteFile(src / "d.tif", test::TiffOf({.compression = COMPRESSION_LZW, .width = 400, .height = 300}));
    WriteFile(src / "e.tif", test::TiffOf({.compression = COMPRESSION_ADOBE_DEFLATE, .width = 400, .height = 300}));
    WriteFile(src / "f.tif", test::TiffOf({.tiled = true, .width = 400, .height = 300}));
    const std::string dst = (temp.path() / "dst").string() + "/";
    const JobRun job = run(40, 40, false, dst);
    EXPECT_EQ(job.result, 0);
    // Only the start line: a source that could not be read, or a damaged one, would have added a
    // line.
    EXPECT_EQ(job.log.size(), 1u);
    for (const char* name : {"a.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"})
        EXPECT_EQ(SizeOf(dst + name), (PixelSize{40, 30})) << name;
    EXPECT_EQ(SizeOf(dst + "b.jpg"), (PixelSize{30, 40}));
}

// The reduced JPEG decode must give the same picture as a full decode, up to the small
// differences of the decoder's own scaling.
TEST_P(ResizeJob, ReducedJpegDecodingMatchesAFullDecode)
{
    // A shrink by 16 in each direction, from 1600 x 1200 to 100 x 75, so the box reference
    // averages 16 x 16 source pixels for each of its own.
    WriteFile(temp.path() / "src" / "large.jpg", JpegBytes(1600, 1200));
    run(100, 100, false);
    const fs::path copy = temp.path() / "src_MAXSIZE100" / "large.jpg";
    ASSERT_EQ(SizeOf(copy), (PixelSize{100, 75}));

    FIBITMAP* full = FreeImage_Load(FIF_JPEG, (temp.path() / "src" / "large.jpg").c_str(), 0);
    FIBITMAP* reference = FreeImage_Rescale(full, 100, 75, FILTER_BOX);
    FIBITMAP* ours = FreeImage_Load(FIF_JPEG, copy.c_str(), 0);
    double difference = 0;
    for (int y = 0; y < 75; ++y) {
        const BYTE* a = FreeImage_GetScanLine(reference, y);
        const BYTE* b = FreeImage_GetScanLine(ours, y);
        for (int x = 0; x < 100 * 3; ++x)
            difference += std::abs(int(a[x]) - int(b[x]));
    }
    FreeImage_Unload(full);
    FreeImage_Unload(reference);
    FreeImage_Unload(ours);
    // The mean difference per channel, in levels of 0 to 255. The copy has been through JPEG once
    // more than the reference, so it cannot be zero.
    EXPECT_LT(difference / (100 * 75 * 3), 6.0);
}

// How many threads prepare the pictures must not change a single byte or message.
TEST_P(ResizeJob, GivesTheSameFilesAndMessagesAsASerialRun)
{
    const fs::path src = temp.path() / "src";
    makeMixedTree();
    for (int i = 0; i < 8; ++i)
        WritePicture(src / "many" / ("m" + std::to_string(i) + ".png"), 120 + i * 13, 90 + i * 7, FIF_PNG);
    WriteFile(src / "many" / "exif.jpg", JpegWithExif(900, 700));
    WriteFile(src / "many" / "broken.jpg", "garbage");

    const std::string parallelDst = (temp.path() / "parallel").string() + "/";
    const JobRun parallel = run(64, 64, true, parallelDst);

    // The serial run against the parallel one, and two worker counts against each other.
    ResizeJobOptions serialOptions;
    // The other run must have a different thread count: 2 against 1 in the serial case, 1 against
    // 3 in the parallel one.
    serialOptions.workerThreads = GetParam() == 1 ? 2 : 1;
    CallbackReceiver receiver;
    ScriptedDialogs dialogs;
    LogLines log;
    const std::string serialDst = (temp.path() / "serial").string() + "/";
    ConvertPICsWholeTree(receiver, dialogs, cancel, source(), serialDst, 64, 64, "", 3, 1025, 1026, true,
                         false, log, serialOptions);

    std::vector<Message> serialMessages = receiver.messages;
    // The name messages begin with the destination, the one part that may differ between the runs.
    // It is exchanged before the comparison.
    for (Message& message : serialMessages)
        if (message.number == WM_FILENAME)
            message.text = parallelDst + message.text.substr(serialDst.size());
    EXPECT_EQ(parallel.messages, serialMessages);
    // Replaces until no serial path is left in the line. This ends because the parallel path does
    // not contain the serial one.
    for (std::string& line : log) // the lines that name a copy
        for (std::size_t at; (at = line.find(serialDst)) != std::string::npos;)
            line.replace(at, serialDst.size(), parallelDst);
    EXPECT_EQ(parallel.log, log);
    EXPECT_EQ(parallel.boxes, dialogs.messages());
    const auto parallelFiles = FilesBelow(parallelDst);
    // Three copies from the mixed tree, eight from the numbered pictures and one from exif.jpg;
    // broken.jpg gives none.
    EXPECT_EQ(parallelFiles.size(), 12u);
    // Compares names and contents byte for byte. EXPECT_EQ would print the bytes of the files on a
    // failure.
    EXPECT_TRUE(parallelFiles == FilesBelow(serialDst));
}

// Mean difference per channel of two same-sized pictures over a rectangle (top-left origin).
double MeanDifference(const fs::path& a, const fs::path& b, int left, int top, int width, int height)
{
    FIBITMAP* first = FreeImage_Load(FIF_JPEG, a.c_str(), 0);
    FIBITMAP* second = FreeImage_Load(FIF_JPEG, b.c_str(), 0);
    const int rows = static_cast<int>(FreeImage_GetHeight(first));
    double sum = 0;
    for (int y = top; y < top + height; ++y) {
        const BYTE* p = FreeImage_GetScanLine(first, rows - 1 - y);
        const BYTE* q = FreeImage_GetScanLine(second, rows - 1 - y);
        for (int x = left * 3; x < (left + width) * 3; ++x)
            sum += std::abs(int(p[x]) - int(q[x]));
    }
    FreeImage_Unload(first);
    FreeImage_Unload(second);
    return sum / (width * height * 3);
}

TEST_P(ResizeJob, StampsTheTextNearBothLeftCornersAndKeepsTheMetadata)
{
    test::EnsureHeadlessApplication();

    WriteFile(temp.path() / "src" / "photo.jpg", JpegWithExif(400, 300));
    const std::string plain = (temp.path() / "plain").string() + "/";
    const std::string stamped = (temp.path() / "stamped").string() + "/";
    // The limit equals the longer side of the 400 x 300 source, so both copies keep its size and
    // can be compared pixel by pixel. They differ in the stamp alone.
    run(400, 400, false, plain);
    run(400, 400, false, stamped, {}, DefaultMaxPicturePixels, "(c) Morvellan Xy");

    ASSERT_EQ(SizeOf(stamped + "photo.jpg"), (PixelSize{400, 300}));
    EXPECT_EQ(ExifSizeOf(stamped + "photo.jpg"), (PixelSize{400, 300}));
    // The stamp must show in a strip at the top left and in another at the bottom left, rows 240
    // to 289. The rectangle of the last check starts at column 200 and covers rows 60 to 239,
    // clear of both.
    EXPECT_GT(MeanDifference(plain + "photo.jpg", stamped + "photo.jpg", 0, 0, 150, 40), 5.0);
    EXPECT_GT(MeanDifference(plain + "photo.jpg", stamped + "photo.jpg", 0, 240, 150, 50), 5.0);
    // Elsewhere only the two encoders differ.
    EXPECT_LT(MeanDifference(plain + "photo.jpg", stamped + "photo.jpg", 200, 60, 200, 180), 2.0);
}

// Runs every TEST_P above with 1 and with 3 workers. The name function calls anything but 1
// "Parallel", so a third value needs a name of its own: GoogleTest does not accept duplicate names
// in a suite.
INSTANTIATE_TEST_SUITE_P(SerialAndParallel, ResizeJob, ::testing::Values(1, 3),
                         [](const auto& info) { return info.param == 1 ? "Serial" : "Parallel"; });

} // namespace
} // namespace morvellan
