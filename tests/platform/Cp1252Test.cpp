#include "platform/Cp1252.h"

#include <gtest/gtest.h>

#include <string>

using namespace morvellan;

namespace {

struct Case {
    std::string cp1252;
    std::string utf8;
};

const Case kCases[] = {
    {"", ""},
    {"plain ASCII 0-9", "plain ASCII 0-9"},
    {"\xE4\xF6\xFC\xDF\xC4", "äöüßÄ"},
    {"\x80", "€"},
    {"\x8A\x8E\x9A\x9E\x9F", "ŠŽšžŸ"},
    {"\x93quoted\x94 \x96 \x85", "“quoted” – …"},
    {"\xB0\xA9\xFF", "°©ÿ"},
    // The five bytes the code page leaves undefined stand for the C1 controls.
    {"\x81", "\xC2\x81"},
    {"\x8D", "\xC2\x8D"},
    {"\x8F", "\xC2\x8F"},
    {"\x90", "\xC2\x90"},
    {"\x9D", "\xC2\x9D"},
};

} // namespace

TEST(Cp1252, ConvertsEachTableCaseBothWays)
{
    for (const Case& c : kCases) {
        EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8) << c.utf8;
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
    }
}

TEST(Cp1252, EveryByteSurvivesTheRoundTrip)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string utf8 = Cp1252ToUtf8(all);
    EXPECT_EQ(Utf8ToCp1252(utf8), all);
    EXPECT_EQ(Utf8ToCp1252(utf8, Unmappable::Drop), all);
}

TEST(Cp1252, CharactersOutsideTheCodePageBecomeAQuestionMarkOrAreDropped)
{
    const std::string greek = "a\xCE\xB1" "b\xF0\x9F\x98\x80" "c"; // a alpha b emoji c
    EXPECT_EQ(Utf8ToCp1252(greek), "a?b?c");
    EXPECT_EQ(Utf8ToCp1252(greek, Unmappable::Question), "a?b?c");
    EXPECT_EQ(Utf8ToCp1252(greek, Unmappable::Drop), "abc");
    // C1 controls other than the five undefined bytes have no Windows-1252 form.
    EXPECT_EQ(Utf8ToCp1252("\xC2\x80", Unmappable::Drop), "");
}

TEST(Cp1252, InvalidUtf8BytesAreReplacedOneByOne)
{
    EXPECT_EQ(Utf8ToCp1252("x\xE4y"), "x?y");                 // a lone Latin-1 byte
    EXPECT_EQ(Utf8ToCp1252("\xC3"), "?");                     // cut short at the end
    EXPECT_EQ(Utf8ToCp1252("\xC0\xAF"), "??");                // overlong form
    EXPECT_EQ(Utf8ToCp1252("\xED\xA0\x80", Unmappable::Drop), ""); // a surrogate
}
