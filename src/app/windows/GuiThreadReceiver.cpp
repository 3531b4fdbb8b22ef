/*
 * Passes job messages to a receiver on the GUI thread, first copying new job log lines to the
 * window's log.
 */
#include "app/windows/GuiThreadReceiver.h"

#include "app/windows/JobRunner.h"

namespace morvellan {

GuiThreadReceiver::GuiThreadReceiver(MessageReceiver& target)
    : target_(target)
{
}

void GuiThreadReceiver::post(const Message& message)
{
    CallOnThreadOf(guiThread_, [&] {
        syncLog();
        target_.post(message);
    });
}

void GuiThreadReceiver::followLog(const LogLines& jobLog, LogLines& windowLog)
{
    jobLog_ = &jobLog;
    windowLog_ = &windowLog;
    // Lines already present are skipped: with 5 in the log, copying starts at index 5.
    synced_ = jobLog.size();
}

void GuiThreadReceiver::syncLog()
{
    if (!jobLog_ || !windowLog_)
        return;
    // synced_ counts copied job lines, so emptying the window's log repeats none.
    for (; synced_ < jobLog_->size(); ++synced_) {
        windowLog_->push_back((*jobLog_)[synced_]);
        if (onLine_)
            onLine_((*jobLog_)[synced_]);
    }
}

void GuiThreadReceiver::watchLines(std::function<void(const std::string& line)> onLine)
{
    onLine_ = std::move(onLine);
}

} // namespace morvellan
