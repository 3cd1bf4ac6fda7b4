/*
 * Records a resolved paintedFrame as Dear ImGui draw commands in a draw list that is reused from
 * frame to frame, all on the CPU. drawPainted resets the list, points untextured drawing at the
 * atlas's white pixel, and walks the ops, each under its own scissor rectangle. Fills, gradients
 * and pictures under a rounded clip go through clippedShape: the shape's outline is cut by every
 * clip in its parent chain with clipConvex, reusing the target's poly and scratch buffers.
 * Pictures bind their own texture for their vertices only; text emits one quad per visible glyph
 * from the atlas.
 */
#include "gui/render.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gui/glyph_atlas.hpp"

namespace quillmar {

// shared is declared before list because list is built with a pointer to it, and members are
// initialised in declaration order.
struct drawTarget {
    ImDrawListSharedData shared;
    ImDrawList list{&shared};
    std::vector<ImVec2> poly, scratch;  // polygon work space, reused
};

void drawTargetDeleter::operator()(drawTarget* t) const { delete t; }

std::unique_ptr<drawTarget, drawTargetDeleter> newDrawTarget() {
    std::unique_ptr<drawTarget, drawTargetDeleter> t(new drawTarget);
    // Smaller values give more segments on curves and rounded corners.
    t->shared.CurveTessellationTol = 1.25f;
    t->shared.SetCircleTessellationMaxError(0.30f);
    // The list copies these flags from its shared data each time it is reset, so every frame is
    // anti-aliased.
    t->shared.InitialFlags = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill;
    return t;
}

ImDrawList& drawListOf(drawTarget& target) { return target.list; }

namespace {

ImU32 packed(color c) { return IM_COL32(c.r, c.g, c.b, c.a); }
ImVec2 v2(float x, float y) { return ImVec2(x, y); }

// The outline of a (rounded) rectangle as ImGui tessellates it: clockwise on screen.
void outline(drawTarget& t, const rectF& r, float radius, std::vector<ImVec2>& out) {
    t.list.PathClear();
    t.list.PathRect(v2(r.x0, r.y0), v2(r.x1, r.y1), radius);
    // Copied out because _Path is the list's own scratch path, which the next PathClear or stroke
    // reuses.
    out.assign(t.list._Path.Data, t.list._Path.Data + t.list._Path.Size);
    t.list.PathClear();
}

// Keeps the part of convex `poly` inside convex, clockwise `clip` (Sutherland-Hodgman).
void clipConvex(std::vector<ImVec2>& poly, const std::vector<ImVec2>& clip, std::vector<ImVec2>& scratch) {
    // With y growing downwards and a clockwise clip, a point on or to the right of edge a to b is
    // inside: for edge (0,0) to (10,0), point (5,5) gives 10*5 - 0 = 50, which is inside.
    const auto inside = [](ImVec2 a, ImVec2 b, ImVec2 p) {
        return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) >= 0;
    };
    const auto crossing = [](ImVec2 a, ImVec2 b, ImVec2 p, ImVec2 q) {
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float dp = ex * (p.y - a.y) - ey * (p.x - a.x);
        const float dq = ex * (q.y - a.y) - ey * (q.x - a.x);
        // This is only called when p and q lie on different sides, so dp - dq is never zero. For
        // dp = 6 and dq = -2, s = 0.75.
        const float s = dp / (dp - dq);
        return ImVec2(p.x + (q.x - p.x) * s, p.y + (q.y - p.y) * s);
    };
    // Stops early once the polygon is clipped away entirely.
    for (std::size_t e = 0; e < clip.size() && !poly.empty(); ++e) {
        const ImVec2 a = clip[e], b = clip[(e + 1) % clip.size()];
        // A zero-length edge makes every cross product 0, so every point would count as inside and
        // the pass would change nothing.
        if (a.x == b.x && a.y == b.y) continue;
        scratch.clear();
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const ImVec2 p = poly[i], q = poly[(i + 1) % poly.size()];
            const bool pin = inside(a, b, p), qin = inside(a, b, q);
            if (pin) scratch.push_back(p);
            if (pin != qin) scratch.push_back(crossing(a, b, p, q));
        }
        poly.swap(scratch);
    }
    // Drop repeated points: they would give zero-length edges to the anti-aliasing.
    std::vector<ImVec2>& out = scratch;
    out.clear();
    for (const ImVec2& p : poly) {
        if (out.empty() || std::fabs(out.back().x - p.x) > 1e-3f || std::fabs(out.back().y - p.y) > 1e-3f)
            out.push_back(p);
    }
    // The polygon wraps around, so a last point that equals the first is also a repeat.
    while (out.size() > 1 && std::fabs(out.front().x - out.back().x) <= 1e-3f &&
           std::fabs(out.front().y - out.back().y) <= 1e-3f)
        out.pop_back();
    poly.swap(out);
}

