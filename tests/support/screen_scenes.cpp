#include "support/screen_scenes.hpp"

#include <fstream>

#include "app/paths.hpp"

namespace quillmar::test {
namespace {

// Ready as the launcher gets there: the update run ended well and finishUpdates found the client
// file in the launcher directory of $HOME. False when the file could not be put there.
bool becomeReady(appState& state) {
    if (!makeDirs(launcherDir())) return false;
    if (!(std::ofstream(clientJarPath(), std::ios::binary) << "client")) return false;
    state.setStatus("Quillmar is up to date!", 100);
    state.finishUpdates({});
    return state.isReady();
}

// The bottom bar's two boxes and the settings overlay's one, whatever the settings file said.
void tickBoxes(appState& state, bool desktop, bool taskbar, bool startup) {
    state.desktopCheck.Value = desktop;
    state.taskbarCheck.Value = taskbar;
    state.startupCheck.Value = startup;
}

}  // namespace

bool applyScene(appState& state, std::string_view scene) {
    if (scene == "updating") {
        state.setStatus("Downloading client (12MB)...", 42);
        tickBoxes(state, true, false, false);
        return true;
    }
    if (scene == "errors") {
        state.finishUpdates(
            fail("download failed after 5 attempts: unexpected HTTP status 503 from "
                 "https://download.quillmar.example/downloads/client.jar"));
        state.settingsOpen = true;
        tickBoxes(state, false, false, false);
        return true;
    }
    if (scene == "settings") {
        if (!becomeReady(state)) return false;
        state.settingsOpen = true;
        tickBoxes(state, false, false, true);
        return true;
    }
    if (scene == "launching") {
        if (!becomeReady(state)) return false;
        state.setStatus("Launching...", 100);
        state.beginLaunch();
        tickBoxes(state, false, false, false);
        return true;
    }
    if (scene == "ready") {
        if (!becomeReady(state)) return false;
        tickBoxes(state, false, true, false);
        return true;
    }
    return false;
}

}  // namespace quillmar::test
