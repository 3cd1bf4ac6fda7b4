// Starting the game client and judging its first seconds.
//
// Index:
//   launchResult             launched, or the error panel's title and body
//   earlyExitWindow          how long a fresh client must survive to count as launched (3 s)
//   clientOutputLimit        bytes of the client's output kept (12,000)
//   clientOutputTailLimit    bytes of that output shown in a failure message (4,000)
//   launchGame               checks client.jar, chooses Java (installing it when needed), starts
//                            the client in the launcher directory and watches it
//   earlyExitWindowOverride  sees, and may replace, the window a launch waits (tests only)
//
// The client is an ordinary child in the launcher's process group; nothing detaches or stops it.
// After a launch the caller ends the process at once: what goes on reading the client's output and
// reaps it (watchChild in app/process.hpp) owns everything it touches, so it never delays that exit
// and never touches freed memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "app/status_reporter.hpp"
#include "app/test_override.hpp"

namespace quillmar {

// What became of one LAUNCH. Title and body are empty when launched.
struct launchResult {
    bool launched = false;
    std::string title;  // error panel title, e.g. "Client Failed to Start"
    std::string body;   // error panel body, without the launcher version line
};

inline constexpr std::chrono::milliseconds earlyExitWindow{3000};  // a client alive after this is launched
inline constexpr std::size_t clientOutputLimit = 12000;            // the reader keeps the first bytes only
inline constexpr std::size_t clientOutputTailLimit = 4000;         // shown: the last bytes of those

// Runs one launch. `lastUpdateError` (may be empty) explains a missing client.jar. `window` is
// earlyExitWindow in the launcher; tests shorten or lengthen it.
launchResult launchGame(const statusReporter& report, const std::string& lastUpdateError,
                        std::chrono::milliseconds window = earlyExitWindow);

// Given the window a launch is about to wait, returns the window it waits instead.
using earlyExitWindowFunction = std::function<std::chrono::milliseconds(std::chrono::milliseconds requested)>;

// For tests only: while a test holds a function here, every launch hands it its window and waits
// what it returns, so a test sees the window the launcher asks for without waiting it.
extern testOverride<earlyExitWindowFunction> earlyExitWindowOverride;

}  // namespace quillmar
