#include "platform/FileList.h"

#include "platform/Dialogs.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace morvellan {

namespace {

char32_t FoldCase(char32_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c | 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) ? c + 1 : c;
    if (c == 0x178)
        return 0xFF;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)
        return c + 32;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

// The text as case-folded code points. A byte that is not part of valid UTF-8 keeps
// its own place (0xDC00 + byte), so such names still sort and match consistently.
std::u32string Folded(const std::string& text)
{
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        const unsigned char lead = byte(i);
        std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        char32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length > 0 && length <= text.size() - i;
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (byte(i + k) & 0xC0) == 0x80;
            cp = (cp << 6) | (byte(i + k) & 0x3F);
        }
        if (valid && length > 1) {
            static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = cp >= kMin[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (!valid) {
            out += 0xDC00 + lead;
            ++i;
        } else {
            out += FoldCase(cp);
            i += length;
        }
    }
    return out;
}

// The letter an accented Latin-1 letter sorts with (after case folding), so "Ärger"
// sorts between "Apfel" and "Birne" as a person expects; ß sorts as "ss".
std::u32string SortKey(const std::u32string& folded)
{
    // 0xE0..0xFF; 0 for the ones that stay as they are.
    static constexpr char32_t kBase[32] = {
        'a', 'a', 'a', 'a', 'a', 'a', 0, 'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
        0,   'n', 'o', 'o', 'o', 'o', 'o', 0, 'o', 'u', 'u', 'u', 'u', 'y', 0,   'y'};
    std::u32string key;
    key.reserve(folded.size());
    for (const char32_t c : folded) {
        if (c == 0xDF)
            key += U"ss";
        else if (c >= 0xE0 && c <= 0xFF && kBase[c - 0xE0] != 0)
            key += kBase[c - 0xE0];
        else
            key += c;
    }
    return key;
}

bool MatchFolded(const std::u32string& name, const std::u32string& pattern)
{
    // ".*", ".**", ".?*" and the like at the end of the pattern.
    const auto onlyWildcardsFrom = [&](std::size_t p) {
        return p < pattern.size() && std::all_of(pattern.begin() + static_cast<std::ptrdiff_t>(p), pattern.end(),
                                                 [](char32_t c) { return c == U'*' || c == U'?'; });
    };
    std::size_t n = 0, p = 0;
    std::size_t starP = std::u32string::npos, starN = 0;
    while (true) {
        if (n == name.size()) {
            std::size_t q = p;
            while (q < pattern.size() && pattern[q] == U'*')
                ++q;
            // As in the Windows search, a final "." before nothing but wildcards
            // also matches the end of a name without a dot.
            if (q == pattern.size() || (pattern[q] == U'.' && onlyWildcardsFrom(q + 1)))
                return true;
        } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++n, ++p;
            continue;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            starP = p++;
            starN = n;
            continue;
        }
        if (starP == std::u32string::npos || starN >= name.size())
            return false;
        p = starP + 1;
        n = ++starN;
    }
}

bool IsHiddenFolderName(const char* name)
{
    return name[0] == '.';
}

enum class Kind { Other, File, Folder };

Kind KindOf(int folderFd, const dirent* entry, int& error)
{
    error = 0;
    if (entry->d_type == DT_REG)
        return Kind::File;
    if (entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        return Kind::Other;
    // Links are followed: a link to a file lists as a file, a link to a folder is walked.
    struct stat info {};
    if (::fstatat(folderFd, entry->d_name, &info, 0) != 0) {
        error = errno;
        return Kind::Other;
    }
    return S_ISREG(info.st_mode) ? Kind::File : S_ISDIR(info.st_mode) ? Kind::Folder : Kind::Other;
}

using Visited = std::set<std::pair<dev_t, ino_t>>;

// One directory search of the open folder dir (named folder): the files whose names match the
// pattern, added as folder + name, and (when subfolders is given) the folders that are not
// hidden. Matching names that are no regular files go to walk.
void SearchOpenFolder(DIR* dir, FileList& list, const std::string& folder, const std::u32string& pattern,
                      std::vector<std::string>* subfolders, TreeWalk* walk)
{
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        int error = 0;
        const Kind kind = KindOf(fd, entry, error);
        if (kind == Kind::Folder) {
            if (subfolders != nullptr && !IsHiddenFolderName(entry->d_name))
                subfolders->push_back(name);
        } else if (MatchFolded(Folded(name), pattern)) {
            if (kind == Kind::File)
                list.push_back(folder + name);
            else if (walk != nullptr)
                walk->notRegular.push_back({folder + name, error});
        }
    }
}

