// Pointer input and the states of clickable controls.
//
// Each frame, every control that takes input registers its area (in painting order); pointer
// events that arrive before the next frame go to the topmost registered area under the pointer
// that takes that kind of event. Areas nobody registers (a scrim, a panel's background) take
// nothing, so input passes through them to the controls beneath. A press is captured by the
// area it landed on: moves and the release go there even outside it, and a click counts only
// when the release is back inside that area.
//
// Index:
//   clickState        a clickable area: hovered, pressed, clicks not yet taken
//   checkboxState     a boolean `Value` toggled by clicks on its area
//   clicked           takes one pending click (true once per click)
//   registerClick     registers a click state's area for this frame
//   updateCheckbox    applies the pending clicks to a checkbox's `Value` (done by the layout step)
//   pointerKind, pointerEvent   one pointer event in window px
//   deliverPointer    routes an event to the areas of the last frame
//   refreshHover      recomputes what the pointer hovers after a new frame's areas
//   hasPendingClicks  a registered click state still holds clicks (another frame is due)
//   eventClass, topmostAreaAt   the topmost area under a point that takes a kind of event
//   windowZone, windowZoneAt   what a press at a point does to the window: a control's, a move, or
//                     a resize by an edge or corner (the window backend's hit-test)
//   cursorShape, cursorFor     the pointer's shape: the hand over a control that acts on a click, the
//                              resize shapes over the edges' band
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "gui/color.hpp"
#include "gui/frame.hpp"
#include "gui/geometry.hpp"
#include "gui/layout.hpp"

namespace quillmar {

// The plain records a window keeps per control (the launcher's live in its shared state); the
// input routing and the widgets read and change them.
struct clickState {
    bool hovered = false;   // the pointer is over the area and nothing that takes clicks is above it
    bool pressed = false;   // a press that started on the area is still held
    int pendingClicks = 0;  // completed clicks that clicked() has not yet taken
    // Set while the keyboard focus is shown on this control: registerClick paints a 2 dp ring of
    // this colour outside the area, 1 dp away from it, so it shows on filled controls too.
    std::optional<color> focusRing;
};

struct checkboxState {
    bool Value = false;
    clickState click;
};

// True once per click: takes one pending click. Asked once per frame by the input step; when
// two clicks arrived before one frame, the next frame reports the second.
bool clicked(clickState& state);

// Registers `r` (local px) as the click area of `state` for this frame.
void registerClick(const layoutContext& ctx, clickState& state, const rectF& r);

// Toggles `Value` once per pending click; returns whether it changed. Checkbox layouts call this
// before painting, so the box shows the new value in the frame that handles the click.
bool updateCheckbox(checkboxState& state);

enum class pointerKind { move, press, release, wheel, leave };

struct pointerEvent {
    pointerKind kind = pointerKind::move;
    pointF pos;        // window px (ignored for leave)
    float wheelY = 0;  // wheel: notches, positive when turned away from the user (scroll up)
};

// Applies one event to the states behind the last frame's areas (only the primary button makes
// press and release events). Returns true when a state changed, so a frame is due.
bool deliverPointer(frameState& frame, const pointerEvent& e);

// Updates hover for the current pointer position against the last frame's areas; true when it
// changed.
bool refreshHover(frameState& frame);

bool hasPendingClicks(const frameState& frame);

// Index into `areas` (a frame's, in painting order) of the topmost area at `p` that takes events
// of `kind`: click, thumb, track and move areas take presses, scroll areas the wheel. Presses, the
// wheel and the window's hit-test all go where it says.
enum class eventClass { press, wheel };
std::optional<std::size_t> topmostAreaAt(const std::vector<hitArea>& areas, pointF p, eventClass kind);

// A borderless window is resized from a band along its edges (corners where two bands meet) and
// moved from its move areas. A control under the point wins over both, so a button in a corner
// keeps its whole area; the band wins over a move area beneath it.
enum class windowZone { normal, move, top, bottom, left, right, topLeft, topRight, bottomLeft, bottomRight };
windowZone windowZoneAt(const std::vector<hitArea>& areas, point windowSize, pointF p, float band);

// The hand while the pointer hovers an area that acts on a click (links, cards, buttons,
// checkboxes); over the resize band (`band` px wide, as windowZoneAt), the resize shape of that edge
// or corner; the arrow elsewhere, the scrollbar and the move areas included.
enum class cursorShape { arrow, hand, resizeNS, resizeWE, resizeNWSE, resizeNESW };
inline constexpr std::size_t cursorShapeCount = 6;
cursorShape cursorFor(const frameState& frame, float band);

}  // namespace quillmar
