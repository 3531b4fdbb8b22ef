/*
 * Checks the renaming of camera files in a folder tree, from the choice of the folder to the
 * boxes, the log lines and the returned count. ScriptedDialogs supplies queued folder answers and
 * records the titles and messages, so a folder must be queued before each run of
 * TreeRenameCameraFiles. Files are made with one fixed modification time, from which year and time
 * of day in the expected names come. The last test uses RenameCameraFiles directly and compares a
 * dry run with the real one, step by step.
 */
#include "rename/TreeRename.h"

#include "platform/FileSystem.h"
#include "support/FileTimes.h"
#include "support/Files.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

namespace morvellan {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::SetFileModificationTime;
using test::WriteFile;

// Every file gets a box starting with this text, whether it was renamed or not.
const std::string BoxPrefix = "result:\tNewFileList =\t";

// 28 January 2006, 04:27:23 local time: the seconds are odd on purpose.
std::int64_t PictureTime()
{
    // Month numbers start at 0 and years at 1900. With tm_isdst at -1, mktime decides about summer
    // time itself, so the names come out the same in each time zone.
    std::tm local{};
    local.tm_year = 2006 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 28;
    local.tm_hour = 4;
    local.tm_min = 27;
    // The expected names end in 22, not 23: the seconds are brought down to an even number.
    local.tm_sec = 23;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

void MakeFile(const std::string& path, const std::string& text = "x")
{
    WriteFile(path, text);
    // The time is set after writing, because writing would replace it. A failed ASSERT leaves only
    // this function; the calling test goes on.
    ASSERT_TRUE(SetFileModificationTime(path, PictureTime())) << path;
}

// The names of the files directly in folder, sorted.
std::vector<std::string> NamesIn(const fs::path& folder)
{
    // The order of a directory listing is unspecified, so the names are sorted before tests
    // compare them.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Sorted(std::vector<std::string> texts)
{
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The system's own message text, so the tests need no copy of its wording.
std::string Reason(int error)
{
    return std::generic_category().message(error);
}

// One old name and its expected new name in formats 1, 2 and 6. P1280001.JPG splits into month 1,
// day 28 and number 0001, while the year comes from the file time: "2006-01-28 0001.JPG". A month
// that cannot be read appears as -1, so PG055123.JPG in format 2 becomes 2006, -1, 05 and 042722
// joined: "2006-105042722.JPG".
struct NameCase {
    const char* oldName;
    const char* format1;
    const char* format2;
    const char* format6;
};

// The worked example and the edge cases of the three camera patterns, all with the
// file time of PictureTime(); a case whose names all equal oldName keeps its name.
const NameCase NameCases[] = {
    {"P1280001.JPG", "2006-01-28 0001.JPG", "20060128042722.JPG", "20060128042722 P1280001.JPG"},
    {"IMG_1234.jpg", "2006-01-28 _1234.jpg", "20060128042722.jpg", "20060128042722 IMG_1234.jpg"},
    {"01280017.JPG", "2006-01-28 0017.JPG", "20060128042722.JPG", "20060128042722 01280017.JPG"},
    {"DSC01234.JPG", "DSC01234.JPG", "DSC01234.JPG", "DSC01234.JPG"},
    // Olympus: "P", the month as one hexadecimal digit in either case (others give -1),
    // the day, the number.
    {"PA055123.JPG", "2006-10-05 5123.JPG", "20061005042722.JPG", "20061005042722 PA055123.JPG"},
    {"Pc055123.Jpg", "2006-12-05 5123.Jpg", "20061205042722.Jpg", "20061205042722 Pc055123.Jpg"},
    {"PG055123.JPG", "2006--1-05 5123.JPG", "2006-105042722.JPG", "2006-105042722 PG055123.JPG"},
    {"P0285123.JPG", "2006--1-28 5123.JPG", "2006-128042722.JPG", "2006-128042722 P0285123.JPG"},
    // Day and number are taken as they stand.
    {"P1A05123.JPG", "2006-01-A0 5123.JPG", "200601A0042722.JPG", "200601A0042722 P1A05123.JPG"},
    // Names are counted in characters, not bytes.
    {"Pä280001.JPG", "2006--1-28 0001.JPG", "2006-128042722.JPG", "2006-128042722 Pä280001.JPG"},
    {"IMG_12345.JPG", "2006-01-28 12345.JPG", "20060128042722.JPG", "20060128042722 IMG_12345.JPG"},
    {"CIMG1234.JPG", "CIMG1234.JPG", "CIMG1234.JPG", "CIMG1234.JPG"},
    {"IMG012345.JPG", "IMG012345.JPG", "IMG012345.JPG", "IMG012345.JPG"},
    {"P128001.JPG", "P128001.JPG", "P128001.JPG", "P128001.JPG"},
    {"P1280001.old.jpg", "P1280001.old.jpg", "P1280001.old.jpg", "P1280001.old.jpg"},
};

TEST(TreeRenameCameraFiles, NamesCameraFilesByTheirDateInEachFormat)
{
    for (const std::uint8_t format : {1, 2, 6}) {
        // Cast to int because a std::uint8_t would be shown as a character.
        SCOPED_TRACE(static_cast<int>(format));
        // One folder per case, so that same new names do not meet.
        test::TempFolder tree;
        std::vector<std::string> expectedBoxes;
        std::int32_t expectedCount = 0;
        for (std::size_t i = 0; i < std::size(NameCases); ++i) {
            const NameCase& c = NameCases[i];
            const std::string folder = "case" + std::to_string(i);
            MakeFile(tree / (folder + "/" + c.oldName));
            const std::string expected = format == 1 ? c.format1 : format == 2 ? c.format2 : c.format6;
            expectedBoxes.push_back(BoxPrefix + tree.path().string() + "/" + folder + "/" + expected);
            // Only a changed name counts: ten of the fifteen cases in each format, though all
            // fifteen must show a box.
            expectedCount += expected != std::string(c.oldName);
        }
        ScriptedDialogs dialogs;
        dialogs.queueFolder(tree.path().string()); // without the final "/"
        LogLines log;

        EXPECT_EQ(TreeRenameCameraFiles(dialogs, format, log), expectedCount);

        for (std::size_t i = 0; i < std::size(NameCases); ++i) {
            const NameCase& c = NameCases[i];
            const std::string expected = format == 1 ? c.format1 : format == 2 ? c.format2 : c.format6;
            // Exactly one name per folder, so neither the old file nor a copy may remain beside
            // the new one.
            EXPECT_EQ(NamesIn(tree.path() / ("case" + std::to_string(i))), std::vector<std::string>{expected})
                << c.oldName;
        }
        EXPECT_EQ(dialogs.titles(), std::vector<std::string>{"Bitte wählen Sie einen Ordner aus:"});
        // Both sides are sorted because the folders need not be visited in the order of their
        // numbers; case10, for instance, sorts before case2.
        EXPECT_EQ(Sorted(dialogs.messages()), Sorted(expectedBoxes));
        EXPECT_TRUE(log.empty());
    }
}

// All four files share one date and time, so in this format P1280001.JPG, P1280002.JPG and
// 01280017.JPG all aim at 20060128042722.JPG. The first gets the name, the second finds it taken
// by the first, and the third finds it taken by a file that was there before the run.
TEST(TreeRenameCameraFiles, NeverReplacesAFileAndKeepsTheSecondOfTwoSameNames)
{
    test::TempFolder tree;
    const std::string folder = tree.path().string() + "/";
    MakeFile(folder + "P1280001.JPG", "first");
    MakeFile(folder + "P1280002.JPG", "second");
    MakeFile(folder + "sub/01280017.JPG", "casio");
    MakeFile(folder + "sub/20060128042722.JPG", "earlier");
    ScriptedDialogs dialogs;
    dialogs.queueFolder(folder);
    LogLines log;

    // The two refused renames do not count.
    EXPECT_EQ(TreeRenameCameraFiles(dialogs, RenameDateAndTime, log), 1);

    EXPECT_EQ(NamesIn(tree.path()), (std::vector<std::string>{"20060128042722.JPG", "P1280002.JPG"}));
    // The contents show which file holds the name; the list of names alone could not tell a
    // replaced file from a kept one.
    EXPECT_EQ(ReadFile(folder + "20060128042722.JPG"), "first");
    EXPECT_EQ(ReadFile(folder + "P1280002.JPG"), "second");
    EXPECT_EQ(NamesIn(tree.path() / "sub"), (std::vector<std::string>{"01280017.JPG", "20060128042722.JPG"}));
    EXPECT_EQ(ReadFile(folder + "sub/20060128042722.JPG"), "earlier");
    // The boxes name each file as it is now, in the order of the list.
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{
                                      BoxPrefix + folder + "20060128042722.JPG",
                                      BoxPrefix + folder + "P1280002.JPG",
                                      BoxPrefix + folder + "sub/01280017.JPG",
                                      BoxPrefix + folder + "sub/20060128042722.JPG",
                                  }));
    // A heading, then one line for each refusal. Only the end of the heading is compared, as its
    // start is not fixed here.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[0].ends_with(" - TreeRenameCameraFiles()\r\n")) << log[0];
    EXPECT_EQ(log[1], "File " + folder + "P1280002.JPG was not renamed to " + folder + "20060128042722.JPG: " +
                          Reason(EEXIST) + "\r\n");
    EXPECT_EQ(log[2], "File " + folder + "sub/01280017.JPG was not renamed to " + folder +
                          "sub/20060128042722.JPG: " + Reason(EEXIST) + "\r\n");
}

TEST(TreeRenameCameraFiles, ARenameTheSystemRefusesIsLoggedWithItsReason)
{
    // A path that fits the system's limit only under its old, shorter name.
    test::TempFolder tree;
    // The path is built from many levels of 250 characters, since a single folder name is limited
    // too.
    std::string folder = tree.path().string();
    const std::size_t oldLength = 4092; // the limit is 4096 with the final zero
    // The old name takes 13 characters with its slash and the new one 20. A path of 4092 therefore
    // grows to 4099, beyond the 4095 that fit before the final zero.
    const std::size_t nameLength = std::string("/P1280001.JPG").size();
    while (folder.size() + 1 + 250 + nameLength < oldLength - 10)
        folder += "/" + std::string(250, 'd');
    folder += "/" + std::string(oldLength - nameLength - folder.size() - 1, 'e');
    const std::string oldPath = folder + "/P1280001.JPG";
    // Guards the arithmetic above: with another length the rename might succeed, or the file could
    // not be made at all.
    ASSERT_EQ(oldPath.size(), oldLength);
    MakeFile(oldPath);
    ScriptedDialogs dialogs;
    dialogs.queueFolder(tree.path().string() + "/");
    LogLines log;

    EXPECT_EQ(TreeRenameCameraFiles(dialogs, RenameDateAndNumber, log), 0);

    EXPECT_TRUE(fs::exists(oldPath));
    // After a failure the box shows the old path, since that is still where the file is.
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{BoxPrefix + oldPath});
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "File " + oldPath + " was not renamed to " + folder + "/2006-01-28 0001.JPG: " +
                          Reason(ENAMETOOLONG) + "\r\n");
}

