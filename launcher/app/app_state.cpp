/*
 * Keeps the window's shared state behind one mutex, so the update run and the frame loop can both
 * use it. Each accessor takes the lock and returns a copy. finishUpdates turns the outcome of an
 * update run into ready, updateFailed, the status line and the error overlay in one locked step.
 * setError raises the overlay for other failures.
 */
#include "app/app_state.hpp"

#include "app/files.hpp"
#include "app/launcher_version.hpp"
#include "app/paths.hpp"

namespace quillmar {
namespace {

constexpr const char* updateFailedStatus = "Update failed. Restart the launcher to try again.";

// The overlay body: the message, then launcherVersionSeparator, then launcherVersion.
std::string withVersion(const std::string& body) {
    return body + std::string(launcherVersionSeparator) + std::string(launcherVersion);
}

}  // namespace

void appState::setStatus(const std::string& text, int percent) {
    std::lock_guard lock(mu);
    status = text;
    progress = percent;
}

// Text and percent are copied under one lock, so a reader never pairs a new text with an old
// percent.
statusLine appState::getStatus() {
    std::lock_guard lock(mu);
    return {status, progress};
}

bool appState::isReady() {
    std::lock_guard lock(mu);
    return ready;
}

bool appState::isUpdateFailed() {
    std::lock_guard lock(mu);
    return updateFailed;
}

std::string appState::getLastUpdateErr() {
    std::lock_guard lock(mu);
    return lastUpdateErr;
}

// Clears busyLaunch on every path. A failed outcome, and a success with no client.jar on disk, end
// the same way: ready false, updateFailed true, progress forced to 100 and the overlay shown. Only
// the title and message differ. Only a success whose client exists sets ready.
void appState::finishUpdates(const result<>& outcome) {
    std::lock_guard lock(mu);
    busyLaunch = false;
    if (!outcome) {
        const std::string& message = outcome.error().message;
        ready = false;
        updateFailed = true;
        lastUpdateErr = message;
        status = updateFailedStatus;
        progress = 100;
        errorTitle = "Update Failed";
        errorBody = withVersion(message);
        showError = true;
        return;
    }
    // The one file operation allowed under the lock: the outcome depends on it atomically.
    const std::string client = clientJarPath();
    if (fileExists(client)) {
        ready = true;
        updateFailed = false;
        lastUpdateErr.clear();
        return;  // status, progress and the overlay keep what the run last reported
    }
    // The message names the full path that was checked, so the overlay shows where the jar was
    // expected.
    const std::string missing = "client.jar is missing after a successful update check.\n\nExpected:\n" + client;
    ready = false;
    updateFailed = true;
    lastUpdateErr = missing;
    status = updateFailedStatus;
    progress = 100;
    errorTitle = "Missing Client";
    errorBody = withVersion(missing);
    showError = true;
}

// Leaves ready, updateFailed and the status line as they were; only the overlay and busyLaunch
// change.
void appState::setError(const std::string& title, const std::string& body) {
    std::lock_guard lock(mu);
    errorTitle = title;
    errorBody = body;
    showError = true;
    busyLaunch = false;
}

}  // namespace quillmar
