#pragma once

#include "convert/OutputFormat.h"
#include "convert/PictureOutcome.h"
#include "convert/SourceSelection.h"
#include "convert/WorkerSettings.h"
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

// The lower-case extensions (with their dot) that the jobs treat as pictures.
inline constexpr std::array<std::string_view, 34> PictureExtensions = {
    ".bmp", ".cut", ".dds", ".exr", ".gif", ".hdr", ".ico", ".iff", ".jng", ".jpg", ".jpeg",
    ".jif", ".mng", ".pcx", ".pbm", ".pgm", ".ppm", ".pfm", ".png", ".pict", ".psd", ".raw",
    ".ras", ".sgi", ".tga", ".tif", ".tiff", ".wbmp", ".webp", ".xbm", ".xpm",
    ".heic", ".heif", ".avif"};

// The JPEG names among PictureExtensions (a ".jpe" file is not listed at all): the sources
// whose metadata sections the jobs carry into their copies.
inline constexpr std::array<std::string_view, 2> MetadataExtensions = {".jpg", ".jpeg"};
// HEIF and AVIF pictures, decoded by libheif in the picture worker: their copies carry the
// EXIF block that the worker reads from the file's boxes.
inline constexpr std::array<std::string_view, 3> HeifExtensions = {".heic", ".heif", ".avif"};

// The extension of a path as the jobs see it: from the last "." of the file name on,
// lower-cased (ASCII); empty when the file name has no dot.
std::string LowerExtension(const std::string& path);
bool IsPictureExtension(const std::string& lowerExtension);
// A JPEG or HEIF name: the copy carries the source's EXIF.
bool CarriesMetadata(const std::string& lowerExtension);
bool IsHeifExtension(const std::string& lowerExtension);

// A pixel size. 64 bits, so that extreme limits and edges give the true quotient
// instead of an overflow.
struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The new size of a width x height picture for the limits: equal limits S make the longer
// edge S; a width limit alone (maxHeight 0) makes the width maxWidth, a height limit alone
// the height maxHeight. The other edge is scaled in proportion, the product formed before
// the division, which truncates. Small pictures are enlarged the same way (TargetSize can
// keep them at their own size).
PixelSize FitSize(int maxWidth, int maxHeight, std::int64_t width, std::int64_t height);

// Pictures whose decoded or resized pixel count exceeds this are refused before they are
// decoded (2^28 pixels, e.g. 16384 x 16384: 768 MB at 24 bits per pixel).
inline constexpr std::int64_t DefaultMaxPicturePixels = std::int64_t{1} << 28;

// The texts a tree job shows besides its log: the status text it ends with ("%1" of the
// finished ones: the source folder) and the message after a run that wrote nothing. The
// window's own by default (it shows the status texts in its language); a command line gives
// them in its user's language.
struct JobTexts {
    std::string resizeFinished = "Letzte Aktion = Größenänderung aller Dateien im Verzeichnis %1";
    // Spelled as the file-size job has always spelled it ("Letze"), unlike the resize job's.
    std::string shrinkFinished = "Letze Aktion = Größenänderung aller Dateien im Verzeichnis %1";
    std::string cancelled = "Letze Aktion = Prozess abgebrochen";
    // Shown by the resize job only; empty: nothing is shown.
    std::string nothingWritten = "          There was not even one file to resize.\r\r"
                                 "        Maybe all Your files are already resized ?\r"
                                 "And maybe You did NOT select \"Overwrite Files if exist\"";
};

// How a tree job (resize or file size) runs; the results are the same whatever is chosen
// here (within the limits it sets).
struct ResizeJobOptions {
    // Threads that prepare pictures ahead of the commit: 0 one per core; 1 serial (every
    // picture is prepared on the job's own thread when its turn comes).
    int workerThreads = 0;
    std::int64_t maxPicturePixels = DefaultMaxPicturePixels;
    // The processes that decode: where the program is, their time and memory limits. The
    // pixel limit is lowered to what fits a worker's memory cap.
    WorkerSettings worker;
    // Told the outcome of every entry the job reaches (and of every folder it could not
    // read), on the job's thread, after the entry's log lines were added.
    std::function<void(const std::string& path, Outcome outcome)> onOutcome;
    // Told the same as onOutcome, right after it, with what a record of the run keeps.
    std::function<void(const EntryRecord& record)> onRecord;
    // The part of the tree this run converts (all of it unless a command line says otherwise).
    SourceSelection selection;
    // The copies go without the GPS position (their EXIF GPS directory, their XMP GPS properties).
    bool removeGps = false;
    // False for a second pass over a tree whose first pass has told the folders it could not
    // read (the unattended run's JPEG pass after its BMP pass): each is told once.
    bool tellUnreadableFolders = true;
    // The memory that the pictures being decoded may take together, in bytes: a picture starts
    // only when the share its header declares fits; one larger than the whole budget is
    // refused. 0: a share of the memory available when the job starts. Each worker's memory
    // cap is lowered to the budget.
    std::int64_t memoryBudget = 0;
    // The copies keep the stored pixels and the source's EXIF Orientation instead of being
    // turned upright.
    bool keepOrientation = false;
    // The resize and tree jobs write a picture within the limits at its own size.
    bool noEnlarge = false;
    // A dry run: nothing is decoded or written, no folder made; each entry's plan (DryRun.h),
    // from the file system and the pictures' headers, goes to onPlanned instead, in list order.
    bool dryRun = false;
    // An update run (UpToDate.h): an existing copy that has its source's time and was made
    // with these options is left as up to date; any other existing copy is replaced.
    bool update = false;
    std::function<void(const PlannedCopy& plan)> onPlanned;
    JobTexts texts;
    // The copies' format ("name.webp", "name.avif" in place of "name.jpg"), quality and
    // metadata; by default JPEG at quality 75 with the metadata carried over.
    OutputChoice output;
};

// The resize job: every picture of the tree under sourcePath (ending in "/") is written
// as a JPEG copy that fits the limits into a parallel tree (destinationPath, or beside
// the source when empty). Runs on the calling thread; every post is delivered before it
// returns; cancelRequested is read between pictures. Returns 0 when the job ran,
// ResizeJobRefused when it refused to start.
int ConvertPICsWholeTree(MessageReceiver& receiver, Dialogs& dialogs,
                         const std::atomic<bool>& cancelRequested, const std::string& sourcePath,
                         const std::string& destinationPath, int maxWidth, int maxHeight,
                         const std::string& copyrightText, int textPosition, int progressMessage,
                         int nameMessage, bool overwriteFiles, bool quiet, LogLines& logLines,
                         const ResizeJobOptions& options = {});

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
