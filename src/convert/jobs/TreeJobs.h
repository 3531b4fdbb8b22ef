#pragma once

// The two tree jobs of the unattended run: every BMP file of a tree written as a JPEG file,
// then every JPEG file of the tree written smaller with its metadata, into a parallel tree.
// Each file is tested with the quick header checks first (JpegHeaderCheck.h); the copies are
// made in picture workers (TreeCopy.h) and written once each, through a temporary file and a
// rename, with the source's time. Both run on the conversion loop of the other tree jobs
// (ConversionLoop.h) with their own header check, posts and texts. Neither job reads a cancel flag.

#include "convert/jobs/VaveDov.h"
#include "platform/JobLog.h"

#include <string>

namespace morvellan {

class Dialogs;
class MessageReceiver;

// Refusals of SaveJPEGtreeDownSized, checked in this order.
inline constexpr int JpegTreeBadEdge = 200201;            // maxEdge is below 1 or above 10000
inline constexpr int JpegTreeBadProgressMessage = 200202; // progressMessage below 1024
inline constexpr int JpegTreeBadNameMessage = 200203;     // nameMessage below 1024
inline constexpr int JpegTreeNoSource = 200204;           // sourceFolder empty
inline constexpr int JpegTreeDestinationRefused = 200205; // the destination cannot be made or written
// The refusal of ConvertBMPtoJPEGtree: a message number below 1024, sourceFolder empty, or a
// destination that cannot be made or written (a message box says so).
inline constexpr int BmpTreeRefused = 200301;

// The largest longer edge the JPEG tree job makes.
inline constexpr int JpegTreeMaxEdge = 10000;

// The destination tree of both jobs when none is given: the source folder (ending in "/")
// without its "/" (the root "/" stays whole) + "_SIZE" + the pixel size + "/".
std::string TreeDestination(const std::string& sourceFolder, int pixelSize);

// Writes every ".bmp" file of the tree under sourceFolder (ending in "/") that passes the BMP
// header check as a JPEG copy (quality 90, no metadata, the source's time) to the same place
// under destFolder (derived when empty) with the extension "jpg", scaled by the pixel size
// maxEdge (see BmpCopySize; 0 or less keeps the size). Posts nameMessage (0, source path) and
// progressMessage (index + 1, entries) for every entry that passes the check, and
// progressMessage (last index + 1, 0) at the end. Returns 0 when the job ran, BmpTreeRefused
// when it refused to start. options: threads, pixel limit, workers, and the outcome of every
// entry it reaches (its cancel flag is not read).
int ConvertBMPtoJPEGtree(MessageReceiver& receiver, Dialogs& dialogs, const std::string& sourceFolder,
                         const std::string& destFolder, int maxEdge, const std::string& copyrightText,
                         int progressMessage, int nameMessage, bool overwrite, LogLines& log,
                         const ResizeJobOptions& options = {});

// Writes every ".jpg" file of the tree that passes the JPEG header check smaller (JpegCopySize)
// to the same path under destFolder (derived when empty), with copyrightText stamped near the
// bottom-left corner and at textPosition, the source's metadata sections with the new size
// (the fixed JFIF header without them) and the source's time. Posts as ConvertBMPtoJPEGtree.
// Returns 0 when the job ran, else the first refusal that applies.
int SaveJPEGtreeDownSized(MessageReceiver& receiver, Dialogs& dialogs, const std::string& sourceFolder,
                          const std::string& destFolder, int maxEdge, int maxHeight,
                          const std::string& copyrightText, int textPosition, int progressMessage,
                          int nameMessage, bool overwrite, LogLines& log, const ResizeJobOptions& options = {});

} // namespace morvellan
