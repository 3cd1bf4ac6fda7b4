// The launcher's own version: ends every error body shown to the player (app/player_texts.hpp
// appends it) and names the user agent.
// It is the project's VERSION in the top CMakeLists.txt, compiled into launcher_version.cpp.
//
// Index:
//   launcherVersion            this build's version, "MAJOR.MINOR.PATCH"
//   launcherVersionSeparator   what stands between an error body and the version
#pragma once

#include <string_view>

namespace quillmar {

extern const std::string_view launcherVersion;  // this build's version, as "MAJOR.MINOR.PATCH"

}  // namespace quillmar
