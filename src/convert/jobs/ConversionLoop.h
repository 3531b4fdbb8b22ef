#pragma once

#include "convert/jobs/CommitPicture.h"
#include "platform/FileList.h"
#include "convert/vocabulary/SourceSelection.h"
#include "convert/vocabulary/PictureRequest.h"
#include "convert/jobs/VaveDov.h"

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace morvellan {

class Dialogs;
class MessageReceiver;

// What one tree job is, for the loop that every tree job shares: where its copies go, how its
// pictures are prepared and committed, and its texts.
struct ConversionJob {
    std::string sourcePath;  // the root of the tree, ending in "/"
    std::string destFolder;  // the root of the copies, ending in "/"
    std::string extensions;  // which files are listed (GetFileListEx); empty: all
    std::function<std::string(const std::string& source)> destinationFor;
    // The request for one entry; the loop sets the pixel limit.
    std::function<PictureRequest(const JobEntry& entry)> requestFor;
    CommitRules commitRules;
    std::string copyrightText; // for the workers' warm-up
    int textPosition = 0;
    // The log lines and message boxes of an error that escaped an entry.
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
// file name as status text (unless quiet), and for each copy reported its path and the
// progress; reads cancelRequested at the commit's check points and after each entry; ends
// with the status text and the final progress message. Every entry reached ends in one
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
