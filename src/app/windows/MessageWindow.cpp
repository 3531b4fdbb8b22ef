/*
 * Shows a job's log in a small window and saves it as a text file. Two paths lead to it: job
 * messages enter through post, which shows the window when a job starts and fills it when the job
 * ends, while ShowJobLog presents a finished log in one call and adds the OK button. Both copy
 * logLines_ into the memo, and OKbuttonClick empties the two together. FormResize places the
 * controls, and laidOutFor_ remembers the size it last did so for.
 */
#include "app/windows/MessageWindow.h"

#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "platform/InstallLayout.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace morvellan {

namespace {

// The memo's lines as the user sees them: no empty last line for a text that ends
// with a line break, none at all for an empty text.
QStringList MemoLines(const QPlainTextEdit& memo)
{
    // The raw text keeps characters such as no-break spaces that toPlainText() changes.
    QString text = memo.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // Splitting "a\nb\n" gives "a", "b" and an empty string, which is dropped here; an empty text
    // splits into one empty string and so ends with no lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

TMessageForm::TMessageForm(QWidget* parent, LogLines& logLines, Dialogs& dialogs)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , logLines_(logLines)
    , dialogs_(dialogs)
{
    setWindowTitle(QStringLiteral("Logfile Window"));
    resize(345, 149);
    setMinimumHeight(40);
    // Recorded so that a resize event for this initial size leaves the geometry set below
    // untouched.
    laidOutFor_ = size();

    ErrorLogMemo = new QPlainTextEdit(this);
    ErrorLogMemo->setObjectName(QStringLiteral("ErrorLogMemo"));
    ErrorLogMemo->setGeometry(8, 8, 329, 113);
    ErrorLogMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    ErrorLogMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ErrorLogMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    OKbutton = new QPushButton(QStringLiteral("OK"), this);
    OKbutton->setObjectName(QStringLiteral("OKbutton"));
    OKbutton->setGeometry(144, 128, 51, 19);
    OKbutton->hide();
    connect(OKbutton, &QPushButton::clicked, this, &TMessageForm::OKbuttonClick);

    SaveLogButton = new QPushButton(QStringLiteral("Save this Log"), this);
    SaveLogButton->setObjectName(QStringLiteral("SaveLogButton"));
    SaveLogButton->setGeometry(216, 128, 96, 19);
    connect(SaveLogButton, &QPushButton::clicked, this, &TMessageForm::SaveLogButtonClick);

    // Centring uses rect(), so it has to come after the resize above; with no screen the window is
    // not moved.
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen)
        move(screen->availableGeometry().center() - rect().center());
}

void TMessageForm::post(const Message& message)
{
    if (message.number == WM_PROGRESS)
        WMprogress(message.wParam, message.lParam);
    else if (message.number == WM_FILENAME)
        WMfilename(message.wParam, message.text);
}

void TMessageForm::WMprogress(std::int64_t wParam, std::int64_t lParam)
{
    // A job's start shows the window without memo or OK button; processing events here lets it
    // paint before the job goes on.
    if (wParam == 1) {
        OKbutton->hide();
        ErrorLogMemo->hide();
        show();
        QCoreApplication::processEvents();
    }
    // Zero in lParam marks the end of the job: an empty log closes the window, otherwise the log
    // is shown without the OK button.
    if (lParam == 0) {
        if (logLines_.empty()) {
            hide();
        } else {
            resize(width(), 211);
            resize(553, height());
            appendLogLines();
            // Called directly because the resizes cause no new layout when the window already has
            // this size, and the memo hidden at the start would then stay hidden.
            FormResize();
            QCoreApplication::processEvents();
        }
    }
}

void TMessageForm::WMfilename(std::int64_t wParam, const std::string& text)
{
    if (wParam == 0)
        CurrentFileName = text;
}

void TMessageForm::ShowJobLog()
{
    // A log of fewer than two lines is not worth a window, so a single line is left in logLines_
    // unshown.
    if (logLines_.size() < 2) {
        hide();
        return;
    }
    appendLogLines();
    OKbutton->setVisible(true);
    resize(653, 211);
    show();
}

void TMessageForm::appendLogLines()
{
    // New text = old text + each line; the lines bring their own line ends.
    QTextCursor end(ErrorLogMemo->document());
    end.movePosition(QTextCursor::End);
    for (const std::string& line : logLines_)
        end.insertText(QString::fromStdString(line));
}

void TMessageForm::OKbuttonClick()
{
    hide();
    ErrorLogMemo->clear();
    logLines_.clear();
    resize(353, height());
}

void TMessageForm::SaveLogButtonClick()
{
    const std::string path = SettingsFolder() + "LogFile.txt";
    dialogs_.showMessage("Your Logfile can be found here:\r\r" + path);

    std::string bytes;
    for (const QString& line : MemoLines(*ErrorLogMemo))
        bytes += line.toStdString() + "\r\n";
    // Each memo line is written with its own CR LF, so "a" and "b" become "a\r\nb\r\n"; a failed
    // write is reported in a second message.
    if (!WriteFileAtomically(path, bytes))
        dialogs_.showMessage("Unable to create file \"" + path + "\"");
}

void TMessageForm::FormResize()
{
    const int w = width();
    const int h = height();
    const int okWidth = OKbutton->width();
    const int okHeight = OKbutton->height();
    OKbutton->move((w - okWidth) / 2, h - okHeight - 4);
    SaveLogButton->move((w - okWidth) / 2 + 60, h - okHeight - 4);
    // At 553 by 211 the memo becomes 535 by 167, ending above the buttons at y 188. The minimum
    // height of 40 would give -4, hence the clamp to zero.
    ErrorLogMemo->setGeometry(4, 4, std::max(0, w - 18), std::max(0, h - 44));
    ErrorLogMemo->setVisible(true);
    laidOutFor_ = size();
}

void TMessageForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only a real change of size lays the window out again; showing it does not, so
    // a memo hidden at the start of a command-line job stays hidden until its end.
    if (size() != laidOutFor_)
        FormResize();
}

} // namespace morvellan