// New names must not look like camera names themselves, or each run would rename the files again.
TEST(TreeRenameCameraFiles, ASecondRunRenamesNothingButStillShowsEveryFile)
{
    test::TempFolder tree;
    for (const char* name : {"P1280001.JPG", "IMG_1234.jpg", "sub/01280017.JPG", "DSC01234.JPG"})
        MakeFile(tree / name);
    ScriptedDialogs dialogs;
    LogLines log;
    dialogs.queueFolder(tree.path().string());
    // Three of four, because DSC01234.JPG fits none of the patterns. The check is an ASSERT since
    // the rest makes sense only after a complete first run.
    ASSERT_EQ(TreeRenameCameraFiles(dialogs, RenameDateAndNumber, log), 3);
    const std::vector<std::string> renamed = NamesIn(tree.path());

    // The other formats are tried too: a name made in format 1 must also be left alone in formats
    // 2 and 6.
    for (const std::uint8_t format : {1, 2, 6}) {
        dialogs.queueFolder(tree.path().string());
        EXPECT_EQ(TreeRenameCameraFiles(dialogs, format, log), 0) << static_cast<int>(format);
    }

    EXPECT_EQ(NamesIn(tree.path()), renamed);
    EXPECT_EQ(NamesIn(tree.path() / "sub"), std::vector<std::string>{"2006-01-28 0017.JPG"});
    // Four runs with four files each, the first run included.
    EXPECT_EQ(dialogs.messages().size(), 4u * 4u);
    EXPECT_TRUE(log.empty());
}

