#include "platform/FileSystem.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvellan;
namespace fs = std::filesystem;

namespace {

using test::TempFolder;

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t EntryCount(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Sets an environment variable for the life of the object.
struct ScopedEnv {
    std::string name;
    std::optional<std::string> old;
    ScopedEnv(std::string n, const char* value) : name(std::move(n))
    {
        if (const char* v = std::getenv(name.c_str()))
            old = v;
        if (value)
            ::setenv(name.c_str(), value, 1);
        else
            ::unsetenv(name.c_str());
    }
    ~ScopedEnv()
    {
        if (old)
            ::setenv(name.c_str(), old->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

} // namespace

TEST(FileSystem, ProgramFolderIsTheFolderOfTheExecutable)
{
    ScopedEnv env("MORVELLAN_HOME", nullptr);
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
        ScopedEnv env("MORVELLAN_HOME", "/tmp/portable/");
        EXPECT_EQ(ProgramFolder(), "/tmp/portable/");
    }
}

TEST(FileSystem, EvenSecondRoundsDown)
{
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 0}, {1, 0}, {2, 2}, {1700000001, 1700000000}, {1700000000, 1700000000}, {-1, -2}, {-2, -2}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(EvenSecond(in), out) << in;
}

TEST(FileSystem, HasExtensionIgnoresCaseAndNeedsTheDot)
{
    struct Case {
        const char* name;
        std::vector<std::string> extensions;
        bool expected;
    };
    const Case cases[] = {
        {"a.jpg", {"jpg"}, true},
        {"B.JPG", {"jpg"}, true},
        {"c.jpeg", {"jpg"}, false},
        {"c.jpeg", {"jpg", "JPEG"}, true},
        {"/x.d/photo.Tif", {"tif"}, true},
        {"jpg", {"jpg"}, false},
        {"ajpg", {"jpg"}, false},
        {".jpg", {"jpg"}, true},
        {"a.jpg.bak", {"jpg"}, false},
        {"a.jpg", {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasExtension(c.name, c.extensions), c.expected) << c.name;
}

TEST(FileSystem, FileTimesAreReadAndWritten)
{
    TempFolder folder;
    const fs::path file = folder.path() / "a.txt";
    std::ofstream(file) << "x";
    ASSERT_TRUE(SetFileModificationTime(file.string(), 1234567890));
    EXPECT_EQ(FileModificationTime(file.string()), 1234567890);
    EXPECT_EQ(FileModificationTime((folder.path() / "none").string()), std::nullopt);
    EXPECT_FALSE(SetFileModificationTime((folder.path() / "none").string(), 0));
}

TEST(FileSystem, WriteFileAtomicallyWritesTheBytesAndTimeAndLeavesNothingElse)
{
    TempFolder folder;
    const fs::path file = folder.path() / "out.jpg";
    const std::string bytes("\xFF\xD8\0\x01 data", 8);
    ASSERT_TRUE(WriteFileAtomically(file.string(), bytes, 1600000000));
    EXPECT_EQ(ReadBytes(file), bytes);
    EXPECT_EQ(FileModificationTime(file.string()), 1600000000);
    EXPECT_EQ(EntryCount(folder.path()), 1u);

    ASSERT_TRUE(WriteFileAtomically(file.string(), "second", std::nullopt, true));
    EXPECT_EQ(ReadBytes(file), "second");
    EXPECT_EQ(EntryCount(folder.path()), 1u);
}

TEST(FileSystem, WriteFileAtomicallyGivesANewFileTheUsualPermissions)
{
    TempFolder folder;
    const fs::path file = folder.path() / "new.txt";
    ASSERT_TRUE(WriteFileAtomically(file.string(), "x"));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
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
    EXPECT_EQ(EntryCount(folder.path()), 1u);
    EXPECT_FALSE(WriteFileAtomically(folder.path().string() + "/", "x"));
    if (::geteuid() != 0) {
        fs::permissions(folder.path(), fs::perms::owner_write, fs::perm_options::remove);
        EXPECT_FALSE(WriteFileAtomically((folder.path() / "ro.txt").string(), "x"));
    }
}
