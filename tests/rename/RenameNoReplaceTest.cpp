/*
 * Runs the same checks over two ways of renaming a file without replacing another, so that both
 * give the same results. They return 0 or an errno value, and after a refusal the files must be as
 * they were.
 */
#include "rename/RenameNoReplace.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace morvellan {
namespace {

void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Both functions share this signature, so one loop can test them; the name only marks the failure
// messages.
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
        // Made anew in each round, so the files left by one way do not get in the way of the next.
        test::TempFolder folder;
        const std::string first = folder / "P1280001.JPG";
        const std::string second = folder / "P1280002.JPG";
        const std::string free = folder / "2006-01-28 0001.JPG";
        Write(first, "first");
        Write(second, "second");

        EXPECT_EQ(way.rename(first, free), 0);
        EXPECT_FALSE(std::filesystem::exists(first));
        EXPECT_EQ(Read(free), "first");

        // The name is taken since the rename above. Reading both files shows that neither was
        // moved or overwritten.
        EXPECT_EQ(way.rename(second, free), EEXIST);
        EXPECT_EQ(Read(second), "second");
        EXPECT_EQ(Read(free), "first");

        EXPECT_EQ(way.rename(folder / "missing.jpg", folder / "new.jpg"), ENOENT);
        EXPECT_FALSE(std::filesystem::exists(folder / "new.jpg"));
    }
}

} // namespace
} // namespace morvellan
