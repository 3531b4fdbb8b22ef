#pragma once

#include "platform/FileList.h"

#include <cstddef>
#include <functional>
#include <vector>
#include <optional>
#include <set>
#include <string>

namespace morvellan {

// Which files of a tree one run converts, so that runs on several machines (or several runs on
// one) can share an archive: the K-th of N disjoint parts of the tree's sorted file list, and/or
// the files a list names (paths relative to the source folder). Every file of the tree is in
// exactly one part; the parts depend only on the sorted list, not on the machine.
struct SourceSelection {
    int shard = 1;  // K, from 1
    int shards = 1; // N
    std::optional<std::set<std::string>> files; // relative paths; none: every file

    bool all() const { return shards <= 1 && !files; }
    // A file the list names that no run can convert: it is not in the tree (missing, or below
    // a hidden folder), or its path leads outside the source folder.
    struct Unlisted {
        std::string path; // as the list names it, under the source folder when relative
        bool outside = false;
    };
    // Keeps the files of list (sorted, full paths under sourceFolder) that this run converts.
    // With unlisted given, the named files that are not in list and that matches accepts (the
    // job's own choice of files; all when empty) are added there, each by one run of the
    // shards only.
    void apply(FileList& list, const std::string& sourceFolder, std::vector<Unlisted>* unlisted = nullptr,
               const std::function<bool(const std::string& path)>& matches = {}) const;
    // The folders of a walk that could not be read which this run tells: each by one run of the
    // shards only, and with a list of files only those that hold a file it names.
    std::vector<UnreadableFolder> foldersToTell(std::vector<UnreadableFolder> folders,
                                                const std::string& sourceFolder) const;
};

// "K/N" with 1 <= K <= N <= 100000; nothing when the text is not such a pair.
std::optional<SourceSelection> ParseShard(const std::string& text);

// The relative paths of a list file: one per line, blank lines skipped, a trailing carriage
// return and a leading "./" taken off.
std::set<std::string> ReadFileList(std::istream& in);

} // namespace morvellan
