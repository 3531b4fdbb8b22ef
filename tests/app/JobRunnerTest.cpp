/*
 * Runs jobs on a worker thread and checks how their calls reach the GUI thread. A job calls the
 * receiver or the dialogs; these hand the call to GuiSide on the GUI thread and return once it has
 * been handled, with its answer or its exception. The test body is the GUI thread, so the calls
 * get through while it processes events, in waitForEnd or in a guarded close. GuiSide gathers what
 * arrived in one list, which the tests compare after the job's end.
 */
#include "app/windows/GuiThreadDialogs.h"
#include "app/windows/GuiThreadReceiver.h"
#include "app/windows/JobRunner.h"

#include "platform/Dialogs.h"
#include "platform/JobLog.h"

#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvellan {
namespace {

using test::Application;
using test::EnsureApplication;

// True on the thread that owns the application object, which has to exist by then.
bool OnGuiThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A window-side receiver and dialogs: they note what reached them, in one list, and
// whether it reached them on the GUI thread.
struct GuiSide : MessageReceiver, Dialogs {
    void post(const Message& message) override
    {
        note("post " + std::to_string(message.number) + " " + std::to_string(message.wParam));
        // Counted before onPost runs, so a message whose handler throws counts as delivered too.
        delivered++;
        if (onPost)
            onPost(message);
    }
    void showMessage(const std::string& text) override { note("box " + text); }
    std::string chooseFolder(const std::string&, const std::string& start) override
    {
        note("choose");
        return start + "chosen/";
    }
    std::string browseFolder(const std::string&) override
    {
        note("browse");
        return "/browsed/";
    }
    void note(const std::string& what)
    {
        events.push_back(what);
        allOnGuiThread = allOnGuiThread && OnGuiThread();
    }

    std::vector<std::string> events;
    bool allOnGuiThread = true;
    // Atomic because the job reads it on its own thread; events and allOnGuiThread are plain, as
    // the tests read them after the job has ended.
    std::atomic<int> delivered{0};
    std::function<void(const Message&)> onPost;
};

class JobOnWorker : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: the runner goes first, while the receiver, the
    // dialogs and the GuiSide its job uses are still there, and the application goes last.
    Application application;
    GuiSide gui;
    GuiThreadReceiver receiver{gui};
    GuiThreadDialogs dialogs{gui};
    JobRunner runner;
};

TEST_F(JobOnWorker, PostsAndMessageBoxesArriveInOrderOnTheGuiThreadBeforeTheJobGoesOn)
{
    std::atomic<bool> jobOnOtherThread{false};
    std::atomic<int> postsReturnedEarly{0};
    std::string folder;
    ASSERT_TRUE(runner.start([&] {
        jobOnOtherThread = !OnGuiThread();
        for (int n = 1; n <= 100; ++n) {
            receiver.postNumbers(WM_PROGRESS, n, 100);
            // A post that came back before the window side had handled it would find delivered
            // still at n - 1.
            if (gui.delivered != n)
                postsReturnedEarly++;
            if (n == 50)
                dialogs.showMessage("half way");
        }
        folder = dialogs.chooseFolder("title", "/start/");
    }));
    // The job cannot be over yet: its first post waits for this thread, which has processed no
    // events since start.
    EXPECT_TRUE(runner.isRunning());
    runner.waitForEnd();

    EXPECT_FALSE(runner.isRunning());
    EXPECT_TRUE(jobOnOtherThread);
    EXPECT_EQ(postsReturnedEarly, 0);
    EXPECT_TRUE(gui.allOnGuiThread);
    std::vector<std::string> expected;
    for (int n = 1; n <= 100; ++n) {
        // 1025 is WM_PROGRESS as note prints it; the box has to stand between posts 50 and 51.
        expected.push_back("post 1025 " + std::to_string(n));
        if (n == 50)
            expected.push_back("box half way");
    }
    expected.push_back("choose");
    EXPECT_EQ(gui.events, expected);
    EXPECT_EQ(folder, "/start/chosen/");
}

TEST_F(JobOnWorker, CallsFromTheGuiThreadItselfAreDirect)
{
    // Handing the call over and waiting for it would hang here, because the thread that waits is
    // the one that has to answer.
    receiver.postText(WM_STATUSTEXT, 0, "Letzte Aktion = Verzeichnis gewählt");
    EXPECT_EQ(dialogs.browseFolder("title"), "/browsed/");
    EXPECT_EQ(gui.events, (std::vector<std::string>{"post 1027 0", "browse"}));
}

TEST_F(JobOnWorker, ASecondJobIsRefusedWhileOneRuns)
{
    // Starts as true, so the test also fails if the handler does not run.
    bool secondStarted = true;
    // The handler runs while the first job waits inside its post, so the second start surely meets
    // a running job.
    gui.onPost = [&](const Message&) { secondStarted = runner.start([] {}); };
    ASSERT_TRUE(runner.start([&] { receiver.postNumbers(WM_PROGRESS, 1, 1); }));
    runner.waitForEnd();
    EXPECT_FALSE(secondStarted);
    EXPECT_TRUE(runner.start([] {}));
    runner.waitForEnd();
}

