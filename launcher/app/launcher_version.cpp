#include "app/launcher_version.hpp"

namespace quillmar {

// QUILLMAR_LAUNCHER_VERSION comes from project(VERSION) through this unit's compile definitions,
// so a new version recompiles this file alone. constinit: set before any code runs.
constinit const std::string_view launcherVersion = QUILLMAR_LAUNCHER_VERSION;

}  // namespace quillmar
