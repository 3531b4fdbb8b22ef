#include "app/batch/JobCommand.h"

#include "app/batch/BatchArguments.h"
#include "app/batch/BatchRun.h"
#include "app/batch/TerminalReceiver.h"
#include "app/batch/UserJobTexts.h"
#include "convert/jobs/DryRun.h"
#include "platform/DrawingBitmap.h"

#include <QGuiApplication>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace morvellan {

namespace {

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int)
{
    // The first Ctrl-C cancels the job at its next check point; a second one ends the program.
    interrupted = true;
    std::signal(SIGINT, SIG_DFL);
}

} // namespace

JobCommand::JobCommand(std::string command, OptionNames commonOptions)
    : command_(std::move(command)), commonOptions_(std::move(commonOptions))
{
}

JobCommand::OptionNames JobCommand::ConversionOptions()
{
    return {"--overwrite", "--report", "--verbose", "--dry-run", "--update", "--no-gps", "--strip",
            "--srgb", "--format", "--quality", "--keep-orientation", "--stamp", "--dest", "--threads",
            "--memory-cap", "--memory-budget", "--time-limit", "--shard", "--files-from"};
}

std::optional<int> JobCommand::ParseNumber(const std::string& text, int low, int high)
{
    return morvellan::ParseNumber(text, low, high);
}

std::string JobCommand::CommonHelp()
{
    return "  --overwrite    convert a picture even when its copy exists already\n"
           "  --stamp TEXT   draw TEXT near the top-left and bottom-left corners\n"
           "  --no-gps       leave the GPS position out of the copies (EXIF and XMP)\n"
           "  --format FORMAT  write the copies as jpeg (the default), webp or avif:\n"
           "                 name.webp, name.avif, with the same metadata as a JPEG copy\n"
           "  --quality Q    the encoder's quality from 1 to 100 (default: JPEG 75, WebP 75,\n"
           "                 AVIF 50); JPEG copies above 90 keep full colour resolution\n"
           "  --strip        write no metadata into the copies except the colour profile\n"
           "  --srgb         convert the pixels from the source's colour profile to sRGB\n"
           "                 and write the copies without a profile\n"
           "  --keep-orientation  keep the stored pixels and the EXIF Orientation of JPEG\n"
           "                 sources (by default a copy is turned upright, Orientation 1)\n"
           "  --dest DIR     write the copies into DIR instead\n"
           "  --update       replace a copy whose source changed or that was made with other\n"
           "                 options; leave one that is up to date (its source's time, made\n"
           "                 with these options)\n"
           "  --dry-run      list each picture with the copy it would get (and its size) or\n"
           "                 why it would be left, and the counts; reads only the pictures'\n"
           "                 headers, writes nothing\n"
           "  --verbose      print every status text: each file, and each test of shrink\n"
           "  --report FILE  write a JSON line for every entry into FILE, then a summary line\n"
           "                 ('morvellan-batch report' merges the reports of several parts)\n" +
           std::string(SelectionHelp) +
           "  --threads N    threads that prepare pictures (default: one per CPU this process\n"
           "                 may use: its affinity mask and CPU quota)\n"
           "  --memory-budget MIB  memory the pictures being decoded may take together\n"
           "                 (default: three quarters of the available memory)\n"
           "  --memory-cap MIB  address space of each decoder process (default " +
           std::to_string(WorkerSettings::DefaultWorkerMemoryCap() >> 20) +
           ")\n"
           "  --time-limit S    seconds a decoder may spend on one picture (default " +
           std::to_string(WorkerSettings{}.timeLimitSeconds) +
           ")\n"
           "  -h, --help     show this help\n"
           "\n"
           "Pictures are decoded in sandboxed worker processes: a file that crashes or\n"
           "hangs the decoder costs only itself. Progress and the job log go to standard\n"
           "error as they happen, then a summary line (\"58 pictures: 53 written, 2 already\n"
           "there, 3 failed\").\n"
           "\n" +
           std::string(ExitStatusHelp);
}

int JobCommand::usageError(const std::string& text) const
{
    return UsageError(command_, text);
}

std::optional<int> JobCommand::parse(int argc, char* argv[], const OwnOption& ownOption,
                                     const std::function<void(std::FILE*)>& printUsage,
                                     const std::function<std::string()>& missingOwn)
{
    if (const auto status = readArguments(argc, argv, ownOption, printUsage))
        return status;
    if (const std::string missing = missingOwn(); !missing.empty())
        return usageError(missing);
    if (const int status = checkSource(); status != 0)
        return status;
    return std::nullopt;
}

