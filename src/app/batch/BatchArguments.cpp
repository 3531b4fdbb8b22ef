#include "app/batch/BatchArguments.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace morvellan {

std::optional<int> ParseNumber(const std::string& text, int low, int high)
{
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    const int value = std::atoi(text.c_str());
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string WithSlash(const std::string& folder)
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(folder, error);
    if (error)
        path = folder;
    std::string clean = path.lexically_normal().string();
    while (clean.size() > 1 && clean.back() == '/')
        clean.pop_back();
    if (clean.empty() || clean.back() != '/')
        clean += '/';
    return clean;
}

int UsageError(const std::string& command, const std::string& text)
{
    std::fprintf(stderr, "morvellan-batch %s: %s\n", command.c_str(), text.c_str());
    std::fprintf(stderr, "Try 'morvellan-batch %s --help'.\n", command.c_str());
    return 2;
}

} // namespace morvellan
