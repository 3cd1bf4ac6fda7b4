/*
 * Fills an appState from the embedded pictures, draws it in a fixed order (background, dark wash,
 * the column of strip, centre and bottom bar, then the overlays) and moves it into a named scene
 * through its own methods. The callers make the state with newScreenState, call applyScene once,
 * then call layoutScreens for every frame.
 */
#include "screen_harness.hpp"

#include <fstream>
#include <string>

#include "app/assets_embed.hpp"
#include "app/content.hpp"
#include "app/files.hpp"
#include "app/paths.hpp"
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

// Sizing the click vectors up front gives each nav link and news entry its own click state before
// any frame is drawn.
std::unique_ptr<appState> newScreenState() {
    auto state = std::make_unique<appState>();
    state->navBtns.resize(navLinkCount);
    state->newsClicks.resize(newsItemCount);
    if (auto bg = loadAssetPicture("assets/bg.png")) state->bgImg = *bg;
    for (const newsItem& item : newsItems()) {
        auto pic = loadAssetPicture("assets/temp/" + item.Image);
        // A failed picture still pushes an empty entry, so newsImgs keeps one slot per news item,
        // in the order of newsItems().
        state->newsImgs.push_back(pic ? *pic : picture{});
    }
    return state;
}

void layoutScreens(const theme& th, appState& state, const layoutContext& ctx) {
    // One snapshot per frame, so the bottom bar and the error overlay judge the same status even
    // if a worker changes it mid-frame.
    const stateSnapshot now = state.snapshot();
    const point size = ctx.limits.max;
    if (hasPicture(state.bgImg)) {
        drawCoverImage(state.bgImg, size.x, size.y, ctx);
    } else {
        fillRect(ctx, rectOf(point{}, size), th.Bg);
    }
    // The wash at alpha 0xDC goes over the picture and over the plain fill alike.
    fillRect(ctx, rectOf(point{}, size), rgba(0x0A0F14DC));
    // The strip and the bottom bar keep their own heights; the centre takes whatever height is
    // left between them.
    layoutFlex(ctx, flexSpec{axis::vertical, spacing::end, alignment::start},
               {rigid([](layoutContext c) { return dimensions{point{c.limits.max.x, dp(c, titleStripDp)}, 0}; }),
                flexed(1, [&](layoutContext c) { return layoutCenter(th, state, c); }),
                rigid([&](layoutContext c) { return layoutBottomBar(th, state, now, c); })});
    // Order matters: the error overlay is painted after the settings overlay, so it lies on top
    // when both are open.
    if (state.settingsOpen) layoutSettingsOverlay(th, state, ctx);
    if (now.showError) layoutErrorOverlay(th, state, now, ctx);
}

namespace {

// Ready as the launcher gets there: the update run ended well and finishUpdates found the client
// file in the launcher directory of $HOME. False when the file could not be put there.
bool becomeReady(appState& state) {
    if (!makeDirs(launcherDir())) return false;
    if (!(std::ofstream(clientJarPath(), std::ios::binary) << "client")) return false;
    state.setStatus("Quillmar is up to date!", 100);
    state.finishUpdates({});
    // The result is isReady rather than true, so a state that did not reach ready counts as a
    // failed scene.
    return state.isReady();
}

}  // namespace

bool applyScene(appState& state, std::string_view scene) {
    if (scene == "updating") {
        state.setStatus("Downloading client (12MB)...", 42);
        state.desktopCheck.Value = true;
        return true;
    }
    if (scene == "errors") {
        state.finishUpdates(
            fail("download failed after 5 attempts: unexpected HTTP status 503 from "
                 "https://download.quillmar.example/downloads/client.jar"));
        // The overlay is opened after the failure is recorded, so the frame holds both the
        // settings and the error overlay.
        state.settingsOpen = true;
        return true;
    }
    if (scene == "settings") {
        if (!becomeReady(state)) return false;
        state.settingsOpen = true;
        state.startupCheck.Value = true;
        return true;
    }
    if (scene == "launching") {
        if (!becomeReady(state)) return false;
        state.setStatus("Launching...", 100);
        state.beginLaunch();
        return true;
    }
    if (scene == "ready") {
        if (!becomeReady(state)) return false;
        state.taskbarCheck.Value = true;
        return true;
    }
    // An unknown name leaves the state untouched.
    return false;
}

}  // namespace quillmar::test
