/*
 * Holds INI text as ordered sections and entries, so comments, blank lines and order survive
 * loading and saving. load turns the bytes into UTF-8 for parse, and save sends the result of
 * text() through an atomic file write. A line that is no key=value pair becomes a raw entry with
 * the whole line in its key, which lookups skip. Typed reads go through value() and typed writes
 * through writeString(), so both follow the same matching rules.
 */
#include "platform/IniFile.h"

#include "platform/Cp1252.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

namespace morvellan {

namespace {

// Folds ASCII letters only, so accented letters in different case count as different. Texts of
// unequal length never match.
bool EqualNoCase(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool IsBlank(const std::string& line)
{
    return line.find_first_not_of(" \t") == std::string::npos;
}

} // namespace

IniFile IniFile::load(const std::string& path, Encoding encoding)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read error gives an empty file, just as a file that cannot be opened does, so readers get
    // their fallbacks.
    if (in.bad())
        return {};
    if (encoding == Encoding::Windows1252)
        return parse(Cp1252ToUtf8(bytes));
    // Left in place, the byte order mark would stand before the first "[" and parse would miss
    // that header.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.erase(0, 3);
    return parse(bytes);
}

IniFile IniFile::parse(const std::string& text)
{
    IniFile ini;
    // Points into sections_, so it is set again after each push_back, which may move the elements.
    Section* current = nullptr;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // Text ending in a line break gives no extra blank entry: for "a=1\n" start becomes 4, the
        // size, and the loop ends.
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();

        const std::string trimmed = Trim(line);
        if (trimmed.starts_with('[') && trimmed.find(']') != std::string::npos) {
            const std::string name = Trim(trimmed.substr(1, trimmed.find(']') - 1));
            // A repeated header, in whatever case, continues the earlier section, so its lines are
            // saved under the first header. Text after the "]" is dropped: "[ Run ] x" gives
            // "Run".
            current = ini.find(name);
            if (current == nullptr) {
                ini.sections_.push_back(Section{name, {}, true});
                current = &ini.sections_.back();
            }
            continue;
        }
        if (current == nullptr) {
            // Lines before the first header go into a section without one. find() passes over it,
            // so its keys cannot be looked up, but text() writes them back.
            ini.sections_.push_back(Section{"", {}, false});
            current = &ini.sections_.back();
        }
        // The first "=" splits the line, so "a = b=c" gives key "a" and value "b=c". A line
        // starting with "=" has no key and stays raw, with its indentation.
        const auto equals = trimmed.find('=');
        const bool comment = trimmed.starts_with(';') || trimmed.starts_with('#');
        if (comment || equals == std::string::npos || equals == 0)
            current->entries.push_back(Entry{line, {}, true});
        else
            current->entries.push_back(Entry{Trim(trimmed.substr(0, equals)), Trim(trimmed.substr(equals + 1)), false});
    }
    return ini;
}

std::string IniFile::text() const
{
    // Every line ends in CR LF whatever was read, and pairs lose the spaces around "=": "a = 1"
    // comes back as "a=1".
    std::string out;
    for (const Section& section : sections_) {
        if (section.header)
            out += "[" + section.name + "]\r\n";
        for (const Entry& entry : section.entries)
            out += entry.raw ? entry.key + "\r\n" : entry.key + "=" + entry.value + "\r\n";
    }
    return out;
}

bool IniFile::save(const std::string& path, Encoding encoding) const
{
    const std::string utf8 = text();
    return WriteFileAtomically(path, encoding == Encoding::Windows1252 ? Utf8ToCp1252(utf8, Unmappable::Drop) : utf8);
}

IniFile::Section* IniFile::find(const std::string& section)
{
    for (Section& s : sections_)
        if (s.header && EqualNoCase(s.name, section))
            return &s;
    return nullptr;
}

const IniFile::Section* IniFile::find(const std::string& section) const
{
    // Casting const away is harmless here, as the other overload changes nothing and the result is
    // const again.
    return const_cast<IniFile*>(this)->find(section);
}

bool IniFile::hasSection(const std::string& section) const
{
    return find(section) != nullptr;
}

bool IniFile::hasKey(const std::string& section, const std::string& key) const
{
    // A key with an empty value still counts as present.
    return value(section, key).has_value();
}

std::vector<std::string> IniFile::sections() const
{
    std::vector<std::string> names;
    for (const Section& s : sections_)
        if (s.header)
            names.push_back(s.name);
    return names;
}

std::vector<std::string> IniFile::keys(const std::string& section) const
{
    std::vector<std::string> names;
    if (const Section* s = find(section))
        for (const Entry& entry : s->entries)
            if (!entry.raw)
                names.push_back(entry.key);
    return names;
}

std::optional<std::string> IniFile::value(const std::string& section, const std::string& key) const
{
    // The first of several equal keys wins; writeString changes that same one, so a written value
    // is the one read back.
    if (const Section* s = find(section))
        for (const Entry& entry : s->entries)
            if (!entry.raw && EqualNoCase(entry.key, key))
                return entry.value;
    return std::nullopt;
}

std::string IniFile::readString(const std::string& section, const std::string& key, const std::string& fallback) const
{
    return value(section, key).value_or(fallback);
}

int IniFile::readInteger(const std::string& section, const std::string& key, int fallback) const
{
    const auto text = value(section, key);
    if (!text || text->empty())
        return fallback;
    const char* first = text->data();
    const char* last = first + text->size();
    // from_chars accepts "-" but not "+", so one plus is skipped. "+5" gives 5, while "+" and
    // "+-5" keep the plus and end in the fallback.
    if (*first == '+' && last - first > 1 && first[1] != '-')
        ++first;
    int result = 0;
    const auto [end, error] = std::from_chars(first, last, result, 10);
    // The whole value must be a number that fits an int: "12px" stops at "p" and a too large
    // number sets error, so both give the fallback.
    if (error != std::errc() || end != last)
        return fallback;
    return result;
}

bool IniFile::readBool(const std::string& section, const std::string& key, bool fallback) const
{
    const auto text = value(section, key);
    if (!text || text->empty())
        return fallback;
    // Only the first character counts: "10" is true, and "true" is false rather than the fallback.
    return text->front() == '1';
}

void IniFile::writeString(const std::string& section, const std::string& key, const std::string& value)
{
    Section* s = find(section);
    if (s == nullptr) {
        sections_.push_back(Section{section, {}, true});
        s = &sections_.back();
    }
    for (Entry& entry : s->entries) {
        if (!entry.raw && EqualNoCase(entry.key, key)) {
            // Replacing only the value keeps the key's place and its spelling in the file.
            entry.value = value;
            return;
        }
    }
    // A new key goes after the last line that is not blank, so the blank line that
    // separates this section from the next stays at the end.
    auto at = s->entries.end();
    while (at != s->entries.begin() && std::prev(at)->raw && IsBlank(std::prev(at)->key))
        --at;
    s->entries.insert(at, Entry{key, value, false});
}

void IniFile::writeInteger(const std::string& section, const std::string& key, int value)
{
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(const std::string& section, const std::string& key, bool value)
{
    writeString(section, key, value ? "1" : "0");
}

void IniFile::eraseSection(const std::string& section)
{
    // Takes the section's comments and blank lines with it; lines before the first header stay.
    std::erase_if(sections_, [&](const Section& s) { return s.header && EqualNoCase(s.name, section); });
}

} // namespace morvellan
