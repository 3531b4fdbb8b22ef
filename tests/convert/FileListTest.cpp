/*
 * Checks how folders are searched for files, and the small text functions that go with it.
 * GetFileListEx gives full paths, in subfolders too if asked, while GetFileList gives the bare
 * names of one folder. Both return the length of the list. The listing tests build a real tree in
 * a temporary folder with Tree and compare the results relative to its root. The functions on
 * names, paths and patterns are checked with tables and need no disk.
 */
#include "platform/FileList.h"

#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvellan;
namespace fs = std::filesystem;

namespace {

// A temporary folder with a tree of empty files; removed at the end.
struct Tree {
    fs::path root;
    std::string base; // root + "/"
    explicit Tree(std::initializer_list<const char*> files)
    {
        // mkdtemp writes the chosen name over the X's, so it needs a string it may change.
        std::string name = (fs::temp_directory_path() / "morvellan-list-XXXXXX").string();
        root = ::mkdtemp(name.data());
        base = root.string() + "/";
        for (const char* file : files)
            add(file);
    }
    // Uses error codes throughout, because an exception leaving a destructor would end the
    // program.
    ~Tree()
    {
        std::error_code ignored;
        // Tests take rights away from folders, and remove_all cannot empty a folder it may not
        // read. The iterator enters a folder only on its next step, so the rights are back before
        // it reads there.
        for (const auto& entry : fs::recursive_directory_iterator(root, ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }
    void add(const std::string& file) const
    {
        const fs::path path = root / file;
        fs::create_directories(path.parent_path());
        // A name ending in a slash makes just the folder, as for "empty/".
        if (!file.ends_with('/'))
            std::ofstream(path) << "x";
    }
    // The entries relative to the root, in list order.
    std::vector<std::string> relative(const FileList& list) const
    {
        std::vector<std::string> out;
        // An entry that does not begin with the root is marked, so it cannot pass for an expected
        // name.
        for (const std::string& entry : list)
            out.push_back(entry.starts_with(base) ? entry.substr(base.size()) : "OUTSIDE:" + entry);
        return out;
    }
};

using Names = std::vector<std::string>;

} // namespace

TEST(GetFileListEx, SortsCaseInsensitivelyByFullPathAcrossSubfolders)
{
    const Tree tree{"sub/a.jpg", "B.jpg", "z.jpg", "a.jpg", "Sub2/c.jpg", "c.jpg"};
    FileList list;
    // The first flag clears the list before the search, the second includes subfolders.
    EXPECT_EQ(GetFileListEx(list, tree.root.string(), "", "", true, true), 6);
    // Folders are not grouped apart from files: z.jpg comes after Sub2/c.jpg because whole paths
    // are compared.
    EXPECT_EQ(tree.relative(list), (Names{"a.jpg", "B.jpg", "c.jpg", "sub/a.jpg", "Sub2/c.jpg", "z.jpg"}));
}

TEST(GetFileListEx, WithoutExtensionsListsEveryFileButNothingBelowAHiddenFolder)
{
    const Tree tree{"README", ".hidden.jpg", "a.tar.gz", ".git/config", "x/.cache/p.jpg", ".../deep.jpg",
                    "x/y/z.png", "empty/"};
    FileList list;
    // A hidden file is listed, but .git, .cache and the folder named "..." are not entered, and
    // the empty folder adds nothing.
    EXPECT_EQ(GetFileListEx(list, tree.root.string(), "", "", true, true), 4);
    EXPECT_EQ(tree.relative(list), (Names{".hidden.jpg", "a.tar.gz", "README", "x/y/z.png"}));
}

TEST(GetFileListEx, MatchesExtensionsWithoutCaseAndOnlyWhole)
{
    const Tree tree{"a.jpg", "B.JPG", "c.jpeg", "d.jpg.bak", "e.xjpg", "sub/f.Jpg"};
    struct Case {
        const char* extensions;
        Names expected;
    };
    // Several extensions are joined by dots, and a dot in front is allowed: ".jpg.jpeg" asks for
    // two. Each must equal the whole text after the last dot, so jpg finds neither c.jpeg nor
    // e.xjpg.
    const Case cases[] = {
        {"jpg", {"a.jpg", "B.JPG", "sub/f.Jpg"}},
        {"JPG", {"a.jpg", "B.JPG", "sub/f.Jpg"}},
        {".jpeg", {"c.jpeg"}},
        {".jpg.jpeg", {"a.jpg", "B.JPG", "c.jpeg", "sub/f.Jpg"}},
        {"jpeg.bak", {"c.jpeg", "d.jpg.bak"}},
        {"gif", {}},
    };
    for (const Case& c : cases) {
        FileList list;
        EXPECT_EQ(GetFileListEx(list, tree.root.string(), "", c.extensions, true, true),
                  static_cast<int>(c.expected.size())) << c.extensions;
        EXPECT_EQ(tree.relative(list), c.expected) << c.extensions;
    }
}

TEST(GetFileListEx, GivesTheSameEntriesWithOrWithoutATrailingSlash)
{
    const Tree tree{"a.jpg", "s/b.jpg"};
    FileList with, without;
    GetFileListEx(with, tree.base, "", "jpg", true, true);
    GetFileListEx(without, tree.root.string(), "", "jpg", true, true);
    // The slash is neither doubled nor missing in the entries, whichever way the folder is given.
    EXPECT_EQ(with, without);
    EXPECT_EQ(with, (Names{tree.base + "a.jpg", tree.base + "s/b.jpg"}));
}

TEST(GetFileListEx, AnEmptyFolderAnswersMinusOneAndLeavesTheListAlone)
{
    FileList list{"kept"};
    // The list keeps its entry although clearing was asked for, so callers must look at the -1
    // before using the list.
    EXPECT_EQ(GetFileListEx(list, "", "", "", true, true), -1);
    EXPECT_EQ(list, Names{"kept"});
}

TEST(GetFileListEx, KeepsAndCountsEarlierEntriesUnlessCleared)
{
    const Tree tree{"b.jpg"};
    FileList list{"/zzz/old.jpg", "/aaa/old.jpg"};
    // The result counts the whole list, 2 old entries and 1 new one. Old and new are sorted
    // together, so the old entries may change places.
    EXPECT_EQ(GetFileListEx(list, tree.root.string(), "", "jpg", false, true), 3);
    EXPECT_EQ(list, (Names{"/aaa/old.jpg", tree.base + "b.jpg", "/zzz/old.jpg"}));
    EXPECT_EQ(GetFileListEx(list, tree.root.string(), "", "jpg", true, true), 1);
}

TEST(GetFileListEx, NameFilterMustStandBeforeTheExtensionDot)
{
    const Tree tree{"holiday1.jpg", "1holiday.jpg", "x.jpg", "sub/my-holiday.jpg", "jpg.holiday"};
    FileList list;
    // The filter ignores case and may stand anywhere in the name part. In jpg.holiday it comes
    // after the dot, which does not count.
    EXPECT_EQ(GetFileListEx(list, tree.root.string(), "HOLIDAY", "jpg", true, true), 3);
    EXPECT_EQ(tree.relative(list), (Names{"1holiday.jpg", "holiday1.jpg", "sub/my-holiday.jpg"}));
}

TEST(GetFileListEx, WithoutRecursionSearchesOneFolderWithAnOpenEndedPattern)
{
    const Tree tree{"a.jpg", "b.jpgx", "c.png", "sub/d.jpg"};
    FileList list;
    // The one-folder pattern "*.jpg*" ends with "*", so b.jpgx is found too.
    EXPECT_EQ(GetFileListEx(list, tree.root.string(), "", "jpg", true, false), 2);
    EXPECT_EQ(tree.relative(list), (Names{"a.jpg", "b.jpgx"}));
    // Without an extension the three files of the folder itself are found; sub/d.jpg stays out.
    EXPECT_EQ(GetFileListEx(list, tree.root.string(), "", "", true, false), 3);
}

TEST(GetFileListEx, AFolderThatCannotBeReadContributesNothing)
{
    const Tree tree{"a.jpg", "locked/b.jpg", "open/c.jpg"};
    FileList list;
    // A missing folder, or a file given as the folder, answers 0; the -1 is for an empty folder
    // name.
    EXPECT_EQ(GetFileListEx(list, (tree.root / "missing").string(), "", "", true, true), 0);
    EXPECT_EQ(GetFileListEx(list, (tree.root / "a.jpg").string(), "", "", true, true), 0);
    // Root may read folders whatever their rights, so the rest would fail there without meaning
    // anything.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    // Without the read right the folder's entries cannot be listed. The destructor of Tree gives
    // the right back.
    fs::permissions(tree.root / "locked", fs::perms::owner_read, fs::perm_options::remove);
    EXPECT_EQ(GetFileListEx(list, tree.root.string(), "", "", true, true), 2);
    EXPECT_EQ(tree.relative(list), (Names{"a.jpg", "open/c.jpg"}));
}

TEST(GetFileListEx, FollowsLinksButNotInCircles)
{
    const Tree tree{"real/a.jpg"};
    fs::create_directory_symlink(tree.root, tree.root / "real" / "loop");
    fs::create_symlink(tree.root / "real" / "a.jpg", tree.root / "link.jpg");
    fs::create_symlink(tree.root / "nowhere", tree.root / "broken.jpg");
    FileList list;
    // The link "loop" leads back to the root, which is not searched again. Files are not compared
    // in this way: link.jpg and real/a.jpg are the same file, and both are listed. The link to
    // nowhere is left out.
    EXPECT_EQ(GetFileListEx(list, tree.root.string(), "", "jpg", true, true), 2);
    EXPECT_EQ(tree.relative(list), (Names{"link.jpg", "real/a.jpg"}));
}

// A job's walk: its own copy tree inside the source is left out (also where a link leads to
// it), and an entry with a matching name that is no regular file is named, not dropped.
TEST(GetFileListEx, AJobsWalkSkipsItsCopyTreeAndNamesWhatIsNoFile)
{
    const Tree tree{"a.jpg", "sub/b.jpg", "copies/a.jpg", "copies/sub/b.jpg"};
    // A second way into the copies, by which they would be found under another path.
    fs::create_directory_symlink(tree.root / "copies", tree.root / "sub" / "to-copies");
    ASSERT_EQ(::mkfifo((tree.root / "pipe.jpg").c_str(), 0600), 0);
    fs::create_symlink(tree.root / "nowhere", tree.root / "broken.jpg");
    FileList list;
    TreeWalk walk;
    // Given as a full path with a slash at its end, the way the jobs pass their destination.
    walk.skipFolder = tree.base + "copies/";
    EXPECT_EQ(GetFileListEx(list, tree.root.string(), "", "jpg", true, true, walk), 2);
    EXPECT_EQ(tree.relative(list), (Names{"a.jpg", "sub/b.jpg"}));
    ASSERT_EQ(walk.notRegular.size(), 2u);
    // Sorted here so that the checks do not depend on the order in which the folder gives its
    // entries.
    std::sort(walk.notRegular.begin(), walk.notRegular.end(),
              [](const UnreadableFolder& a, const UnreadableFolder& b) { return a.folder < b.folder; });
    EXPECT_EQ(walk.notRegular[0].folder, tree.base + "broken.jpg");
    // The link's target does not exist, so the system's error is kept. The pipe exists and is
    // merely no regular file, so its error is 0.
    EXPECT_EQ(walk.notRegular[0].error, ENOENT);
    EXPECT_EQ(walk.notRegular[1].folder, tree.base + "pipe.jpg");
    EXPECT_EQ(walk.notRegular[1].error, 0);

    // The start folder itself is never skipped: a destination that is the source lists all.
    walk = TreeWalk{};
    // A fresh TreeWalk drops what the first search noted. The skipped folder is now the start
    // folder itself.
    walk.skipFolder = tree.base;
    // The two files and their two copies. The link to the copies adds nothing, as each folder is
    // searched once.
    EXPECT_EQ(GetFileListEx(list, tree.root.string(), "", "jpg", true, true, walk), 4);
}

TEST(GetFileListEx, AJobsWalkReachesFilesBelowThePathLimit)
{
    const Tree tree{};
    std::string relative;
    // The whole path becomes too long for a single system call, so each folder is made and opened
    // relative to the descriptor of the one above.
    int folder = ::open(tree.root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < 22; ++level) { // 22 x 201 bytes: beyond PATH_MAX
        // 201 bytes stay below the usual limit of 255 for one name; only the sum of the levels is
        // too long.
        const std::string name = "d" + std::string(200, static_cast<char>('a' + level % 26));
        ASSERT_EQ(::mkdirat(folder, name.c_str(), 0700), 0);
        const int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(folder);
        // The parent was closed after its child was opened, so the depth does not use up
        // descriptors.
        folder = next;
        relative += name + "/";
    }
    const int file = ::openat(folder, "deep.jpg", O_WRONLY | O_CREAT, 0600);
    ::close(file);
    ::close(folder);
    FileList list;
    TreeWalk walk;
    EXPECT_EQ(GetFileListEx(list, tree.root.string(), "", "jpg", true, true, walk), 1);
    EXPECT_EQ(tree.relative(list), (Names{relative + "deep.jpg"}));
    // The long path must not turn up as an unreadable folder either.
    EXPECT_TRUE(walk.unreadable.empty());
}

TEST(GetFileList, ListsBareNamesWithAnExactPrefix)
{
    const Tree tree{"LANGUAGE_English.ini", "language_English.ini", "LANGUAGE_Deutsch.INI", "morvellan.ini",
                    "LANGUAGE_x.txt", "sub/LANGUAGE_Sub.ini"};
    ScriptedDialogs dialogs;
    FileList list;
    // The start of the name is compared with case, so language_English.ini is left out, while .INI
    // passes as ini. The subfolder is not searched.
    EXPECT_EQ(GetFileList(list, tree.root.string(), "LANG", "ini", true, dialogs), 2);
    EXPECT_EQ(list, (Names{"LANGUAGE_Deutsch.INI", "LANGUAGE_English.ini"}));
    // With no prefix, the four ini files of the folder itself are found.
    EXPECT_EQ(GetFileList(list, tree.base, "", "ini", true, dialogs), 4);
    // An empty extension and a lone dot both mean any extension, so LANGUAGE_x.txt joins the two
    // ini files.
    EXPECT_EQ(GetFileList(list, tree.base, "LANGUAGE_", "", true, dialogs), 3);
    EXPECT_EQ(GetFileList(list, tree.base, "LANGUAGE_", ".", true, dialogs), 3);
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST(GetFileList, AnEmptyFolderShowsTheErrorAndAddsNothing)
{
    ScriptedDialogs dialogs;
    FileList list{"old"};
    // Unlike GetFileListEx, an empty folder name gives 0, clears the list and shows a message,
    // whose path is empty here.
    EXPECT_EQ(GetFileList(list, "", "", "ini", true, dialogs), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(dialogs.messages(), Names{"GetFileList()   ...  Error ?\r\rPath = "});
}

TEST(RightText, GivesTheLastBytesOnlyWhenShorterThanTheText)
{
    struct Case {
        const char* text;
        int count;
        const char* expected;
    };
    // Fits cutting a switch off an argument: "/s:/home/u/Fotos" has 16 bytes, and 16 - 3 = 13
    // leaves the path. A count equal to the length, above it, zero or negative gives an empty
    // text, so the whole text is never returned.
    const Case cases[] = {
        {"/s:/home/u/Fotos", 13, "/home/u/Fotos"},
        {"/s:C:\\Fotos", 8, "C:\\Fotos"},
        {"abc", 3, ""},
        {"abc", 5, ""},
        {"abc", 0, ""},
        {"abc", -2, ""},
        {"abc", 1, "c"},
        {"", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RightText(c.text, c.count), c.expected) << c.text << " " << c.count;
}

TEST(ReplaceExt, ReplacesAfterTheLastDotOfTheWholePath)
{
    struct Case {
        const char* fullName;
        const char* newExt;
        const char* expected;
    };
    // The search for the dot does not stop at a slash: "/my.pics/a" has its last dot in the
    // folder's name and is cut there. Without a dot the extension is added, and an empty one
    // leaves the dot standing.
    const Case cases[] = {
        {"/out/a.png", "jpg", "/out/a.jpg"},
        {"/out/a", "jpg", "/out/a.jpg"},
        {"/my.pics/a", "jpg", "/my.jpg"},
        {"/out/a.tar.gz", "jpg", "/out/a.tar.jpg"},
        {"/out/a.", "jpg", "/out/a.jpg"},
        {"", "jpg", ".jpg"},
        {"/out/a.png", "", "/out/a."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceExt(c.fullName, c.newExt), c.expected) << c.fullName;
}

TEST(MapToDestinationTree, KeepsTheSeparatorsAsTheyCome)
{
    struct Case {
        const char* file;
        const char* source;
        const char* destination;
        const char* expected;
    };
    // The source's text is cut from the front and the destination's put in its place, with no
    // slash added or removed. Callers must therefore end both folders with a slash or neither:
    // mixing them gives a double slash, or "/qa.png".
    const Case cases[] = {
        {"/p/Fotos/Urlaub/a.png", "/p/Fotos", "/p/Fotos_MAXSIZE800", "/p/Fotos_MAXSIZE800/Urlaub/a.png"},
        {"/p/Fotos/Urlaub/a.png", "/p/Fotos/", "/p/Fotos_MAXSIZE800/", "/p/Fotos_MAXSIZE800/Urlaub/a.png"},
        {"/p/Fotos/Urlaub/a.png", "/p/Fotos", "/p/Fotos_MAXSIZE800/", "/p/Fotos_MAXSIZE800//Urlaub/a.png"},
        {"/p/Fotos/a.png", "/p/Fotos/", "/q", "/qa.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapToDestinationTree(c.file, c.source, c.destination), c.expected) << c.file;
}

TEST(MatchesPattern, FollowsTheWindowsSearchRulesWithoutCase)
{
    struct Case {
        const char* name;
        const char* pattern;
        bool expected;
    };
    // As on Windows, *.* also matches a name without a dot. A question mark stands for one
    // character, not one byte: é takes two bytes in UTF-8 and still matches. Case is ignored
    // beyond ASCII too, as with Ä and ä.
    const Case cases[] = {
        {"a.jpg", "*.jpg", true},     {"B.JPG", "*.jpg", true},       {"c.jpeg", "*.jpg", false},
        {"README", "*.*", true},      {"a.b", "*.*", true},           {"README", "*.**", true},
        {"a.jpgx", "*.jpg*", true},   {"a.jpg", "*.jpg*", true},      {"x.jpg", "*x*.jpg", true},
        {"ÄRGER.JPG", "ärger*", true}, {"a.jpg", "?.jpg", true},      {"ab.jpg", "?.jpg", false},
        {"é.jpg", "?.jpg", true},     {"readme", "*.", false},        {"", "*", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.expected) << c.name << " ~ " << c.pattern;
}

TEST(FileListLess, OrdersLettersWithoutCaseOrAccents)
{
    // An accent does not move a letter, so Ärger follows apfel and comes before B. The ß counts as
    // ss, which puts Straße.jpg next to strasse2.jpg. Names that differ in case alone still have a
    // fixed order, B before b.
    const Names sorted = {"/a/apfel.jpg", "/a/Ärger.jpg", "/a/B.jpg", "/a/b.jpg", "/a/Straße.jpg",
                          "/a/strasse2.jpg", "/a/sub/a.jpg", "/a/z.jpg"};
    // Each neighbouring pair is compared both ways, since sorting needs a strict order: if one
    // comes before the other, the reverse must be false.
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        EXPECT_TRUE(FileListLess(sorted[i], sorted[i + 1])) << sorted[i] << " < " << sorted[i + 1];
        EXPECT_FALSE(FileListLess(sorted[i + 1], sorted[i])) << sorted[i + 1] << " < " << sorted[i];
    }
}
