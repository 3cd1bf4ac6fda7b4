// Headless frames of the launcher's window for the ui tests: the gui layer's frame state over a
// font collection shared per density (baking fonts is the slow part), frames run exactly as the
// window runs them, synthetic pointer input in window px, and readers for what the last frame
// painted and registered.
//
// Index:
//   uiFrame            a frame state with a window size, a density and a frame time
//   makeUiFrame        creates one (1000 x 650 px at density 1 unless told otherwise)
//   runUiFrame         begin, the frame function, end; returns what the frame asked of the window
//   pointerTo, pressAt, releaseAt, clickAt   pointer events in window px
//   clickAreaOf        the area a click state registered in the last frame
//   clickOwnerAt       the click state a press at a point would go to (none: nothing or a move area)
//   moveAreaUnder      whether a press at a point would move the window
//   paintedOfKind      the last frame's painting ops of one kind, in painting order
//   fillsOfColor       the last frame's fills of one colour
//   textsPainted       the last frame's text lines, in painting order
//   findText           the first painted text line that equals a text
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/frame.hpp"
#include "gui/input.hpp"
#include "gui/layout.hpp"
#include "gui/ops.hpp"

namespace quillmar::test {

struct uiFrame {
    std::unique_ptr<frameState> frame;
    point size;
    metric metrics;
    std::chrono::system_clock::time_point now;  // the frame time handed to layouts
};

uiFrame makeUiFrame(point size = point{1000, 650}, float density = 1);

// What a frame asked of the window (close, minimise, clipboard, redraws), plus whether the gui
// wants another frame at once (hover changed, a click still pending, invalidate).
struct uiFrameResult {
    frameRequests requests;
    bool again = false;
};

uiFrameResult runUiFrame(uiFrame& f, const std::function<void(layoutContext)>& frame);

bool pointerTo(uiFrame& f, float x, float y);
bool pressAt(uiFrame& f, float x, float y);
bool releaseAt(uiFrame& f, float x, float y);
void clickAt(uiFrame& f, float x, float y);

// The topmost (last registered) click area of `state` in the last frame.
std::optional<rectF> clickAreaOf(const uiFrame& f, const void* state);
const void* clickOwnerAt(const uiFrame& f, float x, float y);
bool moveAreaUnder(const uiFrame& f, float x, float y);

std::vector<paintedOp> paintedOfKind(const uiFrame& f, paintKind kind);
std::vector<rectF> fillsOfColor(const uiFrame& f, color c);
std::vector<std::string> textsPainted(const uiFrame& f);
std::optional<paintedOp> findText(const uiFrame& f, std::string_view text);

}  // namespace quillmar::test
