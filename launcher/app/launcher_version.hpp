// The launcher's own version: ends every error body shown to the player and names the user agent.
#pragma once

#include <string_view>

namespace quillmar {

inline constexpr std::string_view launcherVersion = "1.0.12";

// Separator between an error body and the version line.
inline constexpr std::string_view launcherVersionSeparator = "\n\nLauncher version: ";

}  // namespace quillmar
