#pragma once

#include <array>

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
extern const std::array<LanguageRow, 36> LanguageRows;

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

// The column of a row for a language name, or nullptr (not written, or not a built-in name).
const char* LanguageText(const LanguageRow& row, const char* languageName);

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
    RemoveGpsCheckBox,
    OutputFormatLabel,
    QualityLabel,
    QualityDefault, // the quality box's text for "the format's own quality"
};

struct LanguageCaption {
    LanguageTarget target;
    const char* key; // in section "MainForm"; keys match without case
};

inline constexpr std::array<LanguageCaption, 28> LanguageCaptions{{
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
    {LanguageTarget::RemoveGpsCheckBox, "RemoveGpsCheckBox.Caption"},
    {LanguageTarget::OutputFormatLabel, "OutputFormatLabel.Caption"},
    {LanguageTarget::QualityLabel, "QualityLabel.Caption"},
    {LanguageTarget::QualityDefault, "QualityBox.DefaultText"},
}};

} // namespace morvellan