std::optional<int> JobCommand::readArguments(int argc, char* argv[], const OwnOption& ownOption,
                                             const std::function<void(std::FILE*)>& printUsage)
{
    for (ArgumentReader arguments(argc, argv); arguments.next();) {
        const std::string argument = arguments.name();
        const bool hasValue = arguments.hasValue();
        const TakeValue takeValue = [&] { return arguments.takeValue(); };

        if (arguments.isOperand()) {
            if (!source.empty())
                return usageError("only one SOURCE folder, please ('" + argument + "' is a second one)");
            source = argument;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            printUsage(stdout);
            return 0;
        }
        if (const int own = ownOption(argument, takeValue); own >= 0) {
            if (own != 0)
                return own;
        } else if (!commonOptions_.contains(argument)) {
            return usageError("unknown option '" + argument + "'");
        } else if (argument == "--overwrite" && !hasValue) {
            overwrite = true;
        } else if (argument == "--report") {
            report = takeValue();
            if (!report || report->empty())
                return usageError("--report needs a file");
        } else if (argument == "--verbose" && !hasValue) {
            verbose = true;
        } else if (argument == "--dry-run" && !hasValue) {
            dryRun = true;
        } else if (argument == "--update" && !hasValue) {
            options.update = true;
        } else if (argument == "--no-gps" && !hasValue) {
            options.removeGps = true;
        } else if (argument == "--strip" && !hasValue) {
            options.output.strip = true;
        } else if (argument == "--srgb" && !hasValue) {
            options.output.srgb = true;
        } else if (argument == "--format") {
            const auto text = takeValue();
            const auto format = text ? ParseOutputFormat(*text) : std::nullopt;
            if (!format)
                return usageError("--format needs jpeg, webp or avif");
            options.output.format = *format;
        } else if (argument == "--quality") {
            const auto text = takeValue();
            const auto number = text ? ParseNumber(*text, 1, 100) : std::nullopt;
            if (!number)
                return usageError("--quality needs a number from 1 to 100");
            options.output.quality = *number;
        } else if (argument == "--keep-orientation" && !hasValue) {
            options.keepOrientation = true;
        } else if (argument == "--no-enlarge" && !hasValue) {
            options.noEnlarge = true;
        } else if (argument == "--stamp") {
            stamp = takeValue();
            if (!stamp)
                return usageError("--stamp needs a text");
        } else if (argument == "--dest") {
            const auto folder = takeValue();
            if (!folder || folder->empty())
                return usageError("--dest needs a folder");
            destination = WithSlash(*folder);
        } else if (argument == "--threads") {
            const auto text = takeValue();
            const auto number = text ? ParseNumber(*text, 0, 256) : std::nullopt;
            if (!number)
                return usageError("--threads needs a number from 0 to 256");
            options.workerThreads = *number;
        } else if (argument == "--memory-cap") {
            const auto text = takeValue();
            const auto number = text ? ParseNumber(*text, 64, 1 << 20) : std::nullopt;
            if (!number)
                return usageError("--memory-cap needs a number of MiB from 64 to 1048576");
            options.worker.memoryCap = std::int64_t{*number} << 20;
        } else if (argument == "--memory-budget") {
            const auto text = takeValue();
            const auto number = text ? ParseNumber(*text, 64, 1 << 24) : std::nullopt;
            if (!number)
                return usageError("--memory-budget needs a number of MiB from 64 to 16777216");
            options.memoryBudget = std::int64_t{*number} << 20;
        } else if (argument == "--time-limit") {
            const auto text = takeValue();
            const auto number = text ? ParseNumber(*text, 1, 86400) : std::nullopt;
            if (!number)
                return usageError("--time-limit needs a number of seconds from 1 to 86400");
            options.worker.timeLimitSeconds = *number;
        } else if (const int taken = TakeSelectionOption(command_, argument, takeValue, options.selection);
                   taken >= 0) {
            if (taken != 0)
                return taken;
        } else {
            return usageError("unknown option '" + argument + "'");
        }
    }
    return std::nullopt;
}

int JobCommand::checkSource()
{
    if (source.empty())
        return usageError("give the SOURCE folder");
    if (!IsFolder(source))
        return RefusedToStart(command_, "'" + source + "' is not a folder");
    source = WithSlash(source);
    return 0;
}

int JobCommand::run(const Job& job)
{
    // Text needs fonts, and fonts an application object: made only when there is text.
    int appArgc = 1;
    char appName[] = "morvellan-batch";
    char* appArgv[] = {appName, nullptr};
    std::unique_ptr<QGuiApplication> application;
    if (stamp && !stamp->empty())
        application = DrawingBitmap::CreateHeadlessApplication(appArgc, appArgv);

    int counts[3] = {0, 0, 0};
    if (dryRun)
        PrintPlans(options, stdout, counts);
    BatchRun batch(stderr);
    if (report && !batch.keepReport(command_, *report, source, options.selection))
        return 2;
    std::signal(SIGINT, OnInterrupt);
    batch.receiver().setShowStatusTexts(verbose);
    batch.follow(options);
    options.texts = UserJobTexts();
    const int result = job(batch.receiver(), batch.dialogs(), interrupted, batch.log(), options);
    std::signal(SIGINT, SIG_DFL);
    batch.showNewLines();
    if (result != 0) {
        std::fprintf(stderr, "morvellan-batch %s: the job refused to start (%d)\n", command_.c_str(), result);
        return ExitRefused;
    }
    if (dryRun) {
        PrintDryRunSummary(stdout, counts);
        return interrupted ? 130 : 0;
    }
    return batch.finish(interrupted);
}

void JobCommand::PrintPlans(ResizeJobOptions& options, std::FILE* out, int counts[3])
{
    options.dryRun = true;
    options.onPlanned = [out, counts](const PlannedCopy& plan) {
        if (plan.outcome == Outcome::NotAPicture)
            return; // as silent as in a real run
        std::fprintf(out, "%s\n", PlannedCopyLine(plan).c_str());
        std::fflush(out);
        const bool left = plan.outcome != Outcome::Written && plan.outcome != Outcome::ExistsNoOverwrite &&
                          plan.outcome != Outcome::UpToDate;
        ++counts[plan.outcome == Outcome::Written ? 0 : left ? 2 : 1];
    };
}

void JobCommand::PrintDryRunSummary(std::FILE* out, const int counts[3])
{
    std::fprintf(out, "%d pictures: %d would be written, %d already there or up to date, %d left\n",
                 counts[0] + counts[1] + counts[2], counts[0], counts[1], counts[2]);
}

} // namespace morvellan
