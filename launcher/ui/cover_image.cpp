#include "ui/cover_image.hpp"

#include <algorithm>

#include "gui/paint.hpp"

namespace quillmar {

coverGeometry coverGeometryFor(int iw, int ih, int w, int h) {
    if (iw <= 0 || ih <= 0 || w <= 0 || h <= 0) return {};
    // Single precision on purpose: the scaled size is the truncation of the float product.
    const float sx = static_cast<float>(w) / static_cast<float>(iw);
    const float sy = static_cast<float>(h) / static_cast<float>(ih);
    const float s = std::max(sx, sy);
    coverGeometry p;
    p.scale = s;
    p.dw = static_cast<int>(static_cast<float>(iw) * s);
    p.dh = static_cast<int>(static_cast<float>(ih) * s);
    // Scaled by the larger ratio the picture covers the area, but a product that lands a hair
    // below a whole pixel (177 x (250 / 177) = 249.99998) would truncate into an uncovered row or
    // column: the scaled size never falls below the area's.
    p.dw = std::max(p.dw, w);
    p.dh = std::max(p.dh, h);
    // Integer division rounds toward zero: a difference of -151 gives -75.
    p.ox = (w - p.dw) / 2;
    p.oy = (h - p.dh) / 2;
    return p;
}

void drawCoverImage(const picture& pic, int w, int h, const layoutContext& ctx) {
    if (!hasPicture(pic)) return;
    const coverGeometry p = coverGeometryFor(pic.width, pic.height, w, h);
    if (p.scale <= 0) return;
    transformScope at(ctx, static_cast<float>(p.ox), static_cast<float>(p.oy));
    clipScope clip(ctx, rectOf(0, 0, static_cast<float>(p.dw), static_cast<float>(p.dh)));
    transformScope scaled(ctx, 0, 0, p.scale);
    paintPicture(ctx, pic, rectOf(0, 0, static_cast<float>(pic.width), static_cast<float>(pic.height)));
}

}  // namespace quillmar
