#include "app/windows/MainForm.h"
#include "platform/FileSystem.h"
#include "platform/QtDialogs.h"
#include "platform/StreamDialogs.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

bool HasDisplay()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

} // namespace

int main(int argc, char* argv[])
{
    // The unattended run (any argument) needs no screen: without a display it runs on the
    // toolkit's off-screen platform (unless a platform was chosen), as from a cron job or ssh.
    if (argc > 1 && !HasDisplay() && std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    // Where no window can be seen, a message box would wait for ever: it is printed instead.
    std::unique_ptr<morvellan::Dialogs> dialogs;
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        dialogs = std::make_unique<morvellan::StreamDialogs>(stderr);
    else
        dialogs = std::make_unique<morvellan::QtDialogs>();

    // Qt has taken its own options out of the arguments by now.
    std::vector<std::string> arguments;
    const QStringList all = QApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i)
        arguments.push_back(all[i].toStdString());

    morvellan::TMainForm MainForm(*dialogs, morvellan::ProgramFolder(), std::move(arguments));
    MainForm.show();
    return app.exec();
}
