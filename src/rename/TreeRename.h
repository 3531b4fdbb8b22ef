#pragma once

#include "platform/JobLog.h"

#include <cstdint>
#include <functional>
#include <string>

namespace morvellan {

class Dialogs;

// The name formats of the renaming, a set of bits; the window passes 1, 2 or 6.
// The bit of 1 wins over the bit of 2; the bit of 4 counts only with the bit of 2.
inline constexpr std::uint8_t RenameDateAndNumber = 1; // "2006-01-28 0001.JPG"
inline constexpr std::uint8_t RenameDateAndTime = 2;   // "20060128042722.JPG"
inline constexpr std::uint8_t RenameAddOldName = 4;    // with 2: "20060128042722 P1280001.JPG"

// The title of the folder browser that asks for the tree.
inline constexpr const char* RenameFolderTitle = "Bitte wählen Sie einen Ordner aus:";

// What became of one listed file.
struct CameraFileRename {
    enum class Result {
        Kept,    // not a camera name (or already renamed): left as it is
        Renamed, // now under newPath (a dry run: would be)
        Failed,  // meant for newPath but kept its name; reason says why
    };
    std::string oldPath;
    std::string newPath; // oldPath when kept
    Result result = Result::Kept;
    std::string reason;

    // The file's name after the step.
    const std::string& finalPath() const { return result == Result::Renamed ? newPath : oldPath; }
};

// Renames the camera JPEG files of the tree under folder so that their names begin with
// the date (and, in format 2, the time) of the picture, in the order of the file list.
// A rename never replaces an existing file. Every rename that fails is a line of
// logLines with the system's reason (the first such line of a run is preceded by a line
// with the date). onFile is called once for every listed file, after its step.
// A dry run decides the same but changes nothing and writes no log: a new name that
// exists, or that an earlier file would take, counts as failing with EEXIST.
// Answers the number of renamed files.
std::int32_t RenameCameraFiles(const std::string& folder, std::uint8_t format, Dialogs& dialogs,
                               LogLines& logLines, const std::function<void(const CameraFileRename&)>& onFile,
                               bool dryRun = false);

// The renaming run of the window: asks for the folder with the folder browser (nothing
// happens when the user cancels), renames its tree as RenameCameraFiles does, and shows
// a modal box "result:\tNewFileList =\t" + the file's name afterwards for every file.
// Answers the number of renamed files.
std::int32_t TreeRenameCameraFiles(Dialogs& dialogs, std::uint8_t format, LogLines& logLines);

} // namespace morvellan
