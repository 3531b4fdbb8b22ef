#pragma once

#include <string>

namespace morvellan {

class Dialogs;
class SettingsTarget;

inline constexpr const char* SettingsFileName = "morvellan.ini";

// The folder a fresh settings file offers as source: the user's home folder.
std::string DefaultSourceFolder();

// Reads "morvellan.ini" in programFolder and applies its keys to the target, each with
// its default and check. A refused value is reported through dialogs ("OpenAndReadINI()",
// 429) and ends the reading there. Result: 0 all applied, 1 stopped by a reported error,
// 99 no settings file can be named (no program folder).
int OpenAndReadINI(SettingsTarget& target, Dialogs& dialogs, const std::string& programFolder);

// Writes the target's values into "morvellan.ini": sections "Settings" and "Path" are
// replaced whole, other sections of the file stay. Result: 0 written, 99 no program
// folder. A file that cannot be written throws std::runtime_error.
int OpenAndWriteINI(const SettingsTarget& target, const std::string& programFolder);

} // namespace morvellan
