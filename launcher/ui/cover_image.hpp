// A picture scaled to cover an area, keeping its aspect ratio, centred: the window's background
// and every news card draw their pictures this way.
//
// Index:
//   coverGeometry      scale, scaled size and offset that make a picture cover an area
//   coverGeometryFor   computes it, in single precision with truncation
//   drawCoverImage     a picture scaled to cover w x h px, centred; not clipped to the area
#pragma once

#include "gui/layout.hpp"
#include "gui/picture.hpp"

namespace quillmar {

// Where a picture of iw x ih goes to cover w x h: scaled by `scale` to dw x dh (whole pixels,
// truncated, never less than the area), its top-left corner at (ox, oy), both 0 or negative.
struct coverGeometry {
    float scale = 0;
    int dw = 0, dh = 0;
    int ox = 0, oy = 0;
    friend bool operator==(const coverGeometry&, const coverGeometry&) = default;
};

// All zero when any of the four sizes is not positive (nothing is drawn then).
coverGeometry coverGeometryFor(int iw, int ih, int w, int h);

// Paints `pic` scaled to cover w x h px at the local origin, centred. The clip is the scaled
// picture's own rectangle, so a caller drawing into a smaller area pushes its own clip first.
void drawCoverImage(const picture& pic, int w, int h, const layoutContext& ctx);

}  // namespace quillmar
