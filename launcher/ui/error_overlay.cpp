#include "ui/error_overlay.hpp"

#include <algorithm>

#include "gui/text.hpp"
#include "gui/widgets.hpp"
#include "ui/overlay_panel.hpp"
#include "ui/screens.hpp"

namespace quillmar {

namespace {

constexpr color errorScrim = rgba(0x000000B4);
constexpr color bodyColor = mutedTextColor;

}  // namespace

int errorPanelWidth(const layoutContext& ctx, int windowWidth) {
    return std::max(0, std::min(dp(ctx, errorPanelWidthDp), windowWidth - 40));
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
                 return layoutLabel(lc, now.errorTitle, labelStyle{th.TextSize, fontWeight::bold, th.Fg});
             }),
             rigid([](layoutContext lc) { return layoutSpacer(lc, 0, 10); }),
             // Exactly the height left: lines past its bottom edge are cut there, and the whole
             // text stays in the state for Copy.
             flexed(1,
                    [&](layoutContext lc) {
                        return layoutLabel(lc, now.errorBody,
                                           labelStyle{textSp(th, 14), fontWeight::regular, bodyColor});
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
