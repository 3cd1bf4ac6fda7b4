// The centre panel's parts: the row of website links and the scrolling news list with its cards.
// layoutCenter itself is a hook of the root (ui/screens.hpp); these are the pieces it is made of,
// declared here so tests can lay out one part alone.
//
// Index:
//   layoutNav            the centred row of link buttons, one per navLinks row
//   layoutNavButton      one link button, exactly 120 x 40 dp, rounded, hover changes the fill
//   layoutNews           the news list: rows of two cards, scrolling, with its scrollbar strip
//   layoutNewsCard       one card, as wide as offered and exactly 250 dp tall
//   newsRowCount         how many rows of two the news entries make
//   newsScrollbarStyle   the news list's scrollbar in px for a context's density
//   coverPlacement       where a picture goes to cover an area (scale, scaled size, offset)
//   coverPlacementFor    the cover arithmetic: uniform scale by the larger ratio, centred
//   drawCardCover        paints a picture covering w x h px at the local origin
#pragma once

#include <string_view>

#include "app/app_state.hpp"
#include "gui/layout.hpp"
#include "gui/list.hpp"
#include "ui/theme.hpp"

namespace quillmar {

dimensions layoutNav(const theme& th, appState& state, const layoutContext& ctx);
dimensions layoutNavButton(const theme& th, clickState& click, std::string_view label, const layoutContext& ctx);
dimensions layoutNews(const theme& th, appState& state, const layoutContext& ctx);
dimensions layoutNewsCard(const theme& th, appState& state, int index, const layoutContext& ctx);

// (entries + 1) / 2: the last row holds one card when the count is odd.
int newsRowCount(int entries);

scrollbarStyle newsScrollbarStyle(const layoutContext& ctx);

// The picture scaled by `scale` is `size` px (truncated) and its top-left corner sits at
// `offset` (0 or negative: the scaled picture is at least as large as the area). `visible` is
// false when the picture or the area has no extent, and nothing is drawn.
struct coverPlacement {
    bool visible = false;
    float scale = 0;
    point size;
    point offset;
};

// Single-precision ratios, the larger one wins; sizes truncate toward zero but never below the
// area's; the offsets are (area - scaled) / 2 in integer arithmetic, rounded toward zero.
coverPlacement coverPlacementFor(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight);

// Paints `pic` to cover `w` x `h` px at the local origin, centred. The picture is clipped to its
// own scaled rectangle, not to the area: a caller drawing into a smaller area clips first.
void drawCardCover(const picture& pic, int w, int h, const layoutContext& ctx);

}  // namespace quillmar
