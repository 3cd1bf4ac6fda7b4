// A vertically scrolling list that lays out only the rows in view, with a scrollbar in a strip
// of its own along the right edge (reserved whether or not the bar is drawn, so rows never move
// when it appears). The wheel scrolls it; the thumb can be dragged; a press on the track jumps
// the thumb's centre to the pointer and keeps dragging from there.
//
// Index:
//   listState        the list's plain record: scroll offset in px and what the last layout measured
//   scrollbarStyle   strip, thumb and track sizes in px, colours, wheel step
//   rowWidget        lays out row `i`
//   layoutList       lays out the rows in view and the scrollbar
//   maxScroll        the largest offset the content allows
//   scrollBy         scrolls by px, clamped to the content
//   scrollRowIntoView  the least scroll that shows a whole row
//   thumbPlacement, thumbGeometry   the thumb's top and length within the track for the current offset
//   scrollToThumb    the offset that puts the thumb's top at a position in the track
#pragma once

#include <functional>
#include <vector>

#include "gui/color.hpp"
#include "gui/layout.hpp"

namespace quillmar {

struct listState {
    int offset = 0;  // px of content scrolled above the top of the view

    // Written by layoutList for the input that arrives before the next frame.
    int contentHeight = 0;      // all rows, with unmeasured rows estimated
    int viewHeight = 0;         // the visible height
    int trackLength = 0;        // the scrollbar track's length, px
    int thumbLength = 0;        // the thumb's length, px
    int wheelStep = 0;          // px per wheel notch
    bool thumbHovered = false;  // the pointer is over the thumb (set by the input routing)
    bool dragging = false;      // the thumb is held
    int firstRow = 0;           // the rows laid out by the last frame: [firstRow, firstRow + rowsLaidOut)
    int rowsLaidOut = 0;
    std::vector<int> rowHeights;  // measured row heights, 0 until a row has been laid out once
};

// All in px: convert from dp with the frame's metric.
struct scrollbarStyle {
    int stripWidth = 12;  // the reserved strip along the right edge
    int thumbWidth = 8;   // centred in the strip
    int endMargin = 2;    // the track stops this far from the list's top and bottom
    int minThumbLength = 48;
    float thumbRadius = 3;
    color track = rgba(0x141C28B4);
    color thumb = rgba(0x3C82B4FF);
    color thumbHovered = rgba(0x5AA0D2FF);
    int wheelStep = 60;  // px per wheel notch
};

// Lays out row `row` at the list's width less the strip (exact), height free.
using rowWidget = std::function<dimensions(layoutContext, int row)>;

// Fills the context's width and the content's height within the constraints (a flexed list gets
// exactly its share). Clips the rows to the view and registers the wheel area under them, the
// track and the thumb above them. The thumb is at least minThumbLength long, and both are drawn
// only when the content is taller than the view.
dimensions layoutList(const layoutContext& ctx, listState& state, int rowCount, const rowWidget& row,
                      const scrollbarStyle& style);

int maxScroll(const listState& state);
void scrollBy(listState& state, float px);

// Scrolls by the least amount that shows all of row `row` in the view (its top when the row is
// taller than the view), from the heights the last layout measured; rows not measured yet count
// as the average of those that were.
void scrollRowIntoView(listState& state, int row);

struct thumbPlacement {
    int top = 0;  // from the track's top
    int length = 0;
};
thumbPlacement thumbGeometry(const listState& state, int minThumbLength);

// The offset that puts the thumb's top at `thumbTop` px below the track's top (clamped), using
// the track and thumb lengths of the last layout.
int scrollToThumb(const listState& state, float thumbTop);

}  // namespace quillmar
