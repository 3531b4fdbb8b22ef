#include "app/batch/BatchArguments.h"

#include "convert/jobs/SchedulerShard.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace morvellan {

bool ArgumentReader::next()
{
    if (++index_ >= argc_)
        return false;
    name_ = argv_[index_];
    value_.reset();
    if (!optionsEnded_ && name_ == "--") {
        optionsEnded_ = true;
        return next();
    }
    if (!optionsEnded_ && name_.starts_with("--") && name_.find('=') != std::string::npos) {
        value_ = name_.substr(name_.find('=') + 1);
        name_.erase(name_.find('='));
    }
    return true;
}

std::optional<std::string> ArgumentReader::takeValue()
{
    if (value_)
        return value_;
    if (index_ + 1 >= argc_)
        return std::nullopt;
    return std::string(argv_[++index_]);
}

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
    return ExitWrongArguments;
}

int RefusedToStart(const std::string& command, const std::string& text)
{
    std::fprintf(stderr, "morvellan-batch %s: %s: refused to start\n", command.c_str(), text.c_str());
    return ExitRefused;
}

const char* const ExitStatusHelp =
    "Exit status:\n"
    "  0    done: every file was written, there already, renamed or shown\n"
    "  1    refused to start: SOURCE, FOLDER or a list of files cannot be read, or\n"
    "       the destination cannot be made or written\n"
    "  2    wrong arguments\n"
    "  3    some files or folders failed, or a picture was damaged; a message names\n"
    "       each\n"
    "  130  cancelled with Ctrl-C\n";

const char* const SelectionHelp =
    "  --shard K/N    convert only the K-th of N disjoint parts of the tree (every file is in\n"
    "                 exactly one part), so that N runs, on one machine or several, share it;\n"
    "                 'auto': this Slurm array task's part (SLURM_ARRAY_TASK_ID, _MIN, _MAX),\n"
    "                 'auto/N': the part of a Slurm array or a Kubernetes indexed job\n"
    "                 (JOB_COMPLETION_INDEX) of N tasks\n"
    "  --files-from FILE  convert only the files FILE names, one per line, relative to\n"
    "                 SOURCE (FILE - : standard input)\n";

namespace {

int TakeSchedulerShard(const std::string& command, const std::string& request, SourceSelection& selection)
{
    const auto found = ShardFromScheduler(request, ProcessEnvironment);
    if (const auto* error = std::get_if<std::string>(&found))
        return UsageError(command, "--shard " + request + ": " + *error);
    const SchedulerShard& part = std::get<SchedulerShard>(found);
    selection.shard = part.shard;
    selection.shards = part.shards;
    std::fprintf(stderr, "morvellan-batch %s: part %d/%d (%s)\n", command.c_str(), part.shard, part.shards,
                 part.origin.c_str());
    return 0;
}

} // namespace

int TakeSelectionOption(const std::string& command, const std::string& option,
                        const std::function<std::optional<std::string>()>& takeValue, SourceSelection& selection)
{
    if (option == "--shard") {
        const auto text = takeValue();
        if (text && IsSchedulerShardRequest(*text))
            return TakeSchedulerShard(command, *text, selection);
        const auto shard = text ? ParseShard(*text) : std::nullopt;
        if (!shard)
            return UsageError(command, "--shard needs K/N, two whole numbers with 1 <= K <= N");
        selection.shard = shard->shard;
        selection.shards = shard->shards;
        return 0;
    }
    if (option == "--files-from") {
        const auto file = takeValue();
        if (!file || file->empty())
            return UsageError(command, "--files-from needs a file (or - for standard input)");
        if (*file == "-") {
            selection.files = ReadFileList(std::cin);
            return 0;
        }
        std::ifstream in(*file);
        if (!in)
            return RefusedToStart(command, "--files-from: '" + *file + "' cannot be read: " + std::strerror(errno));
        selection.files = ReadFileList(in);
        return 0;
    }
    return -1;
}

} // namespace morvellan
