#include "convert/ConversionLoop.h"

#include "convert/FileList.h"
#include "convert/PictureWorker.h"
#include "convert/Preparer.h"
#include "platform/Dialogs.h"
#include "platform/MessageReceiver.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace morvellan {

namespace {

const char* const CancelledStatus = "Letze Aktion = Prozess abgebrochen";

} // namespace

std::string FileNamePart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TreeBesideSource(const std::string& sourcePath, const std::string& namePart)
{
    std::string base = sourcePath;
    if (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + namePart + "/";
}

void RunConversionJob(MessageReceiver& receiver, Dialogs& dialogs, const std::atomic<bool>& cancelRequested,
                      const ConversionJob& job, bool overwriteFiles, bool quiet, LogLines& logLines,
                      const ResizeJobOptions& givenOptions)
{
    const ResizeJobOptions options = WithMachineResources(givenOptions);
    FileList list;
    std::vector<UnreadableFolder> unreadableFolders;
    const int count = GetFileListEx(list, job.sourcePath, "", job.extensions, true, true, &unreadableFolders);
    for (const UnreadableFolder& folder : unreadableFolders) {
        EntryReport report = SkippedEntry(Outcome::FolderUnreadable);
        AddLogLine("Folder " + folder.folder + " could not be read: " + std::strerror(folder.error), logLines);
        TellOutcome(options, folder.folder, {}, report);
    }
    // No copy is ever written over a file of the tree, whichever part of it this run converts.
    const SourceFiles sourceFiles(list);
    options.selection.apply(list, job.sourcePath);
    const int total = options.selection.all() ? count : static_cast<int>(list.size());
    std::vector<JobEntry> entries;
    if (count > 0) {
        entries.reserve(list.size());
        for (const std::string& source : list)
            entries.push_back({source, job.destinationFor(source), IsPictureExtension(LowerExtension(source))});
    }

    const std::int64_t pixelLimit = EffectivePixelLimit(options);
    CommitContext context{cancelRequested, sourceFiles, pixelLimit, {}};
    const int threads = options.workerThreads;
    WorkerSet workers(options.worker, WorkerHello{job.copyrightText, job.textPosition, options.worker.memoryCap, options.output},
                      &cancelRequested, threads, options.memoryBudget);
    const auto requestFor = [&job, &entries, pixelLimit](std::size_t index) {
        PictureRequest request = job.requestFor(entries[index]);
        request.maxPicturePixels = pixelLimit;
        return request;
    };
    std::optional<Preparer> preparer;
    preparer.emplace(entries, requestFor, overwriteFiles, cancelRequested, threads, workers);

    int written = 0;
    std::size_t index = 0;
    for (; index < entries.size(); ++index) {
        const JobEntry& entry = entries[index];
        const std::string& source = entry.source;
        EntryReport report;
        try {
            if (!quiet)
                receiver.postText(WM_STATUSTEXT, 0, FileNamePart(entry.destination));
            if (!entry.picture) {
                preparer->drop(index);
                report = SkippedEntry(Outcome::NotAPicture);
            } else if (FileExists(entry.destination) && !overwriteFiles) {
                preparer->drop(index);
                report = SkippedEntry(Outcome::ExistsNoOverwrite);
            } else {
                const PreparedPicture picture = preparer->take(index);
                const auto committing = std::chrono::steady_clock::now();
                report = CommitPicture(entry, picture, context, job.commitRules);
                report.microseconds = picture.prepareMicroseconds + MicrosecondsSince(committing);
            }
        } catch (...) {
            report = job.exceptionReport(source);
        }
        for (const std::string& line : report.logLines)
            AddLogLine(line, logLines);
        for (const std::string& text : report.messageBoxes)
            dialogs.showMessage(text);
        if (report.reached)
            TellOutcome(options, source, entry.destination, report);
        if (report.cancelled)
            break;
        if (report.reported) {
            receiver.postText(WM_FILENAME, 0, entry.destination);
            receiver.postNumbers(WM_PROGRESS, written + 1, total);
            ++written;
        }
        if (cancelRequested.load())
            break;
    }
    const std::size_t lastIndex = index < entries.size() ? index : (entries.empty() ? 0 : entries.size() - 1);
    preparer.reset(); // pictures still being prepared are finished and dropped

    const bool cancelled = cancelRequested.load();
    if (!quiet)
        receiver.postText(WM_STATUSTEXT, 0, cancelled ? std::string(CancelledStatus) : job.finishedStatus);
    if (!cancelled && written == 0 && !job.nothingWrittenBox.empty())
        dialogs.showMessage(job.nothingWrittenBox);
    receiver.postNumbers(WM_PROGRESS, static_cast<std::int64_t>(lastIndex) + 1, 0);
}

} // namespace morvellan
