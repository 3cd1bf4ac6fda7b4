#include "ui/overlays.hpp"

#include <algorithm>

#include "gui/color.hpp"
#include "gui/paint.hpp"
#include "gui/text.hpp"
#include "gui/widgets.hpp"

namespace quillmar {

namespace {

constexpr color panelFill = rgba(0x141E28FF);
constexpr color settingsScrim = rgba(0x000000A0);
constexpr color errorScrim = rgba(0x000000B4);
constexpr color errorBodyColor = mutedTextColor;

constexpr float settingsPanelWidthDp = 300;
constexpr float settingsPanelHeightDp = 150;
constexpr float errorPanelWidthDp = 560;
constexpr float errorPanelHeightDp = 360;

// The error panel's width in px for a window `windowWidth` px wide: 560 dp, but never more than
// the window less 40 px (0 when the window is that narrow).
int errorPanelWidth(const layoutContext& ctx, int windowWidth) {
    return std::max(0, std::min(dp(ctx, errorPanelWidthDp), windowWidth - 40));
}

void paintOverlayPanel(const theme& th, const layoutContext& ctx, color scrim, point origin, point panel) {
    fillRect(ctx, rectOf(point{}, ctx.limits.max), scrim);
    transformScope at(ctx, static_cast<float>(origin.x), static_cast<float>(origin.y));
    fillRect(ctx, rectOf(point{}, panel), panelFill);
    // Half a pixel in: the 1 px outline lies on the panel's own edge pixels, crisp.
    strokeRect(ctx, rectF{0.5f, 0.5f, static_cast<float>(panel.x) - 0.5f, static_cast<float>(panel.y) - 0.5f}, 1,
               th.ContrastBg);
}

// Fills the whole context (the window) with `scrim`, then paints the `panel` px rectangle centred
// in it (integer halves, toward zero) in the panel colour with its 1 px outline in the accent
// colour, and lays `content` out inside the panel less `marginDp` on each side, with exactly that
// space (minimum = maximum). Registers no area of its own. Returns the window's size.
dimensions layoutOverlayPanel(const theme& th, const layoutContext& ctx, color scrim, point panel, float marginDp,
                              const widget& content) {
    const point window = ctx.limits.max;
    const point origin{(window.x - panel.x) / 2, (window.y - panel.y) / 2};
    paintOverlayPanel(th, ctx, scrim, origin, panel);

    layoutContext inPanel = ctx;
    inPanel.limits = exactConstraints(panel);
    const laidOut laid = layOut(inPanel, [&](layoutContext pc) {
        return layoutInset(pc, uniformInsets(marginDp), [&](layoutContext c) {
            c.limits.min = c.limits.max;
            return content(c);
        });
    });
    placeChild(ctx, laid, origin);
    return dimensions{window, 0};
}

// The filled accent button of both panels: 4 dp corners, the label inside 10 dp above and below
// and 12 dp on each side.
buttonStyle overlayButtonStyle(const theme& th) {
    buttonStyle s;
    s.background = th.ContrastBg;
    s.cornerRadiusDp = 4;
    s.padding = edgeInsets{10, 12, 10, 12};
    s.label = labelIn(th, th.OverlayButton, th.ContrastFg, 1);
    return s;
}

}  // namespace

dimensions layoutSettingsOverlay(const theme& th, appState& state, const layoutContext& ctx) {
    const point panel{dp(ctx, settingsPanelWidthDp), dp(ctx, settingsPanelHeightDp)};

    checkboxStyle box;
    box.iconSizeDp = 26;
    box.iconColor = th.ContrastBg;
    box.checkColor = th.ContrastFg;
    box.label = labelIn(th, th.OverlayText, th.Fg);

    return layoutOverlayPanel(th, ctx, settingsScrim, panel, 20, [&](layoutContext c) {
        return layoutFlex(
            c, flexSpec{axis::vertical, spacing::end, alignment::start},
            {rigid([&](layoutContext lc) {
                 return layoutLabel(lc, "Launcher Settings", labelIn(th, th.OverlayTitle, th.Fg));
             }),
             rigid([](layoutContext lc) { return layoutSpacer(lc, 0, 16); }), rigid([&](layoutContext lc) {
                 return layoutCheckbox(lc, state.startupCheck, "Open on startup (Windows only)", box);
             }),
             flexed(1, [](layoutContext lc) { return dimensions{lc.limits.min, 0}; }), rigid([&](layoutContext lc) {
                 return layoutFlex(lc, flexSpec{axis::horizontal, spacing::start, alignment::middle},
                                   {rigid([&](layoutContext bc) {
                                       return layoutButton(bc, state.settingsClose, "Close", overlayButtonStyle(th));
                                   })});
             })});
    });
}

// Both texts come from the frame's snapshot, so the panel never pairs a title with another
// error's body.
dimensions layoutErrorOverlay(const theme& th, appState& state, const stateSnapshot& now, const layoutContext& ctx) {
    const point panel{errorPanelWidth(ctx, ctx.limits.max.x), dp(ctx, errorPanelHeightDp)};
    const buttonStyle button = overlayButtonStyle(th);

    return layoutOverlayPanel(th, ctx, errorScrim, panel, 16, [&](layoutContext c) {
        return layoutFlex(
            c, flexSpec{axis::vertical, spacing::end, alignment::start},
            {rigid([&](layoutContext lc) {
                 return layoutLabel(lc, now.errorTitle, labelIn(th, th.OverlayTitle, th.Fg));
             }),
             rigid([](layoutContext lc) { return layoutSpacer(lc, 0, 10); }),
             // Exactly the height left: lines past its bottom edge are cut there, and the whole
             // text stays in the state for Copy.
             flexed(1,
                    [&](layoutContext lc) {
                        return layoutLabel(lc, now.errorBody, labelIn(th, th.OverlayText, errorBodyColor));
                    }),
             rigid([](layoutContext lc) { return layoutSpacer(lc, 0, 10); }), rigid([&](layoutContext lc) {
                 return layoutFlex(
                     lc, flexSpec{axis::horizontal, spacing::start, alignment::middle},
                     {rigid([&](layoutContext bc) { return layoutButton(bc, state.errorCopy, "Copy", button); }),
                      rigid([](layoutContext gc) { return layoutSpacer(gc, 8, 0); }),
                      rigid([&](layoutContext bc) { return layoutButton(bc, state.errorClose, "Close", button); })});
             })});
    });
}

}  // namespace quillmar
