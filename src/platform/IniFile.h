#pragma once

#include <optional>
#include <string>
#include <vector>

namespace morvellan {

// A small INI file: "[Section]" lines and "key=value" lines. Section and key names
// compare without case; the order of sections and keys and any key the program does
// not know are kept when the file is written back. Texts are held as UTF-8; the
// caller chooses whether the file's bytes are UTF-8 or Windows-1252.
class IniFile {
public:
    enum class Encoding { Utf8, Windows1252 };

    IniFile() = default;
    // Loads the file; a missing or unreadable file gives an empty object.
    static IniFile load(const std::string& path, Encoding encoding = Encoding::Utf8);
    static IniFile parse(const std::string& text);

    // Writes the whole object (sections in order, "\r\n" line ends) through a temporary
    // file and a rename. With Windows1252, a character that the code page cannot hold
    // is dropped. False on error.
    bool save(const std::string& path, Encoding encoding = Encoding::Utf8) const;
    std::string text() const;

    bool hasSection(const std::string& section) const;
    bool hasKey(const std::string& section, const std::string& key) const;
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(const std::string& section) const;

    // The raw value, or nothing when the key is absent.
    std::optional<std::string> value(const std::string& section, const std::string& key) const;
    std::string readString(const std::string& section, const std::string& key, const std::string& fallback) const;
    // A value that is missing or not a valid decimal integer gives the fallback.
    int readInteger(const std::string& section, const std::string& key, int fallback) const;
    // Missing or empty gives the fallback; otherwise true only when the first character is "1".
    bool readBool(const std::string& section, const std::string& key, bool fallback) const;

    // Sets a value; a new key goes at the end of its section, a new section at the end.
    void writeString(const std::string& section, const std::string& key, const std::string& value);
    void writeInteger(const std::string& section, const std::string& key, int value);
    void writeBool(const std::string& section, const std::string& key, bool value); // "1" / "0"

    void eraseSection(const std::string& section);

private:
    struct Entry {
        std::string key;   // the whole line when raw
        std::string value;
        bool raw = false;  // a comment, blank or other line that is kept as it was
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
        bool header = true; // false only for the lines before the first section line
    };
    Section* find(const std::string& section);
    const Section* find(const std::string& section) const;

    std::vector<Section> sections_;
};

} // namespace morvellan
