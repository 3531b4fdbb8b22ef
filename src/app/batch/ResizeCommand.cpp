#include "app/batch/BatchArguments.h"
#include "app/batch/BatchCommands.h"
#include "app/batch/BatchRun.h"
#include "convert/VaveDov.h"
#include "platform/DrawingBitmap.h"

#include <QGuiApplication>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace morvellan {

namespace {

constexpr int MaxLimit = 65535;

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int)
{
    // The first Ctrl-C cancels the job at its next check point; a second one ends the program.
    interrupted = true;
    std::signal(SIGINT, SIG_DFL);
}

void PrintUsage(std::FILE* out)
{
    std::fprintf(out,
                 "Usage: morvellan-batch resize (--size N | --width N | --height N) [OPTIONS] SOURCE\n"
                 "\n"
                 "Writes a JPEG copy of every picture in the folder tree SOURCE into a parallel\n"
                 "tree, scaled so that it fits the limit. The copies keep the folder structure,\n"
                 "the EXIF data of JPEG sources (with the new size) and the time of their source.\n"
                 "Without --dest the tree is written beside SOURCE, named SOURCE_MAXSIZEN,\n"
                 "SOURCE_MAXWIDTHN or SOURCE_MAXHEIGHTN.\n"
                 "\n"
                 "Limit (exactly one, N from 1 to %d pixels):\n"
                 "  --size N       the longer edge becomes N\n"
                 "  --width N      the width becomes N\n"
                 "  --height N     the height becomes N\n"
                 "Options:\n"
                 "  --overwrite    convert a picture even when its copy exists already\n"
                 "  --stamp TEXT   draw TEXT near the top-left and bottom-left corners\n"
                 "  --dest DIR     write the copies into DIR instead\n"
                 "  --threads N    threads that prepare pictures (default: one per core)\n"
                 "  --memory-cap MIB  address space of each decoder process (default %lld)\n"
                 "  --time-limit S    seconds a decoder may spend on one picture (default %d)\n"
                 "  -h, --help     show this help\n"
                 "\n"
                 "Pictures are decoded in sandboxed worker processes: a file that crashes or\n"
                 "hangs the decoder costs only itself. Progress and the job log go to standard\n"
                 "error as they happen, then a summary line (\"58 pictures: 53 written, 2 already\n"
                 "there, 3 failed\").\n"
                 "Exit status: 0 when every picture was written or was there already, 3 when\n"
                 "some files or folders failed (the log names each), 1 when the job refused to\n"
                 "start, 2 for wrong arguments, 130 when Ctrl-C cancelled it.\n",
                 MaxLimit, static_cast<long long>(WorkerSettings::DefaultWorkerMemoryCap() >> 20),
                 WorkerSettings{}.timeLimitSeconds);
}

int UsageError(const std::string& text)
{
    return morvellan::UsageError("resize", text);
}

} // namespace

int RunResizeCommand(int argc, char* argv[])
{
    int maxWidth = 0;
    int maxHeight = 0;
    bool limitGiven = false;
    bool overwrite = false;
    std::optional<std::string> stamp;
    std::string destination;
    std::string source;
    ResizeJobOptions options;

    for (int i = 0; i < argc; ++i) {
        std::string argument = argv[i];
        std::string value;
        bool hasValue = false;
        if (argument.starts_with("--") && argument.find('=') != std::string::npos) {
            value = argument.substr(argument.find('=') + 1);
            argument = argument.substr(0, argument.find('='));
            hasValue = true;
        }
        const auto takeValue = [&]() -> std::optional<std::string> {
            if (hasValue)
                return value;
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };

        if (argument == "-h" || argument == "--help") {
            PrintUsage(stdout);
            return 0;
        }
        if (argument == "--size" || argument == "--width" || argument == "--height") {
            if (limitGiven)
                return UsageError("give only one of --size, --width and --height");
            const auto text = takeValue();
            if (!text)
                return UsageError(argument + " needs a number of pixels");
            const auto number = ParseNumber(*text, 1, MaxLimit);
            if (!number)
                return UsageError(argument + ": '" + *text + "' is not a number from 1 to " +
                                  std::to_string(MaxLimit));
            maxWidth = argument == "--height" ? 0 : *number;
            maxHeight = argument == "--width" ? 0 : *number;
            limitGiven = true;
        } else if (argument == "--overwrite" && !hasValue) {
            overwrite = true;
        } else if (argument == "--stamp") {
            stamp = takeValue();
            if (!stamp)
                return UsageError("--stamp needs a text");
        } else if (argument == "--dest") {
            const auto folder = takeValue();
            if (!folder || folder->empty())
                return UsageError("--dest needs a folder");
            destination = WithSlash(*folder);
        } else if (argument == "--threads") {
            const auto text = takeValue();
            const auto number = text ? ParseNumber(*text, 0, 256) : std::nullopt;
            if (!number)
                return UsageError("--threads needs a number from 0 to 256");
            options.workerThreads = *number;
        } else if (argument == "--memory-cap") {
            const auto text = takeValue();
            const auto number = text ? ParseNumber(*text, 64, 1 << 20) : std::nullopt;
            if (!number)
                return UsageError("--memory-cap needs a number of MiB from 64 to 1048576");
            options.worker.memoryCap = std::int64_t{*number} << 20;
        } else if (argument == "--time-limit") {
            const auto text = takeValue();
            const auto number = text ? ParseNumber(*text, 1, 86400) : std::nullopt;
            if (!number)
                return UsageError("--time-limit needs a number of seconds from 1 to 86400");
            options.worker.timeLimitSeconds = *number;
        } else if (argument.starts_with("-") && argument != "-") {
            return UsageError("unknown option '" + argument + "'");
        } else if (source.empty()) {
            source = argument;
        } else {
            return UsageError("only one SOURCE folder, please ('" + argument + "' is a second one)");
        }
    }
    if (!limitGiven)
        return UsageError("give the limit with --size, --width or --height");
    if (source.empty())
        return UsageError("give the SOURCE folder");
    if (!IsFolder(source)) {
        std::fprintf(stderr, "morvellan-batch resize: '%s' is not a folder\n", source.c_str());
        return 2;
    }
    source = WithSlash(source);

    // Text needs fonts, and fonts an application object: made only when there is text.
    int appArgc = 1;
    char appName[] = "morvellan-batch";
    char* appArgv[] = {appName, nullptr};
    std::unique_ptr<QGuiApplication> application;
    if (stamp && !stamp->empty())
        application = DrawingBitmap::CreateHeadlessApplication(appArgc, appArgv);

    std::signal(SIGINT, OnInterrupt);
    BatchRun run(stderr);
    run.follow(options);
    const int result = ConvertPICsWholeTree(run.receiver(), run.dialogs(), interrupted, source, destination,
                                            maxWidth, maxHeight, stamp.value_or(""), 3, 1025, 1026, overwrite,
                                            false, run.log(), options);
    std::signal(SIGINT, SIG_DFL);
    run.showNewLines();
    if (result != 0) {
        std::fprintf(stderr, "morvellan-batch resize: the job refused to start (%d)\n", result);
        return 1;
    }
    return run.finish(interrupted);
}

} // namespace morvellan
