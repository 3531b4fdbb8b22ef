/*
 * Drives the log window through whole jobs and checks what the user would see. Window jobs write
 * into logLines and end with ShowJobLog(); command line jobs post WM_FILENAME and WM_PROGRESS
 * instead, with a total of 0 marking the end. Both ways bring the log into ErrorLogMemo, and OK
 * empties log and memo together. Saving writes the memo's text, the user's edits included, to
 * LogFile.txt in the folder named by MORVELLAN_HOME.
 */
#include "app/windows/MessageWindow.h"

#include "app/windows/GuiThreadReceiver.h"
#include "app/windows/JobRunner.h"

#include "support/Files.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedDialogs.h"

#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>

namespace morvellan {
namespace {

using test::Application;
using test::EnsureApplication;
using test::ReadFile;
using test::WriteFile;
using test::ScopedEnv;

// Members are built in declared order and destroyed in reverse: application must exist before the
// form's widgets, and logLines and dialogs must precede form, whose constructor receives both.
class LogWindow : public ::testing::Test {
protected:
    Application application;
    QString memoText() const { return form.ErrorLogMemo->toPlainText(); }

    LogLines logLines;
    ScriptedDialogs dialogs;
    TMessageForm form{nullptr, logLines, dialogs};
};

TEST_F(LogWindow, StartsHiddenWithOkHidden)
{
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), "Logfile Window");
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    // isVisible() would be false for every child of a hidden window; isHidden() tells the button's
    // own state.
    EXPECT_TRUE(form.OKbutton->isHidden());
    EXPECT_EQ(form.SaveLogButton->text(), "Save this Log");
}

// One line counts as a heading with nothing to report; the second line in the next test is what
// opens the window.
TEST_F(LogWindow, StaysHiddenAfterAJobThatWroteOnlyItsHeading)
{
    AddLogLine("15.12.26 - ConvertPICsWholeTree()", logLines);
    form.ShowJobLog();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(memoText().isEmpty());
}

TEST_F(LogWindow, ShowsEveryLineWithOkAfterAWindowJob)
{
    AddLogLine("heading", logLines);
    AddLogLine("Bäume.jpg: no picture", logLines);
    form.ShowJobLog();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isModal());
    EXPECT_EQ(memoText(), "heading\nBäume.jpg: no picture\n");
    EXPECT_TRUE(form.OKbutton->isVisible());
    EXPECT_EQ(form.size(), QSize(653, 211));
}

// ShowJobLog() appends the whole log to the memo and empties neither. The second call therefore
// adds all four lines below the two already there, six in total.
TEST_F(LogWindow, ShowsEarlierLinesTwiceWhenTheyWereNotConfirmed)
{
    AddLogLine("first run", logLines);
    AddLogLine("first problem", logLines);
    form.ShowJobLog();
    AddLogLine("second run", logLines);
    AddLogLine("second problem", logLines);
    form.ShowJobLog();
    EXPECT_EQ(memoText(), "first run\nfirst problem\n"
                          "first run\nfirst problem\nsecond run\nsecond problem\n");
}

TEST_F(LogWindow, OkHidesTheWindowAndEmptiesLogAndMemo)
{
    AddLogLine("first run", logLines);
    AddLogLine("first problem", logLines);
    form.ShowJobLog();
    form.OKbutton->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(logLines.empty());
    EXPECT_TRUE(memoText().isEmpty());
    EXPECT_EQ(form.width(), 353);

    AddLogLine("next run", logLines);
    AddLogLine("next problem", logLines);
    form.ShowJobLog();
    EXPECT_EQ(memoText(), "next run\nnext problem\n");
}

TEST_F(LogWindow, CommandLineJobHidesTheMemoWhileItRunsAndShowsOneLineAtTheEnd)
{
    form.post(Message{WM_FILENAME, 0, 0, "/fotos/a.bmp"});
    // The second number is the total: 1 of 2 is a running job. The later message with total 0 ends
    // it and brings the log into the memo.
    form.post(Message{WM_PROGRESS, 1, 2, {}});
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.ErrorLogMemo->isHidden());
    EXPECT_TRUE(form.OKbutton->isHidden());

    // A single line is enough to keep the window open here, unlike with ShowJobLog().
    AddLogLine("a.bmp: cannot read", logLines);
    form.post(Message{WM_PROGRESS, 2, 0, {}});
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.size(), QSize(553, 211));
    EXPECT_TRUE(form.ErrorLogMemo->isVisible());
    EXPECT_TRUE(form.OKbutton->isHidden());
    EXPECT_EQ(memoText(), "a.bmp: cannot read\n");
    EXPECT_EQ(form.CurrentFileName, "/fotos/a.bmp");
}

TEST_F(LogWindow, CommandLineJobWithAnEmptyLogHidesTheWindowAtTheEnd)
{
    form.post(Message{WM_PROGRESS, 1, 1, {}});
    form.post(Message{WM_PROGRESS, 1, 0, {}});
    EXPECT_FALSE(form.isVisible());
}

