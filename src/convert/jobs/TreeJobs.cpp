#include "convert/jobs/TreeJobs.h"

#include "convert/codec/JpegHeaderCheck.h"
#include "convert/codec/StampText.h"
#include "convert/jobs/CommitPicture.h"
#include "convert/jobs/ConversionLoop.h"
#include "convert/jobs/CopyNames.h"
#include "platform/FileList.h"
#include "platform/MessageReceiver.h"

#include <atomic>
#include <cstring>
#include <optional>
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

// The BMP pass's report of a copy that could not be made: its conversion failed, or an error
// escaped the commit.
EntryReport BmpNotWritten(const std::string& source)
{
    return Failure(Outcome::CannotBeResized, {"File " + source + " was not written: its conversion failed"},
                   {BmpWriteExceptionBox});
}

// The tree jobs' words for a picture that came to nothing where they differ from the resize
// job's, told before any folder is made; the rest, and the copy itself, is the shared commit's
// (once, through a temporary file and a rename, never over a source file, with the source's time).
std::optional<EntryReport> TreeFailure(const JobEntry& entry, const PreparedPicture& picture, Pass pass)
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
            return BmpNotWritten(source);
        return Failure(Outcome::CannotBeResized,
                       {"EXCEPTION in SaveJPEGtreeDownSized - TB.assign( j) with  File " + Quoted(source)});
    default:
        return std::nullopt; // the source or the decoder's process failed: told as the resize job tells it
    }
}

// The header check of one entry (JpegHeaderCheck.h): a file that fails it is logged and
// passed over before anything is posted or decoded.
std::optional<EntryReport> HeaderRefusal(const JobEntry& entry, const std::string& invalidLine, Dialogs& dialogs)
{
    ValidationInfoStruct info;
    try {
        CheckFileTypes(entry.source, info, dialogs);
    } catch (const std::system_error& error) {
        return Failure(Outcome::SourceUnreadable,
                       {"File " + entry.source + " could not be read: " + std::strerror(error.code().value())});
    }
    if (!info.valid)
        return Failure(Outcome::Unreadable, {invalidLine + entry.source});
    return std::nullopt;
}

// One pass on the shared conversion loop. It cannot be cancelled, posts every entry that
// passes its header check with the message numbers it was given, and keeps its own words.
bool RunPass(MessageReceiver& receiver, Dialogs& dialogs, const std::string& sourceFolder,
             const std::string& destFolder, const PassSetup& setup, int progressMessage, int nameMessage,
             bool overwrite, LogLines& log, const ResizeJobOptions& givenOptions)
{
    // The copies are always JPEG files, whatever the options say.
    ResizeJobOptions options = givenOptions;
    options.output = {};
    const std::string dotExtension = "." + setup.extension;
    const auto bmpCopy = [&](const std::string& source) {
        return ReplaceExt(MapToDestinationTree(source, sourceFolder, destFolder), "jpg");
    };

    ConversionJob job;
    job.sourcePath = sourceFolder;
    job.destFolder = destFolder;
    job.extensions = setup.extension;
    job.ownsNamedFile = [&](const std::string& path) { return LowerExtension(path) == dotExtension; };
    job.destinationFor = [&](const std::string& source) {
        return setup.pass == Pass::Bmp ? bmpCopy(source) : MapToDestinationTree(source, sourceFolder, destFolder);
    };
    // The JPEG pass names its copies after the BMP pass's: a JPEG whose copy name a BMP's copy
    // has is written beside it.
    if (setup.pass == Pass::Jpeg)
        job.claimFirst = [&](CopyNames& names) {
            FileList bmps;
            TreeWalk bmpWalk; // told by the BMP pass
            bmpWalk.skipFolder = destFolder;
            GetFileListEx(bmps, sourceFolder, "", "bmp", true, true, bmpWalk);
            for (const std::string& source : bmps)
                names.claim(source, bmpCopy(source), MapToDestinationTree(source, sourceFolder, destFolder));
        };
    job.checkEntry = [&](const JobEntry& entry) { return HeaderRefusal(entry, setup.invalidLine, dialogs); };
    job.requestFor = [&](const JobEntry& entry) {
        PictureRequest request = setup.common;
        request.source = entry.source;
        request.removeGps = options.removeGps;
        request.keepOrientation = options.keepOrientation;
        request.noEnlarge = options.noEnlarge;
        return request;
    };
    job.commitRules.ownFailure = [&setup](const JobEntry& entry, const PreparedPicture& picture) {
        return TreeFailure(entry, picture, setup.pass);
    };
    job.commitRules.folderBox = [](const std::string&) { return std::string(); }; // the log line says it
    job.copyrightText = setup.common.copyrightText;
    job.textPosition = setup.common.textPosition;
    job.posts = {ProgressPosts::Each::Entry, nameMessage, progressMessage};
    if (setup.pass == Pass::Bmp) {
        // An error in writing a copy fails that entry; any other ends the job and passes on.
        job.errorScope = ErrorScope::Commit;
        job.exceptionReport = BmpNotWritten;
    } else {
        // One guard around the whole walk: an error ends it.
        job.errorScope = ErrorScope::Walk;
        job.exceptionReport = [](const std::string&) {
            EntryReport report;
            report.reached = false;
            report.messageBoxes = {JpegWalkExceptionBox};
            return report;
        };
    }
    // These jobs cannot be cancelled: the flag the loop reads is never set.
    const std::atomic<bool> never{false};
    return RunConversionJob(receiver, dialogs, never, job, overwrite, /*quiet: no status texts*/ true, log, options);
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
    return RunPass(receiver, dialogs, sourceFolder, destination, setup, progressMessage, nameMessage, overwrite, log,
                   options)
               ? 0
               : BmpTreeRefused;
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
    return RunPass(receiver, dialogs, sourceFolder, destination, setup, progressMessage, nameMessage, overwrite, log,
                   options)
               ? 0
               : JpegTreeDestinationRefused;
}

} // namespace morvellan
