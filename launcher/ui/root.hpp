// The window's own frame: background, the three regions stacked top to bottom, the 1 px border,
// the two overlays on top, and the title bar with its caption, move area and window buttons.
// The window has no system decorations, so everything that frames it is drawn here. The regions
// it hosts live beside it: ui/center.hpp, ui/bottom_bar.hpp and ui/overlays.hpp.
//
// Index:
//   titleBarHeightDp        height of the title bar (40 dp)
//   windowButtonWidthDp     width of a window button (46 dp)
//   layoutRoot              the layout step of every frame
//   paintBackground         the background picture (or a solid colour) under the dimming layer
//   layoutTitleBar          caption, move area and the settings, minimize and close buttons
//   layoutWindowButton      one 46 x 40 dp window button; kind "settings", "minimize" or "close"
//
// Sizes in dp follow the density; the border and the button glyphs are in physical pixels.
#pragma once

#include <string_view>

#include "gui/layout.hpp"
#include "gui/picture.hpp"
#include "ui/app_state.hpp"
#include "ui/theme.hpp"

namespace quillmar {

inline constexpr float titleBarHeightDp = 40;
inline constexpr float windowButtonWidthDp = 46;

// Paints the whole window and lays out the areas the next input step reads. Reads the locked
// fields once, through state.snapshot(), for the whole frame. Returns what the stack of title bar,
// centre and bottom bar used.
dimensions layoutRoot(const theme& th, appState& state, const layoutContext& ctx);

// Over the context's full size: the picture covering it (or #0F0F14FF without one), then the
// dimming layer #0A0F14DC.
dimensions paintBackground(const picture& pic, const layoutContext& ctx);

// Exactly 40 dp high and as wide as the context allows.
dimensions layoutTitleBar(const theme& th, appState& state, const layoutContext& ctx);

// Exactly 46 x 40 dp; the whole button is `button`'s click area.
dimensions layoutWindowButton(clickState& button, std::string_view kind, const layoutContext& ctx);

}  // namespace quillmar
