#include "app/batch/BatchArguments.h"
#include "app/batch/BatchCommands.h"
#include "app/batch/TerminalReceiver.h"
#include "platform/JobLog.h"
#include "rename/TreeRename.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace morvellan {

namespace {

void PrintUsage(std::FILE* out)
{
    std::fprintf(out,
                 "Usage: morvellan-batch rename [--format 1|2|6] [--dry-run] FOLDER\n"
                 "\n"
                 "Renames the camera JPEG files in the folder tree FOLDER so that their names\n"
                 "begin with the date of the picture: year, hours, minutes and seconds come from\n"
                 "the file's modification time (seconds rounded down to even), month and day from\n"
                 "the old name for Olympus and CASIO names, from the file time for IMG_ names.\n"
                 "Names it knows: Olympus PMDDNNNN.JPG (month 1-9, A-C), IMG_NNNN.JPG,\n"
                 "IMG_NNNNN.JPG and CASIO MMDDNNNN.JPG; every other file keeps its name. A file\n"
                 "is never renamed over an existing one.\n"
                 "\n"
                 "Formats of the new name (P1280001.JPG taken on 28 Jan 2006 at 04:27:22):\n"
                 "  1   2006-01-28 0001.JPG            date and number (the default)\n"
                 "  2   20060128042722.JPG             date and time\n"
                 "  6   20060128042722 P1280001.JPG    date and time and the old name\n"
                 "Options:\n"
                 "  --format N   the format of the new names\n"
                 "  --dry-run    show what would be renamed, change nothing\n"
                 "  -h, --help   show this help\n"
                 "\n"
                 "Every file that is (or would be) renamed is printed as 'OLD -> NEW', then the\n"
                 "count. A file that cannot be renamed keeps its name and is reported on standard\n"
                 "error with the reason.\n"
                 "\n"
                 "%s",
                 ExitStatusHelp);
}

int UsageError(const std::string& text)
{
    return morvellan::UsageError("rename", text);
}

} // namespace

int RunRenameCommand(int argc, char* argv[])
{
    std::uint8_t format = RenameDateAndNumber;
    bool dryRun = false;
    std::string folder;

    for (ArgumentReader arguments(argc, argv); arguments.next();) {
        const std::string argument = arguments.name();
        if (arguments.isOperand()) {
            if (!folder.empty())
                return UsageError("only one FOLDER, please ('" + argument + "' is a second one)");
            folder = argument;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            PrintUsage(stdout);
            return 0;
        }
        if (argument == "--format") {
            const std::optional<std::string> value = arguments.takeValue();
            if (value == "1" || value == "2" || value == "6")
                format = static_cast<std::uint8_t>((*value)[0] - '0');
            else
                return UsageError("--format needs 1, 2 or 6");
        } else if (argument == "--dry-run" && !arguments.hasValue()) {
            dryRun = true;
        } else {
            return UsageError("unknown option '" + argument + "'");
        }
    }
    if (folder.empty())
        return UsageError("give the FOLDER");
    if (!IsFolder(folder))
        return RefusedToStart("rename", "'" + folder + "' is not a folder");
    if (folder.back() != '/')
        folder += '/';

    // The window shows a box for every file; here each rename is one line instead, and
    // the files that keep their names are not listed. The dialogs only carry error reports,
    // and the job log is not printed: it holds the failures reported below as they happen.
    TerminalDialogs dialogs(stderr);
    LogLines log;
    int failures = 0;
    const std::int32_t count = RenameCameraFiles(
        folder, format, dialogs, log,
        [&failures, notRenamed = dryRun ? "would not be renamed" : "not renamed"](const CameraFileRename& step) {
            switch (step.result) {
            case CameraFileRename::Result::Renamed:
                // Names are shown escaped: a line break in a folder's name makes no line of its own.
                std::printf("%s -> %s\n", ShownEscaped(step.oldPath).c_str(), ShownEscaped(step.newPath).c_str());
                break;
            case CameraFileRename::Result::Failed:
                ++failures;
                std::fflush(stdout);
                if (step.newPath == step.oldPath)
                    std::fprintf(stderr, "morvellan-batch rename: %s: %s: %s\n", ShownEscaped(step.oldPath).c_str(),
                                 notRenamed, step.reason.c_str());
                else
                    std::fprintf(stderr, "morvellan-batch rename: %s -> %s: %s: %s\n",
                                 ShownEscaped(step.oldPath).c_str(), ShownEscaped(step.newPath).c_str(), notRenamed,
                                 step.reason.c_str());
                break;
            case CameraFileRename::Result::Kept: break;
            }
        },
        dryRun);

    if (dryRun)
        std::printf("%d %s would be renamed (dry run: nothing was changed)\n", count, count == 1 ? "file" : "files");
    else
        std::printf("%d %s renamed\n", count, count == 1 ? "file" : "files");
    if (failures > 0)
        std::printf("%d %s %s\n", failures, failures == 1 ? "file" : "files",
                    dryRun ? "would not be renamed" : "could not be renamed");
    std::fflush(stdout);
    return failures > 0 ? ExitFilesFailed : ExitDone;
}

} // namespace morvellan
