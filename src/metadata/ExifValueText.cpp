/*
 * Turns the raw text of a metadata value into the text shown for it. The special decoders split or
 * parse their input with the small helpers, mostly going through FractionValue or ParseInteger,
 * and those that show fractional values build their output with FormatFloat, which hands each
 * conversion to FormatNumber. The only shared state is the atomic separator, read anew for each
 * formatted number, so a change applies from the next number on. Unreadable numbers are not
 * reported by exceptions: ParseInteger answers nothing, which FractionValue turns into 0 and the
 * other callers pass on as nothing.
 */
#include "metadata/ExifValueText.h"

#include <array>
#include <atomic>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <vector>

namespace morvellan {

namespace {

// 0 means: the C library's current locale decides.
std::atomic<char> gDecimalSeparator{0};

// The casts to unsigned char matter here: where char is signed, bytes from 0x80 up would compare
// as negative and be cut off as if they were control characters.
std::string Trim(const std::string& s, unsigned char below = 33)
{
    std::size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) < below)
        ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) < below)
        --b;
    return s.substr(a, b - a);
}

// A decimal integer, the whole text; blanks before it allowed.
std::optional<long long> ParseInteger(const std::string& text)
{
    std::size_t a = 0;
    while (a < text.size() && text[a] == ' ')
        ++a;
    const char* first = text.data() + a;
    const char* last = text.data() + text.size();
    // from_chars does not accept a leading plus sign, so it is stepped over by hand.
    if (first != last && *first == '+')
        ++first;
    long long v = 0;
    const auto [end, ec] = std::from_chars(first, last, v);
    // Trailing characters, even a blank, make the text fail, as does a number too large for long
    // long. Callers that expect padding after the digits must trim first.
    if (ec != std::errc() || end != last || first == last)
        return std::nullopt;
    return v;
}

// Three fractions "a, b, c" as numbers; nothing when there are fewer than three items.
std::optional<std::array<double, 3>> ThreeFractions(const std::string& text)
{
    const std::vector<std::string> parts = SplitItems(text);
    if (parts.size() < 3)
        return std::nullopt;
    // An item that is no fraction counts as 0 and does not fail the whole; items after the third
    // are ignored.
    return std::array<double, 3>{FractionValue(parts[0]), FractionValue(parts[1]),
                                 FractionValue(parts[2])};
}

std::string FormatNumber(const char* conversion, double value)
{
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, conversion, value);
    if (n < 0)
        return {};
    std::string out;
    if (static_cast<std::size_t>(n) < sizeof buf) {
        out.assign(buf, static_cast<std::size_t>(n));
    } else {
        // The result did not fit the buffer, so it is printed again at its known length. The extra
        // character is room for the terminating zero and is dropped afterwards.
        out.resize(static_cast<std::size_t>(n) + 1);
        std::snprintf(out.data(), out.size(), conversion, value);
        out.resize(static_cast<std::size_t>(n));
    }
    const char wanted = gDecimalSeparator.load();
    if (wanted != 0) {
        // snprintf wrote the C locale's decimal point, so that is the character to look for. With
        // "." there and "," wanted, "2.80" becomes "2,80".
        const char* used = std::localeconv()->decimal_point;
        const char from = used && *used ? *used : '.';
        for (char& c : out)
            if (c == from)
                c = wanted;
    }
    return out;
}

} // namespace

std::vector<std::string> SplitItems(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(", ", start);
        // The last item has no separator after it. An empty text therefore gives one empty item,
        // so the result always holds at least one.
        if (at == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 2;
    }
}

void SetDecimalSeparator(char separator) { gDecimalSeparator = separator; }
void ResetDecimalSeparator() { gDecimalSeparator = 0; }

std::string FormatFloat(const std::string& pattern, double value)
{
    // Only the one conversion goes through printf; the rest of the pattern is copied, so
    // a separator change cannot touch its literal text.
    std::string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        if (pattern[i] != '%') {
            out += pattern[i++];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        std::size_t j = i + 1;
        // "*" is not among the accepted characters, so a pattern can never make printf look for a
        // width or precision argument that is not passed.
        while (j < pattern.size() && std::string_view("0123456789.-+ #").find(pattern[j]) != std::string_view::npos)
            ++j;
        if (j < pattern.size() && (pattern[j] == 'f' || pattern[j] == 'e' || pattern[j] == 'g')) {
            out += FormatNumber(pattern.substr(i, j - i + 1).c_str(), value);
            i = j + 1;
        } else {
            // Any other conversion is not run: the percent sign is copied and the characters after
            // it follow as plain text, so "%d" stays "%d".
            out += pattern[i++];
        }
    }
    return out;
}

std::string DecodeCode(const std::string& codes, const std::string& key)
{
    // The added commas let every entry match the same way. Key "1" is searched as ",1:", which
    // cannot hit inside "11:", and the closing comma guarantees that the search for the name's end
    // succeeds.
    const std::string list = "," + codes + ",";
    const std::string needle = "," + Trim(key) + ":";
    const std::size_t at = list.find(needle);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + needle.size();
    const std::size_t end = list.find(',', start);
    return list.substr(start, end - start);
}

std::string Printable(const std::string& text)
{
    std::string out = text.substr(0, 50);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32)
            c = '.';
    return out;
}

