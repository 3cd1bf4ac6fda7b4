// The launch worker: the task an accepted LAUNCH starts. It runs the game launch and either ends
// the launcher (the game is running on its own) or shows the failure in the error overlay, which
// also ends the launch so that LAUNCH can be tried again. At most one runs at a time: busyLaunch
// stays set until it ends.
//
// Index:
//   launchFunction       runs the game launch (launchGame in the launcher)
//   exitFunction         ends the process with a status (std::_Exit in the launcher)
//   launchWorkerHooks    how the worker asks for redraws, launches and ends the process
//   defaultLaunch        launchGame with the real early-exit window
//   defaultExit          std::_Exit: no destructors, no joining of other tasks
//   runLaunchWorker      the worker's body, on the calling thread
//   startLaunchWorker    runs the body on a new, detached thread
#pragma once

#include <functional>
#include <string>

#include "app/status_reporter.hpp"
#include "java/game_launch.hpp"
#include "ui/app_state.hpp"

namespace quillmar {

using launchFunction = std::function<launchResult(const statusReporter& report, const std::string& lastUpdateError)>;
using exitFunction = std::function<void(int status)>;

launchResult defaultLaunch(const statusReporter& report, const std::string& lastUpdateError);
[[noreturn]] void defaultExit(int status);

// Tests run the worker in-process by replacing the launch and the exit; the launcher uses the
// defaults. `redraw` may be called from the worker's thread, so it must be thread-safe.
struct launchWorkerHooks {
    std::function<void()> redraw;
    launchFunction launch = defaultLaunch;
    exitFunction endProcess = defaultExit;
};

// `wantDesktop` and `wantTaskbar` are the two checkbox values at the moment of the click. On a
// launch it calls hooks.endProcess(0) and returns only if that returns (in tests).
void runLaunchWorker(appState& state, bool wantDesktop, bool wantTaskbar, const launchWorkerHooks& hooks);

// The state must outlive the thread (the launcher's lives until the process ends).
void startLaunchWorker(appState& state, bool wantDesktop, bool wantTaskbar, const launchWorkerHooks& hooks);

}  // namespace quillmar
