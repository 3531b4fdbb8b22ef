#include "app/windows/MainForm.h"
#include "platform/FileSystem.h"
#include "platform/QtDialogs.h"

#include <QApplication>

#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    morvellan::QtDialogs dialogs;

    // Qt has taken its own options out of the arguments by now.
    std::vector<std::string> arguments;
    const QStringList all = QApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i)
        arguments.push_back(all[i].toStdString());

    morvellan::TMainForm MainForm(dialogs, morvellan::ProgramFolder(), std::move(arguments));
    MainForm.show();
    return app.exec();
}
