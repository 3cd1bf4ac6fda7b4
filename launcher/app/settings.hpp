// The player's three launcher choices, kept in launcher_settings.json between runs.
//
// Index:
//   launcherSettings       the record, with its defaults
//   parseSettings          the choices from a file's content; anything unreadable gives defaults
//   encodeSettings         the exact compact bytes written to the file
//   loadSettings           reads settingsFile(); never fails
//   saveSettings           rewrites settingsFile() in place, mode 0644
#pragma once

#include <string>

#include "app/error.hpp"

namespace quillmar {

struct launcherSettings {
    bool OpenOnStartup = false;   // "openOnStartup"
    bool DesktopShortcut = true;  // "desktopShortcut"
    bool PinToTaskbar = true;     // "pinToTaskbar"

    bool operator==(const launcherSettings&) const = default;
};

launcherSettings parseSettings(const std::string& content);
std::string encodeSettings(const launcherSettings& settings);
launcherSettings loadSettings();
result<> saveSettings(const launcherSettings& settings);

}  // namespace quillmar
