#pragma once

#include "app/batch/OutcomeTally.h"
#include "app/batch/RunReport.h"
#include "app/batch/TerminalReceiver.h"
#include "convert/jobs/VaveDov.h"
#include "platform/JobLog.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace morvellan {

// What a command shows of its jobs on a stream (standard error): their progress and message
// boxes, every line of their log as it is added (so that a run that is killed still leaves its
// trace), and at the end a summary line by outcome.
class BatchRun {
public:
    explicit BatchRun(std::FILE* out);

    TerminalReceiver& receiver() { return receiver_; }
    TerminalDialogs& dialogs() { return dialogs_; }
    LogLines& log() { return log_; }

    // Keeps the record of command's run over source (absolute, ending in "/") in the file
    // path (see RunReport); follow then hands it every entry, and finish its summary. False
    // after saying on the stream why the file cannot be written.
    bool keepReport(const std::string& command, const std::string& path, const std::string& source,
                    const SourceSelection& selection);
    // Sets options.onOutcome: the new log lines are shown and the outcome is counted (and
    // options.onRecord when there is a report).
    void follow(ResizeJobOptions& options);
    // Shows the log lines that were not shown yet.
    void showNewLines();
    // Shows the new lines and the summary; the exit status: 130 cancelled, 3 when any file
    // or folder failed, else 0.
    int finish(bool cancelled);

private:
    std::FILE* out_;
    TerminalReceiver receiver_;
    TerminalDialogs dialogs_;
    LogLines log_;
    std::size_t shown_ = 0;
    OutcomeTally tally_;
    std::unique_ptr<RunReport> report_;
};

} // namespace morvellan
