/*
 * Turns the text of Canon and Nikon maker-note values into text for people to read. The Canon
 * decoders split a list into items, pick them by position or by a function number packed into the
 * item, translate them through the constant tables and join the results as labelled lines. The
 * Nikon decoders build one phrase directly. No state is kept between calls, and the tables are
 * also handed out as views, so a changed entry affects both the decoders and whoever reads the
 * views.
 */
#include "metadata/MakerNoteDecoders.h"

#include "metadata/ExifValueText.h"

#include <charconv>
#include <vector>

namespace morvellan {

namespace {

// Canon's camera-settings list, counted from 1 (item 1 is the list's own byte length).
constexpr CanonItem kCameraSettings[] = {
    {2, "Macro mode", "1:Macro,2:Normal"},
    {2, "Self Timer"},
    {4, "Compression Rate", "0:SuperFine,1:Fine,2:Normal,3:Basic,5:SuperFine"},
    {5, "Flash Mode",
     "0:Not fired,1:Auto,2:On,3:Red-eye,4:Slow sync,5:Auto+red-eye,6:On+red eye,16:External flash"},
    {6, "Drive Mode", "0:Single,1:Continuous"},
    {8, "Focus Mode", "0:One-Shot,1:AI Servo,2:AI Focus,3:MF,4:Single,5:Continuous,6:MF"},
    {11, "Image Size", "0:Large,1:Medium,2:Small,4:5MPixel,5:2 MPixel,6:1.5 MPixel"},
    {12, "Easy Shoot",
     "0:Full Auto,1:Manual,2:Landscape,3:Fast Shutter,4:Slow Shutter,5:Night,6:B&W,7:Sepia,"
     "8:Portrait,9:Sports,10:Macro/Close-Up,11:Pan Focus"},
    {14, "Contrast", "65535:Low,0:Normal,1:High"},
    {15, "Saturation", "65535:Low,0:Normal,1:High"},
    {16, "Sharpness", "65535:Low,0:Normal,1:High"},
    {17, "CCD ISO", "0:Not used,15:auto,16:50,17:100,18:200,19:400"},
    // The next four lists follow Canon's documented values of these fields.
    {18, "Metering Mode", "0:Default,1:Spot,2:Average,3:Evaluative,4:Partial,5:Center-weighted"},
    {20, "AF Point", "12288:None (MF),12289:Auto-selected,12290:Right,12291:Center,12292:Left"},
    {21, "Exposure Mode",
     "0:Easy shooting,1:Program,2:Tv-priority,3:Av-priority,4:Manual,5:A-DEP"},
    {24, "Long focal"},
    {25, "Short focal"},
    {26, "Focal Units"},
    {29, "Flash Details"},
    {33, "Focus Mode", "0:Single,1:Continuous"},
};

// The flash bias codes are signed 16-bit numbers read as unsigned, in steps of 1/32 EV: 65504 is
// 65504 - 65536 = -32, so -1 EV, and 16 is 0.50 EV.
constexpr CanonItem kShotInfo[] = {
    {8, "White balance", "0:Auto,1:Sunny,2:Cloudy,3:Tungsten,4:Flourescent,5:Flash,6:Custom"},
    {9, "Sequence Number"},
    {11, "OpticalZoom Step"},
    {14, "AF point"},
    {16, "Flash bias",
     "65472:-2 EV,65484:-1.67 EV,65488:-1.50 EV,65492:-1.33 EV,65504:-1 EV,65516:-0.67 EV,"
     "65520:-0.50 EV,65524:-0.33 EV,0:0 EV,12:0.33 EV,16:0.50 EV,20:0.67 EV,32:1 EV,"
     "44:1.33 EV,48:1.50 EV,52:1.67 EV,64:2 EV"},
    {19, "Distance"},
};

// The leading number is matched against the high byte of a list item, so it is not a position in
// the list as it is in the two tables above.
constexpr CanonCustomFunction kCustomFunctions[] = {
    {1, "Noise Reduction", "0: Off,1: On"},
    {2, "Shutter AE Lock Button", "0:AF/AE lock,1:AE lock/AF,2:AF/AF lock,3:AE+release/AE+AF"},
    {3, "Mirror Lockup", "0:Disable,1:Enable"},
    {4, "Exposure Level", "0:1/2 stop,1:1/3 stop"},
    {5, "AF Assist", "0:On (auto),1:Off"},
    {6, "AV Shutter Speed", "0:Automatic,1: 1/200 (fixed)"},
    {7, "AEB Sequence",
     "0:0, -, + / Enabled1: 0, -, + / Disabled,2: -, 0, + / Enabled,3: -, 0, + / Disabled"},
    {8, "Shutter Sync", "0:1st-curtain sync,1: 2nd-curtain sync"},
    {9, "Lens AF Button", "0:AF stop,1:Operate AF,2:Lock AE and start timer"},
    {10, "Fill Flash Reduction", "0:Enable,1:Disable"},
    {11, "Menu Return", "0:Top,1:Previous (volatile),2:Previous"},
    {12, "Set Button", "0:Not assigned,1:Change quality,2:Change ISO speed,3:Select parameters"},
    {13, "Sensor Cleaning", "0:Disable,1:Enable"},
    {14, "Superimposed Display", "0: On,1: Off"},
    {15, "Shutter Release w/o CF Card", "0:Enable,1:Disable"},
};

// True for empty text as well. The cast matters where char is signed: bytes from 0x80 up would
// turn negative and count as blank.
bool BlankAfterTrim(const std::string& s)
{
    for (const char c : s)
        if (static_cast<unsigned char>(c) > 32)
            return false;
    return true;
}

// Strips spaces only, then needs the whole rest to be one decimal number: " 258 " gives 258, while
// "12a", "+5", blank text and a number too large for long long give nothing.
std::optional<long long> ParseInteger(const std::string& text)
{
    std::size_t a = 0, b = text.size();
    while (a < b && text[a] == ' ')
        ++a;
    while (b > a && text[b - 1] == ' ')
        --b;
    long long v = 0;
    const char* first = text.data() + a;
    const char* last = text.data() + b;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last || first == last)
        return std::nullopt;
    return v;
}

// The line break comes first, so lines can be appended to each other without a separator and a
// non-empty result starts with a break.
std::string Line(const std::string& label, const std::string& text)
{
    return "\r\n" + label + " = " + text;
}

// Lines come out in table order. Positions count from 1, so item 4 is read from parts[3].
std::string ItemLines(const std::string& text, std::span<const CanonItem> items)
{
    const std::vector<std::string> parts = SplitItems(text);
    std::string lines;
    for (const CanonItem& item : items) {
        // An item beyond the end of the list is left out.
        if (item.Item < 1 || static_cast<std::size_t>(item.Item) > parts.size())
            continue;
        const std::string& raw = parts[static_cast<std::size_t>(item.Item - 1)];
        // Codes is dereferenced here, so an entry without a code list needs an empty string, not
        // null; its raw text is then shown.
        const std::string value = *item.Codes ? DecodeCode(item.Codes, raw) : raw;
        if (!BlankAfterTrim(value))
            lines += Line(item.Label, value);
    }
    return lines;
}

} // namespace

