/*
 * Runs a conversion job over a source folder and one or more trees of copies. The walk's list
 * becomes entries, one for each picture and tree, with destination names claimed before the
 * selection narrows the list. A dry run then only plans them; otherwise a Preparer gets pictures
 * ready on worker threads while the loop here commits them in entry order and passes on log lines,
 * boxes and progress. Entries, trees and commit contexts are tied together by index, so their
 * order must not change once the Preparer exists. Each tree's options record is cleared before the
 * first copy and filled only after a complete update run.
 */
#include "convert/jobs/ConversionLoop.h"

#include "convert/jobs/CopyNames.h"
#include "convert/jobs/DryRun.h"
#include "platform/FileList.h"
#include "convert/jobs/PictureWorker.h"
#include "convert/jobs/Preparer.h"
#include "convert/jobs/UpToDate.h"
#include "platform/Dialogs.h"
#include "platform/MessageReceiver.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace morvellan {

// A path without a slash comes back whole, and one that ends in a slash gives an empty name.
std::string FileNamePart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only the first %1 is filled, and the value is not searched again: "%1 of %1" with "3" gives "3
// of %1". Text without the mark comes back unchanged.
std::string FillPlaceholder(std::string text, const std::string& value)
{
    if (const std::size_t place = text.find("%1"); place != std::string::npos)
        text.replace(place, 2, value);
    return text;
}

