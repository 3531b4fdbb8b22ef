#pragma once

// The job's side of reading a source: the job opens each source (the sandboxed worker opens no
// file) and hands its bytes over; and the set of the job's own sources, which no copy may replace.

#include "convert/vocabulary/PictureRequest.h"
#include "platform/FileSystem.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace morvellan {

// The files of the source tree by device and inode, so that no copy is ever written over
// one of them, whatever path the destination is given by.
class SourceFiles {
public:
    explicit SourceFiles(const std::vector<std::string>& paths);
    bool contains(const std::string& path) const;
    bool contains(dev_t device, ino_t inode) const { return files_.count({device, inode}) > 0; }

private:
    std::set<std::pair<dev_t, ino_t>> files_;
};

// A source file opened for a worker to read: a read-only descriptor (closed with the object),
// its size and its modification time (to the nanosecond); or the reason it cannot be handed over.
class SourceFile {
public:
    explicit SourceFile(const std::string& path);
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // The picture's outcome when the file cannot be handed over (SourceUnreadable with the
    // system's reason, or SourceTooLarge), else nothing.
    const std::optional<PreparedPicture>& refusal() const { return refusal_; }
    int fd() const { return fd_; }
    std::uint64_t size() const { return size_; }
    FileTime modificationTime() const { return time_; }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    FileTime time_;
    std::optional<PreparedPicture> refusal_;
};

bool FileExists(const std::string& path);

} // namespace morvellan
