#pragma once

#include "platform/Dialogs.h"

#include <cstdio>
#include <string>

namespace morvellan {

// Message boxes where nobody can close a window (a terminal, an unattended run without a
// display): each is printed, every "\r" as a line break, and counts as closed at once. There
// is no folder chooser without windows, so those answer "cancelled".
class StreamDialogs : public Dialogs {
public:
    explicit StreamDialogs(std::FILE* out) : out_(out) {}
    void showMessage(const std::string& text) override;
    std::string chooseFolder(const std::string&, const std::string&) override { return {}; }
    std::string browseFolder(const std::string&) override { return {}; }

private:
    std::FILE* out_;
};

} // namespace morvellan
