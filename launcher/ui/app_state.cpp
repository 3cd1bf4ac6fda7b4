/*
 * Implements the record's locked methods: each holds the mutex for its whole body and reads or
 * writes the one `locked` snapshot, so the frame loop's snapshot() copy never mixes a writer's
 * half-applied change. finishUpdates turns the update run's result and a client.jar check into the
 * ready or failed phase. setError, beginLaunch and closeError only flip the overlay and launch
 * fields.
 */
#include "ui/app_state.hpp"

#include <optional>

#include "app/files.hpp"
#include "app/paths.hpp"
#include "app/player_texts.hpp"
#include "update/update_outcome.hpp"

namespace quillmar {

constinit testOverride<statusWriteHook> statusWriteHookOverride;

stateSnapshot initialSnapshot() {
    stateSnapshot start;
    start.status = {std::string(stages::beforeUpdates.text), stages::beforeUpdates.percent};
    return start;
}

bool appState::setStatus(const std::string& text, int percent) {
    std::lock_guard lock(mu);
    // An equal pair is not stored again and false is returned, so the caller can skip a redraw.
    if (locked.status.text == text && locked.status.percent == percent) return false;
    locked.status.text = text;
    // Runs between the text and percent stores while mu is held, so a test can show that another
    // thread cannot read the half-written pair.
    if (const std::optional<statusWriteHook> hook = statusWriteHookOverride.current()) (*hook)(mu);
    locked.status.percent = percent;
    return true;
}

statusLine appState::getStatus() {
    std::lock_guard lock(mu);
    return locked.status;
}

bool appState::isReady() {
    std::lock_guard lock(mu);
    return locked.ready;
}

bool appState::isUpdateFailed() {
    std::lock_guard lock(mu);
    return locked.updateFailed;
}

std::string appState::getLastUpdateErr() {
    std::lock_guard lock(mu);
    return locked.lastUpdateErr;
}

void appState::finishUpdates(const result<>& run) {
    std::lock_guard lock(mu);
    locked.busyLaunch = false;
    // The one file operation allowed under the lock: the phase depends on it atomically.
    const std::string client = clientJarPath();
    // The && short-circuits, so client.jar is looked for only when the run returned a value.
    const updateOutcome outcome = updateOutcomeOf(run, run.has_value() && fileExists(client), client);
    locked.ready = outcome.ready;
    locked.updateFailed = !outcome.ready;
    locked.lastUpdateErr = outcome.lastError;
    if (outcome.ready) return;  // status, progress and the overlay keep what the run last reported
    locked.status.text = stages::updateFailed.text;
    locked.status.percent = stages::updateFailed.percent;
    locked.errorTitle = outcome.title;
    locked.errorBody = outcome.body;
    locked.showError = true;
}

void appState::setError(const std::string& title, const std::string& body) {
    std::lock_guard lock(mu);
    locked.errorTitle = title;
    locked.errorBody = body;
    locked.showError = true;
    locked.busyLaunch = false;
}

void appState::beginLaunch() {
    std::lock_guard lock(mu);
    locked.busyLaunch = true;
}

void appState::closeError() {
    std::lock_guard lock(mu);
    locked.showError = false;
}

stateSnapshot appState::snapshot() {
    std::lock_guard lock(mu);
    return locked;
}

}  // namespace quillmar
