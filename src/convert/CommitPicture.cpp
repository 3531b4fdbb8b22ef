#include "convert/CommitPicture.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace morvellan {

namespace {

std::string Reason(int error)
{
    return std::strerror(error);
}

// Makes the folder of file and every missing folder above it; 0 or the error number.
int ForceDirectories(const std::string& file)
{
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    if (folder.empty())
        return 0;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return error.value();
    return std::filesystem::is_directory(folder, error) ? 0 : ENOTDIR;
}

std::string FolderOf(const std::string& file)
{
    return std::filesystem::path(file).parent_path().string();
}

// The owner may write the file (the classic "clear the read-only attribute"); false with errno
// when that cannot be done.
bool GiveOwnerWritePermission(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    return ::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR) == 0;
}

} // namespace

SourceFiles::SourceFiles(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0)
            files_.insert({info.st_dev, info.st_ino});
    }
}

bool SourceFiles::contains(const std::string& path) const
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && files_.count({info.st_dev, info.st_ino}) > 0;
}

bool FileExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool ReadSourceFile(const std::string& path, std::string& bytes, int& error, std::uint64_t limit)
{
    bytes.clear();
    error = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        ok = false, error = EINVAL;
    else if (static_cast<std::uint64_t>(info.st_size) > limit)
        ok = false; // error 0: too large to be handed over
    if (ok) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                ok = false, error = errno;
            else if (n == 0)
                bytes.resize(done); // it shrank while being read: take what is there
            else
                done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    if (!ok && error == 0 && static_cast<std::uint64_t>(info.st_size) <= limit)
        error = EIO;
    return ok;
}

EntryReport SkippedEntry(Outcome outcome)
{
    EntryReport report;
    report.outcome = outcome;
    return report;
}

EntryReport CommitPicture(const JobEntry& entry, const PreparedPicture& picture, CommitContext& context,
                          const CommitRules& rules)
{
    const std::string& source = entry.source;
    const std::string& destination = entry.destination;
    EntryReport report;
    const auto fail = [&](Outcome outcome, std::string line) {
        report.outcome = outcome;
        report.logLines.push_back(std::move(line));
        return report;
    };
    const auto loadFailed = [&](Outcome outcome, bool exception) {
        report.outcome = outcome;
        if (rules.loadFailed)
            rules.loadFailed(report, source, exception);
        else if (exception)
            report.logLines.push_back("File [" + source + "] caused an Exception while FBitmap.Load()");
        if (!exception)
            report.logLines.push_back("File " + source + " could not be read: " + picture.reason);
        return report;
    };
    // A copy that could not be made or written; jobs with a box for it do not report the entry.
    bool copyMayBeReported = true; // with overwrite, a copy of an earlier run counts as today
    const auto notWritten = [&](Outcome outcome, std::string line) {
        if (rules.notWrittenBox) {
            report.messageBoxes.push_back(rules.notWrittenBox(destination));
            copyMayBeReported = false;
        }
        fail(outcome, std::move(line));
    };

    switch (picture.status) {
    case PrepareStatus::Abandoned:
        report.cancelled = true;
        report.reached = false;
        return report;
    case PrepareStatus::LoadException:
        return loadFailed(Outcome::Unreadable, true);
    case PrepareStatus::Unreadable:
        return loadFailed(Outcome::Unreadable, false);
    case PrepareStatus::DecoderStopped:
        return loadFailed(Outcome::DecoderStopped, false);
    case PrepareStatus::SourceUnreadable:
        return loadFailed(Outcome::SourceUnreadable, false);
    case PrepareStatus::SourceTooLarge:
        return fail(Outcome::TooLarge, "File " + source + " was not converted: " + picture.reason);
    case PrepareStatus::TooLarge:
        return fail(Outcome::TooLarge, "File " + source + " was not converted: " +
                                           std::to_string(picture.refusedSize.width) + " x " +
                                           std::to_string(picture.refusedSize.height) +
                                           " Pixel are more than the " +
                                           std::to_string(context.maxPicturePixels) + " Pixel allowed");
    default:
        break;
    }

    if (const int error = ForceDirectories(destination); error != 0) {
        report.messageBoxes.push_back(rules.folderBox
                                          ? rules.folderBox(destination)
                                          : "VaveDov Line 1493 - ForceDirectories() failed with " + destination);
        return fail(Outcome::WriteFailed, "File " + source + " was not written: the folder of " + destination +
                                              " could not be made: " + Reason(error));
    }
    const std::string folder = FolderOf(destination);
    if (context.preparedFolders.insert(folder).second)
        RemoveStaleTemporaryFiles(folder); // left by a run that was killed while it wrote

    if (picture.status == PrepareStatus::Empty) {
        fail(Outcome::CannotBeResized, "File " + source + " was empty");
    } else if (picture.status == PrepareStatus::OnePixel) {
        fail(Outcome::CannotBeResized, source + "  cannot be resized");
    } else {
        if (context.cancelRequested.load()) {
            report.cancelled = true;
            report.reached = false;
            return report;
        }
        if (picture.trueColorFailed)
            report.messageBoxes.push_back("VaveDov Line 1315 - bRes = FALSE");
        if (picture.status == PrepareStatus::Failed)
            throw std::runtime_error("the conversion failed");
        if (picture.status == PrepareStatus::ScaleFailed) {
            fail(Outcome::CannotBeResized, "File " + source + " couldn't be resized properly: " +
                                               " new Width is " + std::to_string(picture.resultWidth) +
                                               " Pixel" + " new Height is " +
                                               std::to_string(picture.resultHeight) + " Pixel");
        } else if (picture.status != PrepareStatus::Ready) {
            notWritten(Outcome::CannotBeResized, "File " + source + " was not written: no JPEG could be made of it");
        } else if (context.sourceFiles.contains(destination)) {
            fail(Outcome::WriteFailed, "File " + source + " was not written: " + destination +
                                           " is a file of the source folder");
            copyMayBeReported = false; // the file there is no copy
        } else if (FileExists(destination) && ::access(destination.c_str(), W_OK) != 0 &&
                   (!rules.replaceReadOnly || !GiveOwnerWritePermission(destination))) {
            // A read-only copy from an earlier run stays as it is, unless the job replaces it and
            // may make it writable.
            notWritten(Outcome::WriteFailed,
                       "File " + source + " could not be written to " + destination + ": " + Reason(errno));
        } else if (rules.beforeWrite && !rules.beforeWrite(entry, picture)) {
            report.cancelled = true;
            report.reached = false;
            return report;
        } else if (!WriteFileAtomically(destination, picture.bytes, picture.sourceTime)) {
            const int error = errno;
            notWritten(Outcome::WriteFailed,
                       "File " + source + " could not be written to " + destination + ": " + Reason(error));
        } else {
            report.outcome = Outcome::Written;
        }
        // A copy written just now stays, complete, but is not reported.
        if (context.cancelRequested.load()) {
            report.cancelled = true;
            return report;
        }
    }
    report.reported = copyMayBeReported && FileExists(destination);
    return report;
}

} // namespace morvellan
