#pragma once

// Decoders of single maker-note entries: they take the entry's value text (a quoted text,
// or items joined by ", ") and give a readable text. The three Canon decoders give one
// line ("\r\n" + label + " = " + text) per item they know; the listing shows those lines
// above the entry's own line.

#include <optional>
#include <span>
#include <string>

namespace morvellan {

// One item of a Canon number list: its 1-based place in the list, its label and its code
// list (empty: the item's text is shown as it is).
struct CanonItem {
    int Item;
    const char* Label;
    const char* Codes = "";
};

// One Canon custom function: the function number (high byte of the value), its label and
// the code list of its setting (low byte).
struct CanonCustomFunction {
    int Function;
    const char* Label;
    const char* Codes;
};

std::span<const CanonItem> CanonCameraSettingsItems();
std::span<const CanonItem> CanonShotInfoItems();
std::span<const CanonCustomFunction> CanonCustomFunctions();

// Nikon 0x008D: "MODE1", "MODE2", "MODE3" named, anything else as it stands.
std::optional<std::string> DecodeNikonColorMode(const std::string& text);
// Nikon 0x0084: four fractions, shortest and longest focal length and their apertures;
// nothing when there are fewer than four.
std::optional<std::string> DecodeNikonLens(const std::string& text);
// Canon 0x0001, 0x0004 and 0x000F: the lines of the items named in the tables above.
std::optional<std::string> DecodeCanonCameraSettings(const std::string& text);
std::optional<std::string> DecodeCanonShotInfo(const std::string& text);
std::optional<std::string> DecodeCanonCustomFunctions(const std::string& text);

} // namespace morvellan
