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

bool BatchRun::keepReport(const std::string& command, const std::string& path, const std::string& source,
                          const SourceSelection& selection)
{
    std::string error;
    report_ = RunReport::Create(path, error);
    if (!report_) {
        std::fprintf(out_, "morvellan-batch %s: --report: '%s' cannot be written: %s\n", command.c_str(),
                     path.c_str(), error.c_str());
        return false;
    }
    report_->describe(command, source, selection.shard, selection.shards);
    return true;
}

void BatchRun::follow(ResizeJobOptions& options)
{
    options.onOutcome = [this](const std::string&, Outcome outcome) {
        showNewLines();
        tally_.add(outcome);
    };
    if (report_)
        options.onRecord = [this](const EntryRecord& record) { report_->add(record); };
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
    if (report_)
        report_->finish(cancelled);
    if (cancelled)
        return 130;
    return tally_.anyFailed() ? 3 : 0;
}

} // namespace morvellan
