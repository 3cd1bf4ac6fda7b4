#include "ui/input.hpp"

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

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
#include "ui/theme.hpp"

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

// The controls Tab visits, in reading order: only the top overlay's while one is open.
std::vector<clickState*> focusOrder(appState& state) {
    if (state.snapshot().showError) return {&state.errorCopy, &state.errorClose};
    if (state.settingsOpen) return {&state.startupCheck.click, &state.settingsClose};
    std::vector<clickState*> order{&state.settingsBtn, &state.minimizeBtn, &state.closeBtn};
    for (clickState& link : state.navBtns)
        order.push_back(&link);
    for (clickState& card : state.newsClicks)
        order.push_back(&card);
    order.insert(order.end(), {&state.desktopCheck.click, &state.taskbarCheck.click, &state.launchBtn});
    return order;
}

// Tab moves the focus to the next control, Shift+Tab to the one before, round the order; from no
// focus (or one the open overlay hides) they start at the first and the last. A news card that
// takes the focus is scrolled into view.
void moveFocus(appState& state, bool backwards) {
    const std::vector<clickState*> order = focusOrder(state);
    const auto at = std::find(order.begin(), order.end(), state.focused);
    const auto count = static_cast<std::ptrdiff_t>(order.size());
    std::ptrdiff_t next = backwards ? count - 1 : 0;
    if (at != order.end()) next = ((at - order.begin()) + (backwards ? count - 1 : 1)) % count;
    state.focused = order[static_cast<std::size_t>(next)];
    for (std::size_t i = 0; i < state.newsClicks.size(); ++i) {
        if (state.focused == &state.newsClicks[i]) scrollRowIntoView(state.list, static_cast<int>(i / 2));
    }
}

// What a click on `control` does. A checkbox toggles in its layout, later in the same frame, so
// its click is queued for it there.
void actOn(const inputHooks& hooks, appState& state, const layoutContext& ctx, clickState& control) {
    if (&control == &state.closeBtn) return requestClose(ctx);
    if (&control == &state.minimizeBtn) return requestMinimise(ctx);
    if (&control == &state.settingsBtn) return openSettings(state);
    if (&control == &state.settingsClose) return closeSettings(state);
    if (&control == &state.errorClose) return state.closeError();
    if (&control == &state.errorCopy) return copyErrorBody(state, ctx);
    if (&control == &state.launchBtn) return launchAction(hooks, state, ctx);
    const auto open = [&hooks](const std::string& url) {
        if (hooks.openUrl) hooks.openUrl(url);
    };
    const auto links = navLinks();
    for (std::size_t i = 0; i < state.navBtns.size(); ++i) {
        if (&control == &state.navBtns[i]) return i < links.size() ? open(links[i].URL) : void();
    }
    const auto news = newsItems();
    for (std::size_t i = 0; i < state.newsClicks.size(); ++i) {
        if (&control == &state.newsClicks[i]) return i < news.size() ? open(news[i].URL) : void();
    }
    for (checkboxState* box : {&state.startupCheck, &state.desktopCheck, &state.taskbarCheck}) {
        if (&control == &box->click) ++control.pendingClicks;
    }
}

// Space and Enter on the focused control act exactly as its click does.
bool activateFocused(const inputHooks& hooks, appState& state, const layoutContext& ctx) {
    if (state.focused == nullptr) return false;
    actOn(hooks, state, ctx, *state.focused);
    return true;
}

// The ring shows on the focused control only, and only while the open overlays leave it in reach.
void showFocus(appState& state) {
    const std::vector<clickState*> order = focusOrder(state);
    if (std::find(order.begin(), order.end(), state.focused) == order.end()) state.focused = nullptr;
    std::vector<clickState*> every = {&state.settingsBtn,        &state.minimizeBtn,        &state.closeBtn,
                                      &state.launchBtn,          &state.startupCheck.click, &state.desktopCheck.click,
                                      &state.taskbarCheck.click, &state.settingsClose,      &state.errorCopy,
                                      &state.errorClose};
    for (clickState& c : state.navBtns)
        every.push_back(&c);
    for (clickState& c : state.newsClicks)
        every.push_back(&c);
    for (clickState* c : every)
        c->focusRing.reset();
    if (state.focused != nullptr) state.focused->focusRing = accentColor;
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
        case keyName::enter:
            if (!activateFocused(hooks, state, ctx)) enterAction(hooks, state, ctx);
            break;
        case keyName::space: (void)activateFocused(hooks, state, ctx); break;
        case keyName::tab: moveFocus(state, press.shift); break;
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
    // A pointer click takes the keyboard focus away, ring and target, as desktop toolkits do.
    if (hasPendingClicks(*ctx.frame)) state.focused = nullptr;
    std::vector<clickState*> inOrder{&state.closeBtn, &state.minimizeBtn, &state.settingsBtn};
    for (clickState& link : state.navBtns)
        inOrder.push_back(&link);
    for (clickState& card : state.newsClicks)
        inOrder.push_back(&card);
    inOrder.insert(inOrder.end(), {&state.settingsClose, &state.errorClose, &state.errorCopy, &state.launchBtn});
    for (clickState* control : inOrder) {
        if (clicked(*control)) actOn(hooks, state, ctx, *control);
    }
    for (const keyPress& press : takeKeys(ctx))
        actOnKey(hooks, state, press, ctx);
    showFocus(state);
}

void openURL(const std::string& url) {
    // The opener hands the URL to the browser and ends; its output, if any, is the launcher's.
    auto pid = spawnChild({.program = "xdg-open", .args = {url}, .searchPath = true});
    if (pid) reapInBackground(*pid);
}

}  // namespace quillmar
