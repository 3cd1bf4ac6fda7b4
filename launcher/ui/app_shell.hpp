// The application shell: the launcher's window options, the shared state built at start from the
// settings file and the compiled-in pictures (decoded by ui/start_pictures.hpp), the update
// worker, and the frame loop.
//
// Index:
//   launcherWindowOptions   "Quillmar Launcher", 1000 x 650 dp, never smaller than 800 x 500 dp
//   newAppStateWithoutPictures  the shared state from the settings, picture slots still empty
//   placePictures           puts the background and news pictures in their slots
//   newAppState             the shared state, fully initialised
//   startUpdateWorker       runs the update on a detached thread and records its outcome
//   launcherStart           what is set going before the window: the state and the decoding
//   beginStart              sets it going
//   finishStart             once the window exists: the update worker, then the pictures
//   runFrame                one frame: the input step, then the layout step
//   frameObserver           called after each frame (test and benchmark builds count frames)
//   runUI                   theme, pictures and frame loop on an open window
//   fatalLine               the one console line: local date and time, then the error text
//   launcherMain            starts the decoding, opens the window, runs it, ends the process
//                           (0 or 1)
//
// The start overlaps what does not depend on the window: the pictures are decoded on a worker
// thread while the window and its GL context are made, and the update worker, started as soon as
// the window exists, does not wait for them, so its Java probe begins before they are collected.
// The pictures are still decoded once, before the first frame; layouts only ever draw the decoded
// pixels. Before the window exists the settings file is read (the record is built from it while
// the window is made) and the pictures start decoding, but nothing is written and no update
// starts: a launcher without a display leaves the disk as it found it.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "app/error.hpp"
#include "gui/layout.hpp"
#include "gui/picture.hpp"
#include "gui/window.hpp"
#include "ui/app_state.hpp"
#include "ui/input.hpp"
#include "ui/start_pictures.hpp"
#include "ui/theme.hpp"

namespace quillmar {

// The launcher's window: its title, initial size and minimum size.
windowOptions launcherWindowOptions();

// Reads the settings (defaults when the file is absent or unreadable) and sizes the per-row
// states from the content tables; the background is empty and every news slot too. The state
// holds a mutex, so it is handed out by pointer.
std::unique_ptr<appState> newAppStateWithoutPictures();

// Puts the background and the news pictures in the state's slots. Only before the first frame:
// the slots are read without a lock afterwards.
void placePictures(appState& state, const startPictures& pictures);

// newAppStateWithoutPictures with the start's pictures placed (a picture that fails leaves only
// its own slot empty).
std::unique_ptr<appState> newAppState();

// Runs runUpdates with the window reporter (a redraw for each changed status), passes the outcome
// to finishUpdates and asks for a redraw once more. The state must outlive the thread.
void startUpdateWorker(appState& state, std::function<void()> redraw);

// What the start sets going before the window exists.
struct launcherStart {
    appState* state = nullptr;  // never freed: the workers are not joined and may use it until the end
    pendingPictures pictures;   // decoding; finishStart collects them before the first frame
};

// Starts decoding the pictures and reads the settings into a new state (its picture slots empty).
launcherStart beginStart(pictureLoader load = mustLoadOptionalPNG);

// Once the window exists: starts the update worker on the state with `redraw` as its redraw
// request, then collects the pictures into the state and returns the window's icon (empty when it
// failed). The worker does not wait for the pictures. The background's and the news pictures'
// pixels are let go once the window's renderer has uploaded them (their sizes stay).
// Error: "start the update worker: <reason>".
result<picture> finishStart(launcherStart& start, std::function<void()> redraw);

// The frame: handleClicks acts on the clicks of the areas the previous frame laid out, then
// layoutRoot paints the window and lays out the areas for the next one.
void runFrame(const theme& th, appState& state, const inputHooks& hooks, const layoutContext& ctx);

using frameObserver = std::function<void()>;

// Finishes the start on the window (finishStart, then the window's icon), then runs the frame loop.
// Returns when the window is destroyed: no error after a close, the window's error otherwise.
result<> runUI(window& w, launcherStart& start, const frameObserver& afterFrame = {});

// "2006/01/02 15:04:05 <text>" in local time, without a line feed.
std::string fatalLine(const std::string& text, std::time_t when);

// The program: the start, the window, the shell, and the end of the process at once (std::_Exit)
// with status 0 after a close, or 1 after one line on standard error when the window fails.
[[noreturn]] void launcherMain(const frameObserver& afterFrame = {});

}  // namespace quillmar
