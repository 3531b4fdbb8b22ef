/*
 * Each call wraps its arguments and a local result in a lambda by reference, lets CallOnThreadOf
 * run it on the thread that guiThread_ was created on, and returns the result; the references stay
 * valid because the caller is held until the lambda has run.
 */
#include "app/windows/GuiThreadDialogs.h"

#include "app/windows/JobRunner.h"

namespace morvellan {

GuiThreadDialogs::GuiThreadDialogs(Dialogs& target)
    : target_(target)
{
}

void GuiThreadDialogs::showMessage(const std::string& text)
{
    CallOnThreadOf(guiThread_, [&] { target_.showMessage(text); });
}

std::string GuiThreadDialogs::chooseFolder(const std::string& title, const std::string& startFolder)
{
    std::string folder;
    CallOnThreadOf(guiThread_, [&] { folder = target_.chooseFolder(title, startFolder); });
    return folder;
}

std::string GuiThreadDialogs::browseFolder(const std::string& title)
{
    std::string folder;
    CallOnThreadOf(guiThread_, [&] { folder = target_.browseFolder(title); });
    return folder;
}

std::string GuiThreadDialogs::browseFolderFrom(const std::string& title, const std::string& startFolder)
{
    std::string folder;
    CallOnThreadOf(guiThread_, [&] { folder = target_.browseFolderFrom(title, startFolder); });
    return folder;
}

} // namespace morvellan
