// The operation list: what one frame paints and which areas take input, recorded in order.
// Layouts append operations in local coordinates (relative to the transforms pushed around
// them); at the end of the frame the list is resolved into window pixels, once, for the
// renderer, for hit-testing and for tests. Nothing here touches the GPU.
//
// Index:
//   areaKind, areaTarget   what a registered area does with input, and the state it feeds
//   opTransform, opPopTransform, opClip, opPopClip, opFill, opStroke, opLine, opGradient,
//   opPicture, opText, opArea
//                          the operations, in local coordinates
//   op                     one operation (a variant)
//   opList                 the frame's operations plus the texts and pictures they refer to
//   resetOps               empties the list for a new frame, keeping its memory
//   beginGroup, endGroup   brackets ops with a movable offset (placed after measuring)
//   placeGroup             sets a group's offset
//   reorderRanges          puts consecutive op ranges into another order (painting order)
//   moveOps                moves the ops recorded since one position to an earlier position
//   paintKind, paintedOp   one painting operation resolved to window pixels
//   roundClip              a rounded clip in window pixels, chained to its enclosing one
//   hitArea                a registered input area in window pixels, clipped
//   paintedFrame           the whole resolved frame
//   resolveOps             resolves a list for a window of the given size
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "gui/color.hpp"
#include "gui/fonts.hpp"
#include "gui/geometry.hpp"
#include "gui/picture.hpp"

namespace quillmar {

// What an area does with pointer input. Each kind takes only some events; an event goes to the
// topmost area under the pointer that takes it, so anything else lets it through.
enum class areaKind : std::uint8_t {
    click,        // press, release and hover; owner is a clickState
    scroll,       // the wheel; owner is a listState
    scrollThumb,  // press-and-drag and hover of a scrollbar thumb; owner is a listState
    scrollTrack,  // press on a scrollbar track (jumps there); owner is a listState
    move,         // press-and-drag moves the window (the window system does it); no owner
};

// An area's purpose and the state object that receives its input. The owner must outlive every
// frame that registers it (the launcher's states live as long as the process).
struct areaTarget {
    areaKind kind = areaKind::click;
    void* owner = nullptr;
    friend bool operator==(const areaTarget&, const areaTarget&) = default;
};

// Pushes a transform: local (x, y) maps to the enclosing (dx + scale * x, dy + scale * y).
struct opTransform {
    float dx = 0, dy = 0, scale = 1;
};
struct opPopTransform {};
// Pushes a clip: painting and areas are cut to `r`; with radius > 0, painting is also cut to
// the rounded corners (areas keep the full rectangle).
struct opClip {
    rectF r;
    float radius = 0;
};
struct opPopClip {};
// Fills `r`, with rounded corners when radius > 0.
struct opFill {
    rectF r;
    float radius = 0;
    color c;
};
// Strokes the outline of `r` (rounded when radius > 0), the line centred on the outline.
struct opStroke {
    rectF r;
    float radius = 0;
    float width = 1;
    color c;
    // How far past the clip in effect the stroke may reach (0: not at all), so a focus ring around
    // a control at the edge of a clipped view still shows whole.
    float clipSlack = 0;
};
// A straight segment from a to b, `width` wide, centred on the segment.
struct opLine {
    pointF a, b;
    float width = 1;
    color c;
};
// Fills `r` (rounded when radius > 0) with `top` at r.y0 blending linearly to `bottom` at r.y1.
struct opGradient {
    rectF r;
    float radius = 0;
    color top, bottom;
};
// Paints opList::pictures[index] stretched over `dest`.
struct opPicture {
    int index = 0;
    rectF dest;
};
// One line of text; `pos` is the top-left corner of its line box (baseline at y + ascent).
struct opText {
    fontFace face;
    pointF pos;
    color c;
    std::uint32_t begin = 0, length = 0;  // the text, in opList::text
    // Its shaped glyphs, in opList::glyphs, and its advance width in px.
    std::uint32_t glyphBegin = 0, glyphCount = 0;
    float width = 0;
};
// Registers an input area.
struct opArea {
    rectF r;
    areaTarget target;
};

using op = std::variant<opTransform, opPopTransform, opClip, opPopClip, opFill, opStroke, opLine, opGradient, opPicture,
                        opText, opArea>;

// One frame's recording; reset and refilled every frame, its memory reused.
struct opList {
    std::vector<op> ops;
    std::string text;               // the texts of all opText, back to back
    std::vector<picture> pictures;  // the pictures of all opPicture
    std::vector<op> scratch;        // working space for reordering
    // The glyphs of all opText, back to back.
    std::vector<shapedGlyph> glyphs;
};

void resetOps(opList& list);

// Pushes a transform whose offset is set later by placeGroup; returns the group's start.
std::size_t beginGroup(opList& list);
// Pops the transform of the innermost open group.
void endGroup(opList& list);
// Sets the offset of the group that starts at `start`.
void placeGroup(opList& list, std::size_t start, point offset);

// The ops at [begin, end) consist of consecutive ranges; rewrites them in `order` (each range
// given as [first, last)). Used to paint children in their own order after laying them out in
// another (a flex lays out rigid children before flexed ones).
void reorderRanges(opList& list, std::size_t begin, std::size_t end,
                   const std::vector<std::pair<std::size_t, std::size_t>>& order);

// Moves the ops from `from` to the end of the list so that they start at `to` (to <= from):
// what was painted last is now painted beneath what was recorded in between.
void moveOps(opList& list, std::size_t to, std::size_t from);

enum class paintKind : std::uint8_t { fill, stroke, line, gradient, picture, text };

// A painting operation in window pixels.
struct paintedOp {
    paintKind kind = paintKind::fill;
    rectF rect;             // the shape; line: (x0, y0) -> (x1, y1); text: its line box
    float radius = 0;       // corner radius
    float width = 0;        // stroke or line width
    color c;                // colour; gradient: the top colour
    color c2;               // gradient: the bottom colour
    rectF clip;             // the rectangle clips in effect, intersected (and the window)
    int roundClip = -1;     // innermost rounded clip, index into paintedFrame::roundClips
    int pictureIndex = -1;  // picture: index into paintedFrame::pictures
    fontFace face;          // text
    std::string_view text;  // text: the line (points into the opList; valid until its reset)
    // Text: its glyphs (they point into the opList too).
    std::span<const shapedGlyph> glyphs;
};

// A rounded clip in window pixels; `parent` is the enclosing rounded clip or -1.
struct roundClip {
    rectF r;
    float radius = 0;
    int parent = -1;
};

// An input area in window pixels, already cut by the clips around it.
struct hitArea {
    rectF r;
    areaTarget target;
};

struct paintedFrame {
    point size;                  // the window size it was resolved for
    std::vector<paintedOp> ops;  // painting order
    std::vector<roundClip> roundClips;
    std::vector<hitArea> areas;  // painting order: later is on top
    std::vector<picture> pictures;
};

// Resolves `list` for a window of `size` pixels into `out` (whose memory is reused). Unbalanced
// pops are ignored, so a faulty layout cannot break the rest of the frame.
void resolveOps(const opList& list, point size, paintedFrame& out);

}  // namespace quillmar
