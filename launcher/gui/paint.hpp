// Painting: what a layout draws, in px relative to its own origin. Every call appends to the
// frame's op list; nothing is drawn until the frame is submitted. Later calls paint on top.
//
// Index:
//   fillRect, fillRoundRect     solid rectangles, square or with rounded corners
//   strokeRect, strokeRoundRect outlines, the line centred on the outline
//   strokeLine                  a straight segment
//   fillGradient                a vertical two-colour gradient over a (rounded) rectangle
//   paintPicture                a picture stretched over a rectangle
//   pushTransform, popTransform, transformScope   moving and scaling what follows
//   pushClip, pushRoundClip, popClip, clipScope               cutting what follows
//   opsMark, paintBeneath       lay out first, then paint beneath what was laid out
//
// Lines centred on an outline: a 1 px stroke along the edge of a whole-pixel rectangle covers
// half a pixel on each side (blended over two pixel rows). For a crisp 1 px line inside a box
// of w x h, stroke the rectangle (0.5, 0.5)-(w - 0.5, h - 0.5).
//
// Rounded clips cut fills, gradients and pictures exactly to the rounded corners (the shape is
// cut geometrically, so a picture's texture coordinates are cropped to the visible part).
// Strokes, lines and text are cut only to the clip's rectangle.
#pragma once

#include <cstddef>
#include <functional>

#include "gui/color.hpp"
#include "gui/geometry.hpp"
#include "gui/layout.hpp"
#include "gui/picture.hpp"

namespace quillmar {

void fillRect(const layoutContext& ctx, const rectF& r, color c);
void fillRoundRect(const layoutContext& ctx, const rectF& r, float radius, color c);
void strokeRect(const layoutContext& ctx, const rectF& r, float width, color c);
void strokeRoundRect(const layoutContext& ctx, const rectF& r, float radius, float width, color c);
void strokeLine(const layoutContext& ctx, pointF a, pointF b, float width, color c);

// `top` at r.y0, `bottom` at r.y1, constant across the width; corners rounded by `radius`.
void fillGradient(const layoutContext& ctx, const rectF& r, float radius, color top, color bottom);

// Paints `pic` scaled to cover `dest` exactly (aspect ratio as the caller chose). An empty
// picture paints nothing.
void paintPicture(const layoutContext& ctx, const picture& pic, const rectF& dest);

// Until the matching pop, local (x, y) means (dx + scale * x, dy + scale * y) of the current
// coordinates. Sizes, radii and line widths scale too; text keeps its size.
void pushTransform(const layoutContext& ctx, float dx, float dy, float scale = 1);
void popTransform(const layoutContext& ctx);

// Until the matching pop, painting and areas are cut to `r` (intersected with enclosing clips).
void pushClip(const layoutContext& ctx, const rectF& r);
// As pushClip, and painting is also cut to corners rounded by `radius`.
void pushRoundClip(const layoutContext& ctx, const rectF& r, float radius);
void popClip(const layoutContext& ctx);

// Pops on scope exit what the constructor pushed.
struct transformScope {
    transformScope(const layoutContext& ctx, float dx, float dy, float scale = 1);
    ~transformScope();
    transformScope(const transformScope&) = delete;
    transformScope& operator=(const transformScope&) = delete;
    layoutContext ctx;
};
struct clipScope {
    clipScope(const layoutContext& ctx, const rectF& r, float radius = 0);
    ~clipScope();
    clipScope(const clipScope&) = delete;
    clipScope& operator=(const clipScope&) = delete;
    layoutContext ctx;
};

// The current end of the op list, to paint beneath later.
std::size_t opsMark(const layoutContext& ctx);

// Runs `paint` and moves what it painted (and any areas it registered) to `mark`, beneath
// everything recorded since. The ops recorded since `mark` must be balanced (every push popped).
//   auto mark = opsMark(ctx);
//   dimensions d = layoutContent(ctx);
//   paintBeneath(ctx, mark, [&] { fillRect(ctx, rectOf(0, 0, d.size.x, d.size.y), bg); });
void paintBeneath(const layoutContext& ctx, std::size_t mark, const std::function<void()>& paint);

}  // namespace quillmar
