/*
 * Works out where a program's helper programs lie and which folder holds its settings. The
 * settings path has three steps: GatherSettingsFolderFacts reads the environment and the file
 * system, ChooseSettingsFolder picks a folder from those facts alone, and SettingsFolder joins the
 * two and makes the folder when it differs from the program folder. Folder names carry a trailing
 * slash, so a file name can be appended directly.
 */
#include "platform/InstallLayout.h"

#include "platform/BuildConfig.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace morvellan {

namespace {

std::string WithSlash(std::string folder)
{
    // An empty name comes out as "/", the root, so optional folders are tested before they get
    // here.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    // Unset and set to nothing look the same to the callers.
    return value != nullptr ? value : "";
}

std::string InstalledHelperFolder(const std::string& programFolder)
{
    // The relative path is appended without a separator, so programFolder must already end in "/".
    return WithSlash(programFolder + MORVELLAN_HELPER_FROM_BIN);
}

bool IsExecutableFile(const std::string& path)
{
    struct stat info {};
    // The regular-file test matters because a folder that may be searched also passes X_OK.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes folder and its missing parents, each 0700.
void MakeFolders(const std::string& folder)
{
    std::vector<std::string> missing;
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // Climbs from the deepest folder until one exists. With only /home/u present,
    // /home/u/.config/morvellan is collected first, then /home/u/.config.
    while (path.size() > 1 && !IsFolder(path)) {
        missing.push_back(path);
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0)
            break;
        path.resize(slash);
    }
    // Reverse order makes parents before children. EEXIST is passed over because another process
    // may make the folder after the check above.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            return;
}

} // namespace

std::string HelperProgram(const std::string& programFolder, const std::string& name)
{
    const std::string beside = WithSlash(programFolder) + name;
    if (IsExecutableFile(beside))
        return beside;
    const std::string installed = InstalledHelperFolder(WithSlash(programFolder)) + name;
    if (IsExecutableFile(installed))
        return installed;
    return beside;
}

std::string HelperProgram(const std::string& name)
{
    return HelperProgram(ExecutableFolder(), name);
}

bool IsInstalledLayout(const std::string& programFolder)
{
    return IsFolder(InstalledHelperFolder(WithSlash(programFolder)));
}

std::string ChooseSettingsFolder(const SettingsFolderFacts& facts)
{
    const std::string programFolder = WithSlash(facts.programFolder);
    if (facts.homeGiven || (facts.programFolderWritable && !facts.installed))
        return programFolder;
    // The leading slash test turns away both an empty value and a relative path.
    if (facts.xdgConfigHome.starts_with('/'))
        return WithSlash(facts.xdgConfigHome) + "morvellan/";
    if (facts.home.starts_with('/'))
        return WithSlash(facts.home) + ".config/morvellan/";
    return programFolder;
}

SettingsFolderFacts GatherSettingsFolderFacts(const std::string& executableFolder)
{
    SettingsFolderFacts facts;
    facts.homeGiven = !Environment("MORVELLAN_HOME").empty();
    facts.programFolder = facts.homeGiven ? ProgramFolder() : WithSlash(executableFolder);
    facts.installed = IsInstalledLayout(executableFolder);
    // access() asks the kernel, so a read-only mount counts as unwritable for root too.
    facts.programFolderWritable = ::access(facts.programFolder.c_str(), W_OK) == 0;
    facts.xdgConfigHome = Environment("XDG_CONFIG_HOME");
    facts.home = Environment("HOME");
    // The account record is the fallback when HOME is empty; its text is copied at once because
    // getpwuid may reuse its buffer.
    if (facts.home.empty())
        if (const passwd* account = ::getpwuid(::getuid()); account != nullptr && account->pw_dir != nullptr)
            facts.home = account->pw_dir;
    return facts;
}

std::string SettingsFolder(const std::string& executableFolder)
{
    const SettingsFolderFacts facts = GatherSettingsFolderFacts(executableFolder);
    const std::string folder = ChooseSettingsFolder(facts);
    if (folder != WithSlash(facts.programFolder))
        MakeFolders(folder);
    return folder;
}

std::string SettingsFolder()
{
    return SettingsFolder(ExecutableFolder());
}

} // namespace morvellan
