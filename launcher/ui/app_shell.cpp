/*
 * Builds the launcher's state and window, runs the update worker beside the frame loop, and ends
 * the process. beginStart starts decoding pictures in the background and builds the state without
 * them. runUI prepares fonts, then finishStart starts the worker and waits for the pictures before
 * runWindow draws each frame. The UI thread and the detached worker share one appState; the worker
 * reports through windowReporter and asks for a redraw. launcherMain leaves with _Exit, so no
 * destructor runs while the worker may still use the state or the window.
 */
#include "ui/app_shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/content.hpp"
#include "app/settings.hpp"
#include "gui/fonts.hpp"
#include "ui/root.hpp"
#include "ui/window_reporter.hpp"
#include "update/update_run.hpp"

namespace quillmar {

windowOptions launcherWindowOptions() {
    windowOptions options;
    options.title = "Quillmar Launcher";
    options.widthDp = 1000;
    options.heightDp = 650;
    options.minWidthDp = 800;
    options.minHeightDp = 500;
    return options;
}

// Click and picture arrays are sized to the link and news lists, so index i of each refers to the
// same item.
std::unique_ptr<appState> newAppStateWithoutPictures() {
    const launcherSettings choices = loadSettings();
    auto state = std::make_unique<appState>();
    const auto links = navLinks();
    const auto news = newsItems();
    state->navBtns.assign(links.size(), clickState{});
    state->newsClicks.assign(news.size(), clickState{});
    state->newsImgs.assign(news.size(), picture{});
    // status, progress, flags and texts start as appState declares them
    state->openOnStartup = choices.OpenOnStartup;
    state->startupCheck.Value = choices.OpenOnStartup;
    state->desktopCheck.Value = choices.DesktopShortcut;
    state->taskbarCheck.Value = choices.PinToTaskbar;
    return state;
}

void placePictures(appState& state, const startPictures& pictures) {
    state.bgImg = pictures.background;
    state.newsImgs = pictures.news;
}

std::unique_ptr<appState> newAppState() {
    // Decoding starts first so that it overlaps building the state; collectPictures waits for it.
    pendingPictures pictures = startDecodingPictures();
    auto state = newAppStateWithoutPictures();
    placePictures(*state, collectPictures(pictures));
    return state;
}

void startUpdateWorker(appState& state, std::function<void()> redraw) {
    // The thread holds the state by reference, so the state must outlive it; beginStart releases
    // the state and nothing here deletes it.
    std::thread([&state, redraw = std::move(redraw)] {
        // Stores the outcome, then redraws so that the window shows the final status.
        state.finishUpdates(runUpdates(windowReporter(state, redraw)));
        if (redraw) redraw();
    }).detach();
}

launcherStart beginStart(pictureLoader load) {
    launcherStart start;
    start.pictures = startDecodingPictures(std::move(load));
    // Released to a raw pointer that lives until the process exits.
    start.state = newAppStateWithoutPictures().release();
    return start;
}

result<picture> finishStart(launcherStart& start, std::function<void()> redraw) {
    try {
        // std::thread throws std::system_error when no thread can be started; the window then
        // never runs.
        startUpdateWorker(*start.state, std::move(redraw));
    } catch (const std::system_error& e) {
        return fail(std::string("start the update worker: ") + e.what());
    }
    // Blocks until every picture is decoded.
    const startPictures pictures = collectPictures(start.pictures);
    // Only this window draws them: once its GPU copy exists, their pixels need not stay in memory.
    for (const picture& p : pictures.news)
        if (hasPicture(p)) p.rgba->releaseOnceUploaded();
    if (hasPicture(pictures.background)) pictures.background.rgba->releaseOnceUploaded();
    placePictures(*start.state, pictures);
    return pictures.icon;
}

void runFrame(const theme& th, appState& state, const inputHooks& hooks, const layoutContext& ctx) {
    handleClicks(hooks, state, ctx);
    layoutRoot(th, state, ctx);
}

result<> runUI(window& w, launcherStart& start, const frameObserver& afterFrame) {
    const theme th = makeTheme();
    prepareFaces(windowFonts(w), launcherFaces(th));
    appState& state = *start.state;
    // The redraw runs on the worker's thread and only invalidates the window.
    const auto icon = finishStart(start, [&w] { invalidate(w); });
    if (!icon) return fail(icon.error());
    // A failure to set the icon is ignored; the window runs without it.
    if (hasPicture(*icon)) (void)setWindowIcon(w, *icon);
    const inputHooks hooks = windowInputHooks(w);
    return runWindow(w, [&](layoutContext ctx) {
        // Clicks are handled before layout, so their effects show in the same frame.
        runFrame(th, state, hooks, ctx);
        if (afterFrame) afterFrame();
    });
}

std::string fatalLine(const std::string& text, std::time_t when) {
    std::tm local{};
    char stamp[32] = "";
    // Without a local time the line still carries the error text.
    if (localtime_r(&when, &local) == nullptr || std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local) == 0) {
        return text;
    }
    return std::string(stamp) + " " + text;
}

void launcherMain(const frameObserver& afterFrame) {
    launcherStart start = beginStart();
    // The window is never closed here: the process ends below with the workers still using it.
    auto opened = openWindow(launcherWindowOptions());
    // A window that cannot open becomes the outcome's error, reported below like any failure of
    // the UI.
    result<> outcome = opened ? runUI(**opened, start, afterFrame) : result<>(fail(opened.error()));
    // _Exit flushes nothing; a failed write has nowhere else to go.
    (void)std::fflush(stdout);
    if (!outcome) {
        const std::string line = fatalLine(outcome.error().message, std::time(nullptr)) + "\n";
        (void)std::fputs(line.c_str(), stderr);
        (void)std::fflush(stderr);
        // Exits with status 1 after the stamped line; success exits with 0.
        std::_Exit(1);
    }
    std::_Exit(0);
}

}  // namespace quillmar
