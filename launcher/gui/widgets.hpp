// Ready-made controls on top of layout, paint, text and input: a filled button with hover and
// press feedback, and a checkbox line with its icon.
//
// Index:
//   hoverTint         the colour a control shows while hovered or pressed
//   buttonStyle       colours, corner radius, inner margin and label of a filled button
//   layoutButton      a filled button sized by its label (plus margins), at least the minimum
//   checkboxStyle     icon size and colours and the label of a checkbox line
//   layoutCheckbox    icon + label; the whole line (the context's full width) is clickable
//   paintCheckIcon    the check-box icon alone, ticked or not, at a size
#pragma once

#include <string_view>

#include "gui/color.hpp"
#include "gui/input.hpp"
#include "gui/layout.hpp"
#include "gui/text.hpp"

namespace quillmar {

// Feedback colour: a dark colour is lightened, a light one darkened; more while pressed.
color hoverTint(color base, bool hovered, bool pressed);

struct buttonStyle {
    color background = rgba(0x3C82B4FF);
    float cornerRadiusDp = 4;
    edgeInsets padding{10, 12, 10, 12};  // dp around the label: top, right, bottom, left
    labelStyle label{14, fontWeight::regular, rgba(0xFFFFFFFF), 1, textAlign::start};
};

// Background (rounded, tinted by hover and press) beneath the centred label; the whole button is
// the click area of `state`.
dimensions layoutButton(const layoutContext& ctx, clickState& state, std::string_view text, const buttonStyle& style);

struct checkboxStyle {
    float iconSizeDp = 18;                // the box of the icon
    color iconColor = rgba(0x3C82B4FF);   // outline (unticked) and fill (ticked)
    color checkColor = rgba(0xFFFFFFFF);  // the tick drawn on the filled box
    labelStyle label{13, fontWeight::regular, rgba(0xFFFFFFFF), 0, textAlign::start};
};

// Applies pending clicks to `state.Value` first (updateCheckbox), then lays out a row, centred
// vertically: the icon with a 2 dp margin (while hovered, a translucent circle of the icon
// colour behind it), and the label with a 2 dp margin. The reported width and the click area
// span the context's full maximum width, so the empty space right of the label is clickable.
dimensions layoutCheckbox(const layoutContext& ctx, checkboxState& state, std::string_view text,
                          const checkboxStyle& style);

// Paints the icon in a `size` px box at the local origin: a rounded outline, or a filled rounded
// box with a tick.
void paintCheckIcon(const layoutContext& ctx, float size, bool ticked, color iconColor, color checkColor);

}  // namespace quillmar
