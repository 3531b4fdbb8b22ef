/*
 * Moves the program's settings between an ini file and a SettingsTarget. Both directions are
 * driven by the setting definitions: the type of a definition picks the ini call and the target
 * call, so reading and writing stay matched. Reading follows the order of SettingDefinitions,
 * writing that of SettingsWriteOrder, and both handle the folders after the settings. The file
 * name is joined directly to programFolder, which must therefore end in a separator.
 */
#include "settings/SettingsFile.h"

#include "platform/IniFile.h"
#include "platform/JobLog.h"
#include "settings/SettingsTarget.h"

#include <QDir>

#include <filesystem>
#include <stdexcept>

namespace morvellan {

namespace {

constexpr const char* SettingsSection = "Settings";
constexpr const char* PathSection = "Path";
constexpr const char* SourcePathKey = "Path";
constexpr int RememberedFolderCount = 3;

bool IsFolder(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

const SettingDefinition& DefinitionOf(SettingKey key)
{
    for (const SettingDefinition& definition : SettingDefinitions)
        if (definition.key == key)
            return definition;
    // Reached when SettingsWriteOrder names a key that SettingDefinitions lacks; OpenAndWriteINI
    // then ends before its save().
    throw std::logic_error("setting without definition");
}

void ApplySetting(const IniFile& ini, const SettingDefinition& definition, SettingsTarget& target)
{
    switch (definition.type) {
    case SettingType::Text:
        target.applyText(definition.key, ini.readString(SettingsSection, definition.name, definition.textDefault));
        break;
    case SettingType::Integer:
        target.applyInteger(definition.key, ini.readInteger(SettingsSection, definition.name, definition.numberDefault));
        // The check reads the value back from the target, so it judges what the target holds, not
        // what the file said. With below 10 and replacement 50, a held 9 becomes 50 and a held 10
        // stays.
        if (definition.below != NoCheck && target.integerOf(definition.key) < definition.below)
            target.applyInteger(definition.key, definition.replacement);
        break;
    case SettingType::Boolean:
        target.applyBool(definition.key, ini.readBool(SettingsSection, definition.name, definition.numberDefault != 0));
        break;
    }
}

void WriteSetting(IniFile& ini, const SettingDefinition& definition, const SettingsTarget& target)
{
    switch (definition.type) {
    case SettingType::Text:
        ini.writeString(SettingsSection, definition.name, target.textOf(definition.key));
        break;
    case SettingType::Integer: {
        int value = target.integerOf(definition.key);
        // The first page is stored as 0, every later page as 1.
        if (definition.key == SettingKey::ActivePageIndex && value > 0)
            value = 1;
        ini.writeInteger(SettingsSection, definition.name, value);
        break;
    }
    case SettingType::Boolean:
        ini.writeBool(SettingsSection, definition.name, target.boolOf(definition.key));
        break;
    }
}

} // namespace

std::string DefaultSourceFolder()
{
    return QDir::homePath().toStdString() + "/";
}

int OpenAndReadINI(SettingsTarget& target, Dialogs& dialogs, const std::string& programFolder)
{
    if (programFolder.empty())
        return 99;
    const IniFile ini = IniFile::load(programFolder + SettingsFileName);
    // Settings applied before an exception stay applied, as nothing is rolled back. The load above
    // stands outside the try, so an exception from it would reach the caller.
    try {
        for (const SettingDefinition& definition : SettingDefinitions)
            ApplySetting(ini, definition, target);

        for (int n = 1; n <= RememberedFolderCount; ++n) {
            const std::string folder = ini.readString(PathSection, "Path" + std::to_string(n), "");
            if (!folder.empty() && IsFolder(folder))
                target.addRememberedFolder(folder);
        }
        // The home folder is the default for a missing key. A stored folder that no longer exists
        // leaves the target's source path alone, and so does a path given on the command line.
        const std::string source = ini.readString(PathSection, SourcePathKey, DefaultSourceFolder());
        if (!source.empty() && IsFolder(source) && !target.sourcePathFromCommandLine())
            target.setSourcePath(source);
    } catch (const std::exception&) {
        DbgMsg(dialogs, "OpenAndReadINI()", 429);
        return 1;
    }
    return 0;
}

int OpenAndWriteINI(const SettingsTarget& target, const std::string& programFolder)
{
    if (programFolder.empty())
        return 99;
    const std::string path = programFolder + SettingsFileName;
    IniFile ini = IniFile::load(path);
    // Keys the program does not know vanish with their sections.
    ini.eraseSection(SettingsSection);
    ini.eraseSection(PathSection);

    for (SettingKey key : SettingsWriteOrder)
        WriteSetting(ini, DefinitionOf(key), target);

    const std::vector<std::string> folders = target.rememberedFolders();
    // The numbers follow the list position: with the second of three folders empty, Path1 and
    // Path3 are written and Path2 is absent, which the reading skips. Entries past the third are
    // not stored.
    for (int i = 0; i < RememberedFolderCount && i < static_cast<int>(folders.size()); ++i)
        if (!folders[static_cast<size_t>(i)].empty())
            ini.writeString(PathSection, "Path" + std::to_string(i + 1), folders[static_cast<size_t>(i)]);
    // An empty source leaves the key out, so the next reading falls back to DefaultSourceFolder().
    const std::string source = target.sourcePath();
    if (!source.empty())
        ini.writeString(PathSection, SourcePathKey, source);

    if (!ini.save(path))
        throw std::runtime_error("Unable to write the settings file \"" + path + "\"");
    return 0;
}

} // namespace morvellan
