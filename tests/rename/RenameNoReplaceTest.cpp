/*
 * Runs two ways of renaming without replacing through the same steps and expects the same results.
 * Each returns 0 or an errno value, and a refused rename must leave both files as they were.
 */
#include "rename/RenameNoReplace.h"

#include "support/Files.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace morvellan {
namespace {

using test::ReadFile;
using test::WriteFile;

// One implementation with the name shown when a check fails.
struct Way {
    const char* name;
    int (*rename)(const std::string&, const std::string&);
};

// The no-replace rename and the way taken on file systems without it must agree.
constexpr Way Ways[] = {{"renameat2", RenameNoReplace}, {"link and unlink", detail::LinkThenUnlink}};

TEST(RenameNoReplace, MovesToAFreeNameAndNeverOverAnExistingOne)
{
    for (const Way& way : Ways) {
        SCOPED_TRACE(way.name);
        // A new folder for each way, as the first one has already used up the names.
        test::TempFolder folder;
        const std::string first = folder / "P1280001.JPG";
        const std::string second = folder / "P1280002.JPG";
        const std::string free = folder / "2006-01-28 0001.JPG";
        WriteFile(first, "first");
        WriteFile(second, "second");

        EXPECT_EQ(way.rename(first, free), 0);
        EXPECT_FALSE(std::filesystem::exists(first));
        EXPECT_EQ(ReadFile(free), "first");

        EXPECT_EQ(way.rename(second, free), EEXIST);
        EXPECT_EQ(ReadFile(second), "second");
        EXPECT_EQ(ReadFile(free), "first");

        // A missing source gives its own error, distinct from a taken target, and must not create
        // the target.
        EXPECT_EQ(way.rename(folder / "missing.jpg", folder / "new.jpg"), ENOENT);
        EXPECT_FALSE(std::filesystem::exists(folder / "new.jpg"));
    }
}

} // namespace
} // namespace morvellan
