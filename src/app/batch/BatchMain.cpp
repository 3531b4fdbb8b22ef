#include "app/batch/BatchArguments.h"
#include "app/batch/BatchCommands.h"
#include "platform/BuildConfig.h"

#include <cstdio>
#include <cstring>
#include <malloc.h>

namespace {

void printUsage(std::FILE* out)
{
    std::fprintf(out,
                 "Usage: morvellan-batch COMMAND [OPTIONS] ...\n"
                 "\n"
                 "Commands:\n"
                 "  info FILE...      show the metadata that a resized copy would carry over\n"
                 "  resize ... SOURCE resize every picture of a folder tree into a parallel tree\n"
                 "  shrink ... SOURCE the same, each copy's file close to a size in kB\n"
                 "  rename ... FOLDER name the camera JPEG files of a folder tree by their date\n"
                 "  tree ... SOURCE   the window program's unattended run: BMP and JPEG files of a\n"
                 "                    tree as smaller JPEG copies\n"
                 "  report FILE...    merge the reports (--report) of the parts of one run\n"
                 "\n"
                 "Run 'morvellan-batch COMMAND --help' for the options of a command. '--' ends\n"
                 "the options, so that a folder or file named like one can follow it.\n"
                 "\n"
                 "%s",
                 morvellan::ExitStatusHelp);
}

} // namespace

int main(int argc, char* argv[])
{
    // A job reads every source file whole to hand it to a worker: without this, each of those
    // buffers would be mapped fresh and faulted in page by page, then handed back.
    ::mallopt(M_MMAP_MAX, 0);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    ::mallopt(M_ARENA_MAX, 1);
    if (argc < 2) {
        printUsage(stderr);
        return morvellan::ExitWrongArguments;
    }
    const char* command = argv[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
        printUsage(stdout);
        return 0;
    }
    if (std::strcmp(command, "--version") == 0) {
        std::printf("morvellan-batch %s\n", MORVELLAN_VERSION);
        return 0;
    }
    if (std::strcmp(command, "info") == 0)
        return morvellan::RunInfoCommand(argc - 2, argv + 2);
    if (std::strcmp(command, "resize") == 0)
        return morvellan::RunResizeCommand(argc - 2, argv + 2);
    if (std::strcmp(command, "rename") == 0)
        return morvellan::RunRenameCommand(argc - 2, argv + 2);
    if (std::strcmp(command, "tree") == 0)
        return morvellan::RunTreeCommand(argc - 2, argv + 2);
    if (std::strcmp(command, "shrink") == 0)
        return morvellan::RunShrinkCommand(argc - 2, argv + 2);
    if (std::strcmp(command, "report") == 0)
        return morvellan::RunReportCommand(argc - 2, argv + 2);
    std::fprintf(stderr, "morvellan-batch: unknown command '%s'\n\n", command);
    printUsage(stderr);
    return morvellan::ExitWrongArguments;
}
