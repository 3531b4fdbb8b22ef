/*
 * Narrows lists of made-up paths to one shard, to a set of named files, or to both, and looks at
 * which named files and unreadable folders get reported. Most tests run the selection once for
 * each shard number, counting from 1 to the shard count, and merge the results, so a path that is
 * lost or handed out twice shows up. The last test covers the text form of a shard.
 */
#include "convert/vocabulary/SourceSelection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

namespace morvellan {
namespace {

// Every third path, starting with the first, lies in sub/, so Tree(5) is sub/p100, p101, p102,
// sub/p103 and p104, all ending in .jpg. The order is by number, not alphabetical.
FileList Tree(int files)
{
    FileList list;
    for (int i = 0; i < files; ++i)
        list.push_back("/src/" + std::string(i % 3 == 0 ? "sub/" : "") + "p" + std::to_string(100 + i) + ".jpg");
    return list;
}

TEST(SourceSelection, TheShardsOfATreeHoldEveryFileExactlyOnce)
{
    // 40 shards for 23 files leave at least 17 shards empty, which has to work too.
    for (int shards : {1, 2, 3, 7, 40}) {
        SCOPED_TRACE(shards);
        const FileList all = Tree(23);
        std::map<std::string, int> seen;
        for (int k = 1; k <= shards; ++k) {
            // apply narrows the list in place, so each shard starts from a full copy.
            FileList part = all;
            SourceSelection{k, shards, std::nullopt}.apply(part, "/src/");
            for (const std::string& path : part)
                ++seen[path];
        }
        ASSERT_EQ(seen.size(), all.size());
        for (const auto& [path, times] : seen)
            EXPECT_EQ(times, 1) << path;
    }
}

TEST(SourceSelection, AListOfFilesSelectsByTheirPathRelativeToTheSource)
{
    // The text mixes line ends and has a leading "./" and a blank line. The set must hold clean
    // relative paths, and missing.jpg stays in it although the tree lacks it.
    std::istringstream list("sub/p100.jpg\r\n./p101.jpg\n\nmissing.jpg\n");
    SourceSelection selection;
    selection.files = ReadFileList(list);
    EXPECT_EQ(*selection.files, (std::set<std::string>{"sub/p100.jpg", "p101.jpg", "missing.jpg"}));
    FileList part = Tree(5);
    selection.apply(part, "/src"); // with or without the source's trailing slash
    EXPECT_EQ(part, (FileList{"/src/sub/p100.jpg", "/src/p101.jpg"}));

    // Both together: the listed files of one shard.
    selection.shard = 2;
    selection.shards = 2;
    part = Tree(5);
    selection.apply(part, "/src/");
    EXPECT_EQ(part, (FileList{"/src/p101.jpg"}));
}

// A named file that no run can convert is told, by exactly one of the shards.
TEST(SourceSelection, NamedFilesThatAreMissingOrOutsideAreToldByOnePart)
{
    std::istringstream text("p101.jpg\nmissing.jpg\ngone.png\n../p102.jpg\n/elsewhere/p103.jpg\n"
                            "/src/sub/p100.jpg\nsub/../p104.jpg\nnotes.txt\n");
    SourceSelection selection;
    selection.files = ReadFileList(text);
    std::map<std::string, bool> told; // path -> outside
    FileList kept;
    for (int k = 1; k <= 3; ++k) {
        selection.shard = k;
        selection.shards = 3;
        FileList part = Tree(5);
        std::vector<SourceSelection::Unlisted> unlisted;
        // The filter rejects .txt, so notes.txt is not reported although the tree lacks it.
        selection.apply(part, "/src/", &unlisted, [](const std::string& path) { return !path.ends_with(".txt"); });
        kept.insert(kept.end(), part.begin(), part.end());
        for (const auto& file : unlisted)
            EXPECT_TRUE(told.emplace(file.path, file.outside).second) << file.path << " told twice";
    }
    // The parts were appended shard by shard, so they need sorting before the comparison.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (FileList{"/src/p101.jpg", "/src/p104.jpg", "/src/sub/p100.jpg"}));
    EXPECT_EQ(told, (std::map<std::string, bool>{{"/src/missing.jpg", false},
                                                 {"/src/gone.png", false},
                                                 {"/src/../p102.jpg", true},
                                                 {"/elsewhere/p103.jpg", true}}));
}

TEST(SourceSelection, AFolderThatCannotBeReadIsToldByOnePartAndOnlyForTheFilesAListNames)
{
    const std::vector<UnreadableFolder> folders = {{"/src/b/", 13}, {"/src/a/", 13}, {"/src/c/d/", 13}};
    std::map<std::string, int> told;
    for (int k = 1; k <= 2; ++k)
        for (const UnreadableFolder& folder : SourceSelection{k, 2, std::nullopt}.foldersToTell(folders, "/src"))
            ++told[folder.folder];
    EXPECT_EQ(told, (std::map<std::string, int>{{"/src/a/", 1}, {"/src/b/", 1}, {"/src/c/d/", 1}}));

    SourceSelection listed;
    // A relative and an absolute name each match a folder. e.jpg lies directly in the source and
    // nothing is named below /src/a/, so that folder goes unreported.
    listed.files = std::set<std::string>{"b/x.jpg", "/src/c/d/y.jpg", "e.jpg"};
    std::vector<std::string> names;
    for (const UnreadableFolder& folder : listed.foldersToTell(folders, "/src/"))
        names.push_back(folder.folder);
    EXPECT_EQ(names, (std::vector<std::string>{"/src/b/", "/src/c/d/"}));
}

TEST(SourceSelection, AShardIsKOfNWithOneAtMostKAtMostN)
{
    // 100000 is the highest shard count accepted; 100001 fails.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {{"1/1", true}, {"2/3", true}, {"3/3", true}, {"100000/100000", true}, {"0/3", false},
                 {"4/3", false}, {"1/0", false}, {"1/", false}, {"/2", false}, {"a/2", false},
                 {"1/2/3", false}, {"-1/2", false}, {"1/100001", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseShard(c.text).has_value(), c.valid) << c.text;
    EXPECT_EQ(ParseShard("2/3")->shard, 2);
    EXPECT_EQ(ParseShard("2/3")->shards, 3);
}

} // namespace
} // namespace morvellan
