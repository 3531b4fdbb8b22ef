#pragma once

// Update runs: a copy is up to date when it has the time the job gives a copy of its source
// and the tree's record says it was made with the job's options. The record is a small hidden
// file in the destination root, one line per kind of job ("resize ...", "shrink ...", the tree
// passes), read and written crash-safely; a run with other options takes its line out before it
// writes a copy, and only an update run over the whole tree that was not cancelled and left no
// copy of an earlier run behind a failure puts its line in, so a line always speaks for every
// copy of the tree that has its source's time.

#include "convert/vocabulary/PictureOutcome.h"
#include "convert/vocabulary/PictureRequest.h"

#include <optional>
#include <string>

namespace morvellan {

inline constexpr const char* OptionsRecordName = ".morvellan-options";

// The options that shape a job's copies, as one line that starts with the job's name.
std::string CopyOptionsLine(const PictureRequest& request);

// The tree's record of the copies' options in destinationRoot (ending in "/").
class OptionsRecord {
public:
    explicit OptionsRecord(std::string destinationRoot);

    // Whether the record holds exactly line for its job.
    bool holds(const std::string& line) const;
    // Takes the line of line's job out unless it is line itself; true when the record is as
    // it should be afterwards (also when there was nothing to take out).
    bool forgetOtherThan(const std::string& line);
    // Puts line in place of its job's line; false when the record could not be written.
    bool remember(const std::string& line);

private:
    std::string path_;
};

// Whether an entry that ended in outcome left a copy of an earlier run at destination: it failed
// (a damaged picture's copy is written all the same) and a file is there.
bool LeftAnOlderCopy(Outcome outcome, const std::string& destination);

// Whether the copy at destination has exactly the modification time that the job gives a copy
// of source (nanoseconds compared too).
bool HasSourcesTime(const std::string& source, const std::string& destination);

} // namespace morvellan