TEST(TreeRenameCameraFiles, ACancelledChoiceOrAnEmptyTreeShowsNoBox)
{
    test::TempFolder tree;
    MakeFile(tree / "P1280001.JPG");
    fs::create_directories(tree.path() / "empty/sub");
    ScriptedDialogs dialogs;
    LogLines log;

    // An empty answer stands for a cancelled choice; the camera file in the tree must keep its
    // name.
    dialogs.queueFolder("");
    EXPECT_EQ(TreeRenameCameraFiles(dialogs, RenameDateAndNumber, log), 0);
    EXPECT_EQ(NamesIn(tree.path()), std::vector<std::string>{"P1280001.JPG"});

    dialogs.queueFolder((tree.path() / "empty").string());
    EXPECT_EQ(TreeRenameCameraFiles(dialogs, RenameDateAndNumber, log), 0);

    // The question was asked both times, so the missing boxes do not come from a run that never
    // began.
    EXPECT_EQ(dialogs.titles().size(), 2u);
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST(RenameCameraFiles, ADryRunForetellsTheRunAndChangesNothing)
{
    test::TempFolder tree;
    const std::string folder = tree.path().string() + "/";
    MakeFile(folder + "P1280001.JPG");
    MakeFile(folder + "P1280002.JPG");
    MakeFile(folder + "DSC01234.JPG");
    MakeFile(folder + "sub/01280017.JPG");
    MakeFile(folder + "sub/20060128042722.JPG");
    ScriptedDialogs dialogs;
    LogLines log;
    // Collects the steps reported to the callback and returns them; the count goes out through the
    // reference.
    const auto run = [&](bool dryRun, std::int32_t& count) {
        std::vector<CameraFileRename> steps;
        count = RenameCameraFiles(folder, RenameDateAndTime, dialogs, log,
                                  [&](const CameraFileRename& step) { steps.push_back(step); }, dryRun);
        return steps;
    };

    std::int32_t dryCount = 0;
    // The dry run has to come first, because the real run changes the names it would look at.
    const std::vector<CameraFileRename> foretold = run(true, dryCount);
    // P1280002.JPG must be foretold as failing although its target is still free on disk: the dry
    // run has to remember that P1280001.JPG would have taken it.
    EXPECT_EQ(dryCount, 1);
    EXPECT_EQ(NamesIn(tree.path()), (std::vector<std::string>{"DSC01234.JPG", "P1280001.JPG", "P1280002.JPG"}));
    EXPECT_EQ(NamesIn(tree.path() / "sub"), (std::vector<std::string>{"01280017.JPG", "20060128042722.JPG"}));
    // Foretold failures go to the callback only, not into the log.
    EXPECT_TRUE(log.empty());

    std::int32_t count = 0;
    const std::vector<CameraFileRename> done = run(false, count);
    EXPECT_EQ(count, dryCount);
    // Stops here on unequal sizes, because the loop reads both lists with one index.
    ASSERT_EQ(done.size(), foretold.size());
    for (std::size_t i = 0; i < done.size(); ++i) {
        SCOPED_TRACE(done[i].oldPath);
        EXPECT_EQ(foretold[i].oldPath, done[i].oldPath);
        EXPECT_EQ(foretold[i].newPath, done[i].newPath);
        EXPECT_EQ(foretold[i].result, done[i].result);
        EXPECT_EQ(foretold[i].reason, done[i].reason);
    }
    // Files left alone are reported as well: step 0 is not checked by name, steps 1 and 2 are the
    // pair competing for one name, and the files in sub add two more.
    ASSERT_EQ(done.size(), 5u);
    EXPECT_EQ(done[1].oldPath, folder + "P1280001.JPG");
    EXPECT_EQ(done[1].result, CameraFileRename::Result::Renamed);
    EXPECT_EQ(done[2].result, CameraFileRename::Result::Failed);
    EXPECT_EQ(done[2].reason, Reason(EEXIST));
    EXPECT_TRUE(dialogs.messages().empty()); // the boxes belong to the window's run
}

} // namespace
} // namespace morvellan
