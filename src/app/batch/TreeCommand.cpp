#include "app/batch/BatchArguments.h"
#include "app/batch/BatchCommands.h"
#include "app/batch/BatchRun.h"
#include "app/batch/JobCommand.h"
#include "convert/jobs/TreeJobs.h"

#include <cstdio>
#include <optional>
#include <string>

namespace morvellan {

namespace {

void PrintUsage(std::FILE* out)
{
    std::fprintf(out,
                 "Usage: morvellan-batch tree --size N [--dest DIR] [--overwrite] [--report FILE] SOURCE\n"
                 "\n"
                 "The unattended run of the window program (morvellan /s:SOURCE /d:DIR /p:N), for\n"
                 "scripts. Two passes over the folder tree SOURCE write into a parallel tree:\n"
                 "  1. every .bmp file as a JPEG file (quality 90), its longer edge made N pixels\n"
                 "     (kept when its width or height is N already);\n"
                 "  2. every .jpg file as a smaller JPEG file of the same name, its longer edge\n"
                 "     made N pixels, with its EXIF data (and the new size).\n"
                 "Every copy gets the time of its source. A file whose header is not that of a BMP\n"
                 "(version 3) or of a baseline, extended or progressive JPEG is named in the log.\n"
                 "Without --dest the tree is written beside SOURCE, named SOURCE_SIZEN.\n"
                 "\n"
                 "Options:\n"
                 "  --size N       the pixel size, from 1 to %d\n"
                 "  --dest DIR     write the copies into DIR instead\n"
                 "  --overwrite    write a copy even when it exists already\n"
                 "  --update       replace a copy whose source changed or that was made with other\n"
                 "                 options; leave one that is up to date\n"
                 "  --dry-run      list each file with the copy it would get (and its size) or why\n"
                 "                 it would be left, and the counts; writes nothing\n"
                 "  --no-enlarge   write a picture smaller than N at its own size\n"
                 "  --keep-orientation  keep the stored pixels and the EXIF Orientation of JPEG\n"
                 "                 sources (by default a copy is turned upright, Orientation 1)\n"
                 "  --report FILE  write a JSON line for every entry into FILE, then a summary line\n"
                 "  --threads N    threads that prepare pictures (default: one per CPU this process\n"
                 "                 may use: its affinity mask and CPU quota)\n"
                 "  --memory-budget MIB  memory the pictures being decoded may take together\n"
                 "                 (default: three quarters of the available memory)\n"
                 "%s"
                 "  -h, --help     show this help\n"
                 "\n"
                 "Progress and the job log go to standard error as they happen, then a summary\n"
                 "line.\n"
                 "\n"
                 "%s",
                 JpegTreeMaxEdge, SelectionHelp, ExitStatusHelp);
}

int UsageError(const std::string& text)
{
    return morvellan::UsageError("tree", text);
}

} // namespace

int RunTreeCommand(int argc, char* argv[])
{
    std::optional<int> size;
    bool overwrite = false;
    bool noEnlarge = false;
    bool keepOrientation = false;
    bool dryRun = false;
    bool update = false;
    SourceSelection selection;
    int threads = 0;
    std::int64_t memoryBudget = 0;
    std::string destination;
    std::string source;
    std::optional<std::string> report;
    for (ArgumentReader arguments(argc, argv); arguments.next();) {
        const std::string argument = arguments.name();
        const bool value = arguments.hasValue();
        const auto takeValue = [&] { return arguments.takeValue(); };

        if (arguments.isOperand()) {
            if (!source.empty())
                return UsageError("only one SOURCE folder, please ('" + argument + "' is a second one)");
            source = argument;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            PrintUsage(stdout);
            return 0;
        }
        if (argument == "--size") {
            const auto text = takeValue();
            size = text ? ParseNumber(*text, 1, JpegTreeMaxEdge) : std::nullopt;
            if (!size)
                return UsageError("--size needs a number of pixels from 1 to " + std::to_string(JpegTreeMaxEdge));
        } else if (argument == "--report") {
            report = takeValue();
            if (!report || report->empty())
                return UsageError("--report needs a file");
        } else if (argument == "--threads") {
            const auto text = takeValue();
            const auto number = text ? ParseNumber(*text, 0, 256) : std::nullopt;
            if (!number)
                return UsageError("--threads needs a number from 0 to 256");
            threads = *number;
        } else if (argument == "--memory-budget") {
            const auto text = takeValue();
            const auto number = text ? ParseNumber(*text, 64, 1 << 24) : std::nullopt;
            if (!number)
                return UsageError("--memory-budget needs a number of MiB from 64 to 16777216");
            memoryBudget = std::int64_t{*number} << 20;
        } else if (argument == "--overwrite" && !value) {
            overwrite = true;
        } else if (argument == "--dry-run" && !value) {
            dryRun = true;
        } else if (argument == "--update" && !value) {
            update = true;
        } else if (argument == "--no-enlarge" && !value) {
            noEnlarge = true;
        } else if (argument == "--keep-orientation" && !value) {
            keepOrientation = true;
        } else if (argument == "--dest") {
            const auto folder = takeValue();
            if (!folder || folder->empty())
                return UsageError("--dest needs a folder");
            destination = WithSlash(*folder);
        } else if (const int taken = TakeSelectionOption("tree", argument, takeValue, selection); taken >= 0) {
            if (taken != 0)
                return taken;
        } else {
            return UsageError("unknown option '" + argument + "'");
        }
    }
    if (!size)
        return UsageError("give the pixel size with --size");
    if (source.empty())
        return UsageError("give the SOURCE folder");
    if (!IsFolder(source))
        return RefusedToStart("tree", "'" + source + "' is not a folder");
    source = WithSlash(source);

    // These jobs cannot be cancelled; Ctrl-C ends the program, and every copy written by then
    // is complete (each is renamed into place whole).
    BatchRun run(stderr);
    if (report && !run.keepReport("tree", *report, source, selection))
        return 2;
    ResizeJobOptions options;
    options.selection = selection;
    options.workerThreads = threads;
    options.memoryBudget = memoryBudget;
    options.noEnlarge = noEnlarge;
    options.keepOrientation = keepOrientation;
    options.update = update;
    int counts[3] = {0, 0, 0};
    if (dryRun)
        JobCommand::PrintPlans(options, stdout, counts);
    run.follow(options);
    const int bmp = ConvertBMPtoJPEGtree(run.receiver(), run.dialogs(), source, destination, *size, "", WM_PROGRESS,
                                         WM_FILENAME, overwrite, run.log(), options);
    // The second pass walks the same tree: the folders it cannot read are told once.
    options.tellUnreadableFolders = false;
    const int jpeg = bmp != 0 ? 0
                              : SaveJPEGtreeDownSized(run.receiver(), run.dialogs(), source, destination, *size, 0, "",
                                                      0, WM_PROGRESS, WM_FILENAME, overwrite, run.log(), options);
    run.showNewLines();
    if (bmp != 0 || jpeg != 0) {
        std::fprintf(stderr, "morvellan-batch tree: the job refused to start (%d)\n", bmp != 0 ? bmp : jpeg);
        return ExitRefused;
    }
    if (dryRun) {
        JobCommand::PrintDryRunSummary(stdout, counts);
        return 0;
    }
    return run.finish(false);
}

} // namespace morvellan
