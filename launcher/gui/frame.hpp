// One window's frame machinery without the window: the op list being recorded, the last
// resolved frame, the pointer, the keys pressed since the last frame, and what the frame asked of
// the window. The SDL backend owns one; tests own one directly and drive it with synthetic pointer
// events (see input.hpp) and key presses (keys.hpp).
//
// Index:
//   pointerTracking   where the pointer is, what it pressed, what it hovers
//   frameRequests     what layouts and the input step asked of the window during a frame
//   frameState        everything that persists from frame to frame
//   newFrameState     a frame state over a font collection
//   beginFrame        resets the op list and returns the root context (exact window size)
//   endFrame          resolves the frame, registers its areas, refreshes hover, drops untaken keys
//   takeRequests      hands the collected requests to the window and clears them
//   invalidate        asks for another frame as soon as this one is done
//   invalidateAt      asks for a frame at a time (the earliest request wins)
//   requestClose      the window's close action
//   requestMinimise   the window's minimise action
//   writeClipboard    puts text on the system clipboard
//   declareMoveArea   an area that moves the window when dragged (title bar)
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/fonts.hpp"
#include "gui/keys.hpp"
#include "gui/layout.hpp"
#include "gui/ops.hpp"

namespace quillmar {

struct pointerTracking {
    pointF pos;               // last position, window px
    bool inside = false;      // the pointer is over the window
    bool hasCapture = false;  // a press is held: move and release go to `captured`
    areaTarget captured;
    bool hasHover = false;  // `hovered` is the topmost hoverable area under the pointer
    areaTarget hovered;
    float grabY = 0;     // thumb drag: pointer y minus the thumb's top, at the press
    float trackTop = 0;  // thumb drag: the track's top in window px, at the press
};

struct frameRequests {
    bool redrawNow = false;                                         // another frame right away
    std::optional<std::chrono::system_clock::time_point> redrawAt;  // a frame at this time
    bool close = false;                                             // close the window
    bool minimise = false;                                          // minimise the window
    std::optional<std::string> clipboard;                           // text for the clipboard
};

struct frameState {
    std::shared_ptr<fontCollection> fonts;
    opList ops;            // the frame being recorded
    paintedFrame painted;  // the last finished frame: what is on screen and where input goes
    pointerTracking pointer;
    std::vector<keyPress> keys;  // pressed since the last frame, for its input step
    frameRequests requests;
    point size;      // of the frame being recorded, px
    metric metrics;  // of the frame being recorded
};

std::unique_ptr<frameState> newFrameState(std::shared_ptr<fontCollection> fonts);

// Starts a frame of `size` px at `now`: resets the op list, rescales the fonts when the sp scale
// changed, and returns the root context with exact constraints of the window size.
layoutContext beginFrame(frameState& frame, point size, const metric& m, std::chrono::system_clock::time_point now);

// Resolves the recorded ops, makes their areas the targets of the next input, and recomputes
// hover against them (a control that moved under a still pointer becomes hovered). Returns true
// when another frame is wanted at once: hover changed, a click is still pending, or invalidate
// was called.
bool endFrame(frameState& frame);

frameRequests takeRequests(frameState& frame);

void invalidate(const layoutContext& ctx);
void invalidateAt(const layoutContext& ctx, std::chrono::system_clock::time_point when);
void requestClose(const layoutContext& ctx);
void requestMinimise(const layoutContext& ctx);
void writeClipboard(const layoutContext& ctx, std::string text);

// Registers `r` (local px) as a window move area: a press and drag there moves the window,
// unless a control registered later (above it) takes the press.
void declareMoveArea(const layoutContext& ctx, const rectF& r);

}  // namespace quillmar
