/*
 * Runs the "tree" command: a BMP pass and then a JPEG pass over the same source into the same
 * destination, with one receiver, one log and one options object for both. JobCommand parses the
 * command line; BatchRun supplies what the passes report to. The dry-run listing and run.follow
 * get the options before the first pass, and the second pass runs only when the first returned 0.
 * A normal run ends in run.finish, while a refused run and a dry run return before it.
 */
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
    // The arguments follow the placeholders in order: the largest N for %d, then the selection
    // help and the exit status help for the two %s.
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

} // namespace

int RunTreeCommand(int argc, char* argv[])
{
    // The common options this command accepts are named one by one here. --size is not among them,
    // because the pixelSize handler below takes it.
    JobCommand command("tree", {"--overwrite", "--report", "--dry-run", "--update", "--no-enlarge", "--keep-orientation",
                                "--dest", "--threads", "--memory-budget", "--shard", "--files-from"});
    std::optional<int> size;
    const auto pixelSize = [&](const std::string& option, const JobCommand::TakeValue& takeValue) {
        if (option != "--size")
            return -1;
        const auto text = takeValue();
        // A missing value and one out of range both leave size empty, so one message serves both.
        // When --size is repeated, the last number counts.
        size = text ? JobCommand::ParseNumber(*text, 1, JpegTreeMaxEdge) : std::nullopt;
        if (!size)
            return command.usageError("--size needs a number of pixels from 1 to " + std::to_string(JpegTreeMaxEdge));
        return 0;
    };
    const auto missing = [&] { return size ? "" : "give the pixel size with --size"; };
    // Past this point *size is dereferenced without another test; the text from missing is what
    // demands a --size.
    if (const auto status = command.parse(argc, argv, pixelSize, PrintUsage, missing))
        return *status;
    const std::string& source = command.source;
    const std::string& destination = command.destination;
    const bool overwrite = command.overwrite;
    // A reference, not a copy, and not const: the steps below change the options between parsing
    // and the second pass.
    ResizeJobOptions& options = command.options;

    // These jobs cannot be cancelled; Ctrl-C ends the program, and every copy written by then
    // is complete (each is renamed into place whole).
    BatchRun run(stderr);
    // Comes before the passes, so a report that cannot be kept ends the command with 2 before a
    // picture is touched.
    if (command.report && !run.keepReport("tree", *command.report, source, options.selection))
        return 2;
    // One array for both passes: PrintPlans gets it before they start and PrintDryRunSummary reads
    // it after they end, so it has to live in this function.
    int counts[3] = {0, 0, 0};
    if (command.dryRun)
        JobCommand::PrintPlans(options, stdout, counts);
    run.follow(options);
    const int bmp = ConvertBMPtoJPEGtree(run.receiver(), run.dialogs(), source, destination, *size, "", WM_PROGRESS,
                                         WM_FILENAME, overwrite, run.log(), options);
    // The second pass walks the same tree: the folders it cannot read are told once.
    options.tellUnreadableFolders = false;
    // A first pass that returned anything but 0 skips the second, and jpeg then stays 0. The
    // message below can therefore tell whose code it prints: bmp 0 and jpeg 4 print 4, bmp 3
    // prints 3.
    const int jpeg = bmp != 0 ? 0
                              : SaveJPEGtreeDownSized(run.receiver(), run.dialogs(), source, destination, *size, 0, "",
                                                      0, WM_PROGRESS, WM_FILENAME, overwrite, run.log(), options);
    // Called ahead of every way out that follows, since the refusal and the dry run return without
    // reaching run.finish.
    run.showNewLines();
    if (bmp != 0 || jpeg != 0) {
        std::fprintf(stderr, "morvellan-batch tree: the job refused to start (%d)\n", bmp != 0 ? bmp : jpeg);
        return ExitRefused;
    }
    // Tested after the refusal, so a dry run whose job did not start returns ExitRefused and
    // prints no counts.
    if (command.dryRun) {
        JobCommand::PrintDryRunSummary(stdout, counts);
        return 0;
    }
    return run.finish(false);
}

} // namespace morvellan
