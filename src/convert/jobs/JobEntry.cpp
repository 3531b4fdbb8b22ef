/*
 * Builds the reports of entries that were skipped or that threw, and passes a finished report to
 * the job's listeners. The report must be complete, its time included, before TellOutcome is
 * called, because the record is made from it there.
 */
#include "convert/jobs/JobEntry.h"

namespace morvellan {

void TellOutcome(const ResizeJobOptions& options, const std::string& source, const std::string& copy,
                 const EntryReport& report)
{
    if (options.onOutcome)
        options.onOutcome(source, report.outcome);
    // The two callbacks are independent, and without onRecord the record is not built at all.
    if (!options.onRecord)
        return;
    // The record counts whole milliseconds, cut and not rounded: 1999 microseconds become 1. Its
    // reason is the log lines joined by single spaces, empty for a silent entry.
    EntryRecord record{source, copy, report.outcome, {}, report.bytesWritten, report.microseconds / 1000};
    for (const std::string& line : report.logLines) {
        if (!record.reason.empty())
            record.reason += ' ';
        record.reason += line;
    }
    options.onRecord(record);
}

std::int64_t MicrosecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

EntryReport SkippedEntry(Outcome outcome)
{
    EntryReport report;
    report.outcome = outcome;
    return report;
}

EntryReport ConversionExceptionReport(const std::string& logHead, const std::string& boxHead,
                                      const std::string& source, const std::string& destinationFolder,
                                      const std::string& sourceFolder)
{
    EntryReport report;
    report.outcome = Outcome::CannotBeResized;
    report.logLines = {logHead + source};
    report.messageBoxes = {boxHead + "\r\rwith file = " + source + "\r\r" + "DestinationPath = " + destinationFolder +
                           "\r\r" + "Sourcepath = " + sourceFolder};
    return report;
}

} // namespace morvellan
