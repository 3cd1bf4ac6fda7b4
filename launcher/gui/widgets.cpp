/*
 * Builds a button and a checkbox line from the layout primitives. Each one lays out and paints its
 * parts, then registers the final rectangle as the click area of the caller's state, so the
 * clickable area matches the size it reports. hoverTint turns the hover and press flags into a
 * colour shift.
 */
#include "gui/widgets.hpp"

#include <algorithm>

#include "gui/paint.hpp"

namespace quillmar {

color hoverTint(color base, bool hovered, bool pressed) {
    if (!hovered && !pressed) return base;
    // Luma weights on channels in the 0–255 range; above 128 counts as light. Pure blue (0,0,255)
    // gives about 29, so it is mixed toward white, by 0.125 when hovered and 0.25 when pressed.
    const float luminance = 0.299f * base.r + 0.587f * base.g + 0.114f * base.b;
    const color toward = luminance > 128 ? color{0, 0, 0, base.a} : color{255, 255, 255, base.a};
    return mixColor(base, toward, pressed ? 0.25f : 0.125f);
}

dimensions layoutButton(const layoutContext& ctx, clickState& state, std::string_view text, const buttonStyle& style) {
    const color bg = hoverTint(style.background, state.hovered, state.pressed);
    const float radius = static_cast<float>(dp(ctx, style.cornerRadiusDp));
    // Paints and reports the stack's minimum size, so the background fills whatever size the
    // expanded child is given.
    const widget background = [&](layoutContext c) {
        fillRoundRect(c, rectOf(point{}, c.limits.min), radius, bg);
        return dimensions{c.limits.min, 0};
    };
    const widget label = [&](layoutContext c) {
        return layoutInset(c, style.padding, [&](layoutContext c2) { return layoutLabel(c2, text, style.label); });
    };
    const dimensions d = layoutStack(ctx, {expanded(background), stacked(label)});
    registerClick(ctx, state, rectOf(point{}, d.size));
    return d;
}

void paintCheckIcon(const layoutContext& ctx, float size, bool ticked, color iconColor, color checkColor) {
    // The shapes of the usual check-box glyph, on a 24-unit grid: an 18-unit box with 2-unit
    // corners and a 2-unit outline.
    const float u = size / 24;
    const rectF box{3 * u, 3 * u, 21 * u, 21 * u};
    if (!ticked) {
        strokeRoundRect(ctx, rectF{box.x0 + u, box.y0 + u, box.x1 - u, box.y1 - u}, u, 2 * u, iconColor);
        return;
    }
    fillRoundRect(ctx, box, 2 * u, iconColor);
    const pointF a{6.4f * u, 12.2f * u}, b{10 * u, 15.8f * u}, c{17.6f * u, 8.2f * u};
    strokeLine(ctx, a, b, 2 * u, checkColor);
    strokeLine(ctx, b, c, 2 * u, checkColor);
}

dimensions layoutCheckbox(const layoutContext& ctx, checkboxState& state, std::string_view text,
                          const checkboxStyle& style) {
    updateCheckbox(state);
    const int iconSize = dp(ctx, style.iconSizeDp);
    const int margin = dp(ctx, 2);
    // The cell that holds the hover circle is four thirds of the icon, but with at least a 2 dp
    // margin on each side. An 18 px icon with a 2 px margin gives max(24, 22) = 24.
    const int cell = std::max(iconSize * 4 / 3, iconSize + 2 * margin);
    const bool hovered = state.click.hovered;
    layoutContext row = ctx;
    // With a zero minimum width the row takes its content's width; the full line width is applied
    // after layout.
    row.limits.min.x = 0;
    const dimensions d =
        layoutFlex(row, flexSpec{axis::horizontal, spacing::end, alignment::middle},
                   {rigid([&](layoutContext c) {
                        if (hovered)
                            fillRoundRect(c, rectOf(0, 0, static_cast<float>(cell), static_cast<float>(cell)),
                                          static_cast<float>(cell) / 2, withAlpha(style.iconColor, 70));
                        const float inset = static_cast<float>(cell - iconSize) / 2;
                        transformScope at(c, inset, inset);
                        paintCheckIcon(c, static_cast<float>(iconSize), state.Value, style.iconColor, style.checkColor);
                        return dimensions{point{cell, cell}, 0};
                    }),
                    rigid([&](layoutContext c) {
                        return layoutInset(c, uniformInsets(2),
                                           [&](layoutContext c2) { return layoutLabel(c2, text, style.label); });
                    })});
    // With a bounded maximum the line spans that width, or the content if it is wider, so the
    // empty space is clickable. When unbounded, the line is only the content's width; constrain
    // then keeps the size within the limits.
    const int lineWidth = ctx.limits.max.x < unbounded ? std::max(ctx.limits.max.x, d.size.x) : d.size.x;
    const point size = constrain(ctx.limits, point{lineWidth, d.size.y});
    registerClick(ctx, state.click, rectOf(point{}, size));
    return dimensions{size, d.baseline};
}

}  // namespace quillmar
