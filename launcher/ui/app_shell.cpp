#include "ui/app_shell.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/assets_embed.hpp"
#include "app/content.hpp"
#include "app/settings.hpp"
#include "gui/fonts.hpp"
#include "ui/root.hpp"
#include "update/update_run.hpp"

namespace quillmar {

std::span<const faceRequest> launcherFaces() {
    static constexpr std::array<faceRequest, 8> faces{{
        {fontWeight::bold, 18},     // caption
        {fontWeight::bold, 14},     // status line, link buttons, overlay buttons
        {fontWeight::regular, 14},  // overlay texts
        {fontWeight::bold, 16},     // overlay titles
        {fontWeight::bold, 13},     // news headlines
        {fontWeight::regular, 13},  // checkbox labels
        {fontWeight::regular, 11},  // news dates
        {fontWeight::bold, 22},     // LAUNCH
    }};
    return faces;
}

windowOptions launcherWindowOptions() {
    windowOptions options;
    options.title = "Quillmar Launcher";
    options.widthDp = 1000;
    options.heightDp = 650;
    options.minWidthDp = 800;
    options.minHeightDp = 500;
    return options;
}

result<picture> loadPNG(const std::string& name) {
    const auto bytes = embeddedFile(name);
    if (!bytes) return fail("no embedded file " + name);
    return decodePNG(*bytes);
}

result<picture> loadNewsPNG(const std::string& name) { return loadPNG("assets/temp/" + name); }

picture mustLoadOptionalPNG(const std::string& name) {
    auto pic = loadPNG(name);
    return pic ? *pic : picture{};
}

std::unique_ptr<appState> newAppState() {
    const launcherSettings choices = loadSettings();
    auto state = std::make_unique<appState>();
    state->bgImg = mustLoadOptionalPNG("assets/bg.png");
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
    for (std::size_t i = 0; i < news.size(); ++i) {
        if (auto pic = loadNewsPNG(news[i].Image)) state->newsImgs[i] = *pic;
    }
    return state;
}

void startUpdateWorker(appState& state, std::function<void()> redraw) {
    std::thread([&state, redraw = std::move(redraw)] {
        const statusReporter report = [&state, &redraw](const std::string& text, int percent) {
            state.setStatus(text, percent);
            if (redraw) redraw();
        };
        state.finishUpdates(runUpdates(report));
        if (redraw) redraw();
    }).detach();
}

void runFrame(const theme& th, appState& state, const inputHooks& hooks, const layoutContext& ctx) {
    handleClicks(hooks, state, ctx);
    layoutRoot(th, state, ctx);
}

result<> runUI(window& w, const frameObserver& afterFrame) {
    const theme th = makeTheme();
    prepareFaces(windowFonts(w), launcherFaces());
    // Never freed: the workers are not joined and may use it until the process ends.
    appState& state = *newAppState().release();
    if (const picture icon = mustLoadOptionalPNG("assets/icon.png"); hasPicture(icon)) (void)setWindowIcon(w, icon);
    try {
        startUpdateWorker(state, [&w] { invalidate(w); });
    } catch (const std::system_error& e) {
        return fail(std::string("start the update worker: ") + e.what());
    }
    const inputHooks hooks = windowInputHooks(w);
    return runWindow(w, [&](layoutContext ctx) {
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
    auto opened = openWindow(launcherWindowOptions());
    result<> outcome = opened ? runUI(**opened, afterFrame) : result<>(std::unexpected(opened.error()));
    // _Exit flushes nothing; a failed write has nowhere else to go.
    (void)std::fflush(stdout);
    if (!outcome) {
        const std::string line = fatalLine(outcome.error().message, std::time(nullptr)) + "\n";
        (void)std::fputs(line.c_str(), stderr);
        (void)std::fflush(stderr);
        std::_Exit(1);
    }
    std::_Exit(0);
}

}  // namespace quillmar
