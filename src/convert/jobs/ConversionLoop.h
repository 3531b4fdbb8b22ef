#pragma once

#include "convert/jobs/CommitPicture.h"
#include "platform/FileList.h"
#include "convert/vocabulary/SourceSelection.h"
#include "convert/vocabulary/PictureRequest.h"
#include "convert/vocabulary/JobOptions.h"
#include "convert/vocabulary/PictureExtensions.h"
#include "platform/JobLog.h"
#include "platform/MessageReceiver.h"

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace morvellan {

class Dialogs;
class MessageReceiver;

class CopyNames;

// How a job posts its progress.
struct ProgressPosts {
    enum class Each {
        Copy,  // each copy reported: its destination, and the number of copies so far
        Entry, // each picture that passes the entry check, before it is worked on: its source,
               // and its place in the list
    };
    Each each = Each::Copy;
    int nameMessage = WM_FILENAME;
    int progressMessage = WM_PROGRESS; // also the final one, (last index reached + 1, 0)
};

// What becomes of an error (an exception; no step throws one on purpose) that escapes an entry.
enum class ErrorScope {
    Entry,  // the entry ends with exceptionReport, the walk goes on
    Commit, // so in the entry's commit; anywhere else the error ends the job and passes to its caller
    Walk,   // exceptionReport is shown (the entry has no outcome) and the walk ends; the final
            // progress message is still posted
};

// What one tree job is, for the loop that every tree job shares: where its copies go, how its
// pictures are checked, prepared and committed, how it posts, and its texts.
struct ConversionJob {
    std::string sourcePath;  // the root of the tree, ending in "/"
    std::string destFolder;  // the root of the copies, ending in "/"
    std::string extensions;  // which files are listed (GetFileListEx); empty: all
    // Which of the files a list names (options.selection) are this job's, to be told when the
    // tree has not got them; empty: all.
    std::function<bool(const std::string& path)> ownsNamedFile;
    std::function<std::string(const std::string& source)> destinationFor;
    // Claims the copy names that come before this job's own (those of an earlier pass over the
    // same tree), so that its copies are named beside them; empty: none.
    std::function<void(CopyNames& names)> claimFirst;
    // A check of each picture before anything is posted or prepared for it: a report ends the
    // entry with it (a dry run gives its outcome); nothing: the entry goes on. Empty: none.
    std::function<std::optional<EntryReport>(const JobEntry& entry)> checkEntry;
    // The request for one entry; the loop sets the pixel limit.
    std::function<PictureRequest(const JobEntry& entry)> requestFor;
    CommitRules commitRules;
    std::string copyrightText; // for the workers' warm-up
    int textPosition = 0;
    ProgressPosts posts;
    ErrorScope errorScope = ErrorScope::Entry;
    // The log lines and message boxes of an error that escaped an entry; also those of a
    // picture whose conversion failed, unless commitRules has its own.
    std::function<EntryReport(const std::string& source)> exceptionReport;
    std::string finishedStatus;    // the status text after a run that was not cancelled
    std::string nothingWrittenBox; // shown after a run that was not cancelled and wrote nothing; empty: none
    // Further copy trees (several sizes in one pass): each gets a copy of every picture at its
    // own limits, made from the same decode, with its own names, outcomes and options record.
    // Their entries follow each source's entry of the job's own tree (JobEntry::tree).
    struct MoreTree {
        std::string destFolder; // ending in "/"
        std::function<std::string(const std::string& source)> destinationFor;
        CopyLimit limit;
    };
    std::vector<MoreTree> moreTrees;
};

// Runs a tree job: lists the tree, prepares its pictures ahead in picture workers (in
// parallel), and commits them in list order, posting before each entry the destination's
// file name as status text (unless quiet), and its progress as job.posts says; reads
// cancelRequested at the commit's check points and after each entry (a job that cannot be
// cancelled passes a flag that is never set); ends with the status text and the final
// progress message. Every entry reached ends in one
// outcome, which options.onOutcome is told (so is every folder that could not be read, every
// file with a picture's name that is no regular file, every file a list names that is not in
// the tree). The job's own copy tree is not walked when it lies inside the source. False when
// the job refused to start: its destination cannot be made or written (one message box says so).
bool RunConversionJob(MessageReceiver& receiver, Dialogs& dialogs, const std::atomic<bool>& cancelRequested,
                      const ConversionJob& job, bool overwriteFiles, bool quiet, LogLines& logLines,
                      const ResizeJobOptions& options);

// The file name part of a path (after its last "/").
std::string FileNamePart(const std::string& path);

// The root of a copy tree beside the source folder: the source without its trailing "/"
// (the root "/" stays whole), the name part, and "/".
std::string TreeBesideSource(const std::string& sourcePath, const std::string& namePart);
// The text with its first "%1" replaced by value.
std::string FillPlaceholder(std::string text, const std::string& value);

// Empty when the destination tree can be written (or made); else the message that refuses the job.
std::string DestinationRefusal(const DestinationTree& tree);

// Logs and tells (outcome) the folders a walk could not read, unless tellFolders is false (a
// walk of the same tree told them).
void ReportWalk(const TreeWalk& walk, bool tellFolders, LogLines& logLines,
                const std::function<void(const std::string&, Outcome)>& tell);
// The entries of a walk with a picture's name that are no regular files (a FIFO, a device, a link
// to nothing), put into list in its order so that a list of files or a shard takes them as it
// takes the others; answers them. After the selection, TellOddFiles logs and tells those that
// list still holds, and takes them out of it.
std::set<std::string> AddOddFiles(FileList& list, const TreeWalk& walk,
                                  const std::function<bool(const std::string&)>& isPicture);
void TellOddFiles(FileList& list, const std::set<std::string>& odd, const TreeWalk& walk, LogLines& logLines,
                  const std::function<void(const std::string&, Outcome)>& tell);
// Logs and tells the files a list named that the run cannot convert.
void ReportUnlisted(const std::vector<SourceSelection::Unlisted>& unlisted, LogLines& logLines,
                    const std::function<void(const std::string&, Outcome)>& tell);

} // namespace morvellan