// The shape of `r` (rounded by `radius`) cut by every rounded clip from `clipIndex` outwards.
void clippedShape(drawTarget& t, const paintedFrame& frame, const rectF& r, float radius, int clipIndex) {
    outline(t, r, radius, t.poly);
    std::vector<ImVec2> clip;
    // Follows the parent links until a negative index, cutting by the innermost clip first.
    for (int i = clipIndex; i >= 0 && !t.poly.empty(); i = frame.roundClips[static_cast<std::size_t>(i)].parent) {
        const roundClip& rc = frame.roundClips[static_cast<std::size_t>(i)];
        outline(t, rc.r, rc.radius, clip);
        clipConvex(t.poly, clip, t.scratch);
    }
}

// Recolours the vertices [from, to) with a vertical gradient over [y0, y1], keeping the
// anti-aliasing fringe's transparency.
void shadeVertical(ImDrawList& list, int from, int to, float y0, float y1, color top, color bottom) {
    const float span = y1 - y0;
    for (int i = from; i < to; ++i) {
        ImDrawVert& v = list.VtxBuffer[i];
        // A zero or negative span paints the whole shape in the top colour. For y0 = 100, y1 = 200
        // and a vertex at 150, t = 0.5.
        const float t = span > 0 ? std::clamp((v.pos.y - y0) / span, 0.0f, 1.0f) : 0.0f;
        color c = mixColor(top, bottom, t);
        // Inner vertices were filled opaque and the fringe transparent, so scaling by that alpha
        // keeps the edge soft. c.a = 200 on a fringe vertex at 0 gives 0.
        const float fringe = static_cast<float>((v.col >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f;
        c.a = static_cast<std::uint8_t>(std::lround(static_cast<float>(c.a) * fringe));
        v.col = packed(c);
    }
}

void fillShape(drawTarget& t, const paintedFrame& frame, const paintedOp& op) {
    ImDrawList& list = t.list;
    // A plain fill with no rounded clip skips the polygon work and uses ImGui's own rounded
    // rectangle.
    if (op.roundClip < 0 && op.kind == paintKind::fill) {
        list.AddRectFilled(v2(op.rect.x0, op.rect.y0), v2(op.rect.x1, op.rect.y1), packed(op.c), op.radius);
        return;
    }
    clippedShape(t, frame, op.rect, op.radius, op.roundClip);
    if (t.poly.size() < 3) return;
    const int from = list.VtxBuffer.Size;
    list.AddConvexPolyFilled(t.poly.data(), static_cast<int>(t.poly.size()),
                             op.kind == paintKind::fill ? packed(op.c) : IM_COL32_WHITE);
    if (op.kind == paintKind::gradient)
        shadeVertical(list, from, list.VtxBuffer.Size, op.rect.y0, op.rect.y1, op.c, op.c2);
}

void drawPicture(drawTarget& t, const paintedFrame& frame, const paintedOp& op, const textureLookup& textures) {
    // A bad index or a missing lookup skips the picture rather than drawing garbage.
    if (op.pictureIndex < 0 || static_cast<std::size_t>(op.pictureIndex) >= frame.pictures.size() || !textures) return;
    void* tex = textures(frame.pictures[static_cast<std::size_t>(op.pictureIndex)]);
    if (tex == nullptr) return;
    ImDrawList& list = t.list;
    const ImVec2 a = v2(op.rect.x0, op.rect.y0), b = v2(op.rect.x1, op.rect.y1);
    // Vertices added before the pop go into a draw command that samples this texture; the pop
    // restores the atlas.
    list.PushTextureID(tex);
    if (op.roundClip < 0) {
        list.AddImage(tex, a, b);
    } else {
        // Cut the picture's rectangle to the rounded clip, then map each vertex back to the
        // texture: only the visible part of the picture is sampled.
        clippedShape(t, frame, op.rect, 0, op.roundClip);
        if (t.poly.size() >= 3) {
            const int from = list.VtxBuffer.Size;
            list.AddConvexPolyFilled(t.poly.data(), static_cast<int>(t.poly.size()), IM_COL32_WHITE);
            // Maps positions in a..b linearly onto UV 0..1, clamped, so the clipped polygon
            // samples the matching part of the picture.
            ImGui::ShadeVertsLinearUV(&list, from, list.VtxBuffer.Size, a, b, ImVec2(0, 0), ImVec2(1, 1), true);
        }
    }
    list.PopTextureID();
}

void drawText(drawTarget& t, const glyphAtlas& atlas, const paintedOp& op) {
    if (op.glyphs.empty() || atlas.width == 0 || atlas.height == 0) return;
    // Text whose box lies wholly outside its clip adds nothing.
    if (isEmpty(intersect(op.rect, op.clip))) return;
    const float u = 1.0f / static_cast<float>(atlas.width), v = 1.0f / static_cast<float>(atlas.height);
    // Glyph y offsets are measured from the baseline, one ascent below the top of the line.
    const float baseline = op.rect.y0 + static_cast<float>(op.face.ascent);
    const ImU32 col = packed(op.c);
    for (const shapedGlyph& g : op.glyphs) {
        const glyphSlot* slot = findGlyph(atlas, g.key);
        if (slot == nullptr || slot->w == 0 || slot->h == 0) continue;
        // Each glyph's origin lands on a whole pixel, which keeps hinted glyphs sharp; glyphs
        // outside the clip are dropped on the CPU, so however long a line is, only what shows
        // costs vertices.
        const float x0 = std::round(op.rect.x0 + g.x) + static_cast<float>(slot->left);
        const float y0 = std::round(baseline + g.y) - static_cast<float>(slot->top);
        const float x1 = x0 + static_cast<float>(slot->w), y1 = y0 + static_cast<float>(slot->h);
        if (x1 <= op.clip.x0 || x0 >= op.clip.x1 || y1 <= op.clip.y0 || y0 >= op.clip.y1) continue;
        const ImVec2 uv0(static_cast<float>(slot->x) * u, static_cast<float>(slot->y) * v);
        const ImVec2 uv1(static_cast<float>(slot->x + slot->w) * u, static_cast<float>(slot->y + slot->h) * v);
        // Reserves 6 indices and 4 vertices, which PrimRectUV then writes as one textured quad.
        t.list.PrimReserve(6, 4);
        t.list.PrimRectUV(v2(x0, y0), v2(x1, y1), uv0, uv1, col);
    }
}

}  // namespace

void drawPainted(const paintedFrame& frame, fontCollection& fonts, drawTarget& target, const textureLookup& textures) {
    const glyphAtlas& atlas = fontAtlasOf(fonts);
    const pointF white = whitePixelUv(atlas);
    // Fills and strokes drawn while the atlas is bound sample this texel, which keeps them a solid
    // colour.
    target.shared.TexUvWhitePixel = ImVec2(white.x, white.y);
    target.shared.ClipRectFullscreen = ImVec4(0, 0, static_cast<float>(frame.size.x), static_cast<float>(frame.size.y));
    ImDrawList& list = target.list;
    // Drops the previous frame's commands and vertices.
    list._ResetForNewFrame();
    list.PushClipRectFullScreen();
    list.PushTextureID(atlas.texture);
    for (const paintedOp& op : frame.ops) {
        // An op with an empty clip would draw nothing and is skipped before any clip is pushed.
        if (isEmpty(op.clip)) continue;
        list.PushClipRect(v2(op.clip.x0, op.clip.y0), v2(op.clip.x1, op.clip.y1), true);
        switch (op.kind) {
            case paintKind::fill:
            case paintKind::gradient: fillShape(target, frame, op); break;
            case paintKind::stroke:
                list.PathRect(v2(op.rect.x0, op.rect.y0), v2(op.rect.x1, op.rect.y1), op.radius);
                list.PathStroke(packed(op.c), ImDrawFlags_Closed, op.width);
                break;
            case paintKind::line:
                list.PathLineTo(v2(op.rect.x0, op.rect.y0));
                list.PathLineTo(v2(op.rect.x1, op.rect.y1));
                list.PathStroke(packed(op.c), ImDrawFlags_None, op.width);
                break;
            case paintKind::picture: drawPicture(target, frame, op, textures); break;
            case paintKind::text: drawText(target, atlas, op); break;
        }
        list.PopClipRect();
    }
    list.PopTextureID();
    list.PopClipRect();
    // Removes the trailing draw command when nothing was added to it.
    list._PopUnusedDrawCmd();
}

}  // namespace quillmar
