#pragma once

#include "platform/Dialogs.h"

#include <QObject>

namespace morvellan {

// Shows the dialogs a job on a worker thread asks for on the GUI thread, through the
// GUI thread's Dialogs; the job waits until the user has answered. Create it on the
// GUI thread.
class GuiThreadDialogs : public Dialogs {
public:
    explicit GuiThreadDialogs(Dialogs& target);

    void showMessage(const std::string& text) override;
    std::string chooseFolder(const std::string& title, const std::string& startFolder) override;
    std::string browseFolder(const std::string& title) override;
    std::string browseFolderFrom(const std::string& title, const std::string& startFolder) override;

private:
    Dialogs& target_;
    QObject guiThread_;
};

} // namespace morvellan
