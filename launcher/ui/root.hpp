// The window's own frame: background, the three regions stacked top to bottom, the 1 px border,
// the two overlays on top, and the title bar with its caption, move area and window buttons.
// The window has no system decorations, so everything that frames it is drawn here.
//
// Index:
//   titleBarHeightDp        height of the title bar (40 dp)
//   windowButtonWidthDp     width of a window button (46 dp)
//   coverGeometry           scale, scaled size and offset that make a picture cover an area
//   coverGeometryFor        computes it, in single precision with truncation
//   layoutRoot              the layout step of every frame
//   paintBackground         the background picture (or a solid colour) under the dimming layer
//   drawCoverImage          a picture scaled to cover w x h px, centred; not clipped to the area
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

// Where a picture of iw x ih goes to cover w x h: scaled by `scale` to dw x dh (whole pixels,
// truncated, never less than the area), its top-left corner at (ox, oy), both 0 or negative.
struct coverGeometry {
    float scale = 0;
    int dw = 0, dh = 0;
    int ox = 0, oy = 0;
    friend bool operator==(const coverGeometry&, const coverGeometry&) = default;
};

// All zero when any of the four sizes is not positive (nothing is drawn then).
coverGeometry coverGeometryFor(int iw, int ih, int w, int h);

// Paints the whole window and lays out the areas the next input step reads. Reads the locked
// fields once, through state.snapshot(), for the whole frame. Returns what the stack of title bar,
// centre and bottom bar used.
dimensions layoutRoot(const theme& th, appState& state, const layoutContext& ctx);

// Over the context's full size: the picture covering it (or #0F0F14FF without one), then the
// dimming layer #0A0F14DC.
dimensions paintBackground(const picture& pic, const layoutContext& ctx);

// Paints `pic` scaled to cover w x h px at the local origin, centred. The clip is the scaled
// picture's own rectangle, so a caller drawing into a smaller area pushes its own clip first.
void drawCoverImage(const picture& pic, int w, int h, const layoutContext& ctx);

// Exactly 40 dp high and as wide as the context allows.
dimensions layoutTitleBar(const theme& th, appState& state, const layoutContext& ctx);

// Exactly 46 x 40 dp; the whole button is `button`'s click area.
dimensions layoutWindowButton(clickState& button, std::string_view kind, const layoutContext& ctx);

}  // namespace quillmar
