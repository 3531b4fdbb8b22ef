#pragma once

#include "settings/SettingsKeys.h"

#include <string>
#include <vector>

namespace morvellan {

// What the settings file fills and reads back: the main window's controls and state.
// A setter may throw to refuse a value (a radio group refuses an index it does not
// have); the reading then stops at that key.
class SettingsTarget {
public:
    virtual ~SettingsTarget() = default;

    virtual void applyText(SettingKey key, const std::string& value) = 0;
    virtual void applyInteger(SettingKey key, int value) = 0;
    virtual void applyBool(SettingKey key, bool value) = 0;
    virtual std::string textOf(SettingKey key) const = 0;
    virtual int integerOf(SettingKey key) const = 0;
    virtual bool boolOf(SettingKey key) const = 0;

    // The remembered source folders, in list order.
    virtual std::vector<std::string> rememberedFolders() const = 0;
    virtual void addRememberedFolder(const std::string& folder) = 0;

    virtual std::string sourcePath() const = 0;
    virtual void setSourcePath(const std::string& folder) = 0;
    // True when the command line named the source folder; the settings then keep it.
    virtual bool sourcePathFromCommandLine() const = 0;
};

} // namespace morvellan
