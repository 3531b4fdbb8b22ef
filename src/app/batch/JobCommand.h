#pragma once

#include "convert/jobs/VaveDov.h"
#include "platform/JobLog.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace morvellan {

class Dialogs;
class MessageReceiver;

// What the tree commands of morvellan-batch (resize, shrink, tree) share: the reading of their
// arguments (their common options and SOURCE), the run with its progress and job log on
// standard error as they happen, the summary line, and the exit status (0 all written or
// there already, 3 some failed, 1 the job refused to start, 2 wrong arguments, 130 cancelled
// with Ctrl-C).
class JobCommand {
public:
    // Common options by their names as given ("--dest", "--shard").
    using OptionNames = std::set<std::string, std::less<>>;
    // The value of the option being read: from "--name=value" or the next argument.
    using TakeValue = std::function<std::optional<std::string>()>;
    // A command's own option: 0 when it took it, 2 after a usage error, -1 when it is not one
    // of its own.
    using OwnOption = std::function<int(const std::string& option, const TakeValue& takeValue)>;
    using Job = std::function<int(MessageReceiver& receiver, Dialogs& dialogs, const std::atomic<bool>& cancel,
                                  LogLines& log, const ResizeJobOptions& options)>;

    // command: the command's name, for its messages; commonOptions: the common options it takes
    // (any other is unknown to it).
    JobCommand(std::string command, OptionNames commonOptions);

    // The common options of resize and shrink: all but "--no-enlarge".
    static OptionNames ConversionOptions();

    // Reads the arguments: the command's own options through ownOption, the common ones and
    // SOURCE here; then missingOwn says what the command still lacks ("" for nothing), and
    // SOURCE must be an existing folder (made absolute, ending in "/"). Nothing to go on with;
    // else the exit status to end with after saying why (0 after --help has printed the usage,
    // 2 after a usage error, 1 when SOURCE is no folder).
    std::optional<int> parse(int argc, char* argv[], const OwnOption& ownOption,
                             const std::function<void(std::FILE*)>& printUsage,
                             const std::function<std::string()>& missingOwn);
    int usageError(const std::string& text) const;

    // Runs job and prints the summary; the exit status. With --dry-run the job only plans:
    // each planned copy is printed on standard output, then the counts.
    int run(const Job& job);
    // Makes options a dry run whose plans are printed on out, counted for PrintDryRunSummary.
    static void PrintPlans(ResizeJobOptions& options, std::FILE* out, int counts[3]);
    // "N pictures: W would be written, T already there, L left".
    static void PrintDryRunSummary(std::FILE* out, const int counts[3]);

    // The help text of the common options and of the exit status.
    static std::string CommonHelp();
    // A decimal number from low to high (digits only), or nothing.
    static std::optional<int> ParseNumber(const std::string& text, int low, int high);

    bool overwrite = false;
    bool verbose = false; // every status text on a line of its own
    bool dryRun = false;  // plan only: decode and write nothing
    std::optional<std::string> stamp;
    std::optional<std::string> report; // the file of --report
    std::string destination; // absolute, ending in "/"; empty: beside SOURCE
    std::string source;
    ResizeJobOptions options;

private:
    std::optional<int> readArguments(int argc, char* argv[], const OwnOption& ownOption,
                                     const std::function<void(std::FILE*)>& printUsage);
    int checkSource();

    std::string command_;
    OptionNames commonOptions_;
};

} // namespace morvellan
