/*
 * These tests pin down how the program's settings move between morvellan.ini and a SettingsTarget.
 * Each test gets its own empty folder, usually writes an INI text there, runs OpenAndReadINI or
 * OpenAndWriteINI, and compares the result with what a fake target, the scripted dialogs or the
 * file's bytes hold. Reading pushes values into the target key by key and then its folders and
 * source path; writing pulls the same values back out. The expected key order, spellings and line
 * ends are exact, so a new setting has to be added to the order list, the filled target and the
 * expected file text together.
 */
#include "settings/SettingsFile.h"

#include "platform/IniFile.h"
#include "settings/SettingsTarget.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace morvellan {
namespace {

namespace fs = std::filesystem;

// Stands in for the main window: remembers what it is given, and refuses radio indices
// the way the window's radio groups do (-1 or a valid item only).
class FakeTarget : public SettingsTarget {
public:
    // Values are kept in one map per type, so a key that arrives through the wrong apply method
    // shows up as missing from the map where a test looks for it.
    std::map<SettingKey, std::string> texts;
    std::map<SettingKey, int> integers;
    std::map<SettingKey, bool> flags;
    // One list for the three apply methods, which is what lets a test check the order across types
    // and see the last key accepted before a failure.
    std::vector<SettingKey> applied;
    std::vector<std::string> folders;
    std::string source;
    bool sourceFromCommandLine = false;

    void applyText(SettingKey key, const std::string& value) override
    {
        applied.push_back(key);
        texts[key] = value;
    }
    void applyInteger(SettingKey key, int value) override
    {
        // Number of items per radio group; keys not listed here accept any integer. With 8 items
        // the valid indices are -1 to 7, so 7 is taken and 99 is refused.
        const std::map<SettingKey, int> itemCounts{{SettingKey::SizeSelected1, 8},
                                                   {SettingKey::SizeSelected2, 8},
                                                   {SettingKey::SizeSelected3, 3},
                                                   {SettingKey::PathMode, 3}};
        const auto count = itemCounts.find(key);
        // The check comes before anything is recorded, so a refused index leaves no trace in
        // applied or integers. The refused-index test depends on this when it looks at the last
        // applied key.
        if (count != itemCounts.end() && (value < -1 || value >= count->second))
            throw std::out_of_range("index");
        applied.push_back(key);
        integers[key] = value;
    }
    void applyBool(SettingKey key, bool value) override
    {
        applied.push_back(key);
        flags[key] = value;
    }
    // The getters use at(), which throws std::out_of_range for a key that was not set. A target
    // therefore needs a value for each key the writer asks for, which is why the writing tests
    // start from FilledTarget().
    std::string textOf(SettingKey key) const override { return texts.at(key); }
    int integerOf(SettingKey key) const override { return integers.at(key); }
    bool boolOf(SettingKey key) const override { return flags.at(key); }
    std::vector<std::string> rememberedFolders() const override { return folders; }
    void addRememberedFolder(const std::string& folder) override { folders.push_back(folder); }
    std::string sourcePath() const override { return source; }
    void setSourcePath(const std::string& folder) override { source = folder; }
    bool sourcePathFromCommandLine() const override { return sourceFromCommandLine; }
};

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name is part of the folder name, so tests of this fixture do not share a
        // morvellan.ini even when they run side by side.
        folder_ = fs::temp_directory_path() /
                  ("morvellan-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same seed and test name may have left behind;
        // otherwise an old morvellan.ini would break the test that expects no file. A folder that
        // does not exist is no error here.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // The closing slash is needed because the file name is appended to this string directly,
        // here and in the helpers below.
        programFolder_ = folder_.string() + "/";
    }
    void TearDown() override { fs::remove_all(folder_); }

    void writeSettings(const std::string& text)
    {
        // Opening the stream truncates the file, so each call replaces the previous settings
        // completely. The temporary stream is closed at the end of the statement, so the text is
        // on disk before the code under test opens it. Binary mode keeps the \r\n pairs as given.
        std::ofstream(programFolder_ + "morvellan.ini", std::ios::binary) << text;
    }
    std::string readSettings() const
    {
        std::ifstream stream(programFolder_ + "morvellan.ini", std::ios::binary);
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    }
    // Creates the folder and returns its path with a closing slash, the form in which the tests
    // put folders into the INI file and expect them back.
    std::string makeFolder(const std::string& name) const
    {
        fs::create_directories(folder_ / name);
        return (folder_ / name).string() + "/";
    }

