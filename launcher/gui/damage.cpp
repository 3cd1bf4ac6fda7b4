/*
 * Reduces each painted operation to a hash of what decides its pixels and a conservative
 * whole-pixel area, cut to its clip. Two frames' print lists are compared by their longest
 * matching start and end, and the areas of every print between them, old and new, are joined into
 * one rectangle to repaint. Prints are only comparable when both frames use the same frame size.
 */
#include "gui/damage.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quillmar {
namespace {

// FNV-1a, fed field by field.
struct printHash {
    // The standard 64-bit FNV offset basis; the multiplier below is the FNV prime.
    std::uint64_t value = 1469598103934665603ull;

    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            value ^= p[i];
            value *= 1099511628211ull;
        }
    }
    void add(std::uint64_t v) { bytes(&v, sizeof v); }
    // Hashed by bit pattern, so 0.0f and -0.0f count as different values.
    void add(float v) { add(static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(v))); }
    void add(const rectF& r) {
        add(r.x0);
        add(r.y0);
        add(r.x1);
        add(r.y1);
    }
    // Packs the channels into 32 bits: (15, 15, 20, 255) becomes 0x0F0F14FF.
    void add(const color& c) { add(static_cast<std::uint64_t>(c.r) << 24 | c.g << 16 | c.b << 8 | c.a); }
};

rectF widened(const rectF& r, float dx, float dy) { return rectF{r.x0 - dx, r.y0 - dy, r.x1 + dx, r.y1 + dy}; }

// Every pixel the operation can touch, before its clip: antialiasing reaches a pixel past a
// shape's edge, a stroke half its width (plus that pixel), and glyphs may reach past their line
// box (overhangs, marks above the ascent), by less than an em.
rectF reach(const paintedOp& op) {
    const float edge = 2;
    switch (op.kind) {
        // A stroke of width 1 grows by 3 on every side.
        case paintKind::stroke: return widened(op.rect, op.width + edge, op.width + edge);
        case paintKind::line: {
            // A line's rect holds its two endpoints in either order, so it is sorted into a box
            // first.
            const rectF box{std::min(op.rect.x0, op.rect.x1), std::min(op.rect.y0, op.rect.y1),
                            std::max(op.rect.x0, op.rect.x1), std::max(op.rect.y0, op.rect.y1)};
            return widened(box, op.width + edge, op.width + edge);
        }
        case paintKind::text: {
            // The line box, stretched to every glyph origin (a line may run past its box).
            rectF box = op.rect;
            for (const shapedGlyph& g : op.glyphs) {
                box.x0 = std::min(box.x0, op.rect.x0 + g.x);
                box.x1 = std::max(box.x1, op.rect.x0 + g.x);
                box.y0 = std::min(box.y0, op.rect.y0 + g.y);
                // A glyph's vertical offset shifts the whole line box, so the bottom follows
                // rect.y1 plus that offset.
                box.y1 = std::max(box.y1, op.rect.y1 + g.y);
            }
            // With px 16 and lineHeight 20 the box grows by 22 sideways and by 12 up and down.
            const auto em = static_cast<float>(std::max(op.face.px, op.face.lineHeight));
            return widened(box, em + edge, em / 2 + edge);
        }
        case paintKind::fill:
        case paintKind::gradient:
        case paintKind::picture: break;
    }
    // Fills, gradients and pictures only get the antialiasing margin.
    return widened(op.rect, edge, edge);
}

// Outward to whole pixels, within the frame.
pixelRect pixelsOf(const rectF& r, point size) {
    // Rounds outward: 1.2..3.7 becomes 1..4.
    pixelRect p{static_cast<int>(std::floor(r.x0)), static_cast<int>(std::floor(r.y0)),
                static_cast<int>(std::ceil(r.x1)), static_cast<int>(std::ceil(r.y1))};
    p.x0 = std::clamp(p.x0, 0, size.x);
    p.x1 = std::clamp(p.x1, 0, size.x);
    p.y0 = std::clamp(p.y0, 0, size.y);
    p.y1 = std::clamp(p.y1, 0, size.y);
    // Every empty area becomes all zeros, so empty prints compare equal in damageBetween.
    if (p.empty()) return pixelRect{};
    return p;
}

