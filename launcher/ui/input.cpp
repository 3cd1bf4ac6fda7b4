#include "ui/input.hpp"

#include <cstddef>
#include <system_error>
#include <thread>

#include "app/content.hpp"
#include "app/debug_log.hpp"
#include "app/player_texts.hpp"
#include "app/process.hpp"
#include "app/settings.hpp"
#include "gui/frame.hpp"
#include "gui/input.hpp"
#include "gui/keys.hpp"
#include "gui/list.hpp"
#include "ui/launch_worker.hpp"

namespace quillmar {
namespace {

launcherSettings currentChoices(const appState& state) {
    return launcherSettings{state.openOnStartup, state.desktopCheck.Value, state.taskbarCheck.Value};
}

// The overlay always opens on the saved choice: a toggle that was never saved is dropped.
void openSettings(appState& state) {
    state.settingsOpen = true;
    state.startupCheck.Value = state.openOnStartup;
}

// Saves only a changed choice; a failed save keeps the choice in memory for the next LAUNCH.
void closeSettings(appState& state) {
    if (state.startupCheck.Value != state.openOnStartup) {
        state.openOnStartup = state.startupCheck.Value;
        (void)saveSettings(currentChoices(state));
    }
    state.settingsOpen = false;
}

void copyErrorBody(appState& state, const layoutContext& ctx) { writeClipboard(ctx, state.snapshot().errorBody); }

// Ready and idle: save the choices, mark the launch as under way and hand it to the worker.
void startLaunch(const inputHooks& hooks, appState& state, const layoutContext& ctx) {
    (void)saveSettings(currentChoices(state));
    state.beginLaunch();
    const bool wantDesktop = state.desktopCheck.Value, wantTaskbar = state.taskbarCheck.Value;
    agentDebugLog("A", "ui:launchClick", "launch click set busyLaunch",
                  {{"wantDesktop", wantDesktop}, {"wantTaskbar", wantTaskbar}, {"fromWorker", false}});
    state.setStatus(stages::launching.text, stages::launching.percent);
    invalidate(ctx);
    if (hooks.startLaunch) hooks.startLaunch(state, wantDesktop, wantTaskbar);
}

// What LAUNCH does depends on the phase; the button is clickable in every one of them.
void launchAction(const inputHooks& hooks, appState& state, const layoutContext& ctx) {
    // Ready and busy read together; busyLaunch is set in a section of its own later, which is safe
    // because only this step starts launches.
    const stateSnapshot now = state.snapshot();
    if (now.ready && now.busyLaunch) return;  // the launch under way goes on
    if (now.ready) {
        startLaunch(hooks, state, ctx);
    } else if (state.isUpdateFailed()) {
        state.setError(std::string(panelTitles::updateFailed), updateFailedBody(state.getLastUpdateErr()));
    } else {
        state.setError(std::string(panelTitles::stillUpdating), std::string(stillUpdatingBody));
    }
}

// Escape closes the top overlay only: the error panel lies over the settings overlay.
void closeTopOverlay(appState& state) {
    if (state.snapshot().showError) {
        state.closeError();
    } else if (state.settingsOpen) {
        closeSettings(state);
    }
}

// Enter is the top overlay's Close while one is open, as the player reads the panel in front of
// them; LAUNCH otherwise. (Clicks reach LAUNCH through the overlays; the keyboard does not.)
void enterAction(const inputHooks& hooks, appState& state, const layoutContext& ctx) {
    if (state.snapshot().showError || state.settingsOpen) {
        closeTopOverlay(state);
    } else {
        launchAction(hooks, state, ctx);
    }
}

// The arrow keys scroll the news list by a wheel notch, the page keys by its visible height, as
// the last frame laid it out.
void scrollNews(listState& list, keyName key) {
    switch (key) {
        case keyName::up: scrollBy(list, static_cast<float>(-list.wheelStep)); break;
        case keyName::down: scrollBy(list, static_cast<float>(list.wheelStep)); break;
        case keyName::pageUp: scrollBy(list, static_cast<float>(-list.viewHeight)); break;
        case keyName::pageDown: scrollBy(list, static_cast<float>(list.viewHeight)); break;
        case keyName::home: list.offset = 0; break;
        case keyName::end: list.offset = maxScroll(list); break;
        default: break;
    }
}

bool scrollsTheNews(keyName key) {
    return key == keyName::up || key == keyName::down || key == keyName::pageUp || key == keyName::pageDown ||
           key == keyName::home || key == keyName::end;
}

// Each key does what a click does; held down, only the scrolling keys repeat.
void actOnKey(const inputHooks& hooks, appState& state, const keyPress& press, const layoutContext& ctx) {
    if (scrollsTheNews(press.key)) {
        scrollNews(state.list, press.key);
        return;
    }
    if (press.repeat) return;
    switch (press.key) {
        case keyName::escape: closeTopOverlay(state); break;
        case keyName::enter: enterAction(hooks, state, ctx); break;
        case keyName::c:
            if (press.ctrl && state.snapshot().showError) copyErrorBody(state, ctx);
            break;
        case keyName::q:
        case keyName::w:
            if (press.ctrl) requestClose(ctx);
            break;
        default: break;
    }
}

}  // namespace

std::string updateFailedBody(const std::string& lastUpdateError) {
    std::string body = "The launcher could not finish updating.\nRestart the launcher to try again.";
    if (!lastUpdateError.empty()) body += "\n\nLast update error:\n" + lastUpdateError;
    return withLauncherVersion(body);
}

inputHooks windowInputHooks(window& w) {
    inputHooks hooks;
    hooks.openUrl = openURL;
    hooks.startLaunch = [&w](appState& state, bool wantDesktop, bool wantTaskbar) {
        launchWorkerHooks worker;
        worker.redraw = [&w] { invalidate(w); };
        startLaunchWorker(state, wantDesktop, wantTaskbar, worker);
    };
    return hooks;
}

void handleClicks(const inputHooks& hooks, appState& state, const layoutContext& ctx) {
    const auto open = [&hooks](const std::string& url) {
        if (hooks.openUrl) hooks.openUrl(url);
    };
    if (clicked(state.closeBtn)) requestClose(ctx);
    if (clicked(state.minimizeBtn)) requestMinimise(ctx);
    if (clicked(state.settingsBtn)) openSettings(state);
    const auto links = navLinks();
    for (std::size_t i = 0; i < state.navBtns.size() && i < links.size(); ++i) {
        if (clicked(state.navBtns[i])) open(links[i].URL);
    }
    const auto news = newsItems();
    for (std::size_t i = 0; i < state.newsClicks.size() && i < news.size(); ++i) {
        if (clicked(state.newsClicks[i])) open(news[i].URL);
    }
    if (clicked(state.settingsClose)) closeSettings(state);
    if (clicked(state.errorClose)) state.closeError();
    if (clicked(state.errorCopy)) copyErrorBody(state, ctx);
    if (clicked(state.launchBtn)) launchAction(hooks, state, ctx);
    for (const keyPress& press : takeKeys(ctx))
        actOnKey(hooks, state, press, ctx);
}

void openURL(const std::string& url) {
    // The opener hands the URL to the browser and ends; its output, if any, is the launcher's.
    auto pid = spawnChild({.program = "xdg-open", .args = {url}, .searchPath = true});
    if (pid) reapInBackground(*pid);
}

}  // namespace quillmar
