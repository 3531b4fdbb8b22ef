/*
 * Checks the program-folder lookup, file times, atomic writes, the opening of very long paths and
 * the sweep of leftover temporary files, working on real files. The helpers look at a folder from
 * outside the tested code, by entry names and counts, ctime and the id of an ended process. The
 * tests of atomic writes count the folder's entries as well as comparing bytes, because a
 * forgotten temporary file shows only there. One test catches the name a write really uses and
 * hands it to the sweep, so the two must agree on the format. The sweep takes its present moment
 * as an argument, which lets the tests age a file without waiting.
 */
#include "platform/FileSystem.h"
#include "support/FileTimes.h"
#include "support/Files.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

using namespace morvellan;
namespace fs = std::filesystem;

namespace {

using test::ReadFile;
using test::ScopedEnv;
using test::SetFileModificationTime;
using test::TempFolder;

std::size_t EntryCount(const fs::path& folder)
{
    // The iterator leaves out "." and ".." but visits hidden files, so a temporary file with a
    // leading dot raises the count. It does not descend, so a subfolder counts as one.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

std::set<std::string> EntryNames(const fs::path& folder)
{
    // A set makes comparisons independent of the order in which the system lists the folder.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::chrono::system_clock::time_point ChangeTimeOf(const fs::path& file)
{
    struct stat info {};
    // lstat measures a link itself, not its target. Throwing on failure keeps a missing file from
    // passing as one changed in 1970.
    if (::lstat(file.c_str(), &info) != 0)
        throw fs::filesystem_error("lstat", file, std::error_code(errno, std::generic_category()));
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(info.st_ctim.tv_sec) + std::chrono::nanoseconds(info.st_ctim.tv_nsec)));
}

// The id of a process that has ended (and been reaped), as a killed writer leaves it.
pid_t DeadPid()
{
    const pid_t child = ::fork();
    // _exit skips exit handlers and the flushing of stream buffers copied from the parent, which
    // would otherwise run or print twice.
    if (child == 0)
        ::_exit(0);
    // Until it is reaped, an ended child remains as a zombie whose id still counts as existing, so
    // the wait is what makes the id dead.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

} // namespace

TEST(FileSystem, ProgramFolderIsTheFolderOfTheExecutable)
{
    ScopedEnv env("MORVELLAN_HOME", nullptr);
    // This link names the running test binary, so the expected folder does not depend on the
    // working directory.
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(ProgramFolder(), exe.parent_path().string() + "/");
}

TEST(FileSystem, MorvellanHomeOverridesTheProgramFolderAndGetsATrailingSlash)
{
    {
        ScopedEnv env("MORVELLAN_HOME", "/tmp/portable");
        EXPECT_EQ(ProgramFolder(), "/tmp/portable/");
    }
    {
        // A slash already there must not be doubled.
        ScopedEnv env("MORVELLAN_HOME", "/tmp/portable/");
        EXPECT_EQ(ProgramFolder(), "/tmp/portable/");
    }
}

TEST(FileSystem, EvenSecondRoundsDown)
{
    // The negative cases tell rounding down from cutting towards zero: -1 / 2 * 2 is 0 in C++,
    // while the even second below -1 is -2.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 0}, {1, 0}, {2, 2}, {1700000001, 1700000000}, {1700000000, 1700000000}, {-1, -2}, {-2, -2}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(EvenSecond(in), out) << in;
}

TEST(FileSystem, FileTimesAreReadAndWritten)
{
    TempFolder folder;
    const fs::path file = folder.path() / "a.txt";
    // The unnamed stream closes at the end of the statement, so no later flush can move the time
    // set next.
    std::ofstream(file) << "x";
    ASSERT_TRUE(SetFileModificationTime(file.string(), 1234567890));
    EXPECT_EQ(FileModificationTime(file.string()), 1234567890);
    // A missing file gives no value rather than 0, which is itself a valid time.
    EXPECT_EQ(FileModificationTime((folder.path() / "none").string()), std::nullopt);
    EXPECT_FALSE(SetFileModificationTime((folder.path() / "none").string(), 0));
}

TEST(FileSystem, WriteFileAtomicallyWritesTheBytesAndTimeAndLeavesNothingElse)
{
    TempFolder folder;
    const fs::path file = folder.path() / "out.jpg";
    // The length is given because a string made from the bare literal would end at the zero byte,
    // after two bytes.
    const std::string bytes("\xFF\xD8\0\x01 data", 8);
    ASSERT_TRUE(WriteFileAtomically(file.string(), bytes, 1600000000));
    EXPECT_EQ(ReadFile(file), bytes);
    EXPECT_EQ(FileModificationTime(file.string()), 1600000000);
    EXPECT_EQ(EntryCount(folder.path()), 1u);

    // Now out.jpg exists and must be replaced whole: the new text is shorter, so any remainder of
    // the first eight bytes would show.
    ASSERT_TRUE(WriteFileAtomically(file.string(), "second", std::nullopt, true));
    EXPECT_EQ(ReadFile(file), "second");
    EXPECT_EQ(EntryCount(folder.path()), 1u);
}

TEST(FileSystem, WriteFileAtomicallyGivesANewFileTheUsualPermissions)
{
    TempFolder folder;
    const fs::path file = folder.path() / "new.txt";
    ASSERT_TRUE(WriteFileAtomically(file.string(), "x"));
    // The mask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // With a mask of 022 this is 0644. A file left with the 0600 that mkstemp gives would fail
    // here.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST(FileSystem, WriteFileAtomicallyFailsCleanly)
{
    TempFolder folder;
    EXPECT_FALSE(WriteFileAtomically((folder.path() / "missing" / "a.txt").string(), "x"));
    // A folder in the way of the rename: the temporary file must not stay behind.
    fs::create_directory(folder.path() / "taken");
    std::ofstream(folder.path() / "taken" / "inside") << "x";
    EXPECT_FALSE(WriteFileAtomically((folder.path() / "taken").string(), "x"));
    // Only "taken" itself is counted, as the file inside it lies a level deeper.
    EXPECT_EQ(EntryCount(folder.path()), 1u);
    EXPECT_FALSE(WriteFileAtomically(folder.path().string() + "/", "x"));
    // Root may write to a folder whatever its permission bits say, so the check would not hold for
    // it.
    if (::geteuid() != 0) {
        fs::permissions(folder.path(), fs::perms::owner_write, fs::perm_options::remove);
        EXPECT_FALSE(WriteFileAtomically((folder.path() / "ro.txt").string(), "x"));
    }
}

TEST(FileSystem, WriteFileAtomicallyNamesItsTemporaryFileWithItsProcessIdForTheSweep)
{
    TempFolder folder;
    // The kernel queues the event during the write, so it is there to be read afterwards.
    // Non-blocking mode makes a missing event fail the test instead of hanging it.
    const int watch = ::inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // The watch must be in place before the write. It reports creations only; a rename into place
    // is a different event, so the first name seen is the temporary file's.
    ASSERT_GE(::inotify_add_watch(watch, folder.path().c_str(), IN_CREATE), 0);
    ASSERT_TRUE(WriteFileAtomically(folder / "out.jpg", "x"));
    alignas(inotify_event) char events[4096];
    const ssize_t size = ::read(watch, events, sizeof events);
    ::close(watch);
    // The name follows the fixed part of the event, so a size above that part means a name came
    // with it.
    ASSERT_GT(size, static_cast<ssize_t>(sizeof(inotify_event)));
    const auto* created = reinterpret_cast<const inotify_event*>(events);
    const std::string temporary = created->name;

    EXPECT_TRUE(std::regex_match(temporary, std::regex("\\.out\\.jpg\\." + std::to_string(::getpid()) +
                                                       "\\.[A-Za-z0-9]{6}\\.tmp")))
        << temporary;
    // Left behind by this (live) process, it stays until it is an hour old.
    std::ofstream(folder / temporary) << "partial";
    EXPECT_EQ(RemoveStaleTemporaryFiles(folder.path().string()), 0);
    // Counting 61 minutes from the file's own ctime passes the hour, however slowly the test runs.
    EXPECT_EQ(RemoveStaleTemporaryFiles(folder.path().string(),
                                        ChangeTimeOf(folder / temporary) + std::chrono::minutes(61)),
              1);
    EXPECT_EQ(EntryNames(folder.path()), std::set<std::string>{"out.jpg"});
}

// Written into an open folder, a copy whose place is a link replaces the link: the file it
// points to keeps its bytes and its mode.
TEST(FileSystem, WriteFileAtomicallyAtNeverWritesThroughALink)
{
    const test::TempFolder folder;
    const std::string victim = folder / "victim.txt";
    std::ofstream(victim) << "keep";
    ::chmod(victim.c_str(), 0444);
    std::filesystem::create_symlink(victim, folder / "copy.jpg");
    const int fd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(WriteFileAtomicallyAt(fd, "copy.jpg", "new bytes", 1600000000));
    EXPECT_FALSE(WriteFileAtomicallyAt(fd, "sub/copy.jpg", "x")) << "a bare name only";
    ::close(fd);
    // is_symlink does not follow the link, so this shows that the entry itself was replaced by a
    // regular file.
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "copy.jpg"));
    EXPECT_EQ(ReadFile(folder / "copy.jpg"), "new bytes");
    EXPECT_EQ(ReadFile(victim), "keep");
    struct stat info {};
    ASSERT_EQ(::stat(victim.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
}

TEST(FileSystem, OpenPathOpensPathsLongerThanTheSystemTakes)
{
    const test::TempFolder folder;
    std::string path = folder.path().string();
    int held = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    // Each level adds 201 characters with its slash, so 22 levels add 4422, above Linux's PATH_MAX
    // of 4096. Going through the held folder is needed because the whole path would soon be
    // refused as too long.
    for (int level = 0; level < 22; ++level) { // made one name at a time from the folder above
        const std::string name(200, static_cast<char>('a' + level));
        ASSERT_EQ(::mkdirat(held, name.c_str(), 0700), 0);
        const int next = ::openat(held, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(held);
        held = next;
        path += "/" + name;
    }
    ::close(held);
    ASSERT_GT(path.size(), static_cast<std::size_t>(PATH_MAX));
    const int fd = OpenPath(path + "/deep.txt", O_WRONLY | O_CREAT | O_EXCL);
    EXPECT_GE(fd, 0);
    ::close(fd);
    EXPECT_LT(OpenPath(path + "/missing.txt", O_RDONLY), 0);
    // ENOENT, not ENAMETOOLONG, shows that the last folder was reached and only the file was
    // missing. The errno of that failure must survive until OpenPath returns.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(WriteFileAtomically(path + "/copy.jpg", "bytes")); // also by its long path
}

TEST(FileSystem, RemoveStaleTemporaryFilesTakesOnlyRegularFilesOfExactlyOurNames)
{
    TempFolder folder;
    const std::string ours[] = {
        ".photo.jpg.1234.AbC123.tmp", // this version: name, process id, random part
        ".photo.jpg.AbC123.tmp",      // earlier versions: no process id
        ".a.b.c.12.zzzzzz.tmp",
        ".x.000000.tmp",
        ".1234.AbC123.tmp",           // an earlier version's for a file named "1234"
        ".Ferien am See ä.JPG.99.Q9q9Q9.tmp",
    };
    const std::string others[] = {
        ".holiday.tmp",
        "photo.jpg.1234.AbC123.tmp",  // not hidden
        ".photo.jpg.1234.AbC12.tmp",  // 5 random characters
        ".photo.jpg.AbC1234.tmp",     // 7
        ".photo.jpg.AbC_12.tmp",
        ".photo.jpg.AbC-12.tmp",
        ".photo.jpg.AbC123.TMP",
        ".photo.jpg.AbC123.tmp.bak",
        ".photo.jpgAbC123.tmp",
        "..AbC123.tmp",               // no name
        ".AbC123.tmp",
        ".photo.jpg.1234..tmp",
        "photo.jpg",
    };
    for (const std::string& name : ours)
        std::ofstream(folder / name) << "x";
    for (const std::string& name : others)
        std::ofstream(folder / name) << "x";
    // Right names that are no regular file, or not in this folder itself.
    fs::create_directory(folder / ".dir.jpg.1.AbC123.tmp");
    fs::create_directory(folder / "sub");
    std::ofstream(folder.path() / "sub" / ".deep.jpg.AbC123.tmp") << "x";
    // The link points to an existing regular file, so a type check that followed links would take
    // it for one of ours.
    std::ofstream(folder / "target.jpg") << "x";
    fs::create_symlink(folder / "target.jpg", folder / ".link.jpg.AbC123.tmp");

    // Listed before the sweep and reduced by our names, this holds everything that must survive,
    // including the folders, the link and its target.
    std::set<std::string> expected = EntryNames(folder.path());
    for (const std::string& name : ours)
        expected.erase(name);
    // Two hours on, every matching file is stale whatever its writer.
    const auto later = std::chrono::system_clock::now() + std::chrono::hours(2);
    EXPECT_EQ(RemoveStaleTemporaryFiles(folder.path().string(), later), static_cast<int>(std::size(ours)));
    EXPECT_EQ(EntryNames(folder.path()), expected);
    EXPECT_TRUE(fs::exists(folder.path() / "sub" / ".deep.jpg.AbC123.tmp"));
    // A folder that does not exist counts as nothing removed, not as an error.
    EXPECT_EQ(RemoveStaleTemporaryFiles((folder.path() / "missing").string(), later), 0);
}

TEST(FileSystem, RemoveStaleTemporaryFilesWaitsForTheWriterToBeGoneOrTheFileToBeOld)
{
    using std::chrono::minutes;
    using std::chrono::milliseconds;
    const std::string dead = std::to_string(DeadPid());
    const std::string live = std::to_string(::getpid());
    struct Case {
        std::string name;
        std::chrono::system_clock::duration age;
        bool removed;
    };
    // The cases close in on three limits: exactly 2 seconds is enough when the writer is dead, a
    // live writer's file goes between 59 and 61 minutes, and one without a process id between 9
    // and 11. Process 1 always exists, though an ordinary user may not signal it, so a refused
    // signal must not be read as a dead writer.
    const Case cases[] = {
        {".a.jpg." + dead + ".AbC123.tmp", milliseconds(1900), false}, // a writer between two writes
        {".a.jpg." + dead + ".AbC123.tmp", milliseconds(2000), true},
        {".a.jpg." + live + ".AbC123.tmp", minutes(59), false},
        {".a.jpg." + live + ".AbC123.tmp", minutes(61), true}, // the process id was reused
        {".a.jpg.1.AbC123.tmp", minutes(59), false},           // a live process of another user, too
        {".a.jpg.AbC123.tmp", minutes(9), false},              // an earlier version's, of unknown writer
        {".a.jpg.AbC123.tmp", minutes(11), true},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case lets the returned count speak for this one file.
        TempFolder folder;
        std::ofstream(folder / c.name) << "x";
        // The writer gives the file its source's time before the rename: the age is the ctime's.
        ASSERT_TRUE(SetFileModificationTime(folder / c.name, 1000000000));
        // ctime is read after the modification time is set, because setting it moves ctime too. An
        // earlier reading would leave the 2000 ms case just short of its limit.
        const auto now = ChangeTimeOf(folder / c.name) + c.age;
        EXPECT_EQ(RemoveStaleTemporaryFiles(folder.path().string(), now), c.removed ? 1 : 0) << c.name;
        EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    }
}
