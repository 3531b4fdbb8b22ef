/*
 * Shows message boxes and folder choosers through Qt and converts the texts between std::string
 * and QString. Each dialog method checks the thread first and then blocks until the user closes
 * the dialog. Qt runs an event loop of its own meanwhile, so other events of the program are still
 * handled during the call.
 */
#include "platform/QtDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>

#include <stdexcept>

namespace morvellan {

namespace {

void RequireGuiThread()
{
    // The instance is tested first because its thread is asked for next; without an application
    // object this throws too.
    if (!QApplication::instance() || QThread::currentThread() != QApplication::instance()->thread())
        throw std::logic_error("dialogs shown outside the GUI thread");
}

QString Caption()
{
    return QStringLiteral("Morvellan");
}

} // namespace

std::string QtDialogs::displayText(const std::string& text)
{
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            // "a\r\nb\rc" becomes "a\nb\nc"; a line feed on its own is kept.
            shown += '\n';
            // "\r\n" is one line break, not two.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

void QtDialogs::showMessage(const std::string& text)
{
    RequireGuiThread();
    QMessageBox box(QMessageBox::NoIcon, Caption(), QString::fromStdString(displayText(text)),
                    QMessageBox::Ok, QApplication::activeWindow());
    // By default Qt guesses the format and could take a "<" in the message for markup.
    box.setTextFormat(Qt::PlainText);
    // A path or an address in the text can be copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

std::string QtDialogs::chooseFolder(const std::string& title, const std::string& startFolder)
{
    RequireGuiThread();
    const QString folder = QFileDialog::getExistingDirectory(
        QApplication::activeWindow(), QString::fromStdString(title), QString::fromStdString(startFolder),
        QFileDialog::ShowDirsOnly);
    // A cancelled dialog gives an empty string.
    return folder.toStdString();
}

std::string QtDialogs::browseFolder(const std::string& title)
{
    return browseFolderFrom(title, {});
}

std::string QtDialogs::browseFolderFrom(const std::string& title, const std::string& startFolder)
{
    RequireGuiThread();
    // An empty start means the root folder here, whereas chooseFolder passes it on to Qt as it is.
    const QString start = startFolder.empty() ? QDir::rootPath() : QString::fromStdString(startFolder);
    const QString folder = QFileDialog::getExistingDirectory(QApplication::activeWindow(),
                                                             QString::fromStdString(title), start,
                                                             QFileDialog::ShowDirsOnly);
    return folder.toStdString();
}

} // namespace morvellan
