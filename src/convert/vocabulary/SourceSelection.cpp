/*
 * Cuts one run's share out of a tree. ParseShard and ReadFileList turn text into the parts of a
 * selection; apply then filters the sorted file list, and foldersToTell filters the unreadable
 * folders by the same rule of position modulo shards. Runs share nothing but that rule, so their
 * parts are disjoint and complete only when each run starts from the same lists.
 */
#include "convert/vocabulary/SourceSelection.h"

#include <algorithm>
#include <filesystem>
#include <istream>
#include <map>

namespace morvellan {

void SourceSelection::apply(FileList& list, const std::string& sourceFolder, std::vector<Unlisted>* unlisted,
                            const std::function<bool(const std::string& path)>& matches) const
{
    if (all())
        return;
    std::string folder = sourceFolder;
    // The closing slash keeps a sibling out: "/a/photos/" is no prefix of "/a/photos2/x.jpg". The
    // folder is not normalised, so it must be spelled as the list's paths are.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    // The named files as clean paths relative to the source ("sub/../a.jpg" is "a.jpg"); an
    // absolute path names a file of the tree when it lies under the source.
    std::map<std::string, std::string> named; // relative path -> the list's text
    std::vector<Unlisted> outside;
    if (files) {
        for (const std::string& entry : *files) {
            std::string path = entry;
            if (path.starts_with('/')) {
                // Normalised before the prefix test, so that ".." steps cannot make a path outside
                // the source look as if it were inside.
                const std::string clean = std::filesystem::path(path).lexically_normal().string();
                if (!clean.starts_with(folder)) {
                    outside.push_back({entry, true});
                    continue;
                }
                path = clean.substr(folder.size());
            }
            // Different spellings of one file meet in the same key, and the first one's text is
            // kept. "sub/../../x.jpg" becomes "../x.jpg" and counts as outside.
            const std::string relative = std::filesystem::path(path).lexically_normal().string();
            if (relative == ".." || relative.starts_with("../"))
                outside.push_back({folder + entry, true});
            else
                named.emplace(relative, entry);
        }
    }
    FileList kept;
    for (std::size_t position = 0; position < list.size(); ++position) {
        const std::string& path = list[position];
        if (files) {
            const std::string relative = path.starts_with(folder) ? path.substr(folder.size()) : path;
            const auto found = named.find(relative);
            if (found == named.end())
                continue;
            // Taken out before the shard test: what remains in named afterwards is missing from
            // the tree, and a file that belongs to another shard must not be reported as such.
            named.erase(found);
        }
        // The position counts the whole list, named or not, so a file's shard does not depend on
        // the list of names. With 3 shards, shard 2 takes positions 1, 4, 7 and so on.
        if (shards > 1 && static_cast<int>(position % static_cast<std::size_t>(shards)) != shard - 1)
            continue;
        kept.push_back(path);
    }
    list = std::move(kept);
    if (unlisted == nullptr)
        return;
    // Paths that lead outside are reported whatever matches says; it is asked only about names
    // under the source folder.
    std::vector<Unlisted> problems = std::move(outside);
    for (const auto& [relative, entry] : named)
        if (!matches || matches(folder + relative))
            problems.push_back({folder + relative, false});
    // Sorting the two kinds together gives each problem the same position in every run that has
    // the same problems, which the split below relies on.
    std::sort(problems.begin(), problems.end(), [](const Unlisted& a, const Unlisted& b) { return a.path < b.path; });
    // Every problem in exactly one part, as every file is.
    for (std::size_t position = 0; position < problems.size(); ++position)
        if (shards <= 1 || static_cast<int>(position % static_cast<std::size_t>(shards)) == shard - 1)
            unlisted->push_back(problems[position]);
}

std::vector<UnreadableFolder> SourceSelection::foldersToTell(std::vector<UnreadableFolder> folders,
                                                             const std::string& sourceFolder) const
{
    // A run over everything returns the folders in the order they came, unsorted.
    if (all())
        return folders;
    std::string root = sourceFolder;
    if (!root.empty() && root.back() != '/')
        root += '/';
    // The shard goes by position, so the order must not depend on how the folders were found.
    std::sort(folders.begin(), folders.end(),
              [](const UnreadableFolder& a, const UnreadableFolder& b) { return a.folder < b.folder; });
    std::vector<UnreadableFolder> told;
    for (std::size_t position = 0; position < folders.size(); ++position) {
        const UnreadableFolder& folder = folders[position];
        if (shards > 1 && static_cast<int>(position % static_cast<std::size_t>(shards)) != shard - 1)
            continue;
        const std::string inside = folder.folder.starts_with(root) ? folder.folder.substr(root.size()) : folder.folder;
        // A relative name is compared with the folder's path below the source, an absolute one
        // with its full path; one matching name is enough.
        if (files && std::none_of(files->begin(), files->end(), [&](const std::string& file) {
                const std::string clean = std::filesystem::path(file).lexically_normal().string();
                return clean.starts_with(file.starts_with('/') ? folder.folder : inside);
            }))
            continue;
        told.push_back(folder);
    }
    return told;
}

std::optional<SourceSelection> ParseShard(const std::string& text)
{
    const std::size_t slash = text.find('/');
    // The longest valid pair, "100000/100000", has 13 characters.
    if (slash == std::string::npos || slash == 0 || slash + 1 == text.size() || text.size() > 13)
        return std::nullopt;
    const auto number = [](const std::string& digits) -> std::optional<int> {
        int value = 0;
        // A sign, a space or a second slash fails here, so "1/2/3" is refused; leading zeros pass,
        // and "01/02" is 1 of 2.
        for (char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    const auto k = number(text.substr(0, slash));
    const auto n = number(text.substr(slash + 1));
    if (!k || !n || *k < 1 || *n < 1 || *k > *n || *n > 100000)
        return std::nullopt;
    // Only the shard is set: files stays empty, which means no restriction by name.
    SourceSelection selection;
    selection.shard = *k;
    selection.shards = *n;
    return selection;
}

std::set<std::string> ReadFileList(std::istream& in)
{
    // The set drops repeated lines and puts the names in order, however the list file was
    // arranged.
    std::set<std::string> files;
    std::string line;
    while (std::getline(in, line)) {
        // Done before the test for an empty line, so a line holding just a carriage return counts
        // as blank.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Repeated prefixes go too: "././a.jpg" becomes "a.jpg", and a line of "./" alone ends up
        // empty and is skipped.
        while (line.starts_with("./"))
            line.erase(0, 2);
        if (!line.empty())
            files.insert(line);
    }
    return files;
}

} // namespace morvellan
