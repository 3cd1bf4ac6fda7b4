// The plain records the window keeps per control and per picture. They live in appState (the
// frame loop's fields), so they are defined here, at the ground floor; the gui layer (gui/input,
// gui/list, gui/picture) is what reads and changes them.
//
// Index:
//   clickState      a clickable area: hovered, pressed, clicks not yet taken
//   checkboxState   a boolean `Value` toggled by clicks on its area
//   listState       a vertically scrolling list: offset, scrollbar and the rows laid out last
//   picture         shared, immutable RGBA pixels; empty means "no picture"
//   hasPicture      the picture holds pixels
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace quillmar {

struct clickState {
    bool hovered = false;   // the pointer is over the area and nothing that takes clicks is above it
    bool pressed = false;   // a press that started on the area is still held
    int pendingClicks = 0;  // completed clicks that clicked() has not yet taken
};

struct checkboxState {
    bool Value = false;
    clickState click;
};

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

// Cheap to copy: copies share the pixels. The pixels never change after creation, so the GPU
// copy made for one picture serves every copy of it.
struct picture {
    int width = 0;
    int height = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> rgba;  // width * height * 4 bytes, or null
};

// True when the picture has pixels (a picture that failed to load is empty).
inline bool hasPicture(const picture& p) { return p.rgba != nullptr && p.width > 0 && p.height > 0; }

}  // namespace quillmar
