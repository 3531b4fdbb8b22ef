/*
 * Turns the built-in language tables into INI files beside the program and reads such files back.
 * Writing merges one column of the tables into what the file already holds. Reading goes through
 * LanguageFile, whose state tells a missing file from an unreadable one, and LanguageTexts, which
 * falls back to the German column key by key. Paths are formed by putting programFolder straight
 * before the file name, so it must end in its separator.
 */
#include "settings/LanguageFiles.h"

#include "platform/FileList.h"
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

// The order of the language box: without regard to case, names equal but for case by their
// bytes.
bool LanguageNameLess(const std::string& a, const std::string& b)
{
    const auto lower = [](unsigned char c) { return std::tolower(c); };
    const auto lessWithoutCase = [&](const std::string& x, const std::string& y) {
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                            [&](unsigned char p, unsigned char q) { return lower(p) < lower(q); });
    };
    if (lessWithoutCase(a, b))
        return true;
    // Here the names differ at most in case or b sorts first; for equal ones the bytes decide, so
    // "German" comes before "german" and std::sort has a definite order.
    return !lessWithoutCase(b, a) && a < b;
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
    // The file is loaded before it is written so that its other keys survive the save.
    IniFile ini = IniFile::load(path, IniFile::Encoding::Windows1252);
    ini.writeString(LocalStringsSection, "String_CurrentLanguage", languageName);
    // A row without a text in this language is skipped, not written empty. A languageName without
    // a column therefore gets String_CurrentLanguage only.
    for (const LanguageRow& row : LanguageRows)
        if (const char* text = LanguageText(row, languageName.c_str()))
            ini.writeString(row.section, row.key, text);
    if (!ini.save(path, IniFile::Encoding::Windows1252))
        throw std::runtime_error("Unable to write the language file \"" + path + "\"");
}

std::vector<std::string> LanguageNames(const std::string& programFolder, Dialogs& dialogs)
{
    FileList files;
    GetFileList(files, programFolder, "", "ini", true, dialogs);
    const std::string prefix = LanguageFilePrefix;
    std::vector<std::string> names;
    for (const std::string& file : files) {
        // Cuts four bytes unchecked, relying on the "ini" filter of the list:
        // "LANGUAGE_German.ini" becomes "LANGUAGE_German" and then "German".
        const std::string stem = file.substr(0, file.size() - 4); // without ".ini"
        // The prefix is compared with its case: "language_German.ini" is no language file.
        if (stem.starts_with(prefix))
            names.push_back(stem.substr(prefix.size()));
    }
    // The language box sorts its names itself, without their ".ini": "English" comes before
    // "English (UK)", whose file sorts first in the file list.
    std::sort(names.begin(), names.end(), LanguageNameLess);
    return names;
}

LanguageFile LanguageFile::open(const std::string& programFolder, const std::string& languageName)
{
    LanguageFile file;
    const std::string path = programFolder + LanguageFilePrefix + languageName + ".ini";
    std::error_code error;
    // A directory of this name passes this test and becomes Unreadable below, since it is no
    // regular file.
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
    // Tests presence, not content: an empty string from the file is still its answer.
    if (std::optional<std::string> value = file_.text(section, key))
        return *value;
    return GermanText(section, key);
}

std::string GermanText(const std::string& section, const std::string& key)
{
    const LanguageRow* row = FindLanguageRow(section, key);
    // GroupBox2.caption has a row but no German text, and a std::string cannot be built from null.
    return row && row->german ? row->german : "";
}

} // namespace morvellan
