#pragma once

#include "platform/JobLog.h"
#include "platform/MessageReceiver.h"

#include <QObject>

#include <cstddef>
#include <functional>
#include <string>

namespace morvellan {

// Hands the posts of a job on a worker thread to a receiver that lives on the GUI
// thread. post() returns only after the receiver has handled the message there, so
// the order and the "delivered before the sender goes on" rule hold across threads.
// Create it on the GUI thread.
class GuiThreadReceiver : public MessageReceiver {
public:
    explicit GuiThreadReceiver(MessageReceiver& target);

    void post(const Message& message) override;

    // The job writes its lines into jobLog, which only the job touches while it runs;
    // before each message is handled, the lines added since the last message are
    // appended to windowLog. So the window's log may be emptied (OK button) at any
    // time without racing the worker. Call syncLog() once more after the job ended.
    void followLog(const LogLines& jobLog, LogLines& windowLog);
    // GUI thread only, while the job waits in a post or after it ended.
    void syncLog();
    // Also hands each line that syncLog() appends to onLine, on the GUI thread.
    void watchLines(std::function<void(const std::string& line)> onLine);

private:
    MessageReceiver& target_;
    QObject guiThread_;
    const LogLines* jobLog_ = nullptr;
    LogLines* windowLog_ = nullptr;
    std::size_t synced_ = 0;
    std::function<void(const std::string&)> onLine_;
};

} // namespace morvellan
