#pragma once

// The job side of the conversion layer (src/convert/jobs): what runs in the program the user
// started, never in a worker. The job entry points (the resize job here, the file-size job, the
// unattended run's tree jobs) list the sources, open each one, hand its bytes to a pool of
// sandboxed worker processes (PictureWorker.h) and commit what comes back in list order
// (ConversionLoop.h, CommitPicture.h): folders, crash-safe writes, file times, log lines and
// progress. It reads picture headers and plans sizes with the codec layer's header readers and
// copy geometry, but it never decodes a picture; it knows the worker only through the vocabulary
// (src/convert/vocabulary: requests, results and the protocol's frames).

#include "convert/vocabulary/JobOptions.h"
#include "convert/vocabulary/PictureExtensions.h"
#include "convert/vocabulary/PictureSize.h"
#include "platform/JobLog.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace morvellan {

class Dialogs;
class MessageReceiver;
struct PlannedCopy;

// The results of the conversion jobs that refused to start.
inline constexpr int ResizeJobRefused = -26001;
inline constexpr int ShrinkJobRefused = -26101;

// The resize job: every picture of the tree under sourcePath (ending in "/") is written
// as a JPEG copy that fits the limits into a parallel tree (destinationPath, or beside
// the source when empty). Runs on the calling thread; every post is delivered before it
// returns; cancelRequested is read between pictures. Returns 0 when the job ran,
// ResizeJobRefused when it refused to start. options.moreSizes asks for further sizes in the
// same pass, each into a tree of its own (see there).
int ConvertPICsWholeTree(MessageReceiver& receiver, Dialogs& dialogs,
                         const std::atomic<bool>& cancelRequested, const std::string& sourcePath,
                         const std::string& destinationPath, int maxWidth, int maxHeight,
                         const std::string& copyrightText, int textPosition, int progressMessage,
                         int nameMessage, bool overwriteFiles, bool quiet, LogLines& logLines,
                         const ResizeJobOptions& options = {});

// The name part of a resize copy tree beside its source for the limits: "_MAXSIZE1920" (both
// edges), "_MAXWIDTH800" (the width alone), "_MAXHEIGHT600" (the height alone).
std::string SizeTreeName(int maxWidth, int maxHeight);

// The file-size job (ShrinkJob.cpp): every picture of the tree under sourcePath (ending in
// "/"; only the files extensions names, all when empty) is written as a JPEG copy whose file
// comes close to targetKB kB, into a parallel tree (destinationPath, or beside the source,
// named "_SIZE<kB> kB", when empty). A JPEG source keeps its name, another gets ".ex.<EXT>.jpg".
// The pixel size is searched for with test encodings in memory (at most 20); only the result
// is written. Runs on the calling thread as the resize job does, with the same options; each
// test's size is posted as status text. Returns 0 when the job ran, ShrinkJobRefused when it
// refused to start.
int ConvertPICsWholeTree2(MessageReceiver& receiver, Dialogs& dialogs,
                          const std::atomic<bool>& cancelRequested, const std::string& sourcePath,
                          const std::string& destinationPath, const std::string& extensions,
                          std::uint32_t targetKB, const std::string& copyrightText, int textPosition,
                          int progressMessage, int nameMessage, bool overwriteFiles, bool quiet,
                          LogLines& logLines, const ResizeJobOptions& options = {});

} // namespace morvellan
