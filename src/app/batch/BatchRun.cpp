#include "app/batch/BatchRun.h"

namespace morvellan {

namespace {

// The log keeps its carriage returns for the log file; a terminal wants plain lines.
std::string PlainLine(std::string line)
{
    if (line.ends_with("\r\n"))
        line.erase(line.size() - 2);
    else if (line.ends_with("\n"))
        line.pop_back();
    return line;
}

} // namespace

BatchRun::BatchRun(std::FILE* out)
    : out_(out), receiver_(out), dialogs_(out)
{
}

void BatchRun::follow(ResizeJobOptions& options)
{
    options.onOutcome = [this](const std::string&, Outcome outcome) {
        showNewLines();
        tally_.add(outcome);
    };
}

void BatchRun::showNewLines()
{
    for (; shown_ < log_.size(); ++shown_)
        receiver_.printLine(PlainLine(log_[shown_]));
}

int BatchRun::finish(bool cancelled)
{
    showNewLines();
    std::fprintf(out_, "%s\n", tally_.summary(cancelled).c_str());
    std::fflush(out_);
    if (cancelled)
        return 130;
    return tally_.anyFailed() ? 3 : 0;
}

} // namespace morvellan
