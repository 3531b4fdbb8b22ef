#include "app/batch/BatchCommands.h"

#include <cstdio>
#include <cstring>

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
                 "\n"
                 "Run 'morvellan-batch COMMAND --help' for the options of a command.\n");
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        printUsage(stderr);
        return 2;
    }
    const char* command = argv[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
        printUsage(stdout);
        return 0;
    }
    if (std::strcmp(command, "info") == 0)
        return morvellan::RunInfoCommand(argc - 2, argv + 2);
    if (std::strcmp(command, "resize") == 0)
        return morvellan::RunResizeCommand(argc - 2, argv + 2);
    if (std::strcmp(command, "shrink") == 0)
        return morvellan::RunShrinkCommand(argc - 2, argv + 2);
    std::fprintf(stderr, "morvellan-batch: unknown command '%s'\n\n", command);
    printUsage(stderr);
    return 2;
}
