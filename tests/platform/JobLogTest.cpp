/*
 * Checks the exact texts that AddLogLine appends to a log and that DbgMsg shows, the latter caught
 * by ScriptedDialogs.
 */
#include "platform/Dialogs.h"
#include "platform/JobLog.h"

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

TEST(JobLog, DbgMsgShowsPlaceAndLineJoinedWithNothingBetween)
{
    ScriptedDialogs dialogs;
    DbgMsg(dialogs, "OpenAndReadINI()", 429);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0], "DbgMsg:  Exception in OpenAndReadINI() in line 429");
}
