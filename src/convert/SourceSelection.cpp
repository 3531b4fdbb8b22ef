/*
 * Narrows a run's file list to its own share and parses the two texts that can define that share.
 * The shard is picked by position in the incoming list, before names are compared, so runs stay
 * disjoint only if each starts from the same list in the same order. Names are then compared as
 * plain text, with the source folder cut off.
 */
#include "convert/SourceSelection.h"

#include <istream>

namespace morvellan {

void SourceSelection::apply(FileList& list, const std::string& sourceFolder) const
{
    if (all())
        return;
    std::string folder = sourceFolder;
    // The closing slash keeps folder "in" from matching "in2/a.jpg".
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    FileList kept;
    for (std::size_t position = 0; position < list.size(); ++position) {
        const std::string& path = list[position];
        // Positions count from 0 and shards from 1: shard 2 of 3 keeps positions 1, 4, 7.
        if (shards > 1 && static_cast<int>(position % static_cast<std::size_t>(shards)) != shard - 1)
            continue;
        if (files) {
            const std::string relative = path.starts_with(folder) ? path.substr(folder.size()) : path;
            if (files->count(relative) == 0)
                continue;
        }
        kept.push_back(path);
    }
    list = std::move(kept);
}

std::optional<SourceSelection> ParseShard(const std::string& text)
{
    const std::size_t slash = text.find('/');
    // The longest valid pair, 100000/100000, has 13 characters.
    if (slash == std::string::npos || slash == 0 || slash + 1 == text.size() || text.size() > 13)
        return std::nullopt;
    const auto number = [](const std::string& digits) -> std::optional<int> {
        int value = 0;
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
    SourceSelection selection;
    selection.shard = *k;
    selection.shards = *n;
    return selection;
}

std::set<std::string> ReadFileList(std::istream& in)
{
    std::set<std::string> files;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        while (line.starts_with("./"))
            line.erase(0, 2);
        // A line of just "./" is empty by now and is dropped too.
        if (!line.empty())
            files.insert(line);
    }
    return files;
}

} // namespace morvellan
