#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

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

// Answers dialogs from a script and records every message box; thread-safe so a
// job on a worker thread may use it.
class ScriptedDialogs : public Dialogs {
public:
    void showMessage(const std::string& text) override
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(text);
    }
    std::string chooseFolder(const std::string& title, const std::string& startFolder) override
    {
        std::lock_guard lock(mutex_);
        titles_.push_back(title);
        startFolders_.push_back(startFolder);
        return next();
    }
    std::string browseFolder(const std::string& title) override
    {
        std::lock_guard lock(mutex_);
        titles_.push_back(title);
        return next();
    }
    std::string browseFolderFrom(const std::string& title, const std::string& startFolder) override
    {
        std::lock_guard lock(mutex_);
        titles_.push_back(title);
        startFolders_.push_back(startFolder);
        return next();
    }

    // The next folder dialogs answer these, in order; "" means cancelled.
    void queueFolder(std::string folder)
    {
        std::lock_guard lock(mutex_);
        folders_.push_back(std::move(folder));
    }
    std::vector<std::string> messages() const
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<std::string> titles() const
    {
        std::lock_guard lock(mutex_);
        return titles_;
    }
    std::vector<std::string> startFolders() const
    {
        std::lock_guard lock(mutex_);
        return startFolders_;
    }

private:
    std::string next()
    {
        if (folders_.empty())
            return {};
        std::string folder = std::move(folders_.front());
        folders_.pop_front();
        return folder;
    }

    mutable std::mutex mutex_;
    std::deque<std::string> folders_;
    std::vector<std::string> messages_;
    std::vector<std::string> titles_;
    std::vector<std::string> startFolders_;
};

} // namespace morvellan
