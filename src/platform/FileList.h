#pragma once

#include <string>
#include <vector>

namespace morvellan {

class Dialogs;

// A file list: full paths (GetFileListEx) or bare names (GetFileList),
// sorted case-insensitively after every build. The caller owns it.
using FileList = std::vector<std::string>;

// Lists the files of Folder (and, with recursive, of every subfolder that is not
// hidden, i.e. whose name does not begin with ".") whose names end in "." + one of
// the extensions, compared without case. extensions: "jpg", ".jpg.jpeg" or "" for
// every file. nameFilter: when not empty, the name must contain it before the
// extension dot. Entries are folder + "/" + subfolders + "/" + name.
// Answers -1 for an empty folder (the list is not touched), otherwise the number of
// entries in the list afterwards, entries kept from before included. A folder that
// cannot be read contributes nothing; when unreadable is given, it is added there with
// the system's error number.
struct UnreadableFolder {
    std::string folder;
    int error = 0;
};
int GetFileListEx(FileList& list, const std::string& folder, const std::string& nameFilter,
                  const std::string& extensions, bool clearList, bool recursive,
                  std::vector<UnreadableFolder>* unreadable = nullptr);

// What a job's walk leaves out, and what it finds besides its list.
struct TreeWalk {
    // A folder below the start folder that is not walked: the job's own copy tree, when it lies
    // inside its source. Empty, missing or the start folder itself: none.
    std::string skipFolder;
    // More such folders (a job that writes several copy trees).
    std::vector<std::string> moreSkipFolders;
    // Folders that could not be read (also those whose paths are too long to be named).
    std::vector<UnreadableFolder> unreadable;
    // Entries whose names match but that are no regular files (a FIFO, a device; error 0), or
    // that could not be looked at (a link to nothing; the error number).
    std::vector<UnreadableFolder> notRegular;
};
// GetFileListEx for a job: the walk goes from folder to folder by open descriptors, so that
// no depth of folders is too deep for it.
int GetFileListEx(FileList& list, const std::string& folder, const std::string& nameFilter,
                  const std::string& extensions, bool clearList, bool recursive, TreeWalk& walk);

// The bare names of the files of one folder (no subfolders) with the extension
// ("" or "." for all files; compared without case) whose first bytes equal prefix
// exactly. Answers the number of entries in the list. An empty folder shows
// "GetFileList()   ...  Error ?\r\rPath = " and adds nothing (no search).
int GetFileList(FileList& list, const std::string& folder, const std::string& prefix,
                const std::string& extension, bool clearList, Dialogs& dialogs);

// The last count bytes of text; empty when count <= 0 or count >= the length.
std::string RightText(const std::string& text, int count);

// fullName up to its last "." (anywhere in the path) + "." + newExt; without a dot,
// fullName + "." + newExt.
std::string ReplaceExt(const std::string& fullName, const std::string& newExt);

// A listed file in the destination tree: destinationFolder + the part of file after
// sourceFolder as the job received it (with or without its trailing "/"). No
// separator is added or removed, so "/dst/" + "/a.jpg" gives "/dst//a.jpg", which
// the file functions accept.
std::string MapToDestinationTree(const std::string& file, const std::string& sourceFolder,
                                 const std::string& destinationFolder);

// The case-insensitive order of the lists: letters compared without case (ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic) and Latin-1 accents sorting with
// their letter (ß as "ss"), otherwise by code point; ties go by case, then by bytes.
bool FileListLess(const std::string& a, const std::string& b);

// Windows-style pattern match without case: "*" any run, "?" one character, and a
// "." followed only by one or more wildcards at the end of the pattern may also match
// the end of the name ("*.*" matches "README").
bool MatchesPattern(const std::string& name, const std::string& pattern);

} // namespace morvellan
