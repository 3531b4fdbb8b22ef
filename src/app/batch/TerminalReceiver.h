#pragma once

#include "platform/Dialogs.h"
#include "platform/MessageReceiver.h"
#include "platform/StreamDialogs.h"

#include <cstdio>
#include <string>

namespace morvellan {

// Shows a job's progress on a terminal: a progress bar with the counter and the current
// file when the stream is a terminal, one plain line per written file otherwise.
class TerminalReceiver : public MessageReceiver {
public:
    explicit TerminalReceiver(std::FILE* out);
    void post(const Message& message) override;

    int written() const { return written_; }

    // A line of the job log, shown as it happens: above the progress bar on a terminal.
    void printLine(const std::string& line);
    // Every status text as a line of its own as well (each file; the file-size job's tests).
    void setShowStatusTexts(bool show) { showStatusTexts_ = show; }

private:
    void drawBar();
    void clearBar();

    std::FILE* out_;
    bool terminal_;
    bool barShown_ = false;
    std::string current_;  // the status text: the file being worked on
    std::string lastPath_; // the copy written last
    std::int64_t done_ = 0;
    std::int64_t total_ = 0;
    int written_ = 0;
    bool showStatusTexts_ = false;
};

// Message boxes of a headless run: printed (see StreamDialogs).
using TerminalDialogs = StreamDialogs;

} // namespace morvellan
