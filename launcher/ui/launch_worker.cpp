#include "ui/launch_worker.hpp"

#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/debug_log.hpp"
#include "app/player_texts.hpp"
#include "ui/window_reporter.hpp"

namespace quillmar {
namespace {

void redrawWith(const launchWorkerHooks& hooks) {
    if (hooks.redraw) hooks.redraw();
}

// Creating a desktop entry or a taskbar pin is a Windows feature; on Linux the step between the
// two events creates nothing and reports nothing.
void applyLaunchShortcuts(bool, bool) {}

}  // namespace

launchResult defaultLaunch(const statusReporter& report, const std::string& lastUpdateError) {
    return launchGame(report, lastUpdateError);
}

void defaultExit(int status) { std::_Exit(status); }

void runLaunchWorker(appState& state, bool wantDesktop, bool wantTaskbar, const launchWorkerHooks& hooks) {
    const debugData choices{{"wantDesktop", wantDesktop}, {"wantTaskbar", wantTaskbar}};
    agentDebugLog("A", "ui:launchWorkerStart", "launch worker started", choices);

    const statusReporter report = windowReporter(state, hooks.redraw);
    if (wantDesktop || wantTaskbar) {
        const stages::statusStage& shortcuts =
            wantTaskbar ? stages::settingUpTaskbarPin : stages::creatingDesktopShortcut;
        report(shortcuts.text, shortcuts.percent);
        agentDebugLog("D", "ui:beforeApplyShortcuts", "applying launch shortcuts on the launch worker", choices);
        applyLaunchShortcuts(wantDesktop, wantTaskbar);
        agentDebugLog("D", "ui:afterApplyShortcuts", "applyLaunchShortcuts finished");
    }

    const std::string lastUpdateError = state.getLastUpdateErr();
    const launchResult result = hooks.launch(report, lastUpdateError);
    if (result.launched) {
        // The game runs on; the launcher ends at once without waiting for anything.
        hooks.endProcess(0);
        return;
    }
    state.setError(result.title, withLauncherVersion(result.body));
    redrawWith(hooks);
}

void startLaunchWorker(appState& state, bool wantDesktop, bool wantTaskbar, const launchWorkerHooks& hooks) {
    try {
        std::thread([&state, wantDesktop, wantTaskbar, hooks] {
            runLaunchWorker(state, wantDesktop, wantTaskbar, hooks);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: launch on this one. The window stalls for the launch, but the
        // launch still ends in a running game or in the error panel, never stuck half-way.
        runLaunchWorker(state, wantDesktop, wantTaskbar, hooks);
    }
}

}  // namespace quillmar
