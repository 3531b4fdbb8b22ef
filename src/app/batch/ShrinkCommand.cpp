/*
 * Runs the "shrink" command: reads one target in kB and starts the whole-tree job that looks for
 * the pixel size whose file comes close to it. The target handler takes --kb alone and leaves
 * other options to JobCommand, which also supplies source, destination, stamp and overwrite.
 * Nothing starts until parse has returned without a status, since the job dereferences the target.
 */
#include "app/batch/BatchCommands.h"
#include "app/batch/JobCommand.h"
#include "convert/jobs/VaveDov.h"
#include "platform/MessageReceiver.h"

#include <cstdio>
#include <string>

namespace morvellan {

namespace {

// The target's range: a file of 1 kB up to 1 GiB (the job's own arithmetic takes no more).
constexpr int MaxKB = 1 << 20;

void PrintUsage(std::FILE* out)
{
    // %% prints a single percent sign; %d takes MaxKB and the final %s the common help.
    std::fprintf(out,
                 "Usage: morvellan-batch shrink --kb N [OPTIONS] SOURCE\n"
                 "\n"
                 "Writes a JPEG copy of every picture in the folder tree SOURCE into a parallel\n"
                 "tree, at the pixel size whose file comes closest to N kB (1 kB = 1024 bytes):\n"
                 "within 1 %% of its size or 1 kB of the target, after at most 20 test encodings\n"
                 "in memory. A picture whose file at full size is small enough is kept at full\n"
                 "size, with as much of the source's metadata as still fits. The copies keep\n"
                 "the folder structure, the EXIF data of JPEG, HEIF and AVIF sources (with the\n"
                 "new size) and the time of their source. JPEG sources keep their names,\n"
                 "others are named NAME.ex.EXT.jpg.\n"
                 "Without --dest the tree is written beside SOURCE, named 'SOURCE_SIZEN kB'.\n"
                 "\n"
                 "Target:\n"
                 "  --kb N         the file size, N from 1 to %d kB\n"
                 "Options:\n"
                 "%s",
                 MaxKB, JobCommand::CommonHelp().c_str());
}

} // namespace

int RunShrinkCommand(int argc, char* argv[])
{
    JobCommand command("shrink", JobCommand::ConversionOptions());
    std::optional<int> targetKB;
    const auto target = [&](const std::string& option, const JobCommand::TakeValue& takeValue) {
        if (option != "--kb")
            return -1;
        // Tested before the value is taken: a set targetKB doubles as the mark that --kb was seen.
        if (targetKB)
            return command.usageError("give --kb only once");
        const auto text = takeValue();
        if (!text)
            return command.usageError("--kb needs a number of kB");
        targetKB = JobCommand::ParseNumber(*text, 1, MaxKB);
        // An empty result, as for "0" or "1048577", ends here, so targetKB goes on only with a
        // value from 1 to 1048576.
        if (!targetKB)
            return command.usageError("--kb: '" + *text + "' is not a number from 1 to " + std::to_string(MaxKB));
        return 0;
    };
    // An empty text means that nothing is missing.
    const auto missing = [&] { return targetKB ? "" : "give the file size with --kb"; };
    if (const auto status = command.parse(argc, argv, target, PrintUsage, missing))
        return *status;

    return command.run([&](MessageReceiver& receiver, Dialogs& dialogs, const std::atomic<bool>& cancel,
                           LogLines& log, const ResizeJobOptions& options) {
        // The dereference relies on the missing check above, the cast on the range: 1 to 1048576
        // becomes unsigned without a change of value.
        return ConvertPICsWholeTree2(receiver, dialogs, cancel, command.source, command.destination, "",
                                     static_cast<std::uint32_t>(*targetKB), command.stamp.value_or(""), 3,
                                     WM_PROGRESS, WM_FILENAME, command.overwrite, false, log, options);
    });
}

} // namespace morvellan