TEST_F(JobOnWorker, AnErrorOfTheGuiSideIsRaisedInTheJob)
{
    gui.onPost = [](const Message&) { throw std::runtime_error("handler failed"); };
    std::string caught;
    // The exception thrown on the GUI thread comes out of postNumbers on the worker, with its type
    // and text kept.
    ASSERT_TRUE(runner.start([&] {
        try {
            receiver.postNumbers(WM_PROGRESS, 1, 1);
        } catch (const std::runtime_error& error) {
            caught = error.what();
        }
    }));
    runner.waitForEnd();
    EXPECT_EQ(caught, "handler failed");
}

TEST_F(JobOnWorker, AnErrorEscapingTheJobIsReportedOnTheGuiThreadBeforeFinished)
{
    std::vector<std::string> order;
    bool reportedOnGuiThread = false;
    QObject::connect(&runner, &JobRunner::finished, [&] { order.push_back("finished"); });
    // The second argument of start is called for an exception that leaves the job; waitForEnd
    // returns after both it and finished have run.
    ASSERT_TRUE(runner.start([] { throw std::runtime_error("job failed"); },
                             [&] {
                                 order.push_back("error");
                                 reportedOnGuiThread = OnGuiThread();
                             }));
    runner.waitForEnd();
    EXPECT_EQ(order, (std::vector<std::string>{"error", "finished"}));
    EXPECT_TRUE(reportedOnGuiThread);
    EXPECT_FALSE(runner.isRunning());
}

TEST_F(JobOnWorker, TheWindowLogMayBeEmptiedWhileTheJobWritesItsOwn)
{
    LogLines jobLog;
    LogLines windowLog{"line of an earlier job\r\n"};
    std::vector<LogLines> seen;
    // The receiver brings new job lines into windowLog before it passes a message on. Lines
    // already taken must not come back once the window log is emptied: message 2 sees a and b, the
    // clearing drops them, and later just c is added.
    receiver.followLog(jobLog, windowLog);
    gui.onPost = [&](const Message& message) {
        seen.push_back(windowLog);
        if (message.wParam == 2)
            windowLog.clear(); // the OK button of the log window
    };
    ASSERT_TRUE(runner.start([&] {
        AddLogLine("a", jobLog);
        receiver.postNumbers(WM_PROGRESS, 1, 2);
        AddLogLine("b", jobLog);
        receiver.postNumbers(WM_PROGRESS, 2, 2);
        AddLogLine("c", jobLog);
    }));
    runner.waitForEnd();
    // No message follows line c, so it takes this call to bring it over.
    receiver.syncLog();

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (LogLines{"line of an earlier job\r\n", "a\r\n"}));
    EXPECT_EQ(seen[1], (LogLines{"line of an earlier job\r\n", "a\r\n", "b\r\n"}));
    EXPECT_EQ(windowLog, (LogLines{"c\r\n"}));
}

// A main window stand-in: notes whether a job still ran when its own close handling
// (which writes the settings) began.
class Window : public QWidget {
public:
    explicit Window(JobRunner& runner)
        : runner_(runner)
    {
    }
    // True until closeEvent says otherwise, so a close that does not reach the window fails the
    // test.
    bool jobRanAtClose = true;
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        jobRanAtClose = runner_.isRunning();
        closes++;
        QWidget::closeEvent(event);
    }

private:
    JobRunner& runner_;
};

TEST_F(JobOnWorker, ClosingTheWindowDuringAJobCancelsItAndWaitsForItsEnd)
{
    Window window(runner);
    runner.guardClose(&window);
    window.show();
    std::atomic<bool> sawCancel{false};
    ASSERT_TRUE(runner.start([&] {
        int n = 0;
        // No count ends this loop; it runs until the close handling sets CancelRequested.
        while (!runner.CancelRequested)
            receiver.postNumbers(WM_PROGRESS, ++n, 1000000);
        sawCancel = true;
        // The job still talks to the window while the window waits for it.
        dialogs.showMessage("stopped");
        receiver.postNumbers(WM_PROGRESS, n, 0);
    }));
    // Lets at least one message through first, so the close meets a job in the middle of its loop.
    while (gui.delivered == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    // One close call cancels the job, serves its last calls, waits for its end and then lets the
    // window's own closeEvent run once.
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(sawCancel);
    EXPECT_FALSE(runner.isRunning());
    EXPECT_FALSE(window.jobRanAtClose);
    EXPECT_EQ(window.closes, 1);
    EXPECT_FALSE(window.isVisible());
    // One progress post, the box and the last post make three; the check also keeps size() - 2
    // below in range.
    ASSERT_GE(gui.events.size(), 3u);
    EXPECT_EQ(gui.events[gui.events.size() - 2], "box stopped");
    // rfind with position 0 tests for a prefix; the number after it depends on how far the job
    // got.
    EXPECT_EQ(gui.events.back().rfind("post 1025 ", 0), 0u);
}

TEST_F(JobOnWorker, CancelIsSeenByTheJobAndStartDoesNotClearIt)
{
    // A flag set before start stays set, so whoever starts a job after a cancelled one has to
    // clear it.
    runner.CancelRequested = true;
    bool seen = false;
    ASSERT_TRUE(runner.start([&] { seen = runner.CancelRequested; }));
    runner.waitForEnd();
    EXPECT_TRUE(seen);
}

} // namespace
} // namespace morvellan