std::span<const CanonItem> CanonCameraSettingsItems() { return kCameraSettings; }
std::span<const CanonItem> CanonShotInfoItems() { return kShotInfo; }
std::span<const CanonCustomFunction> CanonCustomFunctions() { return kCustomFunctions; }

std::optional<std::string> DecodeNikonColorMode(const std::string& text)
{
    // Skips the first character and keeps the next five. The length test also keeps substr from
    // throwing on empty text.
    const std::string mode = text.size() > 1 ? text.substr(1, 5) : std::string();
    if (mode == "MODE1")
        return "Mode1 (sRGB)";
    if (mode == "MODE2")
        return "Mode 2 (Adobe RGB)";
    if (mode == "MODE3")
        return "Mode 3 (sRGB): higher saturation";
    // An unknown mode is returned as cut, possibly empty, so this decoder never returns nullopt.
    return mode;
}

std::optional<std::string> DecodeNikonLens(const std::string& text)
{
    const std::vector<std::string> parts = SplitItems(text);
    // Items after the fourth are ignored. Values 18, 70, 3.5 and 4.5 read as "18.0-70.0(mm)
    // F3.5-F4.5".
    if (parts.size() < 4)
        return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = FractionValue(parts[static_cast<std::size_t>(i)]);
    return FormatFloat("%0.1f", v[0]) + "-" + FormatFloat("%0.1f", v[1]) + "(mm)  F" +
           FormatFloat("%0.1f", v[2]) + "-F" + FormatFloat("%0.1f", v[3]);
}

std::optional<std::string> DecodeCanonCameraSettings(const std::string& text)
{
    // With no item to show the result is an empty string, not nullopt.
    return ItemLines(text, kCameraSettings);
}

std::optional<std::string> DecodeCanonShotInfo(const std::string& text)
{
    return ItemLines(text, kShotInfo);
}

std::optional<std::string> DecodeCanonCustomFunctions(const std::string& text)
{
    // The list's first item is its own byte length; every later one holds a function
    // number in its high byte and the function's setting in its low byte.
    const std::vector<std::string> parts = SplitItems(text);
    std::size_t commas = 0;
    for (const char c : text)
        commas += c == ',';
    std::string lines;
    for (std::size_t i = 1; i <= commas && i < parts.size(); ++i) {
        const auto v = ParseInteger(parts[i]);
        if (!v)
            continue;
        // 513 is 2 * 256 + 1: function 2 with setting 1, which is then looked up as "1". A
        // function number missing from the table adds no line.
        const long long function = *v / 256, setting = *v % 256;
        for (const CanonCustomFunction& f : kCustomFunctions) {
            if (f.Function != function)
                continue;
            const std::string value = DecodeCode(f.Codes, std::to_string(setting));
            if (!BlankAfterTrim(value))
                lines += Line(f.Label, value);
            break;
        }
    }
    return lines;
}

} // namespace morvellan
