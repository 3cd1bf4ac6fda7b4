#include "ui/root.hpp"

#include <algorithm>

#include "gui/color.hpp"
#include "gui/frame.hpp"
#include "gui/input.hpp"
#include "gui/paint.hpp"
#include "gui/text.hpp"
#include "ui/bottom_bar.hpp"
#include "ui/center.hpp"
#include "ui/cover_image.hpp"
#include "ui/overlays.hpp"

namespace quillmar {
namespace {

constexpr color noPictureColor = backgroundColor;
constexpr color dimmingColor = rgba(0x0A0F14DC);
constexpr color borderColor = rgba(0x2D3C50FF);
constexpr color buttonHoverColor = rgba(0xFFFFFF1E);
constexpr color closeHoverColor = rgba(0xE81123FF);
constexpr color glyphColor = mutedTextColor;
constexpr color closeHoverGlyphColor = whiteColor;

constexpr float captionLeftDp = 12;
constexpr float glyphStrokePx = 1.5f;

// The caption "QUILLMAR" and, over the whole area, the window's move area. The label's line box
// starts at the bar's top edge: it is deliberately not centred in the bar.
dimensions layoutCaptionArea(const theme& th, const layoutContext& ctx, int barHeight) {
    const int areaWidth = ctx.limits.max.x;
    declareMoveArea(ctx, rectOf(0, 0, static_cast<float>(areaWidth), static_cast<float>(barHeight)));
    const int left = dp(ctx, captionLeftDp);
    layoutContext labelCtx = ctx;
    labelCtx.limits = constraints{point{}, point{std::max(0, areaWidth - left), barHeight}};
    const laidOut caption =
        layOut(labelCtx, [&th](layoutContext c) { return layoutLabel(c, "QUILLMAR", labelIn(th, th.Caption, th.Fg)); });
    placeChild(ctx, caption, point{left, 0});
    return dimensions{point{areaWidth, barHeight}, caption.dims.baseline};
}

// The button's glyph as straight segments around its centre; offsets in px, not dp.
void paintWindowGlyph(const layoutContext& ctx, std::string_view kind, pointF centre, color c) {
    const float cx = centre.x, cy = centre.y;
    if (kind == "close") {
        strokeLine(ctx, pointF{cx - 5, cy - 5}, pointF{cx + 5, cy + 5}, glyphStrokePx, c);
        strokeLine(ctx, pointF{cx + 5, cy - 5}, pointF{cx - 5, cy + 5}, glyphStrokePx, c);
    } else if (kind == "minimize") {
        strokeLine(ctx, pointF{cx - 7, cy + 1}, pointF{cx + 7, cy + 1}, glyphStrokePx, c);
    } else if (kind == "settings") {
        for (const float dy : {-4.0f, 0.0f, 4.0f})
            strokeLine(ctx, pointF{cx - 7, cy + dy}, pointF{cx + 7, cy + dy}, glyphStrokePx, c);
    }
}

}  // namespace

dimensions paintBackground(const picture& pic, const layoutContext& ctx) {
    const point size = ctx.limits.max;
    const rectF whole = rectOf(point{}, size);
    if (hasPicture(pic)) {
        drawCoverImage(pic, size.x, size.y, ctx);
    } else {
        fillRect(ctx, whole, noPictureColor);
    }
    fillRect(ctx, whole, dimmingColor);
    return dimensions{size, 0};
}

dimensions layoutWindowButton(clickState& button, std::string_view kind, const layoutContext& ctx) {
    const point size{dp(ctx, windowButtonWidthDp), dp(ctx, titleBarHeightDp)};
    const rectF whole = rectOf(point{}, size);
    registerClick(ctx, button, whole);
    const bool isClose = kind == "close";
    if (button.hovered) fillRect(ctx, whole, isClose ? closeHoverColor : buttonHoverColor);
    const color glyph = isClose && button.hovered ? closeHoverGlyphColor : glyphColor;
    paintWindowGlyph(ctx, kind, pointF{static_cast<float>(size.x) * 0.5f, static_cast<float>(size.y) * 0.5f}, glyph);
    return dimensions{size, 0};
}

dimensions layoutTitleBar(const theme& th, appState& state, const layoutContext& ctx) {
    const int barHeight = dp(ctx, titleBarHeightDp);
    layoutContext bar = ctx;
    bar.limits = exactConstraints(point{ctx.limits.max.x, barHeight});
    const dimensions row =
        layoutFlex(bar, flexSpec{axis::horizontal, spacing::end, alignment::middle},
                   {
                       flexed(1, [&th, barHeight](layoutContext c) { return layoutCaptionArea(th, c, barHeight); }),
                       rigid([&](layoutContext c) { return layoutWindowButton(state.settingsBtn, "settings", c); }),
                       rigid([&](layoutContext c) { return layoutWindowButton(state.minimizeBtn, "minimize", c); }),
                       rigid([&](layoutContext c) { return layoutWindowButton(state.closeBtn, "close", c); }),
                   });
    return dimensions{point{bar.limits.max.x, barHeight}, row.baseline};
}

dimensions layoutRoot(const theme& th, appState& state, const layoutContext& ctx) {
    // Taken after the input step, in one hold of the lock: the frame that handles Close draws no
    // panel, and the bar, the button and the overlay all show the same moment.
    const stateSnapshot now = state.snapshot();
    const point size = ctx.limits.max;
    paintBackground(state.bgImg, ctx);
    // The bars are measured first with the height still free; the centre takes what is left.
    const dimensions stack = layoutFlex(ctx, flexSpec{axis::vertical},
                                        {
                                            rigid([&](layoutContext c) { return layoutTitleBar(th, state, c); }),
                                            flexed(1, [&](layoutContext c) { return layoutCenter(th, state, c); }),
                                            rigid([&](layoutContext c) { return layoutBottomBar(th, state, now, c); }),
                                        });
    // 1 px centred on the window's edge: half of it falls outside.
    strokeRect(ctx, rectOf(point{}, size), 1, borderColor);
    if (state.settingsOpen) layoutSettingsOverlay(th, state, ctx);
    if (now.showError) layoutErrorOverlay(th, state, now, ctx);
    return stack;
}

}  // namespace quillmar
