#pragma once

#include "platform/Dialogs.h"

#include <string>

namespace morvellan {

// The dialogs as Qt shows them: message boxes and the folder dialog. Use it on the GUI
// thread only; a job on a worker thread reaches it through a forwarding wrapper.
class QtDialogs : public Dialogs {
public:
    void showMessage(const std::string& text) override;
    std::string chooseFolder(const std::string& title, const std::string& startFolder) override;
    std::string browseFolder(const std::string& title) override;
    std::string browseFolderFrom(const std::string& title, const std::string& startFolder) override;

    // The message text as the box shows it: each carriage return becomes a line break.
    static std::string displayText(const std::string& text);
};

} // namespace morvellan