// The slash has to go before the name part is added: "/pics/" with "_small" gives "/pics_small/",
// where keeping it would put the copies inside the source, in "/pics/_small/". A lone "/" is kept.
std::string TreeBesideSource(const std::string& sourcePath, const std::string& namePart)
{
    std::string base = sourcePath;
    if (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + namePart + "/";
}

// Empty means the folder can be used. The stat() afterwards only chooses the wording; the reason
// shown is the error number checkWritable() returned.
std::string DestinationRefusal(const DestinationTree& tree)
{
    const int error = tree.checkWritable();
    if (error == 0)
        return {};
    struct stat info {};
    const bool there = ::stat(tree.root().c_str(), &info) == 0;
    return "The destination folder " + tree.root() + (there ? " cannot be written: " : " cannot be made: ") +
           std::strerror(error);
}

// With tellFolders false nothing is logged or told, but the job still treats the copies of such
// folders as unknown when it decides about the options record.
void ReportWalk(const TreeWalk& walk, bool tellFolders, LogLines& logLines,
                const std::function<void(const std::string&, Outcome)>& tell)
{
    if (!tellFolders)
        return;
    for (const UnreadableFolder& folder : walk.unreadable) {
        AddLogLine("Folder " + folder.folder + " could not be read: " + std::strerror(folder.error), logLines);
        tell(folder.folder, Outcome::FolderUnreadable);
    }
}

// Puts the pictures among the walk's non-regular files into the list, so that the selection treats
// them like any other file. The list must be sorted by FileListLess for lower_bound to find the
// right place. The returned set tells TellOddFiles which ones to take out again.
std::set<std::string> AddOddFiles(FileList& list, const TreeWalk& walk,
                                  const std::function<bool(const std::string&)>& isPicture)
{
    std::set<std::string> odd;
    for (const UnreadableFolder& file : walk.notRegular) {
        // A path met twice fails the insert into the set and so enters the list only once.
        if (!isPicture(file.folder) || !odd.insert(file.folder).second)
            continue;
        list.insert(std::lower_bound(list.begin(), list.end(), file.folder, FileListLess), file.folder);
    }
    return odd;
}

// Tells only the odd files that the selection left in the list, and removes them. It has to run
// before the entries are built: these paths got no names, and looking them up with at() would
// throw.
void TellOddFiles(FileList& list, const std::set<std::string>& odd, const TreeWalk& walk, LogLines& logLines,
                  const std::function<void(const std::string&, Outcome)>& tell)
{
    if (odd.empty())
        return;
    for (const UnreadableFolder& file : walk.notRegular) {
        const auto at = std::find(list.begin(), list.end(), file.folder);
        if (odd.count(file.folder) == 0 || at == list.end())
            continue;
        list.erase(at);
        const std::string why = file.error == 0 ? std::string("is not a regular file")
                                                : "could not be read: " + std::string(std::strerror(file.error));
        AddLogLine("File " + file.folder + " " + why, logLines);
        tell(file.folder, Outcome::SourceUnreadable);
    }
}

// These names have no entry in the run, so this line and outcome are all that is told of them.
void ReportUnlisted(const std::vector<SourceSelection::Unlisted>& unlisted, LogLines& logLines,
                    const std::function<void(const std::string&, Outcome)>& tell)
{
    for (const SourceSelection::Unlisted& file : unlisted) {
        AddLogLine("File " + file.path + (file.outside ? " named in the list is outside the source folder"
                                                       : " named in the list is not in the source folder"),
                   logLines);
        tell(file.path, Outcome::SourceUnreadable);
    }
}

namespace {

// One tree of copies of a job, with what the job keeps for it.
struct CopyTree {
    std::string destFolder;
    std::function<std::string(const std::string& source)> destinationFor;
    std::optional<CopyLimit> limit; // the job's own limits when none
    // The commit contexts hold references to these objects, so the trees have to outlive them.
    std::unique_ptr<DestinationTree> destination;
    std::unique_ptr<OptionsRecord> record;
    std::string optionsLine;
    // True when the tree's record already holds optionsLine; without it no copy there counts as up
    // to date.
    bool sameOptions = false;
    // A failure that left a copy of an earlier run, or a folder whose copies are not known.
    bool staleLeft = false;
};

// The job's own tree comes first, at index 0, without a limit of its own; JobEntry::tree is an
// index into this vector.
std::vector<CopyTree> CopyTreesOf(const ConversionJob& job)
{
    std::vector<CopyTree> trees;
    trees.push_back(CopyTree{job.destFolder, job.destinationFor, std::nullopt, {}, {}, {}, false, false});
    for (const ConversionJob::MoreTree& more : job.moreTrees)
        trees.push_back(CopyTree{more.destFolder, more.destinationFor, more.limit, {}, {}, {}, false, false});
    for (CopyTree& tree : trees)
        tree.destination = std::make_unique<DestinationTree>(tree.destFolder);
    return trees;
}

} // namespace

// Returns false only when a destination is refused. A cancelled run and a dry run return true, and
// failed entries show in their outcomes instead.
bool RunConversionJob(MessageReceiver& receiver, Dialogs& dialogs, const std::atomic<bool>& cancelRequested,
                      const ConversionJob& job, bool overwriteFiles, bool quiet, LogLines& logLines,
                      const ResizeJobOptions& givenOptions)
{
    const ResizeJobOptions options = WithMachineResources(givenOptions);
    // Entries that end before they are worked on (folders, odd files, missing list entries).
    const auto tell = [&](const std::string& path, Outcome outcome) {
        TellOutcome(options, path, {}, SkippedEntry(outcome));
    };
    // A destination that cannot be written is found once, before any picture is decoded.
    std::vector<CopyTree> trees = CopyTreesOf(job);
    for (const CopyTree& tree : trees) {
        if (const std::string refusal = DestinationRefusal(*tree.destination); !refusal.empty()) {
            dialogs.showMessage(refusal);
            return false;
        }
    }

    FileList list;
    TreeWalk walk;
    walk.skipFolder = job.destFolder; // its own copies are not converted again
    for (const ConversionJob::MoreTree& more : job.moreTrees)
        walk.moreSkipFolders.push_back(more.destFolder);
    const int count = GetFileListEx(list, job.sourcePath, "", job.extensions, true, true, walk);
    const auto isPicture = [](const std::string& path) { return IsPictureExtension(LowerExtension(path)); };
    // What remains here also decides staleLeft further down, not just what is told.
    walk.unreadable = options.selection.foldersToTell(std::move(walk.unreadable), job.sourcePath);
    ReportWalk(walk, options.tellUnreadableFolders, logLines, tell);
    // No copy is ever written over a file of the tree, whichever part of it this run converts.
    const SourceFiles sourceFiles(list);
    // The copies are named over the whole tree, so that every part of a shared run names alike;
    // each picture has one entry for each tree (a file that is no picture one entry).
    std::map<std::string, std::vector<JobEntry>> named;
    if (count > 0) {
        // Each tree claims names separately, so the same name may be used once in every tree. The
        // job's own claims go in before any picture's.
        std::vector<CopyNames> names(trees.size());
        if (job.claimFirst)
            for (CopyNames& treeNames : names)
                job.claimFirst(treeNames);
        for (const std::string& source : list) {
            std::vector<JobEntry>& copies = named[source];
            // With three trees a picture gets three entries, while a file that is no picture gets
            // one, in tree 0, just to be told as such.
            for (std::size_t t = 0; t < (isPicture(source) ? trees.size() : 1); ++t) {
                JobEntry entry{source, trees[t].destinationFor(source), isPicture(source), {}};
                entry.tree = t;
                if (entry.picture) {
                    const CopyNames::Claim claim = names[t].claim(
                        source, entry.destination, MapToDestinationTree(source, job.sourcePath, trees[t].destFolder));
                    // The claimed name may differ from the one asked for; the note that says so is
                    // logged only if the copy is really written.
                    entry.destination = claim.name;
                    if (!claim.takenBy.empty())
                        entry.note = RenamedCopyLine(source, claim);
                }
                copies.push_back(std::move(entry));
            }
        }
    }
    const std::set<std::string> odd = AddOddFiles(list, walk, isPicture);
    std::vector<SourceSelection::Unlisted> unlisted;
    options.selection.apply(list, job.sourcePath, &unlisted, job.ownsNamedFile);
    TellOddFiles(list, odd, walk, logLines, tell);
    ReportUnlisted(unlisted, logLines, tell);
    const int total = (options.selection.all() ? count : static_cast<int>(list.size())) * static_cast<int>(trees.size());
    std::vector<JobEntry> entries;
    // The names were filled under the same condition, so at() finds every source still in the
    // list.
    if (count > 0) {
        entries.reserve(list.size() * trees.size());
        // Entries of one source stay together: with two trees the order is A in tree 0, A in tree
        // 1, B in tree 0, and so on.
        for (const std::string& source : list)
            for (const JobEntry& entry : named.at(source))
                entries.push_back(entry);
    }
    // The request of an entry: the job's, at its tree's limits.
    const auto treeRequest = [&job, &trees](const JobEntry& entry) {
        PictureRequest request = job.requestFor(entry);
        if (const std::optional<CopyLimit>& limit = trees[entry.tree].limit) {
            request.maxWidth = limit->maxWidth;
            request.maxHeight = limit->maxHeight;
        }
        return request;
    };
    // The options the copies are made with, against each tree's record of them.
    for (std::size_t t = 0; t < trees.size(); ++t) {
        CopyTree& tree = trees[t];
        // A blank entry with only its tree set stands for all copies of that tree, so requestFor
        // must cope with an empty source and destination. The run's pixel limit is added later and
        // does not enter the line.
        JobEntry none;
        none.tree = t;
        tree.optionsLine = CopyOptionsLine(treeRequest(none));
        tree.record = std::make_unique<OptionsRecord>(tree.destFolder);
        tree.sameOptions = tree.record->holds(tree.optionsLine);
        // Copies of a folder that could not be read are never checked in this run, so the tree
        // starts out as possibly stale.
        tree.staleLeft = !walk.unreadable.empty();
    }
    if (options.update)
        for (JobEntry& entry : entries)
            entry.upToDate = trees[entry.tree].sameOptions && entry.picture &&
                             HasSourcesTime(entry.source, entry.destination);
    // Copies of earlier runs are replaced unless they are up to date.
    const bool replace = overwriteFiles || options.update;
    // The job's check of a picture before it is worked on: a report ends the entry.
    const auto refusal = [&job](const JobEntry& entry) -> std::optional<EntryReport> {
        if (!entry.picture || !job.checkEntry)
            return std::nullopt;
        return job.checkEntry(entry);
    };

    const std::int64_t pixelLimit = EffectivePixelLimit(options);
    const auto requestFor = [&treeRequest, &entries, pixelLimit](std::size_t index) {
        PictureRequest request = treeRequest(entries[index]);
        request.maxPicturePixels = pixelLimit;
        return request;
    };
    // Leaves before the records are touched, the workers are set up or any progress is posted, so
    // a dry run changes nothing in the trees' records.
    if (options.dryRun) {
        // The same checks in the same order as the run below, without decoding or writing.
        for (std::size_t i = 0; i < entries.size() && !cancelRequested.load(); ++i) {
            const std::optional<EntryReport> refused = refusal(entries[i]);
            const PlannedCopy plan = refused ? PlannedCopy{entries[i].source, entries[i].destination, refused->outcome, {}}
                                             : PlanCopy(entries[i], replace, requestFor(i), pixelLimit);
            if (options.onPlanned)
                options.onPlanned(plan);
        }
        return true;
    }
    // From the first copy on, a record no longer speaks for a tree made with other options.
    std::vector<CommitContext> contexts;
    contexts.reserve(trees.size());
    for (CopyTree& tree : trees) {
        // Done before the first copy, so that a run stopped halfway cannot leave a record that
        // vouches for a mix of old and new copies.
        if (!tree.sameOptions)
            tree.record->forgetOtherThan(tree.optionsLine);
        contexts.push_back(CommitContext{cancelRequested, sourceFiles, pixelLimit, *tree.destination});
    }
    CommitRules rules = job.commitRules;
    if (!rules.conversionFailed)
        rules.conversionFailed = job.exceptionReport; // told as an error of the entry
    const int threads = options.workerThreads;
    // Declared before the preparer, which uses it, so that it is destroyed after the preparer when
    // an exception leaves this function.
    WorkerSet workers(options.worker, WorkerHello{job.copyrightText, job.textPosition, options.worker.memoryCap, options.output},
                      &cancelRequested, threads, options.memoryBudget);
    std::optional<Preparer> preparer;
    preparer.emplace(entries, requestFor, replace, cancelRequested, threads, workers);

    const bool postEachEntry = job.posts.each == ProgressPosts::Each::Entry;
    // Prepared picture to outcome; in ErrorScope::Commit an error on the way fails the entry.
    const auto commit = [&](std::size_t index) {
        const JobEntry& entry = entries[index];
        std::int64_t prepared = 0;
        auto committing = std::chrono::steady_clock::now();
        EntryReport report;
        try {
            // The clock restarts once the picture is there, so waiting for it is not counted:
            // 80000 microseconds of preparing and 5000 of committing give 85000. If take() throws,
            // prepared stays 0.
            const PreparedPicture picture = preparer->take(index);
            prepared = picture.prepareMicroseconds;
            committing = std::chrono::steady_clock::now();
            report = CommitPicture(entry, picture, contexts[entry.tree], rules);
        } catch (const std::exception&) {
            // Under the other scopes the error goes to the handler in the loop below, which also
            // decides whether the walk ends.
            if (job.errorScope != ErrorScope::Commit)
                throw;
            report = job.exceptionReport(entry.source);
        }
        report.microseconds = prepared + MicrosecondsSince(committing);
        if (!entry.note.empty() && (report.outcome == Outcome::Written || report.outcome == Outcome::Damaged))
            report.logLines.insert(report.logLines.begin(), entry.note); // where this copy went
        return report;
    };
    // One entry from its status text to its outcome.
    const auto workOn = [&](std::size_t index) {
        const JobEntry& entry = entries[index];
        if (!quiet)
            receiver.postText(WM_STATUSTEXT, 0, ShownEscaped(FileNamePart(entry.destination)));
        if (!entry.picture) {
            preparer->drop(index);
            return SkippedEntry(Outcome::NotAPicture);
        }
        if (std::optional<EntryReport> refused = refusal(entry)) {
            preparer->drop(index);
            return std::move(*refused);
        }
        if (postEachEntry) {
            receiver.postText(job.posts.nameMessage, 0, entry.source);
            // Counts entries, skipped ones included; the other way of posting counts only those
            // reported.
            receiver.postNumbers(job.posts.progressMessage, static_cast<std::int64_t>(index) + 1, total);
        }
        if (entry.upToDate) {
            preparer->drop(index);
            return SkippedEntry(Outcome::UpToDate);
        }
        EntryReport report; // the place's failure, if any
        // A symbolic link fails the entry even when copies are replaced. This look saves waiting
        // for a picture that would not be written; CommitPicture repeats it just before the write.
        if (const CopyPlace place = LookAtCopyPlace(*trees[entry.tree].destination, entry, report);
            place == CopyPlace::Link || (place == CopyPlace::Exists && !replace)) {
            preparer->drop(index);
            return place == CopyPlace::Link ? report : SkippedEntry(Outcome::ExistsNoOverwrite);
        }
        return commit(index);
    };

    int written = 0;
    std::size_t index = 0;
    for (; index < entries.size(); ++index) {
        const JobEntry& entry = entries[index];
        EntryReport report;
        bool walkEnds = false;
        try {
            report = workOn(index);
        } catch (...) {
            // With ErrorScope::Commit, commit() has already dealt with standard exceptions, so
            // whatever arrives here came from another step or is of another type, and leaves the
            // function. Otherwise the entry fails, and only ErrorScope::Walk ends the loop.
            if (job.errorScope == ErrorScope::Commit)
                throw;
            report = job.exceptionReport(entry.source);
            walkEnds = job.errorScope == ErrorScope::Walk;
        }
        // Lines and boxes are passed on even for a cancelled entry, before the loop ends.
        for (const std::string& line : report.logLines)
            AddLogLine(line, logLines);
        for (const std::string& text : report.messageBoxes)
            dialogs.showMessage(text);
        if (report.reached)
            TellOutcome(options, entry.source, entry.destination, report);
        CopyTree& tree = trees[entry.tree];
        tree.staleLeft = tree.staleLeft || (report.reached && LeftAnOlderCopy(report.outcome, entry.destination));
        // The entries after this one are not worked on, so no tree can be taken as complete.
        if (walkEnds)
            for (CopyTree& other : trees)
                other.staleLeft = true;
        if (report.cancelled || walkEnds)
            break;
        // Counts reported entries, which may include an earlier run's copy that stayed in place
        // after a failure.
        if (report.reported) {
            if (!postEachEntry) {
                receiver.postText(job.posts.nameMessage, 0, entry.destination);
                receiver.postNumbers(job.posts.progressMessage, written + 1, total);
            }
            ++written;
        }
        // Checked after counting, so a copy already reported is not lost; leaving here keeps index
        // on the entry just finished.
        if (cancelRequested.load())
            break;
    }
    // After five finished entries index is 5 and lastIndex 4; after a break at index 2 it is 2.
    // The final post adds one, giving 5 or 3, and 1 when there were no entries.
    const std::size_t lastIndex = index < entries.size() ? index : (entries.empty() ? 0 : entries.size() - 1);
    preparer.reset(); // pictures still being prepared are finished and dropped

    const bool cancelled = cancelRequested.load();
    // A record speaks for its whole tree: only a complete update run after which every copy
    // is made with these options or was up to date (no failure left an older one) puts its line in.
    for (CopyTree& tree : trees)
        if (options.update && !cancelled && !tree.staleLeft && options.selection.all() && !tree.sameOptions &&
            std::filesystem::is_directory(tree.destFolder))
            tree.record->remember(tree.optionsLine);
    if (!quiet)
        receiver.postText(WM_STATUSTEXT, 0, cancelled ? options.texts.cancelled : job.finishedStatus);
    if (!cancelled && written == 0 && !job.nothingWrittenBox.empty())
        dialogs.showMessage(job.nothingWrittenBox);
    // Sent in quiet and cancelled runs too; the total of 0 sets it apart from the progress posts
    // of a run with entries.
    receiver.postNumbers(job.posts.progressMessage, static_cast<std::int64_t>(lastIndex) + 1, 0);
    return true;
}

} // namespace morvellan
