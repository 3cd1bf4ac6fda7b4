/*
 * Lays out the settings overlay: the shared overlay panel helper dims the window with a
 * translucent black scrim and centres a panel of the fixed settings size with a 20 margin. Inside
 * it, one vertical column holds the bold title, a 16-high spacer, the startup checkbox and a row
 * with the Close button. A flexed filler between the checkbox and that row takes the panel's spare
 * height.
 */
#include "ui/settings_overlay.hpp"

#include "gui/text.hpp"
#include "gui/widgets.hpp"
#include "ui/overlay_panel.hpp"
#include "ui/screens.hpp"

namespace quillmar {

namespace {

constexpr color settingsScrim = rgba(0x000000A0);

}  // namespace

dimensions layoutSettingsOverlay(const theme& th, appState& state, const layoutContext& ctx) {
    const point panel{dp(ctx, settingsPanelWidthDp), dp(ctx, settingsPanelHeightDp)};

    // The checkbox draws its icon in the theme's accent and its tick in the text-on-accent colour.
    checkboxStyle box;
    box.iconSizeDp = 26;
    box.iconColor = th.ContrastBg;
    box.checkColor = th.ContrastFg;
    // textSp scales 14 by the theme's base size, so it is 14 sp at the default base of 16.
    box.label = labelStyle{textSp(th, 14), fontWeight::regular, th.Fg};

    return layoutOverlayPanel(th, ctx, settingsScrim, panel, 20, [&](layoutContext c) {
        // Without the flexed filler, Close would sit right under the checkbox instead of at the
        // panel's bottom.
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
                                       return layoutButton(bc, state.settingsClose, "Close", overlayButtonStyle(th));
                                   })});
             })});
    });
}

}  // namespace quillmar