// One directory search by path (the one-folder lists).
void SearchFolder(FileList& list, const std::string& folder, const std::u32string& pattern,
                  std::vector<UnreadableFolder>* unreadable)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        // A folder that cannot be searched contributes nothing; the caller may tell why.
        if (unreadable != nullptr)
            unreadable->push_back({folder, errno});
        return;
    }
    SearchOpenFolder(dir, list, folder, pattern, nullptr, nullptr);
    ::closedir(dir);
}

// ScanFolderTree: files of a folder before its subfolders, depth first, each folder opened
// relative to the one above it (so no path is ever too long). The visited set stops the walk
// from looping through a link back to a folder above.
void ScanFolderTree(FileList& list, int parentFd, const std::string& name, const std::string& folder,
                    const std::u32string& pattern, Visited& visited, TreeWalk& walk)
{
    const int fd = name.empty() ? OpenPath(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                : ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        // A folder that cannot be searched contributes nothing; the caller may tell why.
        walk.unreadable.push_back({folder, errno});
        if (fd >= 0)
            ::close(fd);
        return;
    }
    if (!visited.insert({info.st_dev, info.st_ino}).second) {
        ::close(fd);
        return;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        walk.unreadable.push_back({folder, errno});
        ::close(fd);
        return;
    }
    std::vector<std::string> subfolders;
    SearchOpenFolder(dir, list, folder, pattern, &subfolders, &walk);
    for (const std::string& sub : subfolders)
        ScanFolderTree(list, ::dirfd(dir), sub, folder + sub + "/", pattern, visited, walk);
    ::closedir(dir);
}

struct Keyed {
    std::u32string key;    // letters without case and accents
    std::u32string folded; // without case
    std::string text;
    auto operator<=>(const Keyed&) const = default;
};

Keyed MakeKeyed(std::string text)
{
    std::u32string folded = Folded(text);
    std::u32string key = SortKey(folded);
    return Keyed{std::move(key), std::move(folded), std::move(text)};
}

void SortList(FileList& list)
{
    std::vector<Keyed> keyed;
    keyed.reserve(list.size());
    for (std::string& entry : list)
        keyed.push_back(MakeKeyed(std::move(entry)));
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < keyed.size(); ++i)
        list[i] = std::move(keyed[i].text);
}

std::vector<std::string> SplitExtensions(const std::string& extensions)
{
    std::string rest = extensions;
    if (rest.starts_with('.'))
        rest.erase(0, 1);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= rest.size() && !rest.empty()) {
        const std::size_t dot = rest.find('.', start);
        if (dot == std::string::npos) {
            pieces.push_back(rest.substr(start));
            break;
        }
        pieces.push_back(rest.substr(start, dot - start));
        start = dot + 1;
    }
    if (pieces.empty())
        pieces.emplace_back();
    return pieces;
}

} // namespace

bool FileListLess(const std::string& a, const std::string& b)
{
    return MakeKeyed(a) < MakeKeyed(b);
}

bool MatchesPattern(const std::string& name, const std::string& pattern)
{
    return MatchFolded(Folded(name), Folded(pattern));
}