TEST_F(LogWindow, CommandLineJobOnAWorkerThreadReachesTheWindow)
{
    GuiThreadReceiver receiver(form);
    LogLines jobLog;
    // The worker writes to its own jobLog; followLog() links it to logLines, the log the window
    // reads.
    receiver.followLog(jobLog, logLines);
    bool visibleDuringJob = false;
    JobRunner runner;
    ASSERT_TRUE(runner.start([&] {
        for (int n = 1; n <= 3; ++n) {
            receiver.postText(WM_FILENAME, 0, "/fotos/" + std::to_string(n) + ".bmp");
            receiver.postNumbers(WM_PROGRESS, n, 3);
            if (n == 1)
                CallOnThreadOf(form, [&] { visibleDuringJob = form.isVisible(); });
        }
        AddLogLine("3.bmp: cannot read", jobLog);
        // Progress 3 of 3 in the loop does not end the job, total 0 does, so this must follow the
        // log line.
        receiver.postNumbers(WM_PROGRESS, 3, 0);
    }));
    // The job's lambda refers to the locals above, so it must have ended before they are read or
    // go out of scope.
    runner.waitForEnd();
    EXPECT_TRUE(visibleDuringJob);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(memoText(), "3.bmp: cannot read\n");
    EXPECT_EQ(form.CurrentFileName, "/fotos/3.bmp");
}

TEST_F(LogWindow, FileNameMessageCountsOnlyWithWParamZero)
{
    form.post(Message{WM_FILENAME, 0, 0, "/fotos/a.jpg"});
    form.post(Message{WM_FILENAME, 1, 0, "/fotos/b.jpg"});
    EXPECT_EQ(form.CurrentFileName, "/fotos/a.jpg");
}

TEST_F(LogWindow, SaveTellsWhereAndThenWritesTheMemoBesideTheProgram)
{
    QTemporaryDir home;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(home.isValid() && elsewhere.isValid());
    const std::string folder = home.path().toStdString() + "/";
    const ScopedEnv programFolder("MORVELLAN_HOME", folder.c_str());
    const auto workingFolder = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.path().toStdString());
    // These 47 bytes exceed the new log's 45, so overwriting without truncating would leave two
    // stray bytes for the comparison below to catch.
    WriteFile(folder + "LogFile.txt", "an older and longer log that must be replaced\r\n");

    AddLogLine("heading", logLines);
    // QPlainTextEdit::toPlainText() turns a no-break space into an ordinary one; this name makes
    // sure the saved file keeps the real character.
    AddLogLine("Bäume\u00a01.jpg: no picture", logLines);
    form.ShowJobLog();
    // The user may edit the memo; an unended last line is saved as a whole line.
    form.ErrorLogMemo->moveCursor(QTextCursor::End);
    form.ErrorLogMemo->insertPlainText("my note");
    form.SaveLogButton->click();

    // Restored before the next ASSERT, because a failing one returns at once and would leave later
    // tests in a temporary folder.
    std::filesystem::current_path(workingFolder);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0], "Your Logfile can be found here:\r\r" + folder + "LogFile.txt");
    EXPECT_EQ(ReadFile(folder + "LogFile.txt"),
              "heading\r\nBäume\u00a01.jpg: no picture\r\nmy note\r\n");
    EXPECT_FALSE(std::filesystem::exists(elsewhere.path().toStdString() + "/LogFile.txt"));
}

TEST_F(LogWindow, SaveThatCannotWriteSaysSo)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::string missing = home.path().toStdString() + "/missing/";
    {
        const ScopedEnv programFolder("MORVELLAN_HOME", missing.c_str());
        form.SaveLogButtonClick();
    }
    // The place is announced before the write is tried, so the failure comes as the second
    // message.
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[1], "Unable to create file \"" + missing + "LogFile.txt\"");
}

struct LayoutCase {
    int width;
    int height;
    QRect ok;
    QRect save;
    QRect memo;
};

// OK is centred, Save starts 60 pixels right of it, and both sit 23 pixels above the bottom edge.
// The memo is 18 narrower and 44 lower than the window. For 600 x 300: OK at (600 - 51) / 2 = 274
// and 300 - 23 = 277, memo 582 x 256.
TEST_F(LogWindow, DraggingTheBorderKeepsButtonsAtTheBottomAndTheMemoAtTheTopLeft)
{
    const LayoutCase cases[] = {
        {653, 211, {301, 188, 51, 19}, {361, 188, 96, 19}, {4, 4, 635, 167}},
        {600, 300, {274, 277, 51, 19}, {334, 277, 96, 19}, {4, 4, 582, 256}},
        {401, 150, {175, 127, 51, 19}, {235, 127, 96, 19}, {4, 4, 383, 106}},
    };
    // Qt delays the resize event of a hidden widget until it is shown, so the window is shown
    // before the first resize.
    form.show();
    for (const LayoutCase& c : cases) {
        form.resize(c.width, c.height);
        QCoreApplication::processEvents();
        SCOPED_TRACE(c.width);
        EXPECT_EQ(form.size(), QSize(c.width, c.height));
        EXPECT_EQ(form.OKbutton->geometry(), c.ok);
        EXPECT_EQ(form.SaveLogButton->geometry(), c.save);
        EXPECT_EQ(form.ErrorLogMemo->geometry(), c.memo);
        EXPECT_TRUE(form.ErrorLogMemo->isVisible());
    }
}

} // namespace
} // namespace morvellan
