// Everything the player reads in the status line and as the error panel's title, in one table:
// every status text with its percent (or the span of the progress bar it moves through), every
// panel title, and the one function that ends an error body with the launcher's version line.
// The panel bodies are composed where the failure is known; only their titles live here.
//
// The percents are absolute positions of the one progress bar and deliberately not monotonic:
// the Java step may reach 20 (while it installs a runtime) before the manifest step reports 10,
// and the cache transfer starts again at 20 after "Downloading new cache..." at 25.
//
// Index:
//   statusStage, transferRange       one status text with its percent; one download's span of the bar
//   transferProgressText             "<label> (<MB>MB)..." while a download runs
//   retryingDownloadText             "Retrying download (n/5)..." before a later attempt
//   tryingMirrorText                 "<label> (trying mirror i/n)..." before a later location
//   The window:                      beforeUpdates (the first status), updateFailed (the failed phase)
//   The update run, in order:        waitingForUpdateLock / waitingForUpdateLockText (only when another
//                                    launcher holds the lock), preparingJava ... upToDate,
//                                    cacheTransfer and clientTransfer (the two downloads)
//   The Java runtime install:        downloadingJavaRuntime, javaRuntimeTransfer, installingJavaRuntime
//   LAUNCH and the launch:           launching, settingUpTaskbarPin, creatingDesktopShortcut,
//                                    settingUpJavaRuntime
//   panelTitles                      the error panel's titles
//   withLauncherVersion              an error body followed by the launcher version line
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmar {

namespace stages {

// One status text and where the progress bar stands while it shows.
struct statusStage {
    const char* text;
    int percent;
};

// The span of the bar one download moves through; its label prefixes the progress text.
struct transferRange {
    const char* label;
    int from;
    int to;
};

// "<label> (<MB>MB)..." with the whole mebibytes written so far.
std::string transferProgressText(std::string_view label, int64_t megabytes);

// "Retrying download (<attempt>/<attempts>)...", shown at the transfer's `from`.
std::string retryingDownloadText(int attempt, int attempts);

// "<label> (trying mirror <position>/<count>)...", shown at the transfer's `from`.
std::string tryingMirrorText(std::string_view label, size_t position, size_t count);

// The window, before the update run reports and after it failed.
inline constexpr statusStage beforeUpdates{"Preparing to check for updates...", 0};
inline constexpr statusStage updateFailed{"Update failed. Restart the launcher to try again.", 100};

// The update run. Waiting for another launcher's run comes first when it happens.
inline constexpr int waitingForUpdateLockPercent = 0;
// "Waiting for another Quillmar Launcher (process PID) to finish updating..." when `holderPid` is
// positive, "Waiting for another Quillmar Launcher to finish updating..." otherwise.
std::string waitingForUpdateLockText(pid_t holderPid);
inline constexpr statusStage preparingJava{"Preparing Java runtime...", 5};  // the runtime install reports 8 to 20
inline constexpr statusStage fetchingManifest{"Fetching remote version info...", 10};
inline constexpr statusStage offline{"Could not check for updates. Using installed client.", 100};  // ends the run
inline constexpr statusStage downloadingCache{"Downloading new cache...", 25};
inline constexpr transferRange cacheTransfer{"Downloading cache", 20, 40};
inline constexpr statusStage extractingCache{"Extracting cache...", 45};
inline constexpr statusStage downloadingClient{"Downloading new client...", 55};
inline constexpr transferRange clientTransfer{"Downloading client", 55, 85};
inline constexpr statusStage savingManifest{"Saving version info...", 95};
inline constexpr statusStage upToDate{"Quillmar is up to date!", 100};

// The managed Java runtime's install, from the update run or from a launch.
inline constexpr statusStage downloadingJavaRuntime{"Downloading Java 11 runtime (one-time setup)...", 8};
inline constexpr transferRange javaRuntimeTransfer{"Downloading Java runtime", 8, 18};
inline constexpr statusStage installingJavaRuntime{"Installing Java runtime...", 20};

// LAUNCH and the launch worker.
inline constexpr statusStage launching{"Launching...", 100};
inline constexpr statusStage settingUpTaskbarPin{"Setting up taskbar pin...", 100};
inline constexpr statusStage creatingDesktopShortcut{"Creating desktop shortcut...", 100};
inline constexpr statusStage settingUpJavaRuntime{"Setting up Java runtime...", 5};  // no Java found for the launch

}  // namespace stages

namespace panelTitles {

inline constexpr std::string_view updateFailed = "Update Failed";         // the run failed, or LAUNCH after that
inline constexpr std::string_view missingClient = "Missing Client";       // no client.jar after a run or at LAUNCH
inline constexpr std::string_view stillUpdating = "Still Updating";       // LAUNCH before the run ended
inline constexpr std::string_view javaSetupFailed = "Java Setup Failed";  // no Java for the launch
inline constexpr std::string_view launchFailed = "Launch Failed";         // the client could not be started
inline constexpr std::string_view clientFailedToStart = "Client Failed to Start";  // it ended within 3 seconds

}  // namespace panelTitles

// `body`, then an empty line and "Launcher version: " with this build's version. Every error body
// the player sees ends so, except the one for LAUNCH while still updating.
std::string withLauncherVersion(std::string_view body);

}  // namespace quillmar
