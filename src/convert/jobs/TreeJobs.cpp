#include "convert/jobs/TreeJobs.h"

#include "convert/jobs/CommitPicture.h"
#include "convert/jobs/ConversionLoop.h"
#include "convert/jobs/CopyNames.h"
#include "convert/jobs/DryRun.h"
#include "platform/FileList.h"
#include "convert/codec/JpegHeaderCheck.h"
#include "convert/jobs/PictureWorker.h"
#include "convert/jobs/Preparer.h"
#include "convert/jobs/UpToDate.h"
#include "convert/codec/StampText.h"
#include "platform/Dialogs.h"
#include "platform/MessageReceiver.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace morvellan {

namespace {

enum class Pass { Bmp, Jpeg };

const char* const BmpWriteExceptionBox = "VaveDov - EXCEPTION in 'ConvertBMPtoJPEGtree' line 1105";
const char* const JpegWalkExceptionBox = "VaveDov - Exception in SaveJPEGtreeDownSized Code 909";

// What one pass needs besides the job's arguments.
struct PassSetup {
    Pass pass;
    PictureRequest common; // the request of every entry, but its source
    std::string extension; // the files listed
    std::string invalidLine;
};

EntryReport Failure(Outcome outcome, std::vector<std::string> lines, std::vector<std::string> boxes = {})
{
    EntryReport report;
    report.outcome = outcome;
    report.logLines = std::move(lines);
    report.messageBoxes = std::move(boxes);
    return report;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The step from a prepared copy to its outcome, in the tree jobs' words where they differ
// from the resize job's; the copy itself is written by CommitPicture (once, through a
// temporary file and a rename, never over a source file, with the source's time).
EntryReport CommitTreeCopy(const JobEntry& entry, const PreparedPicture& picture, CommitContext& context, Pass pass)
{
    const std::string& source = entry.source;
    switch (picture.status) {
    case PrepareStatus::Unreadable:
    case PrepareStatus::LoadException: {
        std::vector<std::string> lines;
        if (pass == Pass::Jpeg)
            lines.push_back("EXCEPTION in SaveJPEGtreeDownSized - j.loadFromFile()) with  File " + Quoted(source));
        lines.push_back("File " + source + " could not be read: " +
                        (picture.reason.empty() ? std::string("the decoder failed") : picture.reason));
        return Failure(Outcome::Unreadable, std::move(lines));
    }
    case PrepareStatus::Empty:
        return Failure(Outcome::CannotBeResized, {"File " + source + " was empty"});
    case PrepareStatus::OnePixel:
        return Failure(Outcome::CannotBeResized,
                       {"Due to a BUG in the programming language, File  " + source + "  cannot be resized"});
    case PrepareStatus::Failed:
        if (pass == Pass::Bmp)
            return Failure(Outcome::CannotBeResized, {"File " + source + " was not written: its conversion failed"},
                           {BmpWriteExceptionBox});
        return Failure(Outcome::CannotBeResized,
                       {"EXCEPTION in SaveJPEGtreeDownSized - TB.assign( j) with  File " + Quoted(source)});
    case PrepareStatus::Ready:
    case PrepareStatus::ScaleFailed:
    case PrepareStatus::NotEncoded: {
        // Made here so that a failure is logged without the resize job's message box.
        const DestinationTree::Place place = context.destination.place(entry.destination, true);
        if (!place.link.empty())
            return Failure(Outcome::WriteFailed, {LinkNotFollowedLine(source, place.link)});
        if (place.folder < 0)
            return Failure(Outcome::WriteFailed, {"File " + source + " was not written: the folder of " +
                                                  entry.destination + " could not be made: " +
                                                  std::strerror(place.error)});
        break;
    }
    default:
        break; // the source or the decoder's process failed: told as the resize job tells it
    }
    return CommitPicture(entry, picture, context);
}

int RunPass(MessageReceiver& receiver, Dialogs& dialogs, const std::string& sourceFolder,
            const std::string& destFolder, PassSetup setup, int progressMessage, int nameMessage, bool overwrite,
            LogLines& log, const ResizeJobOptions& givenOptions)
{
    const ResizeJobOptions options = WithMachineResources(givenOptions);
    // A failure that left a copy of an earlier run (or an unread folder, whose copies are not
    // known): an update run leaves the record as it is (see UpToDate.h).
    bool staleLeft = false;
    const auto show = [&](const std::string& path, const std::string& copy, const EntryReport& report) {
        staleLeft = staleLeft || (copy.empty() ? IsFailure(report.outcome) : LeftAnOlderCopy(report.outcome, copy));
        for (const std::string& line : report.logLines)
            AddLogLine(line, log);
        for (const std::string& text : report.messageBoxes)
            dialogs.showMessage(text);
        TellOutcome(options, path, copy, report);
    };

    // A destination that cannot be written is found once, before any picture is decoded.
    DestinationTree tree(destFolder);
    if (const std::string refusal = DestinationRefusal(tree); !refusal.empty()) {
        dialogs.showMessage(refusal);
        return setup.pass == Pass::Bmp ? BmpTreeRefused : JpegTreeDestinationRefused;
    }

    FileList list;
    TreeWalk walk;
    walk.skipFolder = destFolder; // its own copies are not converted again
    const int count = GetFileListEx(list, sourceFolder, "", setup.extension, true, true, walk);
    const auto tellOutcome = [&](const std::string& path, Outcome outcome) {
        TellOutcome(options, path, {}, SkippedEntry(outcome));
    };
    walk.unreadable = options.selection.foldersToTell(std::move(walk.unreadable), sourceFolder);
    ReportWalk(walk, options.tellUnreadableFolders, log, tellOutcome);
    // No copy is ever written over a file of the tree, whichever part of it this run converts.
    const SourceFiles sourceFiles(list);
    // The copies are named over the whole tree, so that every part of a shared run names alike,
    // and after the BMP pass's: a JPEG whose copy name a BMP's copy has is written beside it.
    CopyNames names;
    const auto bmpCopy = [&](const std::string& source) {
        return ReplaceExt(MapToDestinationTree(source, sourceFolder, destFolder), "jpg");
    };
    if (setup.pass == Pass::Jpeg) {
        FileList bmps;
        TreeWalk bmpWalk; // told by the BMP pass
        bmpWalk.skipFolder = destFolder;
        GetFileListEx(bmps, sourceFolder, "", "bmp", true, true, bmpWalk);
        for (const std::string& source : bmps)
            names.claim(source, bmpCopy(source), MapToDestinationTree(source, sourceFolder, destFolder));
    }
    std::map<std::string, JobEntry> named;
    for (const std::string& source : list) {
        const std::string mapped = MapToDestinationTree(source, sourceFolder, destFolder);
        const CopyNames::Claim claim = names.claim(source, setup.pass == Pass::Bmp ? bmpCopy(source) : mapped, mapped);
        named.emplace(source, JobEntry{source, claim.name, true,
                                       claim.takenBy.empty() ? std::string() : RenamedCopyLine(source, claim)});
    }
    const std::set<std::string> odd = AddOddFiles(list, walk, [](const std::string&) { return true; });
    std::vector<SourceSelection::Unlisted> unlisted;
    options.selection.apply(list, sourceFolder, &unlisted, [&](const std::string& path) {
        return LowerExtension(path) == "." + setup.extension;
    });
    TellOddFiles(list, odd, walk, log, tellOutcome);
    ReportUnlisted(unlisted, log, tellOutcome);
    const int total = options.selection.all() ? count : static_cast<int>(list.size());
    std::vector<JobEntry> entries;
    if (count > 0) {
        entries.reserve(list.size());
        for (const std::string& source : list)
            entries.push_back(named.at(source));
    }

    // These jobs cannot be cancelled: the flag the machinery asks for is never set.
    const std::atomic<bool> never{false};
    const std::int64_t pixelLimit = EffectivePixelLimit(options);
    CommitContext context{never, sourceFiles, pixelLimit, tree};
    setup.common.maxPicturePixels = pixelLimit;
    setup.common.removeGps = options.removeGps;
    setup.common.keepOrientation = options.keepOrientation;
    setup.common.noEnlarge = options.noEnlarge;
    const auto makeRequest = [&](std::size_t index) {
        PictureRequest request = setup.common;
        request.source = entries[index].source;
        return request;
    };
    // The options the copies are made with, against the tree's record of them (UpToDate.h).
    const std::string optionsLine = CopyOptionsLine(setup.common);
    OptionsRecord record(destFolder);
    const bool sameOptions = record.holds(optionsLine);
    if (options.update && sameOptions)
        for (JobEntry& entry : entries)
            entry.upToDate = HasSourcesTime(entry.source, entry.destination);
    const bool replace = overwrite || options.update;
    if (options.dryRun) {
        // The same checks in the same order as the run below, without decoding or writing.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            PlannedCopy plan{entries[i].source, entries[i].destination, Outcome::Written, {}};
            ValidationInfoStruct info;
            try {
                CheckFileTypes(entries[i].source, info, dialogs);
                if (!info.valid)
                    plan.outcome = Outcome::Unreadable;
            } catch (const std::system_error&) {
                plan.outcome = Outcome::SourceUnreadable;
            }
            if (plan.outcome == Outcome::Written)
                plan = PlanCopy(entries[i], replace, makeRequest(i), pixelLimit);
            if (options.onPlanned)
                options.onPlanned(plan);
        }
        return 0;
    }
    if (!sameOptions)
        record.forgetOtherThan(optionsLine);
    const int threads = options.workerThreads;
    WorkerSet workers(options.worker,
                      WorkerHello{setup.common.copyrightText, setup.common.textPosition, options.worker.memoryCap},
                      nullptr, threads, options.memoryBudget);
    std::optional<Preparer> preparer;
    preparer.emplace(entries, makeRequest, replace, never, threads, workers);

    std::size_t index = 0;
    try {
        for (; index < entries.size(); ++index) {
            const JobEntry& entry = entries[index];
            ValidationInfoStruct info;
            try {
                CheckFileTypes(entry.source, info, dialogs);
            } catch (const std::system_error& error) {
                preparer->drop(index);
                show(entry.source, entry.destination, Failure(Outcome::SourceUnreadable, {"File " + entry.source + " could not be read: " +
                                                                       std::strerror(error.code().value())}));
                continue;
            }
            if (!info.valid) {
                preparer->drop(index);
                show(entry.source, entry.destination, Failure(Outcome::Unreadable, {setup.invalidLine + entry.source}));
                continue;
            }
            receiver.postText(nameMessage, 0, entry.source);
            receiver.postNumbers(progressMessage, static_cast<std::int64_t>(index) + 1, total);
            if (entry.upToDate) {
                preparer->drop(index);
                show(entry.source, entry.destination, SkippedEntry(Outcome::UpToDate));
                continue;
            }
            EntryReport report;
            if (const CopyPlace place = LookAtCopyPlace(tree, entry, report);
                place == CopyPlace::Link || (place == CopyPlace::Exists && !replace)) {
                preparer->drop(index);
                show(entry.source, entry.destination,
                     place == CopyPlace::Link ? report : SkippedEntry(Outcome::ExistsNoOverwrite));
                continue;
            }
            std::int64_t prepared = 0;
            auto committing = std::chrono::steady_clock::now();
            const auto commit = [&] {
                const PreparedPicture picture = preparer->take(index);
                prepared = picture.prepareMicroseconds;
                committing = std::chrono::steady_clock::now();
                return CommitTreeCopy(entry, picture, context, setup.pass);
            };
            if (setup.pass == Pass::Bmp) {
                try {
                    report = commit();
                } catch (const std::exception&) {
                    report = Failure(Outcome::CannotBeResized,
                                     {"File " + entry.source + " was not written: its conversion failed"},
                                     {BmpWriteExceptionBox});
                }
            } else {
                report = commit();
            }
            report.microseconds = prepared + MicrosecondsSince(committing);
            if (!entry.note.empty() && (report.outcome == Outcome::Written || report.outcome == Outcome::Damaged))
                report.logLines.insert(report.logLines.begin(), entry.note); // where this copy went
            show(entry.source, entry.destination, report);
        }
    } catch (const std::exception&) {
        staleLeft = true;
        // One guard around the whole walk of the JPEG job: an error ends it. The BMP job's
        // errors outside its entries pass on to the caller.
        if (setup.pass == Pass::Bmp)
            throw;
        dialogs.showMessage(JpegWalkExceptionBox);
    }
    const std::size_t lastIndex = index < entries.size() ? index : (entries.empty() ? 0 : entries.size() - 1);
    preparer.reset();
    // Only a complete update run that left no stale copy puts its line in (see UpToDate.h).
    if (options.update && !staleLeft && options.selection.all() && !sameOptions && std::filesystem::is_directory(destFolder))
        record.remember(optionsLine);
    receiver.postNumbers(progressMessage, static_cast<std::int64_t>(lastIndex) + 1, 0);
    return 0;
}

} // namespace

