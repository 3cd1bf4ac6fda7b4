// Waiting for child processes, shared by the Java probe and the game launch.
//
// Index:
//   waitForChild   waits for one child to end, retrying when a signal interrupts the wait
#pragma once

#include <sys/types.h>

#include <optional>

namespace quillmar {

// The child's raw wait status (WIFEXITED and friends apply), or nothing when it cannot be waited
// for (not our child, or already reaped).
std::optional<int> waitForChild(pid_t pid);

}  // namespace quillmar