    fs::path folder_;
    std::string programFolder_;
    ScriptedDialogs dialogs_;
};

TEST_F(SettingsFileTest, WithoutAFileEveryKeyTakesItsDefaultInReadingOrder)
{
    // No settings file has been written at this point. A missing file counts as a normal start:
    // the result is 0 and, as checked at the end, no message is shown.
    FakeTarget target;
    EXPECT_EQ(OpenAndReadINI(target, dialogs_, programFolder_), 0);

    const std::vector<SettingKey> readingOrder{
        SettingKey::CopyrightText, SettingKey::SizeEdit1,    SettingKey::SizeEdit2,      SettingKey::SizeSelected1,
        SettingKey::SizeSelected2, SettingKey::SizeSelected3, SettingKey::PathMode,      SettingKey::LanguageCode,
        SettingKey::Overwrite,     SettingKey::TextCheckBox, SettingKey::PreViewCheckBox, SettingKey::ActivePageIndex,
        SettingKey::PreView,       SettingKey::WorkerMemoryMB, SettingKey::RemoveGps,     SettingKey::JobMemoryMB,
        SettingKey::EdgeMode,      SettingKey::WindowLeft,   SettingKey::WindowTop,     SettingKey::PathListFolder,
        SettingKey::KeepOrientation, SettingKey::NoEnlarge,
        SettingKey::OutputFormat,  SettingKey::Quality};
    // Comparing the whole list proves that each key was applied exactly once. The checks below
    // rely on that, since operator[] on the maps would quietly supply 0, false or an empty text
    // for a key that never arrived.
    EXPECT_EQ(target.applied, readingOrder);
    EXPECT_EQ(target.integers[SettingKey::JobMemoryMB], 0);
    EXPECT_EQ(target.integers[SettingKey::EdgeMode], 0);
    EXPECT_EQ(target.integers[SettingKey::WindowLeft], NoWindowPosition);
    EXPECT_EQ(target.integers[SettingKey::WindowTop], NoWindowPosition);
    EXPECT_EQ(target.texts[SettingKey::PathListFolder], "");
    EXPECT_EQ(target.integers[SettingKey::OutputFormat], 0); // JPEG
    EXPECT_EQ(target.integers[SettingKey::Quality], 0);      // at its own quality
    EXPECT_EQ(target.integers[SettingKey::WorkerMemoryMB], 2048);
    EXPECT_EQ(target.texts[SettingKey::CopyrightText], "Copyright Eltrovan");
    EXPECT_EQ(target.texts[SettingKey::SizeEdit1], "720");
    EXPECT_EQ(target.texts[SettingKey::SizeEdit2], "30");
    EXPECT_EQ(target.integers[SettingKey::SizeSelected1], 4);
    EXPECT_EQ(target.integers[SettingKey::SizeSelected2], 1);
    EXPECT_EQ(target.integers[SettingKey::SizeSelected3], 0);
    EXPECT_EQ(target.integers[SettingKey::PathMode], 1);
    EXPECT_EQ(target.integers[SettingKey::LanguageCode], 0);
    EXPECT_EQ(target.integers[SettingKey::ActivePageIndex], 0);
    for (SettingKey key : {SettingKey::Overwrite, SettingKey::TextCheckBox, SettingKey::PreViewCheckBox,
                           SettingKey::PreView, SettingKey::RemoveGps, SettingKey::KeepOrientation, SettingKey::NoEnlarge})
        EXPECT_FALSE(target.flags[key]);
    EXPECT_TRUE(target.folders.empty());
    // With no Path entry to read, the source becomes the default folder. This differs from an
    // entry naming a folder that is gone, which leaves the source unchanged in a later test.
    EXPECT_EQ(target.source, DefaultSourceFolder());
    EXPECT_TRUE(dialogs_.messages().empty());
}

