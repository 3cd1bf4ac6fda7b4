// What the shell's tests share besides the window rig: readers for the files the launcher writes
// in a private home (isolatedHome, support/window_rig.hpp, which is also the working directory,
// where the event log goes).
//
// Index:
//   debugEvents     the event log's records, parsed, in order (none when there is no log)
//   eventsAt        the records of one location
//   locationsOf     the "location" of each record
//   settingsBytes   the settings file's bytes, nothing when it does not exist
//   eventually      (support/polling) polls a condition until it holds or the limit passes
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/polling.hpp"
#include "support/window_rig.hpp"

namespace quillmar::test {

std::vector<nlohmann::json> debugEvents();
std::vector<nlohmann::json> eventsAt(const std::string& location);
std::vector<std::string> locationsOf(const std::vector<nlohmann::json>& events);
std::optional<std::string> settingsBytes();

}  // namespace quillmar::test
