#pragma once

#include "platform/FileSystem.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>

namespace morvellan {

// The copy tree of one job, written only inside itself. Its root is opened as the user named
// it (links above it and at it are the user's own); every folder and copy below it is made,
// looked at and replaced one name at a time relative to the open folder above it, and never
// through a symbolic link: a link put into the tree cannot send a copy, a new folder or a
// change of mode elsewhere. Paths of any length work. The first time the job reaches a folder
// of the tree, the temporary files that killed writers left there are removed.
class DestinationTree {
public:
    // root: the folder the job's destination paths begin with (up to its last "/").
    explicit DestinationTree(const std::string& root);
    ~DestinationTree();
    DestinationTree(const DestinationTree&) = delete;
    DestinationTree& operator=(const DestinationTree&) = delete;

    const std::string& root() const { return root_; }

    // Before the job starts: 0 when the root is a folder the job may write into, or when it can
    // be made (the nearest folder above it that exists may be written into); else why not.
    int checkWritable() const;

    enum class Kind { Missing, File, Folder, Other, Link };
    // Where one copy goes, or why it cannot be reached.
    struct Place {
        int folder = -1;   // the copy's folder, open (the tree owns it); -1 when not reached
        std::string name;  // the copy's file name
        int error = 0;     // why the folder was not reached (ENOENT: not made yet)
        std::string link;  // the path of the symbolic link found on the way or at the copy's place
        Kind kind = Kind::Missing; // what is at the copy's place
        dev_t device = 0;  // of the file there
        ino_t inode = 0;
    };
    // The place of destination (a path beginning with the root); with make, its missing
    // folders (and the root) are made. Valid until the next call.
    Place place(const std::string& destination, bool make);

    // Writes bytes as the copy at place (through a temporary file and a rename, with the time
    // given); false with errno.
    static bool write(const Place& place, const std::string& bytes, std::optional<FileTime> mtime);
    // The copy at place may be written by us; false with errno.
    static bool writable(const Place& place);
    // Gives the owner write permission on the copy at place; false with errno.
    static bool giveOwnerWritePermission(const Place& place);

private:
    int openRoot(bool make);

    std::string root_;
    int rootFd_ = -1;
    std::string cachedFolder_; // relative to the root, "" for the root itself
    int cachedFd_ = -1;
    std::set<std::string> cleaned_; // folders whose leftovers were removed
};

} // namespace morvellan
