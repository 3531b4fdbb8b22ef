/*
 * Folder answers are queued first and handed out in order, whichever of the three folder calls
 * asks. Each of those calls records its arguments and takes its answer under one lock, so records
 * and answers keep the same order across threads. The recorded lists are read back as copies.
 */
#pragma once

#include "platform/Dialogs.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace morvellan {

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
    // Records no start folder, so the two lists can differ in length: browseFolder("A") then
    // chooseFolder("B", "/x") leaves titles A, B but only "/x".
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
    // The caller must already hold mutex_, which is not recursive, so locking here again would be
    // undefined behaviour. An empty queue answers like a cancelled dialog.
    std::string next()
    {
        if (folders_.empty())
            return {};
        std::string folder = std::move(folders_.front());
        folders_.pop_front();
        return folder;
    }

    // Mutable so the const readers can lock it.
    mutable std::mutex mutex_;
    std::deque<std::string> folders_;
    std::vector<std::string> messages_;
    std::vector<std::string> titles_;
    std::vector<std::string> startFolders_;
};

} // namespace morvellan
