#include "convert/VaveDov.h"

#include "convert/FileList.h"
#include "convert/PreparedPicture.h"
#include "convert/ThreadPool.h"
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "platform/MessageReceiver.h"

#include <QDate>
#include <QLocale>

#include <filesystem>
#include <future>
#include <malloc.h>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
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

bool FileExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string FileNamePart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ForceDirectories(const std::string& file)
{
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    if (folder.empty())
        return true;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return !error && std::filesystem::is_directory(folder, error);
}

// The root "/" stays whole; any other folder loses its trailing "/" before the suffix.
std::string DerivedDestination(const std::string& source, const std::string& suffix, int limit)
{
    std::string base = source;
    if (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + suffix + std::to_string(limit) + "/";
}

// Big pictures would otherwise be handed back to the system after each picture and
// faulted in again for the next one: no mmap for them, no trimming, and one arena (a
// thread's own arena cannot hold a block above 64 MB and would mmap it).
void KeepPictureMemory()
{
    static const bool done = [] {
        ::mallopt(M_MMAP_MAX, 0);
        ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
        ::mallopt(M_ARENA_MAX, 1);
        return true;
    }();
    (void)done;
}

// The files of the source tree by device and inode, so that no copy is ever written over
// one of them, whatever path the destination is given by.
class SourceFiles {
public:
    explicit SourceFiles(const std::vector<std::string>& paths)
    {
        for (const std::string& path : paths) {
            struct stat info {};
            if (::stat(path.c_str(), &info) == 0)
                files_.insert({info.st_dev, info.st_ino});
        }
    }
    bool contains(const std::string& path) const
    {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && files_.count({info.st_dev, info.st_ino}) > 0;
    }

private:
    std::set<std::pair<dev_t, ino_t>> files_;
};

// One list entry as the commit sees it.
struct Entry {
    std::string source;
    std::string destination;
    bool picture = false;
};

// Prepares pictures ahead of the commit on worker threads, at most `window` at a time,
// and hands them out in list order.
class Preparer {
public:
    Preparer(const std::vector<Entry>& entries, const PictureRequest& common, bool overwrite,
             const std::atomic<bool>& cancel, int threads)
        : entries_(entries), common_(common), overwrite_(overwrite), cancel_(cancel),
          slots_(entries.size())
    {
        if (threads > 1) {
            pool_ = std::make_unique<ThreadPool>(threads);
            window_ = 2 * static_cast<std::size_t>(threads);
        }
    }

    ~Preparer()
    {
        for (Slot& slot : slots_)
            if (slot.abandoned)
                *slot.abandoned = true;
        pool_.reset(); // waits for the pictures being worked on
    }

    // The prepared picture of entry index; made now when it was not prepared ahead.
    PreparedPicture take(std::size_t index)
    {
        fill(index);
        Slot& slot = slots_[index];
        if (slot.result.valid()) {
            --inFlight_;
            PreparedPicture picture = slot.result.get();
            slot = Slot{};
            fill(index + 1);
            return picture;
        }
        return PreparePicture(requestFor(index), &cancel_);
    }

    // Entry index will not be committed; its work is dropped.
    void drop(std::size_t index)
    {
        Slot& slot = slots_[index];
        if (slot.result.valid()) {
            *slot.abandoned = true;
            --inFlight_;
            slot = Slot{};
        }
        fill(index + 1);
    }

private:
    struct Slot {
        std::future<PreparedPicture> result;
        std::shared_ptr<std::atomic<bool>> abandoned;
    };

    PictureRequest requestFor(std::size_t index) const
    {
        PictureRequest request = common_;
        request.source = entries_[index].source;
        const std::string extension = LowerExtension(request.source);
        request.carryMetadata = CarriesMetadata(extension);
        return request;
    }

    // Dispatches the entries from `from` on that the commit will probably convert, until
    // the window is full. The commit checks again; a guess that was wrong costs only time.
    void fill(std::size_t from)
    {
        if (!pool_)
            return;
        next_ = std::max(next_, from);
        while (next_ < entries_.size() && inFlight_ < window_ && !cancel_.load()) {
            const std::size_t index = next_++;
            const Entry& entry = entries_[index];
            if (!entry.picture || (!overwrite_ && FileExists(entry.destination)))
                continue;
            // Without overwrite, an earlier picture of the same name will most likely have
            // made the copy by the time this one commits (a.jpg, then a.png).
            if (!overwrite_ && !claimed_.insert(entry.destination).second)
                continue;
            auto abandoned = std::make_shared<std::atomic<bool>>(false);
            auto task = std::make_shared<std::packaged_task<PreparedPicture()>>(
                [request = requestFor(index), abandoned, &cancel = cancel_] {
                    if (*abandoned)
                        return PreparedPicture{};
                    return PreparePicture(request, &cancel);
                });
            slots_[index].result = task->get_future();
            slots_[index].abandoned = abandoned;
            ++inFlight_;
            pool_->submit([task] { (*task)(); });
        }
    }

    const std::vector<Entry>& entries_;
    PictureRequest common_;
    bool overwrite_;
    const std::atomic<bool>& cancel_;
    std::vector<Slot> slots_;
    std::unique_ptr<ThreadPool> pool_;
    std::size_t window_ = 0;
    std::size_t inFlight_ = 0;
    std::size_t next_ = 0;
    std::set<std::string> claimed_;
};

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
    KeepPictureMemory();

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

    FileList list;
    const int count = GetFileListEx(list, sourcePath, "", "", true, true);
    std::vector<Entry> entries;
    if (count > 0) {
        entries.reserve(list.size());
        for (const std::string& source : list)
            entries.push_back({source,
                               ReplaceExt(MapToDestinationTree(source, sourcePath, destFolder), "jpg"),
                               IsPictureExtension(LowerExtension(source))});
    }

    const SourceFiles sourceFiles(list);

    PictureRequest common;
    common.maxWidth = maxWidth;
    common.maxHeight = maxHeight;
    common.copyrightText = copyrightText;
    common.textPosition = textPosition;
    common.maxPicturePixels = options.maxPicturePixels;
    const int threads =
        options.workerThreads > 0 ? options.workerThreads : ThreadPool::DefaultThreadCount();
    std::optional<Preparer> preparer;
    preparer.emplace(entries, common, overwriteFiles, cancelRequested, threads);

    int written = 0;
    std::size_t index = 0;
    for (; index < entries.size(); ++index) {
        const Entry& entry = entries[index];
        const std::string& source = entry.source;
        const std::string& destination = entry.destination;
        try {
            if (!quiet)
                receiver.postText(WM_STATUSTEXT, 0, FileNamePart(destination));
            if ((FileExists(destination) && !overwriteFiles) || !entry.picture) {
                preparer->drop(index);
            } else {
                const PreparedPicture picture = preparer->take(index);
                if (picture.loadException)
                    AddLogLine("File [" + source + "] caused an Exception while FBitmap.Load()",
                               logLines);
                if (picture.tooLarge) {
                    AddLogLine("File " + source + " was not converted: " +
                                   std::to_string(picture.refusedSize.width) + " x " +
                                   std::to_string(picture.refusedSize.height) +
                                   " Pixel are more than the " +
                                   std::to_string(options.maxPicturePixels) + " Pixel allowed",
                               logLines);
                } else if (picture.hasPicture) {
                    bool report = true;
                    if (!ForceDirectories(destination)) {
                        dialogs.showMessage("VaveDov Line 1493 - ForceDirectories() failed with " +
                                            destination);
                        report = false;
                    } else if (picture.width == 0 || picture.height == 0) {
                        AddLogLine("File " + source + " was empty", logLines);
                    } else if (picture.width == 1 || picture.height == 1) {
                        AddLogLine(source + "  cannot be resized", logLines);
                    } else {
                        if (cancelRequested.load())
                            break;
                        if (picture.trueColorFailed)
                            dialogs.showMessage("VaveDov Line 1315 - bRes = FALSE");
                        if (picture.failed)
                            throw std::runtime_error("conversion failed");
                        if (picture.resizeFailed)
                            AddLogLine("File " + source + " couldn't be resized properly: " +
                                           " new Width is " + std::to_string(picture.resultWidth) +
                                           " Pixel" + " new Height is " +
                                           std::to_string(picture.resultHeight) + " Pixel",
                                       logLines);
                        if (picture.encoded) {
                            if (sourceFiles.contains(destination)) {
                                AddLogLine("File " + source + " was not written: " + destination +
                                               " is a file of the source folder",
                                           logLines);
                                report = false; // the file there is no copy
                            } else if ((FileExists(destination) &&
                                        ::access(destination.c_str(), W_OK) != 0) ||
                                       !WriteFileAtomically(destination, picture.bytes,
                                                            picture.sourceTime)) {
                                // A read-only copy from an earlier run stays as it is.
                                AddLogLine("File " + source + " could not be written to " + destination,
                                           logLines);
                            }
                        }
                        // A copy written just now stays, complete, but is not reported.
                        if (cancelRequested.load())
                            break;
                    }
                    if (report && FileExists(destination)) {
                        receiver.postText(WM_FILENAME, 0, destination);
                        receiver.postNumbers(WM_PROGRESS, written + 1, count);
                        ++written;
                    }
                }
            }
        } catch (...) {
            AddLogLine("Exception in ConvertPICsWholeTree() line 1503 with File " + source, logLines);
            dialogs.showMessage("Exception in ConvertPICsWholeTree() line 1504\r\rwith file = " + source +
                                "\r\r" + "DestinationPath = " + destFolder + "\r\r" +
                                "Sourcepath = " + sourcePath);
            continue;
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
