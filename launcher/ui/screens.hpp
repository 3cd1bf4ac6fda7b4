// The regions of the window that the root layout hosts: the centre panel, the bottom bar and the
// two overlays. Each takes the theme, the shared state and the layout context, paints its region
// and declares its controls' areas for the next frame's input step, and returns what it used.
// The two that show locked fields (the status, the phase, the error texts) read them from the
// frame's snapshot, which the root takes once.
//
// Index:
//   layoutCenter           navigation links and the news list (takes the height the bars leave)
//   layoutBottomBar        status line, progress bar, checkboxes and the LAUNCH button
//   layoutSettingsOverlay  the settings panel over the whole window
//   layoutErrorOverlay     the error panel over the whole window
#pragma once

#include "gui/layout.hpp"
#include "ui/app_state.hpp"
#include "ui/theme.hpp"

namespace quillmar {

dimensions layoutCenter(const theme& th, appState& state, const layoutContext& ctx);
dimensions layoutBottomBar(const theme& th, appState& state, const stateSnapshot& now, const layoutContext& ctx);
dimensions layoutSettingsOverlay(const theme& th, appState& state, const layoutContext& ctx);
dimensions layoutErrorOverlay(const theme& th, appState& state, const stateSnapshot& now, const layoutContext& ctx);

}  // namespace quillmar
