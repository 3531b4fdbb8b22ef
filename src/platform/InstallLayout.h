#pragma once

#include <string>

namespace morvellan {

// The programs run either from one folder that holds them all (a build tree, a portable copy)
// or from an installed tree: morvellan and morvellan-batch in bin/, the helper programs they
// start in libexec/morvellan/ (the build's MORVELLAN_HELPER_FROM_BIN, relative to bin/).

// The helper program `name` of a program in programFolder (ending in "/"): the one beside it
// when there is one, else the installed one. When neither exists, the one beside, so that a
// failure to start it names the place a portable copy needs it.
std::string HelperProgram(const std::string& programFolder, const std::string& name);
// The same for the running program (its executable's folder, whatever MORVELLAN_HOME says).
std::string HelperProgram(const std::string& name);

// True when programFolder belongs to an installed tree: the installation's helper folder
// lies where it should, relative to it.
bool IsInstalledLayout(const std::string& programFolder);

// What decides where the settings, the language files and LogFile.txt live.
struct SettingsFolderFacts {
    std::string programFolder;          // ProgramFolder(): MORVELLAN_HOME or the executable's folder
    bool homeGiven = false;             // MORVELLAN_HOME is set
    bool installed = false;             // the executable's folder belongs to an installed tree
    bool programFolderWritable = false; // the program folder may be written by this process
    std::string xdgConfigHome;          // $XDG_CONFIG_HOME, "" when unset
    std::string home;                   // $HOME, else the account's home folder, "" when none
};

// The program folder when MORVELLAN_HOME names it, or when it is writable and not part of an
// installed tree (root may write /usr/bin, but no settings belong there); otherwise
// $XDG_CONFIG_HOME/morvellan/, or ~/.config/morvellan/ when XDG_CONFIG_HOME is unset or not an
// absolute path (the XDG rule). With no home folder at all, the program folder. Ends in "/".
std::string ChooseSettingsFolder(const SettingsFolderFacts& facts);

// The facts of this process for a program whose executable lies in executableFolder.
SettingsFolderFacts GatherSettingsFolderFacts(const std::string& executableFolder);

// The folder of the settings, the language files and LogFile.txt of the running program. A
// per-user folder that does not exist yet is made (mode 0700, as the XDG rule asks); should
// that fail, the folder is still answered and the first write reports the failure.
std::string SettingsFolder();
// The same for a program whose executable lies in executableFolder.
std::string SettingsFolder(const std::string& executableFolder);

} // namespace morvellan
