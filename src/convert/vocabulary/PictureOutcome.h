#pragma once

#include <cstdint>
#include <string>

namespace morvellan {

// What became of one entry of a conversion job. Every entry that a job reaches ends in
// exactly one of these, decided in one place (CommitPicture) and reported the same way by
// the window and by the command line.
enum class Outcome {
    Written,           // the copy was written (or, with overwrite, an earlier copy is reported)
    Damaged,           // the copy was written from a damaged picture, as far as it could be read
    ExistsNoOverwrite, // the copy exists and overwriting is off: left alone, silently
    NotAPicture,       // the extension is not one of the picture extensions: silently skipped
    Unreadable,        // the decoders could not read it; the log line gives their reason
    DecoderStopped,    // the decoder crashed, ran past its time or memory: that file only
    TooLarge,          // its size is above the pixel limit: refused before decoding
    CannotBeResized,   // empty, one pixel wide or high, or the scale failed: nothing written
    WriteFailed,       // the copy or its folder could not be written; the system's reason
    SourceUnreadable,  // the source file could not be opened or read
    FolderUnreadable,  // a folder of the tree could not be listed
    UpToDate,          // an update run: the copy has its source's time and the job's options
};

// What one entry came to, as a machine-readable record of a run tells it.
struct EntryRecord {
    std::string source;            // the entry's path (a folder's for FolderUnreadable)
    std::string copy;              // its copy's path; empty for a folder
    Outcome outcome = Outcome::NotAPicture;
    std::string reason;            // the entry's log lines, one after the other; mostly empty when it succeeded
    std::int64_t bytesWritten = 0; // the bytes of the copy that this run wrote; 0 when it wrote none
    std::int64_t milliseconds = 0; // reading and preparing the entry (on whichever thread) and writing its copy
};

// A short English name for summaries ("written", "decoder stopped", ...).
const char* OutcomeName(Outcome outcome);

// True for the outcomes that are failures: the command line exits with 3 when any occurred.
bool IsFailure(Outcome outcome);

} // namespace morvellan
