#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace morvellan {

namespace {

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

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

bool WriteAll(int fd, const std::string& bytes)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string ProgramFolder()
{
    if (const char* home = std::getenv("MORVELLAN_HOME"); home != nullptr && *home != '\0') {
        std::string folder = home;
        if (folder.back() != '/')
            folder += '/';
        return folder;
    }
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

bool SetFileModificationTime(const std::string& path, std::int64_t seconds)
{
    const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::int64_t EvenSecond(std::int64_t seconds)
{
    // Rounds towards minus infinity, also for times before 1970.
    return seconds - (((seconds % 2) + 2) % 2);
}

bool HasExtension(const std::string& fileName, const std::vector<std::string>& extensions)
{
    for (const std::string& extension : extensions) {
        if (fileName.size() < extension.size() + 1)
            continue;
        const std::size_t dot = fileName.size() - extension.size() - 1;
        if (fileName[dot] != '.')
            continue;
        bool same = true;
        for (std::size_t i = 0; i < extension.size() && same; ++i)
            same = LowerAscii(fileName[dot + 1 + i]) == LowerAscii(extension[i]);
        if (same)
            return true;
    }
    return false;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes,
                         std::optional<std::int64_t> mtime, bool sync)
{
    const std::filesystem::path target(path);
    const std::string name = target.filename().string();
    if (name.empty())
        return false;
    const std::filesystem::path folder = target.parent_path();
    std::string temp = (folder.empty() ? std::string() : folder.string() + "/") + "." + name + ".XXXXXX.tmp";

    const int fd = ::mkstemps(temp.data(), 4);
    if (fd < 0)
        return false;

    mode_t mode = 0666 & ~ProcessUmask();
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        mode = existing.st_mode & 07777;

    bool ok = WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0;
    if (ok && sync)
        ok = ::fsync(fd) == 0;
    if (ok && mtime) {
        const timespec times[2] = {{static_cast<time_t>(*mtime), 0}, {static_cast<time_t>(*mtime), 0}};
        ok = ::futimens(fd, times) == 0;
    }
    if (::close(fd) != 0)
        ok = false;
    if (ok)
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

} // namespace morvellan
