#include "ui/app_state.hpp"

#include <optional>

#include "app/files.hpp"
#include "app/paths.hpp"
#include "app/player_texts.hpp"
#include "update/update_outcome.hpp"

namespace quillmar {

constinit testOverride<statusWriteHook> statusWriteHookOverride;

void appState::setStatus(const std::string& text, int percent) {
    std::lock_guard lock(mu);
    status = text;
    if (const std::optional<statusWriteHook> hook = statusWriteHookOverride.current()) (*hook)(mu);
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

void appState::finishUpdates(const result<>& run) {
    std::lock_guard lock(mu);
    busyLaunch = false;
    // The one file operation allowed under the lock: the phase depends on it atomically.
    const std::string client = clientJarPath();
    const updateOutcome outcome = updateOutcomeOf(run, run.has_value() && fileExists(client), client);
    ready = outcome.ready;
    updateFailed = !outcome.ready;
    lastUpdateErr = outcome.lastError;
    if (outcome.ready) return;  // status, progress and the overlay keep what the run last reported
    status = stages::updateFailed.text;
    progress = stages::updateFailed.percent;
    errorTitle = outcome.title;
    errorBody = outcome.body;
    showError = true;
}

void appState::setError(const std::string& title, const std::string& body) {
    std::lock_guard lock(mu);
    errorTitle = title;
    errorBody = body;
    showError = true;
    busyLaunch = false;
}

void appState::beginLaunch() {
    std::lock_guard lock(mu);
    busyLaunch = true;
}

void appState::closeError() {
    std::lock_guard lock(mu);
    showError = false;
}

stateSnapshot appState::snapshot() {
    std::lock_guard lock(mu);
    return stateSnapshot{{status, progress}, ready,      busyLaunch, updateFailed,
                         lastUpdateErr,      errorTitle, errorBody,  showError};
}

}  // namespace quillmar
