#include "convert/VaveDov.h"

#include "convert/CommitPicture.h"
#include "convert/FileList.h"
#include "convert/PictureWorker.h"
#include "convert/Preparer.h"
#include "convert/PreparedPicture.h"
#include "convert/ThreadPool.h"
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "platform/MessageReceiver.h"

#include <QDate>
#include <QLocale>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace morvellan {

namespace {

const char* const CancelledStatus = "Letze Aktion = Prozess abgebrochen";
const char* const FinishedStatus = "Letzte Aktion = Größenänderung aller Dateien im Verzeichnis ";
const char* const NothingWrittenText =
    "          There was not even one file to resize.\r\r"
    "        Maybe all Your files are already resized ?\r"
    "And maybe You did NOT select \"Overwrite Files if exist\"";

std::string ShortDateToday()
{
    const QLocale locale = QLocale::system();
    return locale.toString(QDate::currentDate(), locale.dateFormat(QLocale::ShortFormat)).toStdString();
}

std::string FileNamePart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The root "/" stays whole; any other folder loses its trailing "/" before the suffix.
std::string DerivedDestination(const std::string& source, const std::string& suffix, int limit)
{
    std::string base = source;
    if (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + suffix + std::to_string(limit) + "/";
}

} // namespace

std::string LowerExtension(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string extension = path.substr(dot);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    return extension;
}

bool IsPictureExtension(const std::string& lowerExtension)
{
    for (std::string_view extension : PictureExtensions)
        if (extension == lowerExtension)
            return true;
    return false;
}

bool CarriesMetadata(const std::string& lowerExtension)
{
    for (std::string_view extension : MetadataExtensions)
        if (extension == lowerExtension)
            return true;
    return false;
}

PixelSize FitSize(int maxWidth, int maxHeight, std::int64_t width, std::int64_t height)
{
    if (maxWidth == maxHeight) {
        const std::int64_t limit = maxWidth;
        if (width >= height)
            return {limit, width > 0 ? height * limit / width : 0};
        return {height > 0 ? width * limit / height : 0, limit};
    }
    if (maxHeight == 0)
        return {maxWidth, width > 0 ? height * maxWidth / width : 0};
    return {height > 0 ? width * maxHeight / height : 0, maxHeight};
}

int ConvertPICsWholeTree(MessageReceiver& receiver, Dialogs& dialogs,
                         const std::atomic<bool>& cancelRequested, const std::string& sourcePath,
                         const std::string& destinationPath, int maxWidth, int maxHeight,
                         const std::string& copyrightText, int textPosition, int progressMessage,
                         int nameMessage, bool overwriteFiles, bool quiet, LogLines& logLines,
                         const ResizeJobOptions& options)
{
    if (progressMessage < WM_USER_BASE || nameMessage < WM_USER_BASE || sourcePath.empty())
        return ResizeJobRefused;
    AddLogLine(ShortDateToday() + " - ConvertPICsWholeTree()", logLines);

    if (maxWidth != 0 && maxHeight != 0 && maxWidth != maxHeight) {
        AddLogLine("VaveDov Line 1184 - Error:  both Size values > 0  AND not equal -  EXIT !!",
                   logLines);
        return ResizeJobRefused;
    }
    std::string suffix = "_MAXSIZE";
    int limit = maxWidth;
    if (maxWidth != maxHeight) {
        if (maxHeight == 0) {
            suffix = "_MAXWIDTH";
        } else {
            suffix = "_MAXHEIGHT";
            limit = maxHeight;
        }
    }
    const std::string destFolder =
        destinationPath.empty() ? DerivedDestination(sourcePath, suffix, limit) : destinationPath;
    const auto tell = [&](const std::string& source, const EntryReport& report) {
        if (options.onOutcome)
            options.onOutcome(source, report.outcome);
    };

    FileList list;
    std::vector<UnreadableFolder> unreadableFolders;
    const int count = GetFileListEx(list, sourcePath, "", "", true, true, &unreadableFolders);
    for (const UnreadableFolder& folder : unreadableFolders) {
        EntryReport report = SkippedEntry(Outcome::FolderUnreadable);
        AddLogLine("Folder " + folder.folder + " could not be read: " + std::strerror(folder.error), logLines);
        tell(folder.folder, report);
    }
    std::vector<JobEntry> entries;
    if (count > 0) {
        entries.reserve(list.size());
        for (const std::string& source : list)
            entries.push_back({source,
                               ReplaceExt(MapToDestinationTree(source, sourcePath, destFolder), "jpg"),
                               IsPictureExtension(LowerExtension(source))});
    }

    const SourceFiles sourceFiles(list);
    const std::int64_t pixelLimit = EffectivePixelLimit(options);
    CommitContext context{cancelRequested, sourceFiles, pixelLimit, {}};

    PictureRequest common;
    common.maxWidth = maxWidth;
    common.maxHeight = maxHeight;
    common.copyrightText = copyrightText;
    common.textPosition = textPosition;
    common.maxPicturePixels = pixelLimit;
    const int threads =
        options.workerThreads > 0 ? options.workerThreads : ThreadPool::DefaultThreadCount();
    WorkerSet workers(options.worker, WorkerHello{copyrightText, textPosition, options.worker.memoryCap},
                      &cancelRequested, threads);
    const auto makeRequest = [&](std::size_t index) {
        PictureRequest request = common;
        request.source = entries[index].source;
        request.carryMetadata = CarriesMetadata(LowerExtension(request.source));
        return request;
    };
    std::optional<Preparer> preparer;
    preparer.emplace(entries, makeRequest, overwriteFiles, cancelRequested, threads, workers);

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
                report = CommitPicture(entry, preparer->take(index), context);
            }
        } catch (...) {
            report = EntryReport{};
            report.outcome = Outcome::CannotBeResized;
            report.logLines = {"Exception in ConvertPICsWholeTree() line 1503 with File " + source};
            report.messageBoxes = {"Exception in ConvertPICsWholeTree() line 1504\r\rwith file = " + source +
                                   "\r\r" + "DestinationPath = " + destFolder + "\r\r" +
                                   "Sourcepath = " + sourcePath};
        }
        for (const std::string& line : report.logLines)
            AddLogLine(line, logLines);
        for (const std::string& text : report.messageBoxes)
            dialogs.showMessage(text);
        if (report.reached)
            tell(source, report);
        if (report.cancelled)
            break;
        if (report.reported) {
            receiver.postText(WM_FILENAME, 0, entry.destination);
            receiver.postNumbers(WM_PROGRESS, written + 1, count);
            ++written;
        }
        if (cancelRequested.load())
            break;
    }
    const std::size_t lastIndex = index < entries.size() ? index : (entries.empty() ? 0 : entries.size() - 1);
    preparer.reset(); // pictures still being prepared are finished and dropped

    const bool cancelled = cancelRequested.load();
    if (!quiet)
        receiver.postText(WM_STATUSTEXT, 0,
                          cancelled ? std::string(CancelledStatus) : FinishedStatus + sourcePath);
    if (!cancelled && written == 0)
        dialogs.showMessage(NothingWrittenText);
    receiver.postNumbers(WM_PROGRESS, static_cast<std::int64_t>(lastIndex) + 1, 0);
    return 0;
}

} // namespace morvellan
