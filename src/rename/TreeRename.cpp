#include "rename/TreeRename.h"

#include "platform/FileList.h"
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "rename/RenameNoReplace.h"

#include <QDate>
#include <QLocale>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <optional>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace morvellan {

namespace {

// The parts of a camera file's name that its new name is built from.
struct CameraName {
    std::string folder;    // up to and including the last "/"
    std::string baseName;  // the name without ".jpg"
    std::string extension; // ".jpg" as spelled in the file
    // From the name (Olympus, CASIO); nothing when the file time gives them.
    std::optional<std::string> month;
    std::optional<std::string> day;
    std::string number;
};

struct LocalTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The characters of a UTF-8 text, one piece each: the names were counted in characters
// of a one-byte code page, and a name with an "ä" must count it once. A byte that does
// not start a well-formed sequence is a character of its own.
std::vector<std::string_view> Characters(std::string_view text)
{
    std::vector<std::string_view> characters;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
        if (length > text.size() - i)
            length = 1;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                length = 1;
        characters.push_back(text.substr(i, length));
        i += length;
    }
    return characters;
}

std::string Joined(const std::vector<std::string_view>& characters, std::size_t first, std::size_t count)
{
    std::string text;
    for (std::size_t i = first; i < first + count && i < characters.size(); ++i)
        text += characters[i];
    return text;
}

bool IsJpgNoCase(std::string_view extension)
{
    if (extension.size() != 4 || extension[0] != '.')
        return false;
    const char* const lower = "jpg";
    for (std::size_t i = 0; i < 3; ++i) {
        const char c = extension[i + 1];
        if (c != lower[i] && c != lower[i] - ('a' - 'A'))
            return false;
    }
    return true;
}

// Olympus names carry the month as one hexadecimal digit; anything else is -1.
std::string OlympusMonth(std::string_view character)
{
    int month = -1;
    if (character.size() == 1) {
        const char c = character[0];
        if (c >= '1' && c <= '9')
            month = c - '0';
        else if (c >= 'A' && c <= 'F')
            month = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            month = c - 'a' + 10;
    }
    if (month < 0)
        return "-1";
    return (month < 10 ? "0" : "") + std::to_string(month);
}

std::string TwoDigits(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

std::string FourDigits(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d", value);
    return text;
}

// The parts of path when its name is one of the three camera patterns.
std::optional<CameraName> ReadCameraName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::nullopt;
    const std::string name = path.substr(slash + 1);
    const std::size_t dot = name.find('.');
    // The extension runs from the first dot, so "x.old.jpg" is no JPEG name here.
    if (dot == std::string::npos || !IsJpgNoCase(std::string_view(name).substr(dot)))
        return std::nullopt;

    CameraName parts;
    parts.folder = path.substr(0, slash + 1);
    parts.baseName = name.substr(0, dot);
    parts.extension = name.substr(dot);
    const std::vector<std::string_view> characters = Characters(parts.baseName);
    const std::size_t length = characters.size();
    const bool startsWithImg = parts.baseName.starts_with("IMG");
    if (length != 8 && !(length == 9 && startsWithImg))
        return std::nullopt;

    if (length == 8 && characters[0] == "P") {
        parts.month = OlympusMonth(characters[1]);
        parts.day = Joined(characters, 2, 2);
        parts.number = Joined(characters, 4, 4);
        return parts;
    }
    if (parts.baseName.starts_with("IMG_")) {
        parts.number = Joined(characters, length - 5, 5);
        return parts;
    }
    if (length == 8 && characters[0].size() == 1 && characters[0][0] >= '0' && characters[0][0] <= '9') {
        parts.month = Joined(characters, 0, 2);
        parts.day = Joined(characters, 2, 2);
        parts.number = Joined(characters, 4, 4);
        return parts;
    }
    return std::nullopt;
}

// The file's modification time in local time, at the two-second steps of the classic
// file time; or the errno of the failure.
std::optional<LocalTime> ReadLocalFileTime(const std::string& path, int& error)
{
    const std::optional<std::int64_t> seconds = FileModificationTime(path);
    if (!seconds) {
        error = errno; // of the stat() that failed
        return std::nullopt;
    }
    const std::time_t even = static_cast<std::time_t>(EvenSecond(*seconds));
    std::tm local{};
    if (::localtime_r(&even, &local) == nullptr) {
        error = EOVERFLOW;
        return std::nullopt;
    }
    return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                     local.tm_sec};
}