int GetFileListEx(FileList& list, const std::string& folder, const std::string& nameFilter,
                  const std::string& extensions, bool clearList, bool recursive,
                  std::vector<UnreadableFolder>* unreadable)
{
    TreeWalk walk;
    const int count = GetFileListEx(list, folder, nameFilter, extensions, clearList, recursive, walk);
    if (unreadable != nullptr)
        unreadable->insert(unreadable->end(), walk.unreadable.begin(), walk.unreadable.end());
    return count;
}

int GetFileListEx(FileList& list, const std::string& folder, const std::string& nameFilter,
                  const std::string& extensions, bool clearList, bool recursive, TreeWalk& walk)
{
    if (folder.empty())
        return -1;
    if (clearList)
        list.clear();

    const std::vector<std::string> pieces = SplitExtensions(extensions);
    const std::string start = folder.back() == '/' ? folder : folder + "/";
    const std::string filter = nameFilter.empty() ? std::string() : "*" + nameFilter;

    // The skipped folders by device and inode, wherever the walk would meet them; never the start.
    std::vector<std::pair<dev_t, ino_t>> skipped;
    struct stat top {};
    const bool topKnown = ::stat(start.c_str(), &top) == 0;
    std::vector<std::string> skipFolders = walk.moreSkipFolders;
    skipFolders.insert(skipFolders.begin(), walk.skipFolder);
    for (const std::string& skipFolder : skipFolders) {
        struct stat skip {};
        if (!skipFolder.empty() && topKnown && ::stat(skipFolder.c_str(), &skip) == 0 && S_ISDIR(skip.st_mode) &&
            (skip.st_dev != top.st_dev || skip.st_ino != top.st_ino))
            skipped.emplace_back(skip.st_dev, skip.st_ino);
    }

    for (const std::string& piece : pieces) {
        if (recursive) {
            const std::string extension = pieces.size() == 1 && piece.empty() ? "*" : piece;
            Visited visited;
            for (const auto& folder : skipped)
                visited.insert(folder);
            ScanFolderTree(list, AT_FDCWD, "", start, Folded(filter + "*." + extension), visited, walk);
        } else {
            SearchFolder(list, start, Folded(filter + "*." + piece + "*"), &walk.unreadable);
        }
    }
    SortList(list);
    return static_cast<int>(list.size());
}

int GetFileList(FileList& list, const std::string& folder, const std::string& prefix,
                const std::string& extension, bool clearList, Dialogs& dialogs)
{
    if (clearList)
        list.clear();
    if (folder.empty()) {
        dialogs.showMessage("GetFileList()   ...  Error ?\r\rPath = " + folder);
        SortList(list);
        return static_cast<int>(list.size());
    }
    const std::string start = folder.back() == '/' ? folder : folder + "/";
    const std::string pattern = "*." + (extension.empty() || extension == "." ? std::string("*") : extension);
    FileList found;
    SearchFolder(found, start, Folded(pattern), nullptr);
    for (const std::string& path : found) {
        std::string name = path.substr(start.size());
        if (name.compare(0, prefix.size(), prefix) == 0)
            list.push_back(std::move(name));
    }
    SortList(list);
    return static_cast<int>(list.size());
}

std::string RightText(const std::string& text, int count)
{
    if (count <= 0 || static_cast<std::size_t>(count) >= text.size())
        return {};
    return text.substr(text.size() - static_cast<std::size_t>(count));
}

std::string ReplaceExt(const std::string& fullName, const std::string& newExt)
{
    const std::size_t dot = fullName.rfind('.');
    return (dot == std::string::npos ? fullName : fullName.substr(0, dot)) + "." + newExt;
}

std::string MapToDestinationTree(const std::string& file, const std::string& sourceFolder,
                                 const std::string& destinationFolder)
{
    const auto count = static_cast<long long>(file.size()) - static_cast<long long>(sourceFolder.size());
    return destinationFolder + RightText(file, static_cast<int>(std::clamp<long long>(count, 0, 0x7FFFFFFF)));
}

} // namespace morvellan
