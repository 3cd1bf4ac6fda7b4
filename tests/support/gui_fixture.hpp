// Headless frames for the gui tests: a frame state over one font collection shared by the whole
// test program (baking fonts is the slow part), synthetic pointer input, and readers for the
// resolved frame.
//
// Index:
//   sharedTestFonts   one font collection at scale 1 for every test in the process
//   headless          a frame state with a window size, metric and clock
//   makeHeadless      creates one
//   runFrame          begin, layout, end: returns whether another frame is wanted
//   pointerAt, press, release, clickAt, wheelAt   synthetic input in window px
//   paintedOfKind     the resolved painting ops of one kind, in painting order
//   fillsOfColor      the resolved fills of one colour
//   box               a widget that fills its size with a colour and reports it
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "gui/frame.hpp"
#include "gui/input.hpp"
#include "gui/layout.hpp"
#include "gui/ops.hpp"

namespace quillmar::test {

std::shared_ptr<fontCollection> sharedTestFonts();

struct headless {
    std::unique_ptr<frameState> frame;
    point size;
    metric metrics;
    std::chrono::system_clock::time_point now;
};

headless makeHeadless(point size, float scale = 1);

bool runFrame(headless& h, const std::function<void(layoutContext)>& layout);

bool pointerAt(headless& h, float x, float y);
bool press(headless& h, float x, float y);
bool release(headless& h, float x, float y);
void clickAt(headless& h, float x, float y);
bool wheelAt(headless& h, float x, float y, float notches);

std::vector<paintedOp> paintedOfKind(const headless& h, paintKind kind);
std::vector<rectF> fillsOfColor(const headless& h, color c);

// Fills (0, 0)-(size) with `c` and reports `size` clamped to the constraints.
widget box(point size, color c);

}  // namespace quillmar::test
