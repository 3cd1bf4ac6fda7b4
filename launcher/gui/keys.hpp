// Keyboard input. The window turns the key presses it knows into keyPress records and queues them
// on the frame state; the next frame's input step takes them in the order they arrived, as it
// takes clicks, so a key never acts in the middle of a frame. Keys the step does not take are
// dropped when the frame ends: a key acts on the frame after it, or not at all.
//
// Index:
//   keyName       the keys the toolkit passes on
//   keyPress      one press: the key, whether Ctrl was held, whether it is the keyboard's auto-repeat,
//                 whether Shift was held
//   deliverKey    queues a press for the next frame's input step
//   takeKeys      the presses that arrived since the last frame, oldest first (empties the queue)
#pragma once

#include <vector>

namespace quillmar {

struct frameState;
struct layoutContext;

enum class keyName { escape, enter, up, down, pageUp, pageDown, home, end, c, q, w, tab, space };

struct keyPress {
    keyName key = keyName::escape;
    bool ctrl = false;
    bool repeat = false;
    bool shift = false;
    friend bool operator==(const keyPress&, const keyPress&) = default;
};

// Always wants a frame: the input step decides what the key means.
void deliverKey(frameState& frame, const keyPress& press);

std::vector<keyPress> takeKeys(const layoutContext& ctx);

}  // namespace quillmar