std::string TreeDestination(const std::string& sourceFolder, int pixelSize)
{
    std::string base = sourceFolder;
    if (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "_SIZE" + std::to_string(pixelSize) + "/";
}

int ConvertBMPtoJPEGtree(MessageReceiver& receiver, Dialogs& dialogs, const std::string& sourceFolder,
                         const std::string& destFolder, int maxEdge, const std::string& copyrightText,
                         int progressMessage, int nameMessage, bool overwrite, LogLines& log,
                         const ResizeJobOptions& options)
{
    if (progressMessage < WM_USER_BASE || nameMessage < WM_USER_BASE || sourceFolder.empty())
        return BmpTreeRefused;
    PassSetup setup{Pass::Bmp, {}, "bmp", "Not a valid BMP V3:   "};
    setup.common.job = PictureJob::BmpTree;
    setup.common.maxWidth = maxEdge;
    setup.common.copyrightText = copyrightText;
    setup.common.textPosition = StampBottomLeft;
    const std::string destination = destFolder.empty() ? TreeDestination(sourceFolder, maxEdge) : destFolder;
    return RunPass(receiver, dialogs, sourceFolder, destination, std::move(setup), progressMessage, nameMessage,
                   overwrite, log, options);
}

int SaveJPEGtreeDownSized(MessageReceiver& receiver, Dialogs& dialogs, const std::string& sourceFolder,
                          const std::string& destFolder, int maxEdge, int maxHeight,
                          const std::string& copyrightText, int textPosition, int progressMessage,
                          int nameMessage, bool overwrite, LogLines& log, const ResizeJobOptions& options)
{
    if (maxEdge < 1 || maxEdge > JpegTreeMaxEdge)
        return JpegTreeBadEdge;
    if (progressMessage < WM_USER_BASE)
        return JpegTreeBadProgressMessage;
    if (nameMessage < WM_USER_BASE)
        return JpegTreeBadNameMessage;
    if (sourceFolder.empty())
        return JpegTreeNoSource;
    PassSetup setup{Pass::Jpeg, {}, "jpg", "Not a valid JPG:   "};
    setup.common.job = PictureJob::JpegTree;
    setup.common.maxWidth = maxEdge;
    setup.common.maxHeight = maxHeight;
    setup.common.copyrightText = copyrightText;
    // The scale step stamps near the bottom-left corner, the write step at textPosition.
    setup.common.textPosition = textPosition;
    const std::string destination = destFolder.empty() ? TreeDestination(sourceFolder, maxEdge) : destFolder;
    return RunPass(receiver, dialogs, sourceFolder, destination, std::move(setup), progressMessage, nameMessage,
                   overwrite, log, options);
}

} // namespace morvellan
