#include "app/batch/BatchArguments.h"
#include "app/batch/BatchCommands.h"
#include "app/batch/ReportMerge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace morvellan {

namespace {

void PrintUsage(std::FILE* out)
{
    std::fprintf(out,
                 "Usage: morvellan-batch report FILE...\n"
                 "\n"
                 "Merges the reports that the parts of one run wrote with --report (resize, shrink,\n"
                 "tree; each part run with --shard) into one summary on standard output: the\n"
                 "entries by outcome, the failed ones, the bytes written and the time of the\n"
                 "longest part, then a line for each part that failed files, was cancelled or did\n"
                 "not end (its report has no summary line), and for each part of the split that no\n"
                 "report is of.\n"
                 "\n"
                 "  -h, --help     show this help\n"
                 "\n"
                 "A part that failed a file, did not end or is missing counts as failed (3).\n"
                 "\n"
                 "%s",
                 ExitStatusHelp);
}

} // namespace

int RunReportCommand(int argc, char* argv[])
{
    std::vector<std::string> files;
    for (ArgumentReader arguments(argc, argv); arguments.next();) {
        const std::string& argument = arguments.name();
        if (arguments.isOperand()) {
            files.push_back(argument);
        } else if (argument == "-h" || argument == "--help") {
            PrintUsage(stdout);
            return ExitDone;
        } else {
            return UsageError("report", "unknown option '" + argument + "'");
        }
    }
    if (files.empty())
        return UsageError("report", "give the report FILE of every part");

    ReportMerge merge;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (in)
            merge.add(file, in);
        else
            merge.addUnreadable(file, std::strerror(errno));
    }
    for (const std::string& line : merge.lines())
        std::printf("%s\n", line.c_str());
    return merge.complete() ? ExitDone : ExitFilesFailed;
}

} // namespace morvellan
