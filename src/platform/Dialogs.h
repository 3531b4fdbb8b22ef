#pragma once

#include <string>

namespace morvellan {

// The modal dialogs the program asks for. The windows use the Qt implementation,
// tests a scripted one, the headless run one that prints.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A modal message box with an OK button; returns when it was closed.
    // The texts keep their carriage returns; each "\r" shows as a line break.
    virtual void showMessage(const std::string& text) = 0;

    // The toolkit's folder-selection dialog opened at startFolder. Answers the chosen
    // folder as the dialog gives it (no separator added), or "" when cancelled.
    virtual std::string chooseFolder(const std::string& title, const std::string& startFolder) = 0;

    // The shell's folder browser. Answers the chosen folder, or "" when cancelled.
    virtual std::string browseFolder(const std::string& title) = 0;
    // The same, opened at startFolder (its own start when that is empty).
    virtual std::string browseFolderFrom(const std::string& title, const std::string& startFolder)
    {
        (void)startFolder;
        return browseFolder(title);
    }
};

} // namespace morvellan
