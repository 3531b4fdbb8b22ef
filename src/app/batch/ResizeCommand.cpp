/*
 * Turns the command line of "resize" into one call of the whole-tree JPEG job. JobCommand does the
 * common parsing and offers options to the limit handler, which collects the limits in the order
 * given. The first limit then travels as the job's maxWidth and maxHeight, the others as moreSizes
 * in the options, so that one pass serves them all. Parsing has to succeed before run, because the
 * job is built from what it left in command and sizes.
 */
#include "app/batch/BatchCommands.h"
#include "app/batch/JobCommand.h"
#include "convert/jobs/VaveDov.h"
#include "platform/MessageReceiver.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace morvellan {

namespace {

// The usage text, the check of N and its error message all take the upper bound from here, so they
// cannot disagree.
constexpr int MaxLimit = 65535;

void PrintUsage(std::FILE* out)
{
    // The common help goes in through %s, so a percent sign in it prints as it stands.
    std::fprintf(out,
                 "Usage: morvellan-batch resize (--size N | --width N | --height N)... [OPTIONS] SOURCE\n"
                 "\n"
                 "Writes a JPEG copy of every picture in the folder tree SOURCE into a parallel\n"
                 "tree, scaled so that it fits the limit. The copies keep the folder structure,\n"
                 "the EXIF data of JPEG, HEIF and AVIF sources (with the new size) and the time\n"
                 "of their source.\n"
                 "Without --dest the tree is written beside SOURCE, named SOURCE_MAXSIZEN,\n"
                 "SOURCE_MAXWIDTHN or SOURCE_MAXHEIGHTN.\n"
                 "\n"
                 "Several limits (up to %zu, in any mix) make several copies of each picture in\n"
                 "one pass, each picture decoded once: one tree for each limit, named as above,\n"
                 "beside SOURCE or inside the folder of --dest.\n"
                 "\n"
                 "Limit (at least one, N from 1 to %d pixels; each one a copy):\n"
                 "  --size N       the longer edge becomes N\n"
                 "  --width N      the width becomes N\n"
                 "  --height N     the height becomes N\n"
                 "Options:\n"
                 "  --no-enlarge   write a picture within the limit at its own size\n"
                 "%s",
                 MaxCopySizes, MaxLimit, JobCommand::CommonHelp().c_str());
}

} // namespace

int RunResizeCommand(int argc, char* argv[])
{
    JobCommand::OptionNames commonOptions = JobCommand::ConversionOptions();
    commonOptions.insert("--no-enlarge");
    JobCommand command("resize", std::move(commonOptions));
    std::vector<CopyLimit> sizes;
    // Answers -1 for an option that is not a limit, 0 for one it took, and otherwise the status of
    // usageError.
    const auto limit = [&](const std::string& option, const JobCommand::TakeValue& takeValue) {
        if (option != "--size" && option != "--width" && option != "--height")
            return -1;
        const auto text = takeValue();
        if (!text)
            return command.usageError(option + " needs a number of pixels");
        const auto number = JobCommand::ParseNumber(*text, 1, MaxLimit);
        if (!number)
            return command.usageError(option + ": '" + *text + "' is not a number from 1 to " +
                                      std::to_string(MaxLimit));
        // A 0 leaves that edge without a limit: --size 800 gives {800, 800}, --width 800 gives
        // {800, 0} and --height 800 gives {0, 800}. So --size 800 and --width 800 count as two
        // copies, while a second --width 800 is refused below.
        const CopyLimit size{option == "--height" ? 0 : *number, option == "--width" ? 0 : *number};
        if (std::find(sizes.begin(), sizes.end(), size) != sizes.end())
            return command.usageError(option + " " + *text + " is given twice");
        if (sizes.size() == MaxCopySizes)
            return command.usageError("give at most " + std::to_string(MaxCopySizes) +
                                      " limits (--size, --width, --height)");
        sizes.push_back(size);
        return 0;
    };
    const auto missing = [&] { return !sizes.empty() ? "" : "give the limit with --size, --width or --height"; };
    if (const auto status = command.parse(argc, argv, limit, PrintUsage, missing))
        return *status;
    // begin() + 1 and front() need at least one limit; the text from missing is there to demand
    // it.
    command.options.moreSizes.assign(sizes.begin() + 1, sizes.end());
    const int maxWidth = sizes.front().maxWidth;
    const int maxHeight = sizes.front().maxHeight;

    // The lambda captures by reference, so it may be called only while this function is still
    // running.
    return command.run([&](MessageReceiver& receiver, Dialogs& dialogs, const std::atomic<bool>& cancel,
                           LogLines& log, const ResizeJobOptions& options) {
        return ConvertPICsWholeTree(receiver, dialogs, cancel, command.source, command.destination, maxWidth,
                                    maxHeight, command.stamp.value_or(""), 3, WM_PROGRESS, WM_FILENAME,
                                    command.overwrite, false, log, options);
    });
}

} // namespace morvellan
