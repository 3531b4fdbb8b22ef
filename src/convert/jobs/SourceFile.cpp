/*
 * Opens a source once and keeps either its descriptor, size and time or a refusal, and recognises
 * a job's own sources by device and inode rather than by path.
 */
#include "convert/jobs/SourceFile.h"

#include "convert/vocabulary/WorkerProtocol.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvellan {

SourceFiles::SourceFiles(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        struct stat info {};
        // A path that stat cannot examine is left out. Links are followed, so several names of one
        // file become one entry.
        if (::stat(path.c_str(), &info) == 0)
            files_.insert({info.st_dev, info.st_ino});
    }
}

bool SourceFiles::contains(const std::string& path) const
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && files_.count({info.st_dev, info.st_ino}) > 0;
}

// Anything but a folder counts, a pipe or device too; a link whose target is missing does not.
bool FileExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

SourceFile::SourceFile(const std::string& path)
{
    const auto refuse = [&](PrepareStatus status, std::string reason) {
        PreparedPicture picture;
        picture.status = status;
        picture.reason = std::move(reason);
        refusal_ = std::move(picture);
    };
    // Not blocking: a pipe put where the listed file was must not stop the job.
    // Opened folder by folder when the path is longer than the system takes in one.
    fd_ = OpenPath(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    // fstat asks about the descriptor, so type, size and time belong to the file opened even if
    // the path is replaced meanwhile. After a refusal here or below, an open descriptor stays open
    // until the destructor.
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
        refuse(PrepareStatus::SourceUnreadable, std::strerror(errno));
    } else if (!S_ISREG(info.st_mode)) {
        refuse(PrepareStatus::SourceUnreadable, "it is no longer a regular file");
    } else if (static_cast<std::uint64_t>(info.st_size) > MaxSourceBytes) {
        refuse(PrepareStatus::SourceTooLarge, "the file is larger than " + std::to_string(MaxSourceBytes >> 20) + " MiB");
    } else {
        size_ = static_cast<std::uint64_t>(info.st_size);
        time_ = FileTime{static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::int32_t>(info.st_mtim.tv_nsec)};
    }
}

SourceFile::~SourceFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace morvellan
