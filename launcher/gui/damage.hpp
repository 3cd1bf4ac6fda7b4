// What changed on screen between two frames. Each painted operation is reduced to a print: a hash
// of everything that decides its pixels, and the rectangle it can paint in. Two frames' prints
// give the region to paint again: the operations that differ, old and new, found between the
// longest common start and end of the two lists. A frame then repaints only that region (every
// operation, cut to it), so a status line that changes costs its line, not the window.
//
// Index:
//   pixelRect      a rectangle of whole pixels, x0/y0 inclusive, x1/y1 exclusive
//   opPrint        one operation's hash and the pixels it may paint
//   printOps       the prints of a frame's operations, in painting order
//   damageBetween  the pixels to paint again between two frames' prints
#pragma once

#include <cstdint>
#include <vector>

#include "gui/geometry.hpp"
#include "gui/ops.hpp"

namespace quillmar {

struct pixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    friend bool operator==(const pixelRect&, const pixelRect&) = default;
};

struct opPrint {
    std::uint64_t hash = 0;
    pixelRect area;  // within the frame; empty when the operation paints nothing
};

// One print per operation of `frame`, in its order. The area holds every pixel the operation can
// touch: its shape, widened for strokes, antialiased edges and glyphs reaching past their line
// box, and cut to the clip it is drawn under.
std::vector<opPrint> printOps(const paintedFrame& frame);

// The pixels of a `size` frame to paint again when `before` was on screen and `after` is due:
// the union of the areas of the operations that differ (an empty rectangle when none does).
// Changes in the middle of the list are found between the common start and the common end.
pixelRect damageBetween(const std::vector<opPrint>& before, const std::vector<opPrint>& after, point size);

}  // namespace quillmar
