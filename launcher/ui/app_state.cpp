#include "app/app_state.hpp"

#include <atomic>

#include "app/files.hpp"
#include "app/launcher_version.hpp"
#include "app/paths.hpp"

namespace quillmar {
namespace {

std::atomic<statusWriteHook> statusHalfway{nullptr};

constexpr const char* updateFailedStatus = "Update failed. Restart the launcher to try again.";

std::string withVersion(const std::string& body) {
    return body + std::string(launcherVersionSeparator) + std::string(launcherVersion);
}

// Enters the failed phase: the fixed status line, and the message in the error overlay.
// The caller holds state.mu.
void recordUpdateFailure(appState& state, const char* title, const std::string& message) {
    state.ready = false;
    state.updateFailed = true;
    state.lastUpdateErr = message;
    state.status = updateFailedStatus;
    state.progress = 100;
    state.errorTitle = title;
    state.errorBody = withVersion(message);
    state.showError = true;
}

}  // namespace

void appState::setStatus(const std::string& text, int percent) {
    std::lock_guard lock(mu);
    status = text;
    if (const statusWriteHook hook = statusHalfway.load(std::memory_order_acquire)) hook(*this);
    progress = percent;
}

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

void appState::finishUpdates(const result<>& outcome) {
    std::lock_guard lock(mu);
    busyLaunch = false;
    if (!outcome) {
        recordUpdateFailure(*this, "Update Failed", outcome.error().message);
        return;
    }
    // The one file operation allowed under the lock: the outcome depends on it atomically.
    const std::string client = clientJarPath();
    if (!fileExists(client)) {
        recordUpdateFailure(*this, "Missing Client",
                            "client.jar is missing after a successful update check.\n\nExpected:\n" + client);
        return;
    }
    ready = true;
    updateFailed = false;
    lastUpdateErr.clear();
    // status, progress and the overlay keep what the run last reported
}

void appState::setError(const std::string& title, const std::string& body) {
    std::lock_guard lock(mu);
    errorTitle = title;
    errorBody = body;
    showError = true;
    busyLaunch = false;
}

void setStatusWriteHookForTesting(statusWriteHook hook) { statusHalfway.store(hook, std::memory_order_release); }

}  // namespace quillmar
