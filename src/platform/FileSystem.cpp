#include "platform/FileSystem.h"

#include "platform/FullIo.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string_view>

namespace morvellan {

namespace {

// The process's umask, read without changing it (umask() would race with other
// threads that create files). /proc/self/status has it since Linux 4.7.
mode_t ProcessUmask()
{
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("Umask:"))
                return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        return static_cast<mode_t>(022);
    }();
    return mask;
}

// How old (by ctime) a left temporary file must be before it is taken for stale. A live
// writer renews the ctime with every write, so 2 s without one and a dead writer is enough;
// an hour covers a reused PID and writers on other machines; files of earlier versions carry
// no PID, and their writers may still be running beside us.
constexpr std::chrono::seconds DeadWriterAge{2};
constexpr std::chrono::hours AnyWriterAge{1};
constexpr std::chrono::minutes NoPidAge{10};
constexpr std::size_t RandomLength = 6; // the XXXXXX of mkstemps

enum class TemporaryKind { None, WithPid, WithoutPid };

struct TemporaryName {
    TemporaryKind kind = TemporaryKind::None;
    pid_t pid = 0;
};

bool IsAsciiLetterOrDigit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A process id as WriteFileAtomically writes it: decimal, no leading zero, above 0
// (kill() takes 0 and negative numbers for process groups).
std::optional<pid_t> ParsePid(std::string_view digits)
{
    if (digits.empty() || digits.size() > 10 || digits.front() == '0')
        return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value > std::numeric_limits<pid_t>::max())
        return std::nullopt;
    return static_cast<pid_t>(value);
}

// ".name.PID.XXXXXX.tmp" or ".name.XXXXXX.tmp" with a name that is not empty. A name that
// fits both (".a.12.XXXXXX.tmp" of an earlier version writing "a.12") is read as the first.
TemporaryName ParseTemporaryName(std::string_view fileName)
{
    constexpr std::string_view suffix = ".tmp";
    if (!fileName.starts_with('.') || !fileName.ends_with(suffix))
        return {};
    std::string_view rest = fileName.substr(1, fileName.size() - 1 - suffix.size());
    if (rest.size() < RandomLength + 2)
        return {};
    for (char c : rest.substr(rest.size() - RandomLength))
        if (!IsAsciiLetterOrDigit(c))
            return {};
    if (rest[rest.size() - RandomLength - 1] != '.')
        return {};
    rest = rest.substr(0, rest.size() - RandomLength - 1);
    if (const std::size_t dot = rest.rfind('.'); dot != std::string_view::npos && dot > 0)
        if (const auto pid = ParsePid(rest.substr(dot + 1)))
            return {TemporaryKind::WithPid, *pid};
    return {TemporaryKind::WithoutPid, 0};
}

// Only "no such process" counts: EPERM means it runs under another user.
bool ProcessIsGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