// The new full path in format, or nothing when the format chooses no form.
std::optional<std::string> NewPath(const CameraName& parts, std::uint8_t format, const LocalTime& time)
{
    const std::string year = FourDigits(time.year);
    const std::string month = parts.month.value_or(TwoDigits(time.month));
    const std::string day = parts.day.value_or(TwoDigits(time.day));
    std::string base;
    if (format & RenameDateAndNumber) {
        base = year + "-" + month + "-" + day + " " + parts.number;
    } else if (format & RenameDateAndTime) {
        base = year + month + day + TwoDigits(time.hour) + TwoDigits(time.minute) + TwoDigits(time.second);
        if (format & RenameAddOldName)
            base += " " + parts.baseName;
    } else {
        return std::nullopt;
    }
    return parts.folder + base + parts.extension;
}

std::string ShortDateToday()
{
    const QLocale locale = QLocale::system();
    return locale.toString(QDate::currentDate(), locale.dateFormat(QLocale::ShortFormat)).toStdString();
}

std::string Reason(int error)
{
    return std::generic_category().message(error);
}

bool NameTaken(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Writes a run's failures; the first one is preceded by a line with the date, so the
// window shows the log (it shows logs of two lines or more).
class RunLog {
public:
    explicit RunLog(LogLines& lines) : lines_(lines) {}
    void add(const std::string& text)
    {
        if (!headed_)
            AddLogLine(ShortDateToday() + " - TreeRenameCameraFiles()", lines_);
        headed_ = true;
        AddLogLine(text, lines_);
    }

private:
    LogLines& lines_;
    bool headed_ = false;
};

// One file: decides its new name and, unless dryRun, renames it.
CameraFileRename RenameOne(const std::string& path, std::uint8_t format, bool dryRun,
                           std::set<std::string>& plannedNames)
{
    CameraFileRename step{path, path, CameraFileRename::Result::Kept, {}};
    const std::optional<CameraName> parts = ReadCameraName(path);
    if (!parts)
        return step;
    int error = 0;
    const std::optional<LocalTime> time = ReadLocalFileTime(path, error);
    if (!time) {
        step.result = CameraFileRename::Result::Failed;
        step.reason = "its time cannot be read: " + Reason(error);
        return step;
    }
    const std::optional<std::string> newPath = NewPath(*parts, format, *time);
    if (!newPath || *newPath == path)
        return step;

    step.newPath = *newPath;
    if (dryRun)
        error = plannedNames.contains(step.newPath) || NameTaken(step.newPath) ? EEXIST : 0;
    else
        error = RenameNoReplace(path, step.newPath);
    if (error != 0) {
        step.result = CameraFileRename::Result::Failed;
        step.reason = Reason(error);
        return step;
    }
    if (dryRun)
        plannedNames.insert(step.newPath);
    step.result = CameraFileRename::Result::Renamed;
    return step;
}

} // namespace

std::int32_t RenameCameraFiles(const std::string& folder, std::uint8_t format, Dialogs& dialogs,
                               LogLines& logLines, const std::function<void(const CameraFileRename&)>& onFile,
                               bool dryRun)
{
    FileList list;
    try {
        GetFileListEx(list, folder, "", "jpg", true, true);
    } catch (const std::exception&) {
        DbgMsg(dialogs, "TreeRenameCameraFiles() - GetFileListEx", 413);
        return 0;
    }

    RunLog log(logLines);
    std::set<std::string> plannedNames; // the dry run's stand-in for the names it would have made
    std::int32_t count = 0;
    for (const std::string& path : list) {
        CameraFileRename step;
        try {
            step = RenameOne(path, format, dryRun, plannedNames);
        } catch (const std::exception& e) {
            // One file's trouble (out of memory, say) must not end the run.
            step = CameraFileRename{path, path, CameraFileRename::Result::Failed, e.what()};
        }
        if (step.result == CameraFileRename::Result::Renamed)
            ++count;
        if (step.result == CameraFileRename::Result::Failed && !dryRun) {
            if (step.newPath == step.oldPath)
                log.add("File " + step.oldPath + " was not renamed: " + step.reason);
            else
                log.add("File " + step.oldPath + " was not renamed to " + step.newPath + ": " + step.reason);
        }
        onFile(step);
    }
    return count;
}

std::int32_t TreeRenameCameraFiles(Dialogs& dialogs, std::uint8_t format, LogLines& logLines)
{
    // The folder browser's answer ends in "/", as the window's own folder browser gives it.
    std::string folder = dialogs.browseFolder(RenameFolderTitle);
    if (folder.empty())
        return 0;
    if (folder.back() != '/')
        folder += '/';
    return RenameCameraFiles(folder, format, dialogs, logLines, [&dialogs](const CameraFileRename& step) {
        dialogs.showMessage("result:\tNewFileList =\t" + step.finalPath());
    });
}

} // namespace morvellan
