#include "platform/JobLog.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

using namespace morvellan;

TEST(JobLog, AddLogLineAppendsTheTextWithCarriageReturnAndLineFeed)
{
    LogLines log;
    AddLogLine("first", log);
    AddLogLine("", log);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "first\r\n");
    // An empty text still makes an entry of its own, holding only the line end.
    EXPECT_EQ(log[1], "\r\n");
}

// A name cannot break a line of the log or make one of its own; the rest of it stays.
TEST(JobLog, ControlCharactersAreShownEscapedAsLsDoes)
{
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"holi\nday.jpg", "holi\\nday.jpg"},
        {"a\rb\tc\ad\be\ff\vg", "a\\rb\\tc\\ad\\be\\ff\\vg"},
        {std::string("nul\0x", 5), "nul\\000x"},
        {"esc\x1b[2Jdel\x7f", "esc\\033[2Jdel\\177"},
        {"csi\xc2\x9b" "31m", "csi\\302\\23331m"}, // U+009B, a C1 control
        {"Größe Ärger €", "Größe Ärger €"},        // letters stay, also outside ASCII
        {"back\\slash \xff\xfe", "back\\slash \xff\xfe"}, // no control: kept as it is
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownEscaped(c.text), c.shown) << c.shown;
        LogLines log;
        AddLogLine("File " + c.text + " could not be read", log);
        EXPECT_EQ(log.back(), "File " + c.shown + " could not be read\r\n");
    }
}

TEST(JobLog, DbgMsgShowsPlaceAndLineJoinedWithNothingBetween)
{
    ScriptedDialogs dialogs;
    DbgMsg(dialogs, "OpenAndReadINI()", 429);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0], "DbgMsg:  Exception in OpenAndReadINI() in line 429");
}
