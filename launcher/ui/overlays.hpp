// The two overlays the root lays over the window when they are open: the settings panel and, above
// it, the error panel. Each dims the whole window with a scrim, centres an opaque panel with a 1 px
// accent outline, lays its content out inside a margin and ends with filled accent buttons at the
// bottom right. Neither registers anything but its own controls, so the window beneath keeps
// taking clicks everywhere else.
//
// Index:
//   layoutSettingsOverlay   the 300 x 150 dp settings panel: title, the startup checkbox, Close
//   layoutErrorOverlay      the error panel, 560 x 360 dp (never wider than the window less 40 px):
//                           title, body, Copy and Close
#pragma once

#include "gui/layout.hpp"
#include "ui/app_state.hpp"
#include "ui/theme.hpp"

namespace quillmar {

// Over the whole context (the window): the scrim, the panel centred in it, and the checkbox
// `startupCheck` and the button `settingsClose` in the panel. Returns the window's size.
dimensions layoutSettingsOverlay(const theme& th, appState& state, const layoutContext& ctx);

// Over the whole context (the window): the scrim, the panel centred in it with the title and body
// of the frame's snapshot `now`, and the buttons `errorCopy` and `errorClose`. The body is cut at
// its area's bottom edge. Returns the window's size.
dimensions layoutErrorOverlay(const theme& th, appState& state, const stateSnapshot& now, const layoutContext& ctx);

}  // namespace quillmar