rectF intersection(const rectF& a, const rectF& b) {
    // Disjoint rectangles give an inverted result, which pixelsOf turns into an empty area.
    return rectF{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

pixelRect joined(const pixelRect& a, const pixelRect& b) {
    // Empty areas are skipped so an all-zero rectangle does not stretch the union to the origin.
    if (a.empty()) return b;
    if (b.empty()) return a;
    return pixelRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

std::uint64_t hashOf(const paintedFrame& frame, const paintedOp& op, const pixelRect& area) {
    printHash h;
    h.add(static_cast<std::uint64_t>(op.kind));
    h.add(op.rect);
    h.add(op.radius);
    h.add(op.width);
    h.add(op.c);
    h.add(op.c2);
    h.add(op.clip);
    // The rounded clips around it, innermost first.
    for (int i = op.roundClip; i >= 0 && static_cast<std::size_t>(i) < frame.roundClips.size();
         i = frame.roundClips[static_cast<std::size_t>(i)].parent) {
        h.add(frame.roundClips[static_cast<std::size_t>(i)].r);
        h.add(frame.roundClips[static_cast<std::size_t>(i)].radius);
    }
    if (op.pictureIndex >= 0 && static_cast<std::size_t>(op.pictureIndex) < frame.pictures.size()) {
        const picture& pic = frame.pictures[static_cast<std::size_t>(op.pictureIndex)];
        // A picture is identified by its buffer's address and size, so a new buffer counts as a
        // change.
        h.add(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pic.rgba.get())));
        h.add(static_cast<std::uint64_t>(pic.width) << 32 | static_cast<std::uint32_t>(pic.height));
    }
    if (op.kind == paintKind::text) {
        h.add(static_cast<std::uint64_t>(op.face.weight));
        h.add(static_cast<std::uint64_t>(op.face.em64) << 32 | static_cast<std::uint32_t>(op.face.ascent));
        for (const shapedGlyph& g : op.glyphs) {
            h.add(g.key);
            h.add(g.x);
            h.add(g.y);
        }
    }
    h.bytes(&area, sizeof area);
    return h.value;
}

}  // namespace

std::vector<opPrint> printOps(const paintedFrame& frame) {
    std::vector<opPrint> prints;
    prints.reserve(frame.ops.size());
    for (const paintedOp& op : frame.ops) {
        // The clip is widened by one pixel so antialiasing along its edge is kept.
        const pixelRect area = pixelsOf(intersection(reach(op), widened(op.clip, 1, 1)), frame.size);
        prints.push_back(opPrint{hashOf(frame, op, area), area});
    }
    return prints;
}

pixelRect damageBetween(const std::vector<opPrint>& before, const std::vector<opPrint>& after, point size) {
    const auto same = [](const opPrint& a, const opPrint& b) { return a.hash == b.hash && a.area == b.area; };
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t start = 0;
    while (start < shorter && same(before[start], after[start]))
        ++start;
    std::size_t end = 0;
    // The end is capped so it never overlaps the matched start: with 5 and 6 prints and 3 matching
    // at the start, at most 2 can match at the end.
    while (end < shorter - start && same(before[before.size() - 1 - end], after[after.size() - 1 - end]))
        ++end;
    pixelRect damage;
    for (std::size_t i = start; i < before.size() - end; ++i)
        damage = joined(damage, before[i].area);
    // An inserted operation adds only its new area and a removed one only its old one.
    for (std::size_t i = start; i < after.size() - end; ++i)
        damage = joined(damage, after[i].area);
    // Clamps the union to the frame again; no difference gives an empty rectangle.
    return pixelsOf(rectF{static_cast<float>(damage.x0), static_cast<float>(damage.y0), static_cast<float>(damage.x1),
                          static_cast<float>(damage.y1)},
                    size);
}

}  // namespace quillmar
