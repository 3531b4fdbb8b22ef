/*
 * Checks a resize request, works out one destination tree for each size asked for, and describes
 * the work as a ConversionJob for the shared conversion loop. Nothing is converted here: the loop
 * gets callbacks that map a source to its copy's path, build the worker request and word an
 * exception report. These callbacks refer to parameters and locals of ConvertPICsWholeTree, so the
 * job must not outlive that call.
 */
#include "convert/jobs/VaveDov.h"

#include "convert/jobs/ConversionLoop.h"
#include "platform/FileList.h"
#include "platform/MessageReceiver.h"

#include <QDate>
#include <QLocale>

#include <algorithm>
#include <vector>

namespace morvellan {

namespace {

// Uses the system locale's short format, so the date in the log line varies with the user's
// regional settings.
std::string ShortDateToday()
{
    const QLocale locale = QLocale::system();
    return locale.toString(QDate::currentDate(), locale.dateFormat(QLocale::ShortFormat)).toStdString();
}

// An empty folder becomes "/"; one that already ends in a slash is returned unchanged.
std::string WithTrailingSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

// Equality is tested first, so 0 and 0 give "_MAXSIZE0". The last case names only the height: 800
// and 600 would give "_MAXHEIGHT600" and lose the width, which is why the job refuses such pairs
// before it builds a tree name.
std::string SizeTreeName(int maxWidth, int maxHeight)
{
    if (maxWidth == maxHeight)
        return "_MAXSIZE" + std::to_string(maxWidth);
    if (maxHeight == 0)
        return "_MAXWIDTH" + std::to_string(maxWidth);
    return "_MAXHEIGHT" + std::to_string(maxHeight);
}

int ConvertPICsWholeTree(MessageReceiver& receiver, Dialogs& dialogs,
                         const std::atomic<bool>& cancelRequested, const std::string& sourcePath,
                         const std::string& destinationPath, int maxWidth, int maxHeight,
                         const std::string& copyrightText, int textPosition, int progressMessage,
                         int nameMessage, bool overwriteFiles, bool quiet, LogLines& logLines,
                         const ResizeJobOptions& options)
{
    // These refusals come before the first log line and leave no trace in logLines; the later ones
    // are explained there.
    if (progressMessage < WM_USER_BASE || nameMessage < WM_USER_BASE || sourcePath.empty())
        return ResizeJobRefused;
    AddLogLine(ShortDateToday() + " - ConvertPICsWholeTree()", logLines);

    // The size from the parameters stays at the front: it becomes the job's main tree, and those
    // from index 1 on become moreTrees.
    std::vector<CopyLimit> sizes{CopyLimit{maxWidth, maxHeight}};
    sizes.insert(sizes.end(), options.moreSizes.begin(), options.moreSizes.end());
    if (sizes.size() > MaxCopySizes) {
        AddLogLine("Error: " + std::to_string(sizes.size()) + " sizes asked for, at most " +
                       std::to_string(MaxCopySizes) + " are made in one pass",
                   logLines);
        return ResizeJobRefused;
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const CopyLimit size = sizes[i];
        // 1920 with 1920, 800 with 0 and 0 with 600 pass; 800 with 600 is refused.
        if (size.maxWidth != 0 && size.maxHeight != 0 && size.maxWidth != size.maxHeight) {
            AddLogLine("VaveDov Line 1184 - Error:  both Size values > 0  AND not equal -  EXIT !!", logLines);
            return ResizeJobRefused;
        }
        // Searches only the sizes before i, so an entry never matches itself. With 1920, 800, 1920
        // (both edges each) the third finds the first and the job is refused.
        if (std::find(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(i), size) !=
            sizes.begin() + static_cast<std::ptrdiff_t>(i)) {
            AddLogLine("Error: the size " + SizeTreeName(size.maxWidth, size.maxHeight) +
                           " is asked for twice: its copies would go into one tree",
                       logLines);
            return ResizeJobRefused;
        }
    }
    // One size: its tree beside the source, or the destination itself. Several: each size's
    // tree by its name, beside the source or inside the destination.
    const auto treeOf = [&](const CopyLimit& size) {
        const std::string name = SizeTreeName(size.maxWidth, size.maxHeight);
        if (destinationPath.empty())
            return TreeBesideSource(sourcePath, name);
        // A single size takes the given destination as it is, with no size name added.
        if (sizes.size() == 1)
            return destinationPath;
        // Drops the slash that sourcePath ends in, so "/pics/trip/" is passed on as "/pics/trip";
        // the root "/" becomes an empty name.
        std::string folder = sourcePath.size() > 1 ? sourcePath.substr(0, sourcePath.size() - 1) : std::string();
        return WithTrailingSlash(destinationPath) + FileNamePart(folder) + name + "/";
    };
    const std::string destFolder = treeOf(sizes.front());

    ConversionJob job;
    job.sourcePath = sourcePath;
    job.destFolder = destFolder;
    job.destinationFor = [&](const std::string& source) {
        return ReplaceExt(MapToDestinationTree(source, sourcePath, destFolder),
                          std::string(FormatExtension(options.output.format)));
    };
    // Carries the first size's limits only; the further sizes reach the loop through moreTrees.
    job.requestFor = [&](const JobEntry& entry) {
        PictureRequest request;
        request.source = entry.source;
        request.maxWidth = maxWidth;
        request.maxHeight = maxHeight;
        request.copyrightText = copyrightText;
        request.textPosition = textPosition;
        request.carryMetadata = CarriesMetadata(LowerExtension(entry.source));
        request.removeGps = options.removeGps;
        request.output = options.output;
        request.keepOrientation = options.keepOrientation;
        request.noEnlarge = options.noEnlarge;
        return request;
    };
    job.copyrightText = copyrightText;
    job.textPosition = textPosition;
    job.exceptionReport = [&](const std::string& source) {
        return ConversionExceptionReport("Exception in ConvertPICsWholeTree() line 1503 with File ",
                                         "Exception in ConvertPICsWholeTree() line 1504", source, destFolder, sourcePath);
    };
    // Starts at 1 because destFolder already covers the first size. Each callback holds its own
    // copy of folder, which ends with the loop pass, while sourcePath and options last for the
    // whole call.
    for (std::size_t i = 1; i < sizes.size(); ++i) {
        const std::string folder = treeOf(sizes[i]);
        job.moreTrees.push_back(ConversionJob::MoreTree{
            folder,
            [&sourcePath, folder, &options](const std::string& source) {
                return ReplaceExt(MapToDestinationTree(source, sourcePath, folder),
                                  std::string(FormatExtension(options.output.format)));
            },
            sizes[i]});
    }
    job.finishedStatus = FillPlaceholder(options.texts.resizeFinished, sourcePath);
    job.nothingWrittenBox = options.texts.nothingWritten;
    return RunConversionJob(receiver, dialogs, cancelRequested, job, overwriteFiles, quiet, logLines, options)
               ? 0
               : ResizeJobRefused;
}

} // namespace morvellan
