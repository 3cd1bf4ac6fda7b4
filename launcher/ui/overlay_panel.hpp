// What the two overlays share. Both dim the whole window with a scrim, centre an opaque panel with
// a 1 px accent outline, lay their content out in it inside a margin, and end with filled accent
// buttons at the bottom right. Neither registers anything but its own controls, so the window
// beneath keeps taking clicks everywhere else.
//
// Index:
//   layoutOverlayPanel   the scrim over the window, the centred panel, and the content in it
//   overlayButtonStyle   the filled accent button of the overlays: 4 dp corners, 14 sp label
#pragma once

#include "gui/color.hpp"
#include "gui/layout.hpp"
#include "gui/widgets.hpp"
#include "ui/theme.hpp"

namespace quillmar {

// Fills the whole context (the window) with `scrim`, then paints the `panel` px rectangle centred
// in it (integer halves, toward zero) in the panel colour with its 1 px outline in the accent
// colour, and lays `content` out inside the panel less `marginDp` on each side, with exactly that
// space (minimum = maximum). Registers no area of its own. Returns the window's size.
dimensions layoutOverlayPanel(const theme& th, const layoutContext& ctx, color scrim, point panel, float marginDp,
                              const widget& content);

buttonStyle overlayButtonStyle(const theme& th);

}  // namespace quillmar
