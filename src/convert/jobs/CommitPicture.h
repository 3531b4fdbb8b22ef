#pragma once

#include "convert/jobs/DestinationTree.h"
#include "convert/jobs/JobEntry.h"
#include "convert/jobs/SourceFile.h"
#include "convert/vocabulary/PictureOutcome.h"
#include "convert/vocabulary/PictureRequest.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <functional>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace morvellan {

// What the commit step keeps across the entries of one job.
struct CommitContext {
    const std::atomic<bool>& cancelRequested;
    const SourceFiles& sourceFiles;
    std::int64_t maxPicturePixels;
    DestinationTree& destination; // where the copies go: folders made, leftovers removed
};

// What a job's commit adds to or changes in the shared step: its own texts for the failures
// that each job reports in its own words, and its own step before the write. Each part left
// empty is the resize job's.
struct CommitRules {
    // The job's own report of a picture that came to nothing, told before anything is made
    // (no folder); nothing: the shared step goes on with it.
    std::function<std::optional<EntryReport>(const JobEntry& entry, const PreparedPicture& picture)> ownFailure;
    // The texts when no picture came of the source (it could not be read or decoded; or the
    // loader threw: exception). Unless exception, a line with the reason follows them.
    std::function<void(EntryReport& report, const std::string& source, bool exception)> loadFailed;
    // The message box when the destination's folder cannot be made; an empty text: none.
    std::function<std::string(const std::string& destination)> folderBox;
    // The report of a picture whose conversion failed after it was loaded (the job tells it as
    // an error of the entry); empty: it cannot be resized, with a line that says so.
    std::function<EntryReport(const std::string& source)> conversionFailed;
    // A message box when no copy could be made or written; the entry is then not reported,
    // not even an earlier run's copy that is there.
    std::function<std::string(const std::string& destination)> notWrittenBox;
    // An earlier run's read-only copy is given write permission and replaced, instead of
    // failing the entry.
    bool replaceReadOnly = false;
    // Runs after the last cancel check before the write; false: the job was cancelled on the
    // way, and nothing is written.
    std::function<bool(const JobEntry& entry, const PreparedPicture& picture)> beforeWrite;
};

// The one step from a prepared picture to its outcome: makes the destination's folder,
// writes the copy (once, through a temporary file and a rename, with the source's time),
// and says what the job logs, shows and posts for it.
EntryReport CommitPicture(const JobEntry& entry, const PreparedPicture& picture, CommitContext& context,
                          const CommitRules& rules = {});

// The line of a copy whose place (or a folder on the way) is a symbolic link.
std::string LinkNotFollowedLine(const std::string& source, const std::string& link);

// What the job does with an entry whose copy's place it looks at before converting it: a
// symbolic link there fails it (report set), a copy there without overwrite skips it.
enum class CopyPlace { Free, Exists, Link };
CopyPlace LookAtCopyPlace(DestinationTree& tree, const JobEntry& entry, EntryReport& report);

} // namespace morvellan