TEST_F(SettingsFileTest, ValuesAreReadWithTheirTypeRulesAndChecks)
{
    // One INI line and the value expected for one key after reading it. The line need not mention
    // the key: RemoveGpsPosition=1 paired with Quality checks what Quality becomes when its own
    // entry is absent.
    struct Case {
        const char* line;
        SettingKey key;
        int expected; // integer, or 0/1 for a boolean
    };
    // Out-of-range and unreadable values fall back to a default without a report. For example,
    // Path=0 gives 1, the same as a missing entry, while Path=2 is kept. For booleans, 1abc counts
    // as set, but true and an empty value do not.
    const Case cases[] = {
        {"SizeSelected1=-1", SettingKey::SizeSelected1, 4}, // no selection becomes the fifth item
        {"SizeSelected1=2", SettingKey::SizeSelected1, 2},
        {"SizeSelected2=abc", SettingKey::SizeSelected2, 1}, // not a number: the default
        {"Path=0", SettingKey::PathMode, 1},
        {"Path=2", SettingKey::PathMode, 2},
        {"LanguageCode=7", SettingKey::LanguageCode, 7},
        {"ActivePageIndex=3", SettingKey::ActivePageIndex, 3},
        {"Overwrite=true", SettingKey::Overwrite, 0}, // the word true is no "1"
        {"Overwrite=1abc", SettingKey::Overwrite, 1},
        {"Overwrite=", SettingKey::Overwrite, 0},
        {"CopyrigthTextCheckbox=1", SettingKey::TextCheckBox, 1},
        {"CopyrightTextCheckbox=1", SettingKey::TextCheckBox, 0}, // only the old spelling counts
        {"PreViewCheckBox=1", SettingKey::PreViewCheckBox, 1},
        {"PreView=1", SettingKey::PreView, 1},
        {"WorkerMemoryMB=512", SettingKey::WorkerMemoryMB, 512},
        {"WorkerMemoryMB=10", SettingKey::WorkerMemoryMB, 2048}, // too little to decode: the default
        {"RemoveGpsPosition=1", SettingKey::RemoveGps, 1},
        {"WorkerMemoryMB=512", SettingKey::RemoveGps, 0}, // a file from before the choice: off
        {"JobMemoryMB=3000", SettingKey::JobMemoryMB, 3000},
        {"JobMemoryMB=-5", SettingKey::JobMemoryMB, 0}, // the share of the available memory
        {"EdgeMode=2", SettingKey::EdgeMode, 2},
        {"WindowLeft=-1200", SettingKey::WindowLeft, -1200}, // a screen left of the first one
        {"WindowTop=x", SettingKey::WindowTop, NoWindowPosition},
        {"KeepOrientation=1", SettingKey::KeepOrientation, 1},
        {"NoEnlarge=1", SettingKey::NoEnlarge, 1},
        {"JobMemoryMB=3000", SettingKey::NoEnlarge, 0}, // a file from before the choice: enlarged
        {"OutputFormat=2", SettingKey::OutputFormat, 2},
        {"OutputFormat=-1", SettingKey::OutputFormat, 0},
        {"Quality=90", SettingKey::Quality, 90},
        {"RemoveGpsPosition=1", SettingKey::Quality, 0}, // a file from before the choice
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        writeSettings(std::string("[Settings]\r\n") + c.line + "\r\n");
        // A new target for each case, so that a value from the previous line cannot satisfy this
        // one.
        FakeTarget target;
        EXPECT_EQ(OpenAndReadINI(target, dialogs_, programFolder_), 0);
        // A completed reading hands over each key whether or not the file has it, so finding the
        // key in flags tells that it is a boolean and needs the 0/1 comparison.
        if (target.flags.count(c.key))
            EXPECT_EQ(target.flags[c.key] ? 1 : 0, c.expected);
        else
            EXPECT_EQ(target.integers[c.key], c.expected);
    }
    // The dialogs object lives as long as the test, so this single check covers all the cases
    // above.
    EXPECT_TRUE(dialogs_.messages().empty());
}

