/*
 * Checks how settings text is parsed, looked up, changed and written back, first in memory and
 * then through files in two encodings. Most tests compare the whole text, so a moved line, a lost
 * comment or a changed line ending fails them. The typed readers are fed through writeString,
 * which puts any raw text in as a value, even one that is no number or boolean. Together the cases
 * fix the rules callers rely on: names match without case, order is kept, and fallbacks stand in
 * for unusable values.
 */
#include "platform/IniFile.h"
#include "support/Files.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace morvellan;

namespace {

using test::ReadFile;
using test::TempFolder;

// The lines end in CR LF because that is what the class writes, which allows byte-for-byte
// comparison. Path is both a section and a key, and follows Path1, so mixed-up names or a sorted
// order would show.
const char* const kSettings = "[Settings]\r\n"
                              "CopyrightText=Copyright Eltrovan\r\n"
                              "SizeSelected1=4\r\n"
                              "Overwrite=0\r\n"
                              "[Path]\r\n"
                              "Path1=/home/u/Bilder/\r\n"
                              "Path=/home/u/Bilder/\r\n";

} // namespace

TEST(IniFile, ParsedTextIsWrittenBackUnchanged)
{
    EXPECT_EQ(IniFile::parse(kSettings).text(), kSettings);
}

TEST(IniFile, KeepsCommentsBlankLinesAndLinesBeforeTheFirstSection)
{
    const std::string text = "; made by hand\r\n[A]\r\nx=1\r\n\r\n[B]\r\n# note\r\ny=2\r\n";
    EXPECT_EQ(IniFile::parse(text).text(), text);
}

TEST(IniFile, ReadsLinesEndingInLineFeedOnlyAndTrimsAroundTheEqualsSign)
{
    // Only the outer blanks go: the one inside "a value" stays.
    const IniFile ini = IniFile::parse("[ S ]\n key = a value \nempty=\n");
    EXPECT_EQ(ini.value("S", "key"), "a value");
    // A key with nothing after the equals sign exists and is empty; only an absent key gives no
    // value.
    EXPECT_EQ(ini.value("S", "empty"), "");
    EXPECT_EQ(ini.value("S", "missing"), std::nullopt);
}

TEST(IniFile, SectionAndKeyNamesCompareWithoutCase)
{
    const IniFile ini = IniFile::parse(kSettings);
    EXPECT_TRUE(ini.hasSection("settings"));
    EXPECT_TRUE(ini.hasKey("SETTINGS", "copyrighttext"));
    // Path and Path1 exist, so this also rules out matching by the beginning of a name.
    EXPECT_FALSE(ini.hasKey("Path", "Path2"));
    // Lookup ignores case, but names are listed as the file spells them and in its order.
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Settings", "Path"}));
    EXPECT_EQ(ini.keys("path"), (std::vector<std::string>{"Path1", "Path"}));
}

TEST(IniFile, ReadsIntegersByTheSettingsRules)
{
    struct Case {
        const char* value;
        int expected;
    };
    // The whole value must be a number that fits an int: "4x" gives the fallback, not 4, and
    // 2147483648, one above the largest int, gives it instead of wrapping round.
    const Case cases[] = {
        {"4", 4}, {"-1", -1}, {"+7", 7}, {"007", 7}, {"2147483647", 2147483647},
        {"", 42}, {"abc", 42}, {"4x", 42}, {"1.5", 42}, {"2147483648", 42}, {"+-3", 42}, {"-", 42},
    };
    for (const Case& c : cases) {
        IniFile ini;
        ini.writeString("S", "k", c.value);
        EXPECT_EQ(ini.readInteger("S", "k", 42), c.expected) << '"' << c.value << '"';
    }
    EXPECT_EQ(IniFile().readInteger("S", "k", 42), 42);
}

TEST(IniFile, ReadsBooleansByTheirFirstCharacter)
{
    struct Case {
        const char* value;
        bool fallback;
        bool expected;
    };
    // A first character of 1 means true and any other means false, so even "true" reads as false;
    // only an empty value takes the fallback. For non-empty values the fallback is the opposite of
    // the expected answer, so returning it by mistake fails.
    const Case cases[] = {
        {"1", false, true}, {"0", true, false}, {"10", false, true}, {"1abc", false, true},
        {"true", true, false}, {"2", true, false}, {"", true, true}, {"", false, false},
    };
    for (const Case& c : cases) {
        IniFile ini;
        ini.writeString("S", "k", c.value);
        EXPECT_EQ(ini.readBool("S", "k", c.fallback), c.expected) << '"' << c.value << '"';
    }
    EXPECT_TRUE(IniFile().readBool("S", "k", true));
}

