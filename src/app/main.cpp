#include "app/windows/MainForm.h"
#include "platform/BuildConfig.h"
#include "platform/InstallLayout.h"
#include "platform/QtDialogs.h"
#include "platform/StreamDialogs.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

void PrintUsage()
{
    std::printf(
        "Usage: morvellan [/s:SOURCE] [/d:DEST] [/o:ANSWER] [/p:PIXELS]\n"
        "       morvellan --help | --version\n"
        "\n"
        "Opens the window that writes a resized JPEG copy of every picture in a folder\n"
        "tree into a parallel tree beside it: fitted to a pixel limit or shrunk towards\n"
        "a file size, with the source's EXIF data and file time, optionally with a\n"
        "copyright text stamped into the corners. Choose the source folder with the\n"
        "folder button or drop it onto the window.\n"
        "\n"
        "Given any other argument, the program runs unattended instead: it writes\n"
        "smaller JPEG copies of the BMP and JPEG pictures of the source tree into the\n"
        "destination tree, then ends.\n"
        "\n"
        "Arguments of the unattended run (prefix in any case, value right after it):\n"
        "  /s:SOURCE    the folder tree to read (default: the one in the settings)\n"
        "  /d:DEST      the folder tree to write\n"
        "  /o:ANSWER    ja, y or yes: replace copies that exist already\n"
        "  /p:PIXELS    the pixel size of the copies\n"
        "Options:\n"
        "  -h, --help   show this help\n"
        "  --version    show the version\n"
        "\n"
        "Files: the settings (morvellan.ini), the language files (LANGUAGE_*.ini) and\n"
        "the saved job log (LogFile.txt) live in the program's folder when\n"
        "MORVELLAN_HOME names one, or when the program's folder is writable and not\n"
        "an installed one; otherwise in $XDG_CONFIG_HOME/morvellan/ (by default\n"
        "~/.config/morvellan/), made at the first start.\n"
        "\n"
        "Exit status:\n"
        "  0    the window was closed, or the unattended run converted every file\n"
        "  3    the unattended run ended, but a file failed or was not valid (the log\n"
        "       names each)\n");
}

} // namespace

int main(int argc, char* argv[])
{
    // Answered before the application object exists, so they work without a display.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintUsage();
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("morvellan %s\n", MORVELLAN_VERSION);
        return 0;
    }

    // The unattended run (any argument) needs no screen: without a display it runs on the
    // toolkit's off-screen platform (unless a platform was chosen), as from a cron job or ssh.
    if (argc > 1 && !HasDisplay() && std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // The desktop entry's name, so that a Wayland desktop puts the window under its icon.
    QApplication::setDesktopFileName(QStringLiteral(MORVELLAN_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(MORVELLAN_APP_ID)));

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

    morvellan::TMainForm MainForm(*dialogs, morvellan::SettingsFolder(), std::move(arguments));
    MainForm.show();
    const int status = app.exec();
    return status != 0 || !MainForm.AutoRun ? status : MainForm.UnattendedExitStatus();
}
