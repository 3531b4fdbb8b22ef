/*
 * Feeds the Nikon and Canon value decoders the text form of a tag's value and compares the text
 * they return, with no image or reader involved.
 */
#include "metadata/MakerNoteDecoders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace morvellan {
namespace {

struct Case {
    const char* input;
    std::optional<std::string> expected;
};

TEST(NikonColorModeDecoder, NamesTheThreeModesAndPassesOtherTextsThrough)
{
    // The value arrives in quotes. Trailing blanks go, and the match is case-sensitive, so mode1
    // passes through unnamed.
    const Case cases[] = {
        {"\"MODE1\"", "Mode1 (sRGB)"},
        {"\"MODE2   \"", "Mode 2 (Adobe RGB)"},
        {"\"MODE3\"", "Mode 3 (sRGB): higher saturation"},
        {"\"mode1\"", "mode1"},
        {"\"COLOR   \"", "COLOR"},
        {"\"AB\"", "AB\""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeNikonColorMode(c.input), c.expected) << c.input;
}

TEST(NikonLensDecoder, FormatsFocalRangeAndAperturesAndNeedsFourFractions)
{
    // 180/10 becomes 18.0 and 35/10 becomes 3.5. A 0/0 fraction reads as 0.0, while three
    // fractions give no text at all.
    const Case cases[] = {
        {"180/10, 700/10, 35/10, 45/10", "18.0-70.0(mm)  F3.5-F4.5"},
        {"50/1, 50/1, 14/10, 0/0", "50.0-50.0(mm)  F1.4-F0.0"},
        {"1/1, 2/1, 3/1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeNikonLens(c.input), c.expected) << c.input;
}

TEST(CanonDecoders, LeaveOutItemsThatAreMissingOrNameNothing)
{
    EXPECT_EQ(DecodeCanonCameraSettings("68"), "");
    EXPECT_EQ(DecodeCanonCameraSettings("68, 2"), "\r\nMacro mode = Normal\r\nSelf Timer = 2");
    // 7 is no macro code: only the plain self-timer line remains.
    EXPECT_EQ(DecodeCanonCameraSettings("68, 7"), "\r\nSelf Timer = 7");
    // Counting the length as item 0, item 7 holds the 6 that is named here.
    EXPECT_EQ(DecodeCanonShotInfo("32, 0, 0, 0, 0, 0, 0, 6"), "\r\nWhite balance = Custom");
}

TEST(CanonDecoders, CustomFunctionsSkipTheLengthAndReadFunctionAndSettingFromEachValue)
{
    // The high byte is the function and the low byte its setting: 513 is 0x0201, function 2 set to
    // 1, and 3585 is 0x0E01, function 14 set to 1. The x is passed over and the next value is
    // still read.
    const Case cases[] = {
        {"6, 513, 3585", "\r\nShutter AE Lock Button = AE lock/AF\r\nSuperimposed Display =  Off"},
        {"6, x, 513", "\r\nShutter AE Lock Button = AE lock/AF"},
        {"6, 4096, 255", ""}, // function 16 and function 0 are not known
        {"513", ""},          // the length alone
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeCanonCustomFunctions(c.input), c.expected) << c.input;
}

} // namespace
} // namespace morvellan
