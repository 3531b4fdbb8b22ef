#pragma once

#include "app/batch/OutcomeTally.h"
#include "app/batch/TerminalReceiver.h"
#include "convert/VaveDov.h"
#include "platform/JobLog.h"

#include <cstddef>
#include <cstdio>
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

    // Sets options.onOutcome: the new log lines are shown and the outcome is counted.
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
};

} // namespace morvellan
