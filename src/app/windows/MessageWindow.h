#pragma once

#include "platform/JobLog.h"
#include "platform/MessageReceiver.h"

#include <QSize>
#include <QWidget>

#include <cstdint>
#include <string>

class QPlainTextEdit;
class QPushButton;
class QResizeEvent;

namespace morvellan {

class Dialogs;

// The log window: shows the job log after a job, saves it as "LogFile.txt" beside
// the program, and empties it on OK. Created at first use with the main window as
// parent; hidden and shown, never destroyed before the program ends. In the
// command-line run it is the receiver of the jobs' progress messages.
class TMessageForm : public QWidget, public MessageReceiver {
    Q_OBJECT

public:
    // logLines is the main window's job log; it must outlive the form.
    TMessageForm(QWidget* parent, LogLines& logLines, Dialogs& dialogs);

    QPlainTextEdit* ErrorLogMemo = nullptr;
    QPushButton* OKbutton = nullptr;
    QPushButton* SaveLogButton = nullptr;

    // The last file name received with WM_FILENAME.
    std::string CurrentFileName;

    // WM_PROGRESS and WM_FILENAME of the command-line run; other messages are ignored.
    void post(const Message& message) override;
    void WMprogress(std::int64_t wParam, std::int64_t lParam);
    void WMfilename(std::int64_t wParam, const std::string& text);

    // The end of a job started from the main window: fewer than two lines hide the
    // window; otherwise every line is appended to the memo, OK becomes visible and the
    // window is shown at 653 x 211, not modal.
    void ShowJobLog();

    void OKbuttonClick();
    void SaveLogButtonClick();
    // Places the buttons 4 pixels above the bottom edge and the memo 4 pixels from the
    // top and left edges.
    void FormResize();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void appendLogLines();

    LogLines& logLines_;
    Dialogs& dialogs_;
    QSize laidOutFor_;
};

} // namespace morvellan
