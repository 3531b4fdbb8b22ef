/*
 * Checks the language files from the built-in tables to the captions read back. WriteLanguageFiles
 * puts the tables on disk in Windows-1252, LanguageNames lists what is there, and
 * LanguageFile::open reads one file and answers captions in UTF-8. The remaining tests need no
 * files: they compare the tables with each other, and check how the environment picks a language
 * and how a single text is looked up. The file tests share a fixture that gives each of them an
 * empty program folder.
 */
#include "settings/LanguageFiles.h"

#include "settings/LanguageTables.h"
#include "support/Files.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace morvellan {
namespace {

namespace fs = std::filesystem;

class LanguageFilesTest : public ::testing::Test {
protected:
    // The name is appended directly, which works because programFolder_ ends in a slash.
    void writeFile(const std::string& name, const std::string& bytes) { test::WriteFile(programFolder_ + name, bytes); }
    std::string readFile(const std::string& name) const { return test::ReadFile(programFolder_ + name); }

    // Must stay declared before programFolder_, which is initialised from it; members are set up
    // in the order of their declaration.
    test::TempFolder folder_;
    const std::string programFolder_ = folder_.path().string() + "/";
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(LanguageFilesTest, BuiltInFilesAreWrittenInWindows1252WithTheirOwnRows)
{
    WriteLanguageFiles(programFolder_);

    const std::string german = readFile("LANGUAGE_German.ini");
    // A search from the end limited to position 0 finds the text only at the very start of the
    // file.
    EXPECT_EQ(german.rfind("[LocalStrings]\r\nString_CurrentLanguage=Deutsch\r\n", 0), 0u);
    // F6, DF and E4 are single Windows-1252 bytes. The literal is split after DF because the
    // following e would otherwise be read as part of the hexadecimal number.
    EXPECT_TRUE(Contains(german, "[MainForm]\r\nPages[0].Caption=Gr\xF6\xDF" "e \xE4ndern\r\n"));
    EXPECT_TRUE(Contains(german, "PathButton2.caption=Verzeichnis w\xE4hlen\r\n"));
    // A row without a text in this language is left out of the file, not written empty;
    // PathButton2.caption is the opposite case in the English file.
    EXPECT_FALSE(Contains(german, "GroupBox2.caption"));
    EXPECT_TRUE(Contains(german, "Label9.caption=nur f\xFCr drei Formate (CASIO, \"IMGxxxx\" und \"Olympus\")\r\n"));
    EXPECT_TRUE(Contains(german, std::string("Label11.caption=Bitte senden Sie eine Email an ") +
                                     MORVELLAN_SUPPORT_EMAIL + "\r\n"));
    EXPECT_TRUE(Contains(german, "[PathWindow]\r\nLabelDescription.caption=Verzeichnis - Liste\r\n"
                                 "AddPathButton.caption=neues Verzeichnis hinzuf\xFCgen\r\n"));

    const std::string english = readFile("LANGUAGE_English.ini");
    EXPECT_TRUE(Contains(english, "String_CurrentLanguage=English\r\n"));
    EXPECT_TRUE(Contains(english, "GroupBox2.caption=Options\r\n"));
    EXPECT_FALSE(Contains(english, "PathButton2.caption"));

    const std::string dutch = readFile("LANGUAGE_Dutch.ini");
    EXPECT_TRUE(Contains(dutch, "String_CurrentLanguage=Dutch\r\n"));
    EXPECT_TRUE(Contains(dutch, std::string("Label11.caption=Mail a.u.b. (in het Engels) naar ") +
                                    MORVELLAN_SUPPORT_EMAIL + ", liefst \r\n"));
    EXPECT_TRUE(Contains(dutch, "Label10.caption=Hebben uw foto's in de bestandsnaam een ander datumformaat?\r\n"));
}

TEST_F(LanguageFilesTest, RewritingKeepsForeignKeysAndRestoresBuiltInTexts)
{
    // Pages[0].Caption is a built-in key with a changed text; MyKey and the section Extra are
    // unknown to the tables. The byte E9 must survive the rewriting unconverted.
    writeFile("LANGUAGE_English.ini", "[MainForm]\r\nPages[0].Caption=Mine\r\nMyKey=caf\xE9\r\n[Extra]\r\nA=1\r\n");
    WriteLanguageFile(programFolder_, "English.ini", "English");
    const std::string english = readFile("LANGUAGE_English.ini");
    EXPECT_TRUE(Contains(english, "Pages[0].Caption=Change Size\r\nMyKey=caf\xE9\r\n"));
    EXPECT_TRUE(Contains(english, "[Extra]\r\nA=1\r\n"));
    EXPECT_FALSE(Contains(english, "Mine"));

    // A name without a table gets only its language name.
    WriteLanguageFile(programFolder_, "Klingon.ini", "Klingon");
    EXPECT_EQ(readFile("LANGUAGE_Klingon.ini"), "[LocalStrings]\r\nString_CurrentLanguage=Klingon\r\n");
    // The lookup in the tables respects case: "deutsch" is not "Deutsch" and gets no captions.
    WriteLanguageFile(programFolder_, "deutsch.ini", "deutsch");
    EXPECT_FALSE(Contains(readFile("LANGUAGE_deutsch.ini"), "[MainForm]"));
}

TEST_F(LanguageFilesTest, ListingTakesOnlyFilesWithTheExactPrefixSortedWithoutCase)
{
    // The prefix must match in case, the extension need not: language_Foo.ini is left out,
    // LANGUAGE_Up.INI is taken. LANGUAGE_.ini counts as well and gives the empty name.
    for (const char* name : {"LANGUAGE_German.ini", "LANGUAGE_dutch.ini", "LANGUAGE_English.ini", "LANGUAGE_Abc.ini",
                             "LANGUAGE_.ini", "language_Foo.ini", "morvellan.ini", "LANGUAGE_Bar.txt", "LANGUAGE_Up.INI",
                             "LANGUAGE_English (UK).ini", "LANGUAGE_abc.ini"})
        writeFile(name, "");
    // A folder whose name fits must not be listed.
    fs::create_directories(folder_ / "LANGUAGE_Folder.ini");

    // Sorted as names: "English" before "English (UK)"; names equal but for case by their bytes.
    ScriptedDialogs dialogs;
    // Sorting whole file names would put "English (UK).ini" first, since a space comes before a
    // dot. "Abc" precedes "abc" because capital letters have the smaller byte values.
    EXPECT_EQ(LanguageNames(programFolder_, dialogs),
              (std::vector<std::string>{"", "Abc", "abc", "dutch", "English", "English (UK)", "German", "Up"}));
    // A missing folder gives an empty list and no message to the user.
    EXPECT_TRUE(LanguageNames(programFolder_ + "missing/", dialogs).empty());
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(LanguageFilesTest, OpenedFilesAnswerCaptionsAsUtf8WithoutCaseInKeys)
{
    WriteLanguageFiles(programFolder_);
    const LanguageFile german = LanguageFile::open(programFolder_, "German");
    ASSERT_EQ(german.state(), LanguageFile::State::Loaded);
    EXPECT_EQ(german.caption("PathButton.Caption1"), "Verzeichnis wählen");
    EXPECT_EQ(german.caption("ResizeButton1.Caption"), "Größe ändern AUSFÜHREN");
    // An unknown key gives an empty text, not an error.
    EXPECT_EQ(german.caption("NoSuchKey.Caption"), "");

    // An editor that saved the file as UTF-8 shows each byte as its own character.
    writeFile("LANGUAGE_Utf8.ini", "[MainForm]\r\nLabel12.caption=\xC3\xA4\r\n");
    // The bytes C3 and A4 are read as two Windows-1252 characters, not as one UTF-8 letter.
    EXPECT_EQ(LanguageFile::open(programFolder_, "Utf8").caption("Label12.caption"), "Ã¤");

    EXPECT_EQ(LanguageFile::open(programFolder_, "Missing").state(), LanguageFile::State::Missing);
    fs::create_directories(folder_ / "LANGUAGE_Folder.ini");
    // Something with that name exists but cannot be read as a file, which is told apart from a
    // missing one.
    EXPECT_EQ(LanguageFile::open(programFolder_, "Folder").state(), LanguageFile::State::Unreadable);
}

// Ties the two tables together: a caption key without a matching row would ask for a text that no
// written file contains.
TEST(LanguageTables, EveryAppliedKeyIsAWrittenRowOfEachLanguage)
{
    const auto sameWithoutCase = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   // The cast is needed because tolower is undefined for negative values, which a
                   // plain char may have.
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    for (const LanguageCaption& caption : LanguageCaptions) {
        SCOPED_TRACE(caption.key);
        const auto row = std::find_if(LanguageRows.begin(), LanguageRows.end(), [&](const LanguageRow& r) {
            return std::string(r.section) == "MainForm" && sameWithoutCase(r.key, caption.key);
        });
        // Has to be an ASSERT, as the loop below dereferences row.
        ASSERT_NE(row, LanguageRows.end());
        for (const BuiltInLanguage& language : BuiltInLanguages)
            EXPECT_NE(LanguageText(*row, language.languageName), nullptr);
    }
}

// LC_ALL, LC_MESSAGES and LANG are looked at in this order, and the first one that is set and not
// empty decides alone. With LC_ALL at "C" the answer is English even if LANG is German; a language
// without a table also gives English.
TEST(LanguageTables, TheLocaleOfTheEnvironmentChoosesTheLanguage)
{
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
    };
    const Case cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "Deutsch"},
        {nullptr, nullptr, "en_US.UTF-8", "English"},
        {nullptr, nullptr, "nl_NL.UTF-8", "Dutch"},
        {nullptr, nullptr, "nl_BE@euro", "Dutch"},
        {nullptr, nullptr, "de", "Deutsch"},
        {nullptr, nullptr, "C", "English"},
        {nullptr, nullptr, "POSIX", "English"},
        {nullptr, nullptr, "fr_FR.UTF-8", "English"},
        {nullptr, nullptr, "deu", "English"},   // a code of three letters is another language
        {nullptr, nullptr, "C.UTF-8", "English"},
        {nullptr, nullptr, nullptr, "English"},
        {"", "", "", "English"},
        {"C", nullptr, "de_DE.UTF-8", "English"}, // LC_ALL before everything
        {"", "nl_NL.UTF-8", "de_DE.UTF-8", "Dutch"}, // an empty one counts as not set
        {nullptr, "de_AT.UTF-8", "en_GB.UTF-8", "Deutsch"},
        {"nl_NL.UTF-8", "de_DE.UTF-8", "C", "Dutch"},
    };
    for (const Case& c : cases) {
        // A dash stands for a variable that is not set, since a std::string cannot be made from a
        // null pointer.
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcMessages ? c.lcMessages : "-") + " " +
                     (c.lang ? c.lang : "-"));
        // Compares the characters, not the addresses of the two texts.
        EXPECT_STREQ(LanguageForLocale(c.lcAll, c.lcMessages, c.lang), c.language);
    }
}