TEST_F(SettingsFileTest, ARefusedIndexEndsTheReadingWithItsReport)
{
    const std::string pictures = makeFolder("Bilder");
    // SizeSelected1=99 is beyond the 8 items and makes the target throw. The entries after it are
    // valid and the folder exists, so their absence below can only come from the reading having
    // stopped.
    writeSettings("[Settings]\r\nSizeEdit1=999\r\nSizeSelected1=99\r\nSizeSelected2=3\r\nLanguageCode=2\r\n"
                  "[Path]\r\nPath1=" + pictures + "\r\nPath=" + pictures + "\r\n");
    FakeTarget target;
    target.source = "/before/";
    EXPECT_NE(OpenAndReadINI(target, dialogs_, programFolder_), 0);

    // The report is compared word for word, including the number in it, which is part of the
    // expected text.
    EXPECT_EQ(dialogs_.messages(), std::vector<std::string>{"DbgMsg:  Exception in OpenAndReadINI() in line 429"});
    EXPECT_EQ(target.texts[SettingKey::SizeEdit1], "999");
    // SizeEdit2 is not in the file, yet its default was applied just before the refused key.
    // Values applied before the failure stay; nothing is rolled back.
    EXPECT_EQ(target.applied.back(), SettingKey::SizeEdit2);
    EXPECT_EQ(target.integers.count(SettingKey::SizeSelected2), 0u);
    EXPECT_EQ(target.integers.count(SettingKey::LanguageCode), 0u);
    EXPECT_TRUE(target.folders.empty());
    EXPECT_EQ(target.source, "/before/");
}

TEST_F(SettingsFileTest, OnlyExistingRememberedFoldersAreTakenWithoutDuplicateCheck)
{
    const std::string a = makeFolder("A");
    const std::string b = makeFolder("B");
    const std::string gone = (folder_ / "Gone").string() + "/";
    // Path1 and Path2 name the same folder and both are kept, while Path3 is dropped because it
    // does not exist. Path4 is not taken as a remembered folder although b exists; b arrives only
    // as the source, through Path.
    writeSettings("[Path]\r\nPath1=" + a + "\r\nPath2=" + a + "\r\nPath3=" + gone + "\r\nPath4=" + b +
                  "\r\nPath=" + b + "\r\n");
    FakeTarget target;
    OpenAndReadINI(target, dialogs_, programFolder_);
    EXPECT_EQ(target.folders, (std::vector<std::string>{a, a}));
    EXPECT_EQ(target.source, b);

    // A source folder that is gone, or one the command line named, leaves the source as it is.
    writeSettings("[Path]\r\nPath=" + gone + "\r\n");
    FakeTarget goneTarget;
    goneTarget.source = "/kept/";
    OpenAndReadINI(goneTarget, dialogs_, programFolder_);
    EXPECT_EQ(goneTarget.source, "/kept/");

    writeSettings("[Path]\r\nPath=" + b + "\r\n");
    FakeTarget commandLine;
    commandLine.source = "/from/command/line/";
    commandLine.sourceFromCommandLine = true;
    OpenAndReadINI(commandLine, dialogs_, programFolder_);
    EXPECT_EQ(commandLine.source, "/from/command/line/");
}

// Holds a value for each of the 24 keys, mostly different from the defaults, so that a value lost
// in writing or reading is noticed. Folders and source stay empty for the test to set. The umlauts
// check that non-ASCII text passes through unchanged.
FakeTarget FilledTarget()
{
    FakeTarget target;
    target.texts = {{SettingKey::CopyrightText, "(c) Ä"},
                    {SettingKey::SizeEdit1, "1000"},
                    {SettingKey::SizeEdit2, "44"},
                    {SettingKey::PathListFolder, "/home/ä/Fotos/"}};
    target.integers = {{SettingKey::SizeSelected1, 3}, {SettingKey::SizeSelected2, 7}, {SettingKey::SizeSelected3, 2},
                       {SettingKey::PathMode, 2},      {SettingKey::LanguageCode, 1}, {SettingKey::ActivePageIndex, 1},
                       {SettingKey::WorkerMemoryMB, 4096}, {SettingKey::JobMemoryMB, 8192},
                       {SettingKey::EdgeMode, 2},          {SettingKey::WindowLeft, 120},
                       {SettingKey::WindowTop, -4},
                       {SettingKey::OutputFormat, 1},      {SettingKey::Quality, 85}};
    target.flags = {{SettingKey::Overwrite, true},
                    {SettingKey::TextCheckBox, true},
                    {SettingKey::PreViewCheckBox, false},
                    {SettingKey::PreView, true},
                    {SettingKey::RemoveGps, true},
                    {SettingKey::KeepOrientation, false},
                    {SettingKey::NoEnlarge, true}};
    return target;
}

