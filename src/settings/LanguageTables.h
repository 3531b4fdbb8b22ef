#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace morvellan {

// One row of the built-in caption tables; nullptr where a language has no such key.
struct LanguageRow {
    const char* section;
    const char* key;
    const char* german;
    const char* english;
    const char* dutch;
};

// The rows in the order they are written (after "String_CurrentLanguage").
inline constexpr std::size_t LanguageRowCount = 86;
extern const std::array<LanguageRow, LanguageRowCount> LanguageRows;

// The row of a key (section and key compared without case), or nullptr.
const LanguageRow* FindLanguageRow(const std::string& section, const std::string& key);

// The three built-in languages: file-name part and the name written into the file.
struct BuiltInLanguage {
    const char* fileNamePart;
    const char* languageName;
};
inline constexpr std::array<BuiltInLanguage, 3> BuiltInLanguages{{
    {"German.ini", "Deutsch"},
    {"English.ini", "English"},
    {"Dutch.ini", "Dutch"},
}};

// The built-in languages by the name the language box shows, with the language code of a
// locale that speaks them; the first start picks the one of the user's locale.
struct LanguageLocale {
    const char* boxName;
    const char* code; // ISO 639-1
};
inline constexpr std::array<LanguageLocale, 3> LanguageLocales{{
    {"German", "de"},
    {"English", "en"},
    {"Dutch", "nl"},
}};
// The language of a window whose user's locale speaks none of them.
inline constexpr const char* DefaultLanguage = "German";

// The column of a row for a language name, or nullptr (not written, or not a built-in name).
const char* LanguageText(const LanguageRow& row, const char* languageName);

// The texts of the command line that the window does not have, in the same three languages:
// "CommandLine" / "NothingWritten", the note after a run that wrote no file (the window shows
// a box of its own). Not written into the language files: the window reads none of them.
extern const std::array<LanguageRow, 1> CommandLineRows;
// A built-in text, of LanguageRows or CommandLineRows, in a language ("Deutsch", "English",
// "Dutch"); the English one for another name; "" for a key that neither table has.
const char* BuiltInText(const char* section, const char* key, const char* languageName);

// The built-in language of a locale's environment, as a program on a terminal picks it: the
// first of LC_ALL, LC_MESSAGES and LANG that is set and not empty names the locale; the
// language code of LanguageLocales that it begins with ("de" of "de_DE.UTF-8") chooses the
// language's name ("Deutsch", "English" or "Dutch"); any other, and none at all, "English".
// Arguments may be nullptr (not set).
const char* LanguageForLocale(const char* lcAll, const char* lcMessages, const char* lang);

// The captions the main window takes from a language file, in the order they are set.
enum class LanguageTarget {
    Page0,
    Page1,
    Page2,
    Page3,
    ButtonPathChoose, // ButtonPath while the folder is chosen with the dialog
    ButtonPathList,   // ButtonPath while it comes from the list
    PathItem1,
    PathItem2,
    RadioGroupPixel,
    GroupBoxOptions,
    OverwriteCheckBox,
    TextCheckBox,
    ResizeButton1,
    RadioGroupKB,
    ResizeButton2,
    GroupBox4,
    Label8,
    Label9,
    Label10,
    Label11,
    Label12,
    RadioGroup3,
    EditFileNameButton,
    GroupBox5,
};

// The captions of the first tables: a key that a file lacks sets an empty caption. Texts
// added since are looked up through LanguageTexts, which falls back to German.
struct LanguageCaption {
    LanguageTarget target;
    const char* key; // in section "MainForm"; keys match without case
};

inline constexpr std::array<LanguageCaption, 24> LanguageCaptions{{
    {LanguageTarget::Page0, "Pages[0].Caption"},
    {LanguageTarget::Page1, "Pages[1].Caption"},
    {LanguageTarget::Page2, "Pages[2].Caption"},
    {LanguageTarget::Page3, "Pages[3].Caption"},
    {LanguageTarget::ButtonPathChoose, "PathButton.Caption1"},
    {LanguageTarget::ButtonPathList, "PathButton.Caption2"},
    {LanguageTarget::PathItem1, "RadioGroupPath.Items[1]"},
    {LanguageTarget::PathItem2, "RadioGroupPath.Items[2]"},
    {LanguageTarget::RadioGroupPixel, "RadioGroupPixel.Caption"},
    {LanguageTarget::GroupBoxOptions, "OptionsGroupBox.Caption"},
    {LanguageTarget::OverwriteCheckBox, "OverwriteCheckBox.Caption"},
    {LanguageTarget::TextCheckBox, "TextCheckBox.Caption"},
    {LanguageTarget::ResizeButton1, "ResizeButton1.Caption"},
    {LanguageTarget::RadioGroupKB, "RadioGroup2.Caption"},
    {LanguageTarget::ResizeButton2, "ResizeButton2.Caption"},
    {LanguageTarget::GroupBox4, "GroupBox4.caption"},
    {LanguageTarget::Label8, "Label8.caption"},
    {LanguageTarget::Label9, "Label9.caption"},
    {LanguageTarget::Label10, "Label10.caption"},
    {LanguageTarget::Label11, "Label11.caption"},
    {LanguageTarget::Label12, "Label12.caption"},
    {LanguageTarget::RadioGroup3, "RadioGroup3.Caption"},
    {LanguageTarget::EditFileNameButton, "EditFileNameButton.Caption"},
    {LanguageTarget::GroupBox5, "GroupBox5.Caption"},
}};

} // namespace morvellan