std::chrono::system_clock::time_point ChangeTime(const struct stat& info)
{
    const auto since = std::chrono::seconds(info.st_ctim.tv_sec) + std::chrono::nanoseconds(info.st_ctim.tv_nsec);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

std::string ProgramFolder()
{
    if (const char* home = std::getenv("MORVELLAN_HOME"); home != nullptr && *home != '\0') {
        std::string folder = home;
        if (folder.back() != '/')
            folder += '/';
        return folder;
    }
    return ExecutableFolder();
}

std::string ExecutableFolder()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "./";
    std::string folder = exe.parent_path().string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::optional<std::int64_t> FileModificationTime(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

std::optional<FileTime> ExactModificationTime(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileTime{static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::int32_t>(info.st_mtim.tv_nsec)};
}

std::int64_t EvenSecond(std::int64_t seconds)
{
    // Rounds towards minus infinity, also for times before 1970.
    return seconds - (((seconds % 2) + 2) % 2);
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes,
                         std::optional<FileTime> mtime, bool sync)
{
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return false;
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int folderFd = OpenPath(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return false;
    const bool ok = WriteFileAtomicallyAt(folderFd, name, bytes, mtime, sync);
    const int error = errno;
    ::close(folderFd);
    errno = error;
    return ok;
}

bool WriteFileAtomicallyAt(int folderFd, const std::string& name, const std::string& bytes,
                           std::optional<FileTime> mtime, bool sync)
{
    if (name.empty() || name.find('/') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    // ".name.PID.XXXXXX.tmp", made new (O_EXCL: never an existing file or a link's target).
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = "." + name + "." + std::to_string(::getpid()) + ".";
        for (std::size_t i = 0; i < RandomLength; ++i)
            temp += Letters[random() % (sizeof Letters - 1)];
        temp += ".tmp";
        fd = ::openat(folderFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    mode_t mode = 0666 & ~ProcessUmask();
    struct stat existing {};
    if (::fstatat(folderFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode))
        mode = existing.st_mode & 07777;

    bool ok = WriteFull(fd, bytes.data(), bytes.size()).bytes == bytes.size() && ::fchmod(fd, mode) == 0;
    if (ok && sync)
        ok = ::fsync(fd) == 0;
    if (ok && mtime) {
        const timespec stamp{static_cast<time_t>(mtime->seconds), static_cast<long>(mtime->nanoseconds)};
        const timespec times[2] = {stamp, stamp};
        ok = ::futimens(fd, times) == 0;
    }
    if (::close(fd) != 0)
        ok = false;
    if (ok)
        ok = ::renameat(folderFd, temp.c_str(), folderFd, name.c_str()) == 0;
    if (!ok) {
        const int error = errno; // the caller reports why the write failed, not the clean-up
        ::unlinkat(folderFd, temp.c_str(), 0);
        errno = error;
    }
    return ok;
}

int OpenPath(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd >= 0 || errno != ENAMETOOLONG)
        return fd;
    // One folder at a time, each opened relative to the one above.
    const std::size_t last = path.find_last_not_of('/');
    if (last == std::string::npos)
        return fd;
    int folder = ::open(path.front() == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t start = path.find_first_not_of('/');
    while (folder >= 0) {
        const std::size_t end = std::min(path.find('/', start), last + 1);
        const std::string name = path.substr(start, end - start);
        const bool final = end > last;
        const int next = ::openat(folder, name.c_str(), final ? flags : O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0666);
        const int error = errno;
        ::close(folder);
        errno = error;
        if (final || next < 0)
            return next;
        folder = next;
        start = path.find_first_not_of('/', end);
    }
    return -1;
}

int RemoveStaleTemporaryFiles(const std::string& folder)
{
    return RemoveStaleTemporaryFiles(folder, std::chrono::system_clock::now());
}

int RemoveStaleTemporaryFiles(const std::string& folder, std::chrono::system_clock::time_point now)
{
    const int fd = OpenPath(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const int removed = RemoveStaleTemporaryFilesAt(fd, now);
    ::close(fd);
    return removed;
}

int RemoveStaleTemporaryFilesAt(int folderFd, std::chrono::system_clock::time_point now)
{
    const int own = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0); // closedir() closes the one it is given
    if (own < 0)
        return 0;
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(own));
    if (!dir) {
        ::close(own);
        return 0;
    }
    ::rewinddir(dir.get());
    // Entries are looked at and removed relative to the open folder, so a folder renamed or
    // swapped for a link meanwhile cannot send the removal elsewhere.
    const int fd = ::dirfd(dir.get());
    int removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const TemporaryName parsed = ParseTemporaryName(entry->d_name);
        if (parsed.kind == TemporaryKind::None)
            continue;
        struct stat info {};
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        const auto age = now - ChangeTime(info);
        const bool stale = parsed.kind == TemporaryKind::WithPid
                               ? age > AnyWriterAge || (age >= DeadWriterAge && ProcessIsGone(parsed.pid))
                               : age > NoPidAge;
        if (stale && ::unlinkat(fd, entry->d_name, 0) == 0)
            ++removed;
    }
    return removed;
}

} // namespace morvellan