TEST_F(SettingsFileTest, WritingReplacesBothSectionsInTheWritingOrder)
{
    // The foreign section [Other] must survive, while HandAdded and Mine must vanish: the two
    // known sections are rebuilt instead of being merged with their old entries.
    writeSettings("[Other]\r\nKeep=1\r\n[Settings]\r\nHandAdded=5\r\nSizeEdit1=1\r\n[Path]\r\nMine=x\r\n");
    FakeTarget target = FilledTarget();
    // Page index 3 is expected in the file as 1, although the reader accepts a stored 3.
    target.integers[SettingKey::ActivePageIndex] = 3;
    // Remembered folders keep their position as their number: the empty second one leaves a gap,
    // so /c/ is written as Path3 and not Path2. The fourth, /d/, is not written.
    target.folders = {"/a/", "", "/c/", "/d/"};
    target.source = "/a/";
    EXPECT_EQ(OpenAndWriteINI(target, programFolder_), 0);

    // The writing order is not the reading order: ActivePageIndex stands before Overwrite here,
    // but is read after PreViewCheckBox. Path also occurs twice, as the path mode in [Settings]
    // and as the source folder in [Path].
    EXPECT_EQ(readSettings(), "[Other]\r\nKeep=1\r\n"
                              "[Settings]\r\nCopyrightText=(c) Ä\r\nSizeEdit1=1000\r\nSizeEdit2=44\r\n"
                              "SizeSelected1=3\r\nSizeSelected2=7\r\nSizeSelected3=2\r\nPath=2\r\nLanguageCode=1\r\n"
                              "ActivePageIndex=1\r\nOverwrite=1\r\nCopyrigthTextCheckbox=1\r\nPreViewCheckBox=0\r\n"
                              "PreView=1\r\nWorkerMemoryMB=4096\r\nRemoveGpsPosition=1\r\nJobMemoryMB=8192\r\n"
                              "EdgeMode=2\r\nWindowLeft=120\r\nWindowTop=-4\r\nPathListFolder=/home/ä/Fotos/\r\n"
                              "KeepOrientation=0\r\nNoEnlarge=1\r\n"
                              "OutputFormat=1\r\nQuality=85\r\n"
                              "[Path]\r\nPath1=/a/\r\nPath3=/c/\r\nPath=/a/\r\n");
}

TEST_F(SettingsFileTest, WhatIsWrittenReadsBackTheSame)
{
    // The folders have to exist on disk, because reading drops remembered folders and a source
    // that are gone.
    const std::string a = makeFolder("A");
    const std::string b = makeFolder("B");
    FakeTarget written = FilledTarget();
    written.folders = {a, b};
    written.source = b;
    OpenAndWriteINI(written, programFolder_);

    FakeTarget read;
    EXPECT_EQ(OpenAndReadINI(read, dialogs_, programFolder_), 0);
    // Whole maps are compared, so a key that is read but missing from FilledTarget() fails the
    // test just as a changed value does.
    EXPECT_EQ(read.texts, written.texts);
    EXPECT_EQ(read.integers, written.integers);
    EXPECT_EQ(read.flags, written.flags);
    EXPECT_EQ(read.folders, written.folders);
    EXPECT_EQ(read.source, b);
}

TEST_F(SettingsFileTest, AnUnwritableProgramFolderIsAnError)
{
    const FakeTarget target = FilledTarget();
    FakeTarget withFolders = target;
    // Two different failures: a folder that does not exist makes the writer throw, whereas an
    // empty program folder is answered with the result 99 and no exception.
    EXPECT_THROW(OpenAndWriteINI(withFolders, programFolder_ + "missing/"), std::runtime_error);
    EXPECT_EQ(OpenAndWriteINI(target, ""), 99);
}

} // namespace
} // namespace morvellan
