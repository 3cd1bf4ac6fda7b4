// Waiting for something another process or thread does, without sleeping longer than it takes.
//
// Index:
//   eventually     polls a condition every 20 ms until it holds or a limit passes
//   processAlive   whether a process still exists (a zombie counts until it is reaped)
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace quillmar::test {

// True as soon as `done` holds; false when it still does not after `limit`.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// True while `pid` names a process, ours to signal or not.
bool processAlive(pid_t pid);

}  // namespace quillmar::test
