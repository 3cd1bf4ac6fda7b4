// The one record shared by the frame loop, the update worker and the launch worker.
//
// Index:
//   statusLine        a (text, percent) pair read as one
//   appState          locked fields (under mu), fixed pictures, frame-loop fields, and the methods workers use
//   setStatusWriteHookForTesting  runs test code inside setStatus, between its two stores (tests only)
//
// Workers touch the record only through its methods; each method holds `mu` for its whole run
// and never asks the window to redraw (callers do). The frame loop takes `mu` itself where it
// reads or writes a locked field directly.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/control_state.hpp"
#include "app/error.hpp"

namespace quillmar {

struct statusLine {
    std::string text;
    int percent = 0;
};

struct appState {
    std::mutex mu;  // guards every field in the "locked" block below

    // --- locked: read and written only while holding mu ---
    std::string status = "Preparing to check for updates...";  // the bottom bar's status line
    int progress = 0;                                          // the progress bar, normally 0..100; stored as reported
    bool ready = false;                                        // the update ended well and client.jar is present
    bool busyLaunch = false;                                   // a launch is under way
    bool updateFailed = false;                                 // the update ended with an error or without client.jar
    std::string lastUpdateErr;                                 // the update failure's text, empty when none
    std::string errorTitle;                                    // title of the error overlay
    std::string errorBody;                                     // body of the error overlay
    bool showError = false;                                    // the error overlay is shown

    // --- fixed: set while the record is built (newAppState), only read afterwards ---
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

    // Stores the pair unchanged; no range check on the percent.
    void setStatus(const std::string& text, int percent);
    // The last stored pair, never a text from one call with the percent of another.
    statusLine getStatus();
    bool isReady();
    bool isUpdateFailed();
    std::string getLastUpdateErr();
    // Records the update run's outcome: ready, failed, or failed because client.jar is missing.
    void finishUpdates(const result<>& outcome);
    // Shows the error overlay with these texts and ends a launch (busyLaunch = false).
    void setError(const std::string& title, const std::string& body);
};

// Called by setStatus on the writing thread after it has stored the text and before it stores the
// percent, with the record it writes.
using statusWriteHook = void (*)(appState& state);

// For tests only: a test can look at the record from another thread while a status is half
// written. nullptr (the launcher's value) calls nothing. Process-wide and thread-safe.
void setStatusWriteHookForTesting(statusWriteHook hook);

}  // namespace quillmar
