// Immediate-mode layout: every frame, each widget is a function that takes the layout context
// (the space it may use, the scale, the frame time, the frame's op list and input), paints and
// registers its areas, and returns the dimensions it used. Parents lay children out first and
// place them afterwards (their ops carry a movable offset), so a child's position can depend on
// the sizes of its siblings.
//
// Index:
//   constraints        min and max size in px a widget may take
//   exactConstraints   min = max = size
//   constrain          a size clamped into constraints
//   unbounded          a max length that stands for "no limit" (list rows, measuring)
//   dimensions         the size a widget used and its first text baseline
//   metric             px per dp and px per sp
//   dp, sp             a length in dp / sp as whole px (rounded)
//   layoutContext      constraints, metric, frame time, and the frame (ops, fonts, input)
//   widget             a layout function
//   laidOut, layOut    a child laid out first, inside a movable group
//   placeChild         sets a laid-out child's position
//   axis, spacing, alignment, flexSpec, flexChild, rigid, flexed
//   layoutFlex         rows and columns of rigid and weighted children
//   edgeInsets, uniformInsets, layoutInset   padding in dp around a child
//   stackChild, stacked, expanded, layoutStack   children layered on each other, centred
//   layoutCentered     one child centred in the available space
//   layoutSpacer       empty space of a fixed size in dp
//   layoutFixedSize    a child forced to exactly a size in px
#pragma once

#include <chrono>
#include <climits>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <span>

#include "gui/geometry.hpp"

namespace quillmar {

struct frameState;

// The box a widget must fit: its size must lie within [min, max] on both axes.
struct constraints {
    point min;
    point max;
};

constraints exactConstraints(point size);
point constrain(const constraints& c, point size);

// Stands for an unlimited max length: large, yet far from overflowing when summed.
inline constexpr int unbounded = 1 << 24;

// What a widget used. `baseline` is the distance from the top of the widget to the baseline of
// its first line of text, 0 when it shows none.
struct dimensions {
    point size;
    int baseline = 0;
};

// The density of the window: pixels per dp for sizes, per sp for text.
struct metric {
    float pxPerDp = 1;
    float pxPerSp = 1;
};

int dp(const metric& m, float v);
int sp(const metric& m, float v);

// Handed to every layout function by value; copies share the frame.
struct layoutContext {
    constraints limits;                         // the space this widget may use, px
    metric metrics;                             // dp and sp scale
    std::chrono::system_clock::time_point now;  // the frame time (the same for the whole frame)
    frameState* frame = nullptr;                // ops, fonts, input state and requests of this frame
};

inline int dp(const layoutContext& ctx, float v) { return dp(ctx.metrics, v); }
inline int sp(const layoutContext& ctx, float v) { return sp(ctx.metrics, v); }

using widget = std::function<dimensions(layoutContext)>;

// A child laid out at the origin inside a group whose offset placeChild sets later.
struct laidOut {
    dimensions dims;
    std::size_t begin = 0;  // first op of the group
    std::size_t end = 0;    // one past its last op
};

// Lays `w` out with `ctx` (whose constraints the caller has set) inside a movable group.
laidOut layOut(const layoutContext& ctx, const widget& w);
// Places a laid-out child with its top-left corner at `offset` (px, relative to the parent).
void placeChild(const layoutContext& ctx, const laidOut& child, point offset);

enum class axis { horizontal, vertical };

// Where the free space along the main axis goes when the children are smaller than the
// minimum: after them (end), before them (start), or half on each side (sides, centring them).
enum class spacing { end, start, sides };

// How children line up across the main axis: at its start, or centred (middle).
enum class alignment { start, middle };

struct flexSpec {
    axis direction = axis::horizontal;
    spacing space = spacing::end;
    alignment align = alignment::start;
};

// A rigid child takes what it needs of the space left; a flexed child gets exactly its
// weight's share of the space that the rigid children leave.
struct flexChild {
    bool isFlexed = false;
    float weight = 0;
    widget w;
};
flexChild rigid(widget w);
flexChild flexed(float weight, widget w);

// Rigid children are laid out first, in order, each with the main-axis space still left; then
// the flexed ones share the rest by weight. Children are painted in their given order. The
// cross-axis minimum passes to every child (a column in a full-width box makes full-width rows).
// Returns the children's extent (at least the minimum) and the first child's baseline.
dimensions layoutFlex(const layoutContext& ctx, const flexSpec& flex, std::span<const flexChild> children);
dimensions layoutFlex(const layoutContext& ctx, const flexSpec& flex, std::initializer_list<flexChild> children);

// Padding in dp on each side.
struct edgeInsets {
    float top = 0, right = 0, bottom = 0, left = 0;
};
edgeInsets uniformInsets(float v);

// Lays `w` out in the space less the insets (the minimum is kept where it still fits) and
// returns its size plus the insets.
dimensions layoutInset(const layoutContext& ctx, const edgeInsets& in, const widget& w);

// Stacked children size themselves (minimum 0); expanded ones are laid out afterwards with the
// largest stacked size as their minimum, so they cover the stack. Painting follows the order.
struct stackChild {
    bool isExpanded = false;
    widget w;
};
stackChild stacked(widget w);
stackChild expanded(widget w);

// The stack is as large as its largest child (within the constraints); children smaller than
// that are centred in it.
dimensions layoutStack(const layoutContext& ctx, std::span<const stackChild> children);
dimensions layoutStack(const layoutContext& ctx, std::initializer_list<stackChild> children);

// Lays `w` out with the minimum released, then centres it in a box of at least the original
// minimum (a label in a fixed-size button).
dimensions layoutCentered(const layoutContext& ctx, const widget& w);

// Empty space of `width` x `height` dp (not clamped to the constraints).
dimensions layoutSpacer(const layoutContext& ctx, float widthDp, float heightDp);

// Lays `w` out with exact constraints of `size` px (clamped to the context) and reports that size.
dimensions layoutFixedSize(const layoutContext& ctx, point size, const widget& w);

}  // namespace quillmar
