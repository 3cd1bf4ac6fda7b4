// What the shell's tests share: a private home that is also the working directory (the event log
// is written to the working directory), and readers for the files the launcher writes there.
//
// Index:
//   isolatedHome    a fresh directory as HOME and as the working directory, for a scope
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
#include "support/temp_dir.hpp"

namespace quillmar::test {

struct isolatedHome {
    tempDir dir;
    scopedEnv home{"HOME", dir / "home"};
    scopedCwd cwd{dir.path};
};

std::vector<nlohmann::json> debugEvents();
std::vector<nlohmann::json> eventsAt(const std::string& location);
std::vector<std::string> locationsOf(const std::vector<nlohmann::json>& events);
std::optional<std::string> settingsBytes();

}  // namespace quillmar::test
