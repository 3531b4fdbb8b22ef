#pragma once

#include "convert/DestinationTree.h"
#include "convert/PictureOutcome.h"
#include "convert/PreparedPicture.h"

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

// One entry of a conversion job's list.
struct JobEntry {
    std::string source;
    std::string destination;
    bool picture = false; // its extension is a picture extension
    std::string note;     // a line logged when the entry is converted: its copy's name is not the usual one
    bool upToDate = false; // an update run leaves its copy as it is (UpToDate.h)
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

// The files of the source tree by device and inode, so that no copy is ever written over
// one of them, whatever path the destination is given by.
class SourceFiles {
public:
    explicit SourceFiles(const std::vector<std::string>& paths);
    bool contains(const std::string& path) const;
    bool contains(dev_t device, ino_t inode) const { return files_.count({device, inode}) > 0; }

private:
    std::set<std::pair<dev_t, ino_t>> files_;
};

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
    // The texts when no picture came of the source (it could not be read or decoded; or the
    // loader threw: exception). Unless exception, a line with the reason follows them.
    std::function<void(EntryReport& report, const std::string& source, bool exception)> loadFailed;
    // The message box when the destination's folder cannot be made.
    std::function<std::string(const std::string& destination)> folderBox;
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
// and says what the job logs, shows and posts for it. Conversion errors that the job
// reports as an exception of the entry are thrown.
EntryReport CommitPicture(const JobEntry& entry, const PreparedPicture& picture, CommitContext& context,
                          const CommitRules& rules = {});

// The report of an entry that is not converted: its extension is not a picture's, or its
// copy exists and overwriting is off. Both stay silent.
EntryReport SkippedEntry(Outcome outcome);

// A source file opened for a worker to read: a read-only descriptor (closed with the object),
// its size and its modification time (to the nanosecond); or the reason it cannot be handed over.
class SourceFile {
public:
    explicit SourceFile(const std::string& path);
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // The picture's outcome when the file cannot be handed over (SourceUnreadable with the
    // system's reason, or SourceTooLarge), else nothing.
    const std::optional<PreparedPicture>& refusal() const { return refusal_; }
    int fd() const { return fd_; }
    std::uint64_t size() const { return size_; }
    FileTime modificationTime() const { return time_; }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    FileTime time_;
    std::optional<PreparedPicture> refusal_;
};

bool FileExists(const std::string& path);

// The line of a copy whose place (or a folder on the way) is a symbolic link.
std::string LinkNotFollowedLine(const std::string& source, const std::string& link);

// What the job does with an entry whose copy's place it looks at before converting it: a
// symbolic link there fails it (report set), a copy there without overwrite skips it.
enum class CopyPlace { Free, Exists, Link };
CopyPlace LookAtCopyPlace(DestinationTree& tree, const JobEntry& entry, EntryReport& report);

} // namespace morvellan