TEST(IniFile, WritesReplaceInPlaceAndAppendNewKeysAndSections)
{
    IniFile ini = IniFile::parse("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    // This finds x in [A] despite the case, and the file's own spelling stays.
    ini.writeInteger("a", "X", 5);
    // The new key goes after the section's last key and before the blank line, so the gap ahead of
    // [B] is kept.
    ini.writeBool("A", "flag", true);
    ini.writeString("C", "z", "text");
    EXPECT_EQ(ini.text(), "[A]\r\nx=5\r\nflag=1\r\n\r\n[B]\r\ny=2\r\n[C]\r\nz=text\r\n");
    EXPECT_EQ(ini.readString("C", "Z", "none"), "text");
    EXPECT_EQ(ini.readString("C", "w", "none"), "none");
}

TEST(IniFile, EraseSectionRemovesItsUnknownKeysToo)
{
    IniFile ini = IniFile::parse(kSettings);
    ini.writeString("Settings", "HandAdded", "x");
    ini.eraseSection("settings");
    EXPECT_FALSE(ini.hasSection("Settings"));
    // The erased section left no place behind, so writing to it again starts it anew at the end,
    // after [Path].
    ini.writeInteger("Settings", "SizeSelected1", 2);
    EXPECT_EQ(ini.text(), "[Path]\r\nPath1=/home/u/Bilder/\r\nPath=/home/u/Bilder/\r\n[Settings]\r\nSizeSelected1=2\r\n");
}

TEST(IniFile, SavesAndLoadsUtf8)
{
    TempFolder folder;
    const std::string file = (folder.path() / "morvellan.ini").string();
    IniFile ini;
    ini.writeString("Settings", "CopyrightText", "© Jörg");
    ASSERT_TRUE(ini.save(file));
    // The file starts directly with the bracket, with no byte order mark ahead of it.
    EXPECT_EQ(ReadFile(file), "[Settings]\r\nCopyrightText=© Jörg\r\n");
    EXPECT_EQ(IniFile::load(file).readString("Settings", "CopyrightText", ""), "© Jörg");
}

TEST(IniFile, SavesAndLoadsWindows1252IncludingTheUndefinedBytes)
{
    TempFolder folder;
    const std::string file = (folder.path() / "LANGUAGE_Deutsch.ini").string();
    // The five escapes at the end are the characters U+0081 to U+009D that the code page leaves
    // undefined. Each takes two bytes here and one in the file.
    const std::string value = "Größe ändern € \xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D";
    IniFile ini;
    ini.writeString("MainForm", "Caption", value);
    // The literal is split because b is a hex digit and would be read as part of the escape.
    // Saving drops the alpha, leaving "ab", so this value cannot come back on loading.
    ini.writeString("MainForm", "Greek", "a\xCE\xB1" "b"); // alpha has no Windows-1252 form
    ASSERT_TRUE(ini.save(file, IniFile::Encoding::Windows1252));
    EXPECT_EQ(ReadFile(file), "[MainForm]\r\nCaption=Gr\xF6\xDF" "e \xE4ndern \x80 \x81\x8D\x8F\x90\x9D\r\nGreek=ab\r\n");
    const IniFile back = IniFile::load(file, IniFile::Encoding::Windows1252);
    EXPECT_EQ(back.readString("MainForm", "Caption", ""), value);
}

TEST(IniFile, AMissingFileLoadsAsEmptyAndAnUnwritableFolderFailsToSave)
{
    TempFolder folder;
    EXPECT_TRUE(IniFile::load((folder.path() / "none.ini").string()).sections().empty());
    IniFile ini;
    ini.writeString("S", "k", "v");
    // save does not create the missing folder, and reports the failure through its result.
    EXPECT_FALSE(ini.save((folder.path() / "no-such-folder" / "x.ini").string()));
}
