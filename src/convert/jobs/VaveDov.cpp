#include "convert/jobs/VaveDov.h"

#include "convert/jobs/ConversionLoop.h"
#include "platform/FileList.h"
#include "platform/MessageReceiver.h"

#include <QDate>
#include <QLocale>

namespace morvellan {

namespace {

std::string ShortDateToday()
{
    const QLocale locale = QLocale::system();
    return locale.toString(QDate::currentDate(), locale.dateFormat(QLocale::ShortFormat)).toStdString();
}

} // namespace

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
    const std::string destFolder = destinationPath.empty()
                                       ? TreeBesideSource(sourcePath, suffix + std::to_string(limit))
                                       : destinationPath;

    ConversionJob job;
    job.sourcePath = sourcePath;
    job.destFolder = destFolder;
    job.destinationFor = [&](const std::string& source) {
        return ReplaceExt(MapToDestinationTree(source, sourcePath, destFolder),
                          std::string(FormatExtension(options.output.format)));
    };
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
        EntryReport report;
        report.outcome = Outcome::CannotBeResized;
        report.logLines = {"Exception in ConvertPICsWholeTree() line 1503 with File " + source};
        report.messageBoxes = {"Exception in ConvertPICsWholeTree() line 1504\r\rwith file = " + source + "\r\r" +
                               "DestinationPath = " + destFolder + "\r\r" + "Sourcepath = " + sourcePath};
        return report;
    };
    job.finishedStatus = FillPlaceholder(options.texts.resizeFinished, sourcePath);
    job.nothingWrittenBox = options.texts.nothingWritten;
    return RunConversionJob(receiver, dialogs, cancelRequested, job, overwriteFiles, quiet, logLines, options)
               ? 0
               : ResizeJobRefused;
}

} // namespace morvellan