double FractionValue(const std::string& text)
{
    const std::string t = Trim(text);
    long long whole = 0;
    std::string fraction = t;
    if (const std::size_t blank = t.find(' '); blank != std::string::npos) {
        const auto w = ParseInteger(t.substr(0, blank));
        if (!w)
            return 0;
        whole = *w;
        fraction = Trim(t.substr(blank + 1));
    }
    const std::size_t slash = fraction.find('/');
    if (slash == std::string::npos)
        return 0;
    const auto num = ParseInteger(fraction.substr(0, slash));
    const auto den = ParseInteger(fraction.substr(slash + 1));
    if (!num || !den || *den == 0)
        return 0;
    const double d = static_cast<double>(*den);
    // "1 1/2" gives (2 * 1 + 1) / 2 = 1.5; without a whole part this is simply num / den.
    return (d * static_cast<double>(whole) + static_cast<double>(*num)) / d;
}

std::optional<std::string> DecodeComponents(const std::string& text)
{
    static const char* const names[] = {"", "Y", "Cb", "Cr", "R", "G", "B"};
    std::string out;
    for (std::size_t i = 1; i <= 4 && i < text.size(); ++i) {
        const auto code = static_cast<unsigned char>(text[i]);
        if (code >= 1 && code <= 6)
            out += names[code];
    }
    return out;
}

std::optional<std::string> DecodeShutterSpeed(const std::string& text)
{
    const double v = FractionValue(text);
    // The value is a power of two: 6/1 gives 1/64 = 0.015625, shown as "0.0156 sec (1/64)".
    const double x = 1.0 / std::exp(v * std::log(2.0));
    std::string out = FormatFloat("%4.4f sec", x);
    if (x <= 0.5) {
        const double inverse = std::nearbyint(1.0 / x);
        // A huge exponent makes x 0 and its inverse infinite; converting that, or anything beyond
        // int, would be undefined.
        if (!std::isfinite(inverse) || inverse > std::numeric_limits<int>::max())
            return std::nullopt;
        out += " (1/" + std::to_string(static_cast<int>(inverse)) + ")";
    }
    return out;
}

std::optional<std::string> DecodeFlash(const std::string& text)
{
    const auto parsed = ParseInteger(Trim(text));
    if (!parsed)
        return std::nullopt;
    const long long v = *parsed;
    std::string out = (v & 1) ? "On" : "Off";
    // Bits 1 and 2 form one field, as do bits 3 and 4 below; a field of 0 adds nothing. For
    // example, 25 (0x19) gives "On, auto mode".
    switch (v & 6) {
    case 2: out += ", UNKNOWN"; break;
    case 4: out += ", no strobe return"; break;
    case 6: out += ", strobe return"; break;
    default: break;
    }
    switch (v & 0x18) {
    case 0x08: out += ", forced"; break;
    case 0x10: out += ", surpressed"; break;
    case 0x18: out += ", auto mode"; break;
    default: break;
    }
    if (v & 0x20)
        out += ", no flash function";
    if (v & 0x40)
        out += ", red-eye reduction";
    return out;
}

std::optional<std::string> DecodeUserComment(const std::string& text)
{
    return text.size() > 8 ? text.substr(8) : std::string();
}

std::optional<std::string> DecodeUtf16Text(const std::string& text)
{
    const std::vector<std::string> items = SplitItems(text);
    std::size_t commas = 0;
    for (char c : text)
        commas += c == ',';
    std::string out;
    // Items come in pairs and only the first of each is read: "72, 0, 105, 0" gives "Hi". Commas
    // without a blank are counted but do not split, so the index can pass the last item and needs
    // the check.
    for (std::size_t i = 1; i <= commas; i += 2) {
        if (i - 1 >= items.size())
            return std::nullopt;
        const auto v = ParseInteger(items[i - 1]);
        if (!v)
            return std::nullopt;
        const auto low = static_cast<unsigned char>(*v & 0xFF);
        if (low != 0)
            out += static_cast<char>(low);
    }
    return out;
}

std::optional<std::string> GpsPosn(const std::string& text)
{
    auto f = ThreeFractions(text);
    if (!f)
        return std::nullopt;
    auto [degrees, minutes, seconds] = *f;
    // Without seconds, the fraction of the minutes supplies them: 30.5 minutes become 30 minutes
    // and 0.5 * 100 * 0.6 = 30 seconds. The seconds must be computed before the minutes are cut.
    if (seconds == 0) {
        seconds = (minutes - std::trunc(minutes)) * 100 * 0.6;
        minutes = std::trunc(minutes);
    }
    return FormatFloat("%0.0f Degrees ", degrees) + FormatFloat("%0.0f Minutes ", minutes) +
           FormatFloat("%0.0f Seconds", seconds);
}

std::optional<std::string> DecodeGpsTime(const std::string& text)
{
    auto f = ThreeFractions(text);
    if (!f)
        return std::nullopt;
    // The parts are not padded with zeros: "9/1, 5/1, 7/1" gives "9:5:7".
    return FormatFloat("%0.0f:", (*f)[0]) + FormatFloat("%0.0f:", (*f)[1]) +
           FormatFloat("%0.0f", (*f)[2]);
}

} // namespace morvellan
