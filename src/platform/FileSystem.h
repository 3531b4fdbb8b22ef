#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace morvellan {

// The folder that holds the program file, ending in "/". MORVELLAN_HOME overrides it.
std::string ProgramFolder();
// The folder that holds the running program file, ending in "/", whatever MORVELLAN_HOME says.
std::string ExecutableFolder();

// A file time as the file system keeps it: seconds since the epoch and the nanoseconds
// within that second (0 to 999999999).
struct FileTime {
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;
    constexpr FileTime() = default;
    constexpr FileTime(std::int64_t s, std::int32_t ns = 0) : seconds(s), nanoseconds(ns) {}
    bool operator==(const FileTime&) const = default;
};

// The modification time of a file in seconds since the epoch, or nothing.
std::optional<std::int64_t> FileModificationTime(const std::string& path);
// The same to the nanosecond, as far as the file system keeps it.
std::optional<FileTime> ExactModificationTime(const std::string& path);
// The even-second step that the classic file time keeps (rounds down).
std::int64_t EvenSecond(std::int64_t seconds);

// Writes bytes to a temporary file beside path, then renames it into place, so a
// failure never leaves a partial file at path. When mtime is given, the file gets
// that modification time before the rename, to the nanosecond where the file system
// keeps it. False on error (nothing left behind; errno
// tells why).
// The temporary file is ".name.PID.XXXXXX.tmp" in the destination's folder (PID: the
// writing process, so that a later run can tell a killed writer's file from a live one's);
// it gets the permissions a new file would get (or those of the file it replaces). With
// sync the data reach the disk before the rename (slower; off by default).
bool WriteFileAtomically(const std::string& path, const std::string& bytes,
                         std::optional<FileTime> mtime = std::nullopt, bool sync = false);
// The same into the folder open as folderFd, name being a bare file name. Nothing is opened
// through a symbolic link: the temporary file is made new, and a link at name is replaced by
// the rename, never written through (the mode kept is that of a regular file there only).
bool WriteFileAtomicallyAt(int folderFd, const std::string& name, const std::string& bytes,
                           std::optional<FileTime> mtime = std::nullopt, bool sync = false);

// Removes the temporary files that killed writers left in folder (not in its subfolders)
// and returns how many it removed (0 when the folder cannot be read).
//
// A temporary file lives only for the moment of one write, but a kill -9 or a power cut
// during that write leaves it behind, hidden, for good. Several runs may write into one tree
// at once, though, possibly from other machines over a network folder, so a file is removed
// only when no writer can still be using it. Each write() and the final time stamp renew the
// file's status-change time (ctime; the mtime is set to the source's time before the rename,
// so it says nothing), hence a file being written always has a fresh ctime:
// - ".name.PID.XXXXXX.tmp" (this version): removed when PID is no process on this machine
//   and the ctime is at least 2 s old, or when the ctime is over 1 hour old whatever PID
//   says (the PID was reused, or the writer ran on another machine);
// - ".name.XXXXXX.tmp" (earlier versions, no PID): removed when the ctime is over 10 minutes
//   old.
// XXXXXX is exactly 6 letters or digits. Only regular files of exactly these names go:
// symbolic links are never followed nor removed, folders and other names (a user's
// ".holiday.tmp") stay. Should a writer on another machine pause for longer than that, its
// write fails (its rename finds no file); no destination is ever damaged.
int RemoveStaleTemporaryFiles(const std::string& folder);
// The same with the clock given, for tests of the age rules.
int RemoveStaleTemporaryFiles(const std::string& folder, std::chrono::system_clock::time_point now);
// The same in the folder open as folderFd (the descriptor stays open).
int RemoveStaleTemporaryFilesAt(int folderFd, std::chrono::system_clock::time_point now);

// Opens path as open(2) does, also when it is longer than the system's path limit: such a path
// is then opened one folder at a time. -1 with errno on failure.
int OpenPath(const std::string& path, int flags);

} // namespace morvellan
