// The window's record: the one record shared by the frame loop, the update worker and the launch
// worker. It lives with the window because everything that uses it is the window's: the frame,
// the update worker's finish and the launch worker.
//
// Index:
//   statusLine        a (text, percent) pair read as one
//   stateSnapshot     the locked fields: what the record keeps behind its lock, and what one
//                     hold of the lock hands out
//   initialSnapshot   the locked fields of a new record: the starting status, flags false, no texts
//   appState          fixed pictures and frame-loop fields in the open, the locked fields behind
//                     the methods
//   statusWriteHookOverride  runs test code inside setStatus, between its two stores (tests only)
//
// The fields a worker touches are private, kept together as one stateSnapshot and guarded by the
// record's mutex; every method holds it for its whole run and never asks the window to redraw
// (callers do; setStatus tells them whether there is anything new to draw). The frame loop reads
// them through snapshot(), a copy of them made once per frame after the input step, so everything
// one frame draws comes from one moment. The fixed pictures and the frame-loop fields are touched
// by the frame loop alone and need no lock.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/error.hpp"
#include "app/player_texts.hpp"
#include "app/test_override.hpp"
#include "gui/input.hpp"
#include "gui/list.hpp"
#include "gui/picture.hpp"

namespace quillmar {

struct statusLine {
    std::string text;
    int percent = 0;
};

// The locked fields, declared once: the record holds them as one member, and snapshot() copies it.
struct stateSnapshot {
    statusLine status;          // the bottom bar's status line and progress (stored as reported)
    bool ready = false;         // the update ended well and client.jar is present
    bool busyLaunch = false;    // a launch is under way
    bool updateFailed = false;  // the update ended with an error or without client.jar
    std::string lastUpdateErr;  // the update failure's text, empty when none
    std::string errorTitle;     // title of the error overlay
    std::string errorBody;      // body of the error overlay
    bool showError = false;     // the error overlay is shown
};

// "Preparing to check for updates..." at 0 %, every flag false, every text empty.
stateSnapshot initialSnapshot();

struct appState {
    // --- fixed: set before the first frame (newAppState, placePictures), only read afterwards;
    //     no worker touches them ---
    picture bgImg;                  // the window background; empty when it failed to load
    std::vector<picture> newsImgs;  // one per newsItems row, in table order; empty slots allowed

    // --- frame loop only: touched by the input and layout steps, never by a worker ---
    int lastLaunchDots = 0;                         // dot count the launch button last logged
    bool settingsOpen = false;                      // the settings overlay is open
    bool openOnStartup = false;                     // the saved "openOnStartup" choice
    clickState settingsBtn, minimizeBtn, closeBtn;  // the title bar's window buttons
    clickState launchBtn;                           // LAUNCH
    checkboxState startupCheck;                     // "Open on startup (Windows only)", settings overlay
    checkboxState desktopCheck, taskbarCheck;       // the bottom bar's shortcut and pin choices
    clickState settingsClose;                       // the settings overlay's Close
    clickState errorCopy, errorClose;               // the error overlay's Copy and Close
    std::vector<clickState> navBtns;                // one per navLinks row, same order
    std::vector<clickState> newsClicks;             // one per newsItems row, same order
    listState list;                                 // the news list's scroll state (vertical)
    clickState* focused = nullptr;                  // the keyboard focus: moved by Tab, cleared by a click

    // --- the locked fields, each read or written in one hold of the mutex ---

    // Stores the pair unchanged (no range check on the percent) and returns whether it differs
    // from the pair stored before; an equal pair is left as it is.
    bool setStatus(const std::string& text, int percent);
    // The last stored pair, never a text from one call with the percent of another.
    statusLine getStatus();
    // The update ended well and client.jar is present.
    bool isReady();
    // The update ended with an error or without client.jar.
    bool isUpdateFailed();
    // The update failure's text, empty when none.
    std::string getLastUpdateErr();
    // Records the update run's outcome (update/update_outcome.hpp): ready, or the failed phase with
    // the error overlay shown. Tests for client.jar while it holds the lock. Ends a launch.
    void finishUpdates(const result<>& run);
    // Shows the error overlay with these texts and ends a launch (busyLaunch = false).
    void setError(const std::string& title, const std::string& body);
    // Marks a launch as under way (the accepted LAUNCH click).
    void beginLaunch();
    // Hides the error overlay (its Close button); the texts stay.
    void closeError();
    // A copy of every locked field, taken in one hold of the lock.
    stateSnapshot snapshot();

private:
    std::mutex mu;                             // guards `locked`
    stateSnapshot locked = initialSnapshot();  // every locked field, as the methods leave them
};

// Called by setStatus on the writing thread after it has stored the text and before it stores the
// percent, with the record's mutex, which the writer holds at that moment.
using statusWriteHook = void (*)(std::mutex& recordLock);

// For tests only: while a test holds a hook here, it can try the record's lock from another
// thread while a status is half written. Empty (the launcher's value) calls nothing.
extern testOverride<statusWriteHook> statusWriteHookOverride;

}  // namespace quillmar
