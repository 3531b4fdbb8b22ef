#include "settings/LanguageFiles.h"

#include "platform/FileSystem.h"
#include "settings/LanguageTables.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace morvellan {

namespace {

constexpr const char* LocalStringsSection = "LocalStrings";
constexpr const char* MainFormSection = "MainForm";

bool LessWithoutCase(const std::string& a, const std::string& b)
{
    const auto lower = [](unsigned char c) { return std::tolower(c); };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](unsigned char x, unsigned char y) { return lower(x) < lower(y); });
}

bool IsReadableFile(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    std::ifstream stream(path, std::ios::binary);
    return stream.good();
}

} // namespace

void WriteLanguageFiles(const std::string& programFolder)
{
    for (const BuiltInLanguage& language : BuiltInLanguages)
        WriteLanguageFile(programFolder, language.fileNamePart, language.languageName);
}

void WriteLanguageFile(const std::string& programFolder, const std::string& fileNamePart,
                       const std::string& languageName)
{
    const std::string path = programFolder + LanguageFilePrefix + fileNamePart;
    IniFile ini = IniFile::load(path, IniFile::Encoding::Windows1252);
    ini.writeString(LocalStringsSection, "String_CurrentLanguage", languageName);
    for (const LanguageRow& row : LanguageRows)
        if (const char* text = LanguageText(row, languageName.c_str()))
            ini.writeString(row.section, row.key, text);
    if (!ini.save(path, IniFile::Encoding::Windows1252))
        throw std::runtime_error("Unable to write the language file \"" + path + "\"");
}

std::vector<std::string> LanguageNames(const std::string& programFolder)
{
    const std::string prefix = LanguageFilePrefix;
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(programFolder, error);
    if (error)
        return names;
    for (const auto& entry : entries) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError))
            continue;
        const std::string fileName = entry.path().filename().string();
        if (!HasExtension(fileName, {"ini"}))
            continue;
        const std::string stem = fileName.substr(0, fileName.size() - 4);
        // The prefix is compared with its case: "language_German.ini" is no language file.
        if (stem.compare(0, prefix.size(), prefix) == 0 && stem.size() >= prefix.size())
            names.push_back(stem.substr(prefix.size()));
    }
    std::stable_sort(names.begin(), names.end());
    std::stable_sort(names.begin(), names.end(), LessWithoutCase);
    return names;
}

LanguageFile LanguageFile::open(const std::string& programFolder, const std::string& languageName)
{
    LanguageFile file;
    const std::string path = programFolder + LanguageFilePrefix + languageName + ".ini";
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        file.state_ = State::Missing;
        return file;
    }
    if (!IsReadableFile(path)) {
        file.state_ = State::Unreadable;
        return file;
    }
    file.ini_ = IniFile::load(path, IniFile::Encoding::Windows1252);
    file.state_ = State::Loaded;
    return file;
}

std::string LanguageFile::caption(const std::string& key) const
{
    return ini_.readString(MainFormSection, key, "");
}

std::optional<std::string> LanguageFile::text(const std::string& section, const std::string& key) const
{
    return ini_.value(section, key);
}

std::string LanguageTexts::text(const std::string& section, const std::string& key) const
{
    if (std::optional<std::string> value = file_.text(section, key))
        return *value;
    return GermanText(section, key);
}

std::string GermanText(const std::string& section, const std::string& key)
{
    const LanguageRow* row = FindLanguageRow(section, key);
    return row && row->german ? row->german : "";
}

} // namespace morvellan
