#pragma once

// One entry of a job's file list as the conversion loop works on it, and the report of what
// became of it (its outcome, its log lines and boxes), which the loop tells in list order.

#include "convert/vocabulary/JobOptions.h"
#include "convert/vocabulary/PictureOutcome.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvellan {

// One entry of a conversion job's list.
struct JobEntry {
    std::string source;
    std::string destination;
    bool picture = false; // its extension is a picture extension
    std::string note;     // a line logged when the entry is converted: its copy's name is not the usual one
    bool upToDate = false; // an update run leaves its copy as it is (UpToDate.h)
    std::size_t tree = 0;  // which of the job's copy trees the copy goes into (0: its first)
};

// What one entry came to and what the job shows of it, in the order the job shows it.
struct EntryReport {
    Outcome outcome = Outcome::NotAPicture;
    std::vector<std::string> logLines;
    std::vector<std::string> messageBoxes;
    bool reported = false;  // the copy is posted (file name, progress) and counted as written
    bool cancelled = false; // the cancel flag was seen at a check point: the job leaves its loop
    bool reached = true;    // false: cancelled before the entry was worked on; no outcome
    std::int64_t bytesWritten = 0; // the copy written now
    std::int64_t microseconds = 0; // set by the job: preparing and committing the entry
};

// Tells options.onOutcome and options.onRecord what became of an entry (copy: the path of its
// copy; empty for a folder).
void TellOutcome(const ResizeJobOptions& options, const std::string& source, const std::string& copy,
                 const EntryReport& report);

// The time since start in microseconds, for EntryReport::microseconds.
std::int64_t MicrosecondsSince(std::chrono::steady_clock::time_point start);

// The report of an entry that is not converted: its extension is not a picture's, or its
// copy exists and overwriting is off. Both stay silent.
EntryReport SkippedEntry(Outcome outcome);

// The report of a picture whose conversion threw in the resize or file-size job: logged as
// logHead followed by the source, shown as boxHead with the source and both folders.
EntryReport ConversionExceptionReport(const std::string& logHead, const std::string& boxHead,
                                      const std::string& source, const std::string& destinationFolder,
                                      const std::string& sourceFolder);

} // namespace morvellan
