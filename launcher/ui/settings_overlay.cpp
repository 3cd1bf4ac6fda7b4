#include "ui/settings_overlay.hpp"

#include <algorithm>

#include "gui/paint.hpp"
#include "gui/text.hpp"
#include "ui/screens.hpp"

namespace quillmar {

namespace {

constexpr color settingsScrim = rgba(0x000000A0);
constexpr color panelFill = rgba(0x141E28FF);

float textSp(const theme& th, float sizeAtBase16) { return th.TextSize * sizeAtBase16 / 16; }

}  // namespace

point overlayPanelOrigin(point window, point panel) {
    return point{(window.x - panel.x) / 2, (window.y - panel.y) / 2};
}

void paintOverlayPanel(const theme& th, const layoutContext& ctx, color scrim, point origin, point panel) {
    fillRect(ctx, rectOf(point{}, ctx.limits.max), scrim);
    transformScope at(ctx, static_cast<float>(origin.x), static_cast<float>(origin.y));
    fillRect(ctx, rectOf(point{}, panel), panelFill);
    // Half a pixel in: the 1 px outline lies on the panel's own edge pixels, crisp.
    strokeRect(ctx, rectF{0.5f, 0.5f, static_cast<float>(panel.x) - 0.5f, static_cast<float>(panel.y) - 0.5f}, 1,
               th.ContrastBg);
}

buttonStyle overlayButtonStyle(const theme& th) {
    buttonStyle s;
    s.background = th.ContrastBg;
    s.cornerRadiusDp = 4;
    s.padding = edgeInsets{10, 12, 10, 12};
    s.label = labelStyle{textSp(th, 14), fontWeight::regular, th.ContrastFg, 1, textAlign::start};
    return s;
}

dimensions layoutSettingsOverlay(const theme& th, appState& state, const layoutContext& ctx) {
    const point window = ctx.limits.max;
    const point panel{dp(ctx, settingsPanelWidthDp), dp(ctx, settingsPanelHeightDp)};
    const point origin = overlayPanelOrigin(window, panel);
    paintOverlayPanel(th, ctx, settingsScrim, origin, panel);

    checkboxStyle box;
    box.iconSizeDp = 26;
    box.iconColor = th.ContrastBg;
    box.checkColor = th.ContrastFg;
    box.label = labelStyle{textSp(th, 14), fontWeight::regular, th.Fg};

    layoutContext inPanel = ctx;
    inPanel.limits = exactConstraints(panel);
    const laidOut content = layOut(inPanel, [&](layoutContext pc) {
        return layoutInset(pc, uniformInsets(20), [&](layoutContext c) {
            c.limits.min = c.limits.max;
            return layoutFlex(
                c, flexSpec{axis::vertical, spacing::end, alignment::start},
                {rigid([&](layoutContext lc) {
                     return layoutLabel(lc, "Launcher Settings", labelStyle{th.TextSize, fontWeight::bold, th.Fg});
                 }),
                 rigid([](layoutContext lc) { return layoutSpacer(lc, 0, 16); }), rigid([&](layoutContext lc) {
                     return layoutCheckbox(lc, state.startupCheck, "Open on startup (Windows only)", box);
                 }),
                 flexed(1, [](layoutContext lc) { return dimensions{lc.limits.min, 0}; }), rigid([&](layoutContext lc) {
                     return layoutFlex(lc, flexSpec{axis::horizontal, spacing::start, alignment::middle},
                                       {rigid([&](layoutContext bc) {
                                           return layoutButton(bc, state.settingsClose, "Close",
                                                               overlayButtonStyle(th));
                                       })});
                 })});
        });
    });
    placeChild(ctx, content, origin);
    return dimensions{window, 0};
}

}  // namespace quillmar
