#pragma once

// How the tree jobs (resize, file size and the unattended run's) are asked to run: the options
// that the window and the command lines fill in and the job's steps read.

#include "convert/vocabulary/OutputFormat.h"
#include "convert/vocabulary/PictureOutcome.h"
#include "convert/vocabulary/PictureRequest.h"
#include "convert/vocabulary/PictureSize.h"
#include "convert/vocabulary/SourceSelection.h"
#include "convert/vocabulary/WorkerSettings.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morvellan {

struct PlannedCopy;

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
    // The resize job: further sizes of every copy in the same pass, each picture decoded once
    // for all of them. Each size's tree is named as a run of that size alone names it
    // ("_MAXSIZE640"), the first size's too, beside the source or inside the destination given.
    std::vector<CopyLimit> moreSizes;
};

} // namespace morvellan
