#pragma once

#include "platform/IniFile.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvellan {

class Dialogs;

inline constexpr const char* LanguageFilePrefix = "LANGUAGE_";

// Writes the three built-in language files into programFolder.
void WriteLanguageFiles(const std::string& programFolder);
// Writes "LANGUAGE_" + fileNamePart: the language name, then, for a built-in name, its
// column of the tables. Keys the tables do not name stay in the file. The file is
// Windows-1252. Throws std::runtime_error when the file cannot be written.
void WriteLanguageFile(const std::string& programFolder, const std::string& fileNamePart,
                       const std::string& languageName);

// The language names of the files beside the program, as the language box lists them
// (sorted without regard to case). The file list's own error box goes to dialogs.
std::vector<std::string> LanguageNames(const std::string& programFolder, Dialogs& dialogs);

// A language file opened for applying its captions.
class LanguageFile {
public:
    enum class State { Missing, Unreadable, Loaded };

    static LanguageFile open(const std::string& programFolder, const std::string& languageName);

    State state() const { return state_; }
    // The caption of a key of section "MainForm", as UTF-8; "" when the key is missing.
    std::string caption(const std::string& key) const;
    // The value of any key, as UTF-8; nothing when the file does not have it.
    std::optional<std::string> text(const std::string& section, const std::string& key) const;

private:
    State state_ = State::Missing;
    IniFile ini_;
};

// The texts of the language the windows show: the file's value of a key, and for a key
// the file does not have (one added after the file was made) the built-in German text.
// Without a file, every text is the built-in German one.
class LanguageTexts {
public:
    LanguageTexts() = default;
    explicit LanguageTexts(LanguageFile file) : file_(std::move(file)) {}

    std::string text(const std::string& section, const std::string& key) const;

private:
    LanguageFile file_;
};

// The built-in German text of a key, "" for a key the tables do not name.
std::string GermanText(const std::string& section, const std::string& key);

} // namespace morvellan
