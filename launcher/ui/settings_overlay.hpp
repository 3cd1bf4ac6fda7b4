// What the two overlays share, and the settings overlay's hook (declared in ui/screens.hpp).
// Both overlays dim the whole window, centre an opaque panel with a 1 px accent outline and end
// with filled accent buttons at the bottom right; neither registers anything but its own
// controls, so the window beneath keeps taking clicks everywhere else.
//
// Index:
//   overlayPanelOrigin   the top-left corner of a panel centred in the window (integer halves)
//   paintOverlayPanel    paints the scrim over the whole context and the panel at its origin
//   overlayButtonStyle   the filled accent button of the overlays: 4 dp corners, 14 sp label
//   settingsPanelWidthDp, settingsPanelHeightDp   the settings panel's fixed size
#pragma once

#include "gui/color.hpp"
#include "gui/layout.hpp"
#include "gui/widgets.hpp"
#include "ui/theme.hpp"

namespace quillmar {

inline constexpr float settingsPanelWidthDp = 300;
inline constexpr float settingsPanelHeightDp = 150;

// ((window - panel) / 2) on each axis, rounded toward zero.
point overlayPanelOrigin(point window, point panel);

// Fills (0, 0)-(max size of the context) with `scrim`, then the panel rectangle at `origin` with
// the panel colour and its 1 px outline in the accent colour. Registers no area.
void paintOverlayPanel(const theme& th, const layoutContext& ctx, color scrim, point origin, point panel);

buttonStyle overlayButtonStyle(const theme& th);

}  // namespace quillmar
