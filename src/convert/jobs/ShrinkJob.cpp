// The file-size job: the resize job's machinery (workers, preparer, commit, outcomes) with its
// own names, texts and preparation (ShrinkPicture.cpp).
#include "convert/jobs/VaveDov.h"

#include "convert/jobs/ConversionLoop.h"
#include "platform/FileList.h"
#include "convert/vocabulary/SizeSearch.h"
#include "platform/MessageReceiver.h"

namespace morvellan {

namespace {

// A JPEG source keeps its name; any other gets "ex", its extension in capitals and ".jpg" in
// place of its extension: a.png becomes a.ex.PNG.jpg. In another format the copy's extension
// is the format's: a.jpg becomes a.webp, a.png a.ex.PNG.webp.
std::string ShrinkDestination(const std::string& mapped, const std::string& lowerExtension, OutputFormat format)
{
    const std::string extension(FormatExtension(format));
    if (CarriesMetadata(lowerExtension) && !IsHeifExtension(lowerExtension)) // ".jpg" and ".jpeg"
        return format == OutputFormat::Jpeg ? mapped : ReplaceExt(mapped, extension);
    std::string upper = lowerExtension;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - ('a' - 'A'));
    return ReplaceExt(mapped, "ex" + upper + "." + extension);
}

std::string FolderText(const std::string& destination)
{
    const std::size_t slash = destination.rfind('/');
    return slash == std::string::npos ? std::string() : destination.substr(0, slash);
}

} // namespace

int ConvertPICsWholeTree2(MessageReceiver& receiver, Dialogs& dialogs,
                          const std::atomic<bool>& cancelRequested, const std::string& sourcePath,
                          const std::string& destinationPath, const std::string& extensions,
                          std::uint32_t targetKB, const std::string& copyrightText, int textPosition,
                          int progressMessage, int nameMessage, bool overwriteFiles, bool quiet,
                          LogLines& logLines, const ResizeJobOptions& options)
{
    if (progressMessage < WM_USER_BASE || nameMessage < WM_USER_BASE || sourcePath.empty())
        return ShrinkJobRefused;
    const std::string destFolder =
        destinationPath.empty() ? TreeBesideSource(sourcePath, "_SIZE" + std::to_string(targetKB) + " kB")
                                : destinationPath;

    ConversionJob job;
    job.sourcePath = sourcePath;
    job.destFolder = destFolder;
    job.extensions = extensions;
    job.destinationFor = [&](const std::string& source) {
        return ShrinkDestination(MapToDestinationTree(source, sourcePath, destFolder), LowerExtension(source),
                                 options.output.format);
    };
    job.requestFor = [&](const JobEntry& entry) {
        PictureRequest request;
        request.source = entry.source;
        request.copyrightText = copyrightText;
        request.textPosition = textPosition;
        request.carryMetadata = CarriesMetadata(LowerExtension(entry.source));
        request.removeGps = options.removeGps;
        request.keepOrientation = options.keepOrientation;
        request.job = PictureJob::Shrink;
        request.targetKB = targetKB;
        request.output = options.output;
        return request;
    };
    job.copyrightText = copyrightText;
    job.textPosition = textPosition;

    CommitRules& rules = job.commitRules;
    rules.loadFailed = [](EntryReport& report, const std::string& source, bool exception) {
        if (exception)
            report.logLines.push_back(
                "EXCEPTION in VaveDov Line 1759 - ConvertPICsWholeTree2 - FBitmap.Load() with  File \"" + source + "\"");
        else
            report.messageBoxes.push_back("VaveDov Line 1755 - FBitmap.Load() failed with\r\r" + source);
        report.logLines.push_back("Error in VaveDov Line 1766 - ConvertPICsWholeTree2 - not valid:  \"" + source +
                                  "\"");
    };
    rules.folderBox = [](const std::string& destination) {
        return "VaveDov Line 1789 - ForceDirectories() failed with\r" + FolderText(destination);
    };
    rules.notWrittenBox = [](const std::string& destination) {
        return "VaveDov Line 1830 - Unrecoverable Error with\r\r" + destination;
    };
    rules.replaceReadOnly = true;
    // The tests were made in the worker, ahead of this commit and in parallel with other
    // pictures; their status texts are posted now, each followed by the cancel check that
    // follows every test. So they reach the window in the job's order (after the entry's own
    // status, before its copy is written) however many pictures were being prepared at once;
    // posted as they happened they would interleave. The cost: they pass as a quick burst
    // once the picture's search is done, not while it runs.
    rules.beforeWrite = [&](const JobEntry& entry, const PreparedPicture& picture) {
        const std::string name = ShownEscaped(FileNamePart(entry.destination));
        int number = 0;
        for (const SizeTest& test : picture.sizeTests) {
            ++number;
            if (!quiet)
                receiver.postText(WM_STATUSTEXT, 0, SizeTestStatus(name, number, {test.width, test.height}));
            if (cancelRequested.load())
                return false; // the search was left: no copy, rather than one that is not the result
        }
        return true;
    };

    job.exceptionReport = [&](const std::string& source) {
        return ConversionExceptionReport("Exception in ConvertPICsWholeTree() line 2233 with File ",
                                         "Exception in ConvertPICsWholeTree2() line 2234", source, destFolder, sourcePath);
    };
    job.finishedStatus = FillPlaceholder(options.texts.shrinkFinished, sourcePath);
    return RunConversionJob(receiver, dialogs, cancelRequested, job, overwriteFiles, quiet, logLines, options)
               ? 0
               : ShrinkJobRefused;
}

} // namespace morvellan