TEST(LanguageTables, BuiltInTextsComeFromBothTablesInEachLanguageAndEnglishForOthers)
{
    struct Case {
        const char* section;
        const char* key;
        const char* language;
        const char* text;
    };
    // Section and key match without regard to case, and an unknown or empty language falls back to
    // English. A missing row, or a row without a text in the language, gives an empty text instead
    // of null. The placeholder %1 comes back unfilled.
    const Case cases[] = {
        {"LocalStrings", "String_StatusCancelled", "Deutsch", "Letze Aktion = Prozess abgebrochen"},
        {"LocalStrings", "String_StatusCancelled", "English", "Last action = process cancelled"},
        {"LocalStrings", "String_StatusCancelled", "Dutch", "Laatste actie = proces afgebroken"},
        {"LocalStrings", "String_StatusCancelled", "Klingon", "Last action = process cancelled"},
        {"localstrings", "string_statusresized", "Deutsch", "Letzte Aktion = Größenänderung aller Dateien im Verzeichnis %1"},
        {"CommandLine", "NothingWritten", "Dutch",
         "Er is geen enkel bestand geschreven. Bestaande kopieën blijven staan, behalve met --overwrite."},
        {"CommandLine", "NothingWritten", "", CommandLineRows[0].english},
        {"MainForm", "PathButton2.caption", "Dutch", ""}, // a row without a Dutch or an English text
        {"CommandLine", "Missing", "English", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.language);
        EXPECT_STREQ(BuiltInText(c.section, c.key, c.language), c.text);
    }
    // The cases above are only samples; this loop makes sure that no command line text lacks one
    // of the built-in languages.
    for (const LanguageRow& row : CommandLineRows)
        for (const BuiltInLanguage& language : BuiltInLanguages)
            EXPECT_NE(LanguageText(row, language.languageName), nullptr) << row.key << " " << language.languageName;
}

} // namespace
} // namespace morvellan
