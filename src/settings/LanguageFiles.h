#pragma once

#include "platform/IniFile.h"

#include <string>
#include <vector>

namespace morvellan {

inline constexpr const char* LanguageFilePrefix = "LANGUAGE_";

// Writes the three built-in language files into programFolder.
void WriteLanguageFiles(const std::string& programFolder);
// Writes "LANGUAGE_" + fileNamePart: the language name, then, for a built-in name, its
// column of the tables. Keys the tables do not name stay in the file. The file is
// Windows-1252. Throws std::runtime_error when the file cannot be written.
void WriteLanguageFile(const std::string& programFolder, const std::string& fileNamePart,
                       const std::string& languageName);

// The language names of the files beside the program, as the language box lists them
// (sorted without regard to case).
std::vector<std::string> LanguageNames(const std::string& programFolder);

// A language file opened for applying its captions.
class LanguageFile {
public:
    enum class State { Missing, Unreadable, Loaded };

    static LanguageFile open(const std::string& programFolder, const std::string& languageName);

    State state() const { return state_; }
    // The caption of a key of section "MainForm", as UTF-8; "" when the key is missing.
    std::string caption(const std::string& key) const;

private:
    State state_ = State::Missing;
    IniFile ini_;
};

} // namespace morvellan
