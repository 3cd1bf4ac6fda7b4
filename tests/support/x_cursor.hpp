// The pointer's cursor on an X server, read through XFixes: what a player sees, compared as
// images.
//
// Index:
//   cursorImage       a cursor's size, hot spot and ARGB pixels
//   shownCursor       the cursor the server shows now, wherever the pointer is
//   fontCursorImage   the image of a core font cursor (XC_hand2, XC_left_ptr ...), as any program
//                     on the server gets it (through the cursor theme, when one is installed)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillmar::test {

struct cursorImage {
    int width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<std::uint32_t> argb;
    friend bool operator==(const cursorImage&, const cursorImage&) = default;
};

// Throws when the display cannot be opened or has no XFixes.
cursorImage shownCursor(const std::string& display);

// Shows the font cursor `shape` over a small window of its own at (x, y) on the screen, reads
// it, and takes the window away again. The pointer is left over (x, y).
cursorImage fontCursorImage(const std::string& display, unsigned shape, int x, int y);

}  // namespace quillmar::test
