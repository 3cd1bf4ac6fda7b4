// The application shell: the launcher's window options, the shared state built at start from the
// settings file and the compiled-in pictures, the update worker, and the frame loop.
//
// Index:
//   launcherWindowOptions   "Quillmar Launcher", 1000 x 650 dp, never smaller than 800 x 500 dp
//   launcherFaces           every text face the window shows, to bake before the first frame
//   loadPNG                 an embedded file decoded as PNG, or the error
//   loadNewsPNG             loadPNG of "assets/temp/<name>"
//   mustLoadOptionalPNG     the picture, or an empty one when it cannot be loaded
//   newAppState             the shared state, fully initialised
//   startUpdateWorker       runs the update on a detached thread and records its outcome
//   runFrame                one frame: the input step, then the layout step
//   frameObserver           called after each frame (test and benchmark builds count frames)
//   runUI                   theme, state, update worker and frame loop on an open window
//   fatalLine               the one console line: local date and time, then the error text
//   launcherMain            opens the window, runs it, ends the process (0 or 1)
//
// Pictures are decoded once, here, on the thread that starts the launcher: the PNG decoder is not
// thread-safe, and layouts only ever draw the decoded pixels.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "app/error.hpp"
#include "app/status_reporter.hpp"
#include "gui/fonts.hpp"
#include "gui/layout.hpp"
#include "gui/picture.hpp"
#include "gui/window.hpp"
#include "ui/app_state.hpp"
#include "ui/input.hpp"
#include "ui/theme.hpp"

namespace quillmar {

windowOptions launcherWindowOptions();

// Baked together (prepareFaces) before the first frame: one atlas build instead of one per size as
// the regions first appear.
std::span<const faceRequest> launcherFaces();

// Errors: "no embedded file <name>" or the decoder's "decode PNG: <reason>".
result<picture> loadPNG(const std::string& name);
result<picture> loadNewsPNG(const std::string& name);
picture mustLoadOptionalPNG(const std::string& name);

// Reads the settings (defaults when the file is absent or unreadable), loads the background and
// the news pictures (a picture that fails leaves only its own slot empty) and sizes the per-row
// states from the content tables. The state holds a mutex, so it is handed out by pointer.
std::unique_ptr<appState> newAppState();

// Runs runUpdates with a reporter that stores each status and asks for a redraw, passes the
// outcome to finishUpdates and asks for a redraw once more. The state must outlive the thread.
void startUpdateWorker(appState& state, std::function<void()> redraw);

// The frame: handleClicks acts on the clicks of the areas the previous frame laid out, then
// layoutRoot paints the window and lays out the areas for the next one.
void runFrame(const theme& th, appState& state, const inputHooks& hooks, const layoutContext& ctx);

using frameObserver = std::function<void()>;

// Returns when the window is destroyed: no error after a close, the window's error otherwise.
// The state it builds lives until the process ends, since workers are never joined.
result<> runUI(window& w, const frameObserver& afterFrame = {});

// "2006/01/02 15:04:05 <text>" in local time, without a line feed.
std::string fatalLine(const std::string& text, std::time_t when);

// The program: the window, the shell, and the end of the process at once (std::_Exit) with
// status 0 after a close, or 1 after one line on standard error when the window fails.
[[noreturn]] void launcherMain(const frameObserver& afterFrame = {});

}  // namespace quillmar
