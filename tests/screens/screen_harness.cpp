#include "screen_harness.hpp"

#include <mutex>
#include <string>

#include "app/assets_embed.hpp"
#include "app/content.hpp"
#include "gui/paint.hpp"
#include "gui/picture.hpp"
#include "ui/center.hpp"
#include "ui/root.hpp"
#include "ui/screens.hpp"

namespace quillmar::test {

result<picture> loadAssetPicture(std::string_view path) {
    const auto bytes = embeddedFile(path);
    if (!bytes) return fail("no embedded file " + std::string(path));
    return decodePNG(*bytes);
}

std::unique_ptr<appState> newScreenState() {
    auto state = std::make_unique<appState>();
    state->navBtns.resize(navLinkCount);
    state->newsClicks.resize(newsItemCount);
    if (auto bg = loadAssetPicture("assets/bg.png")) state->bgImg = *bg;
    for (const newsItem& item : newsItems()) {
        auto pic = loadAssetPicture("assets/temp/" + item.Image);
        state->newsImgs.push_back(pic ? *pic : picture{});
    }
    return state;
}

void layoutScreens(const theme& th, appState& state, const layoutContext& ctx) {
    const point size = ctx.limits.max;
    if (hasPicture(state.bgImg)) {
        drawCoverImage(state.bgImg, size.x, size.y, ctx);
    } else {
        fillRect(ctx, rectOf(point{}, size), th.Bg);
    }
    fillRect(ctx, rectOf(point{}, size), rgba(0x0A0F14DC));
    layoutFlex(ctx, flexSpec{axis::vertical, spacing::end, alignment::start},
               {rigid([](layoutContext c) { return dimensions{point{c.limits.max.x, dp(c, titleStripDp)}, 0}; }),
                flexed(1, [&](layoutContext c) { return layoutCenter(th, state, c); }),
                rigid([&](layoutContext c) { return layoutBottomBar(th, state, c); })});
    if (state.settingsOpen) layoutSettingsOverlay(th, state, ctx);
    bool showError = false;
    {
        const std::lock_guard lock(state.mu);
        showError = state.showError;
    }
    if (showError) layoutErrorOverlay(th, state, ctx);
}

bool applyScene(appState& state, std::string_view scene) {
    const std::lock_guard lock(state.mu);
    if (scene == "updating") {
        state.status = "Downloading client (12MB)...";
        state.progress = 42;
        state.desktopCheck.Value = true;
        return true;
    }
    if (scene == "errors") {
        state.status = "Update failed. Restart the launcher to try again.";
        state.progress = 100;
        state.updateFailed = true;
        state.settingsOpen = true;
        state.errorTitle = "Update Failed";
        state.errorBody =
            "download failed after 5 attempts: unexpected HTTP status 503 from "
            "https://download.quillmar.example/downloads/client.jar\n\nLauncher version: 1.0.12";
        state.showError = true;
        return true;
    }
    if (scene == "settings") {
        state.status = "Quillmar is up to date!";
        state.progress = 100;
        state.ready = true;
        state.settingsOpen = true;
        state.startupCheck.Value = true;
        return true;
    }
    if (scene == "launching") {
        state.status = "Launching...";
        state.progress = 100;
        state.ready = true;
        state.busyLaunch = true;
        return true;
    }
    if (scene == "ready") {
        state.status = "Quillmar is up to date!";
        state.progress = 100;
        state.ready = true;
        state.taskbarCheck.Value = true;
        return true;
    }
    return false;
}

}  // namespace quillmar::test
