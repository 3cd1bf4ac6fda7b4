// The centre panel, hosted by the root between the two bars: the row of website links and the
// scrolling news list with its cards. Its parts are declared too, so tests can lay out one alone.
//
// Index:
//   layoutCenter         the panel: the links, a gap, and the news list in the height left
//   layoutNav            the centred row of link buttons, one per navLinks row
//   layoutNavButton      one link button, exactly 120 x 40 dp, rounded, hover changes the fill
//   layoutNews           the news list: rows of two cards, scrolling, with its scrollbar strip
//   layoutNewsCard       one card, as wide as offered and exactly 250 dp tall
//   newsRowCount         how many rows of two the news entries make
//   newsScrollbarStyle   the news list's scrollbar in px for a context's density
#pragma once

#include <string_view>

#include "gui/layout.hpp"
#include "gui/list.hpp"
#include "ui/app_state.hpp"
#include "ui/theme.hpp"

namespace quillmar {

// Lays out the panel in the whole context (the height the root's bars leave) and declares the
// links' and cards' click areas and the list's scroll areas for the next input step.
dimensions layoutCenter(const theme& th, appState& state, const layoutContext& ctx);

dimensions layoutNav(const theme& th, appState& state, const layoutContext& ctx);
dimensions layoutNavButton(const theme& th, clickState& click, std::string_view label, const layoutContext& ctx);
dimensions layoutNews(const theme& th, appState& state, const layoutContext& ctx);
dimensions layoutNewsCard(const theme& th, appState& state, int index, const layoutContext& ctx);

// (entries + 1) / 2: the last row holds one card when the count is odd.
int newsRowCount(int entries);

scrollbarStyle newsScrollbarStyle(const layoutContext& ctx);

}  // namespace quillmar
