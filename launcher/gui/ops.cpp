/*
 * Builds and edits a frame's op list, then resolves it into window pixels. Layout code appends ops
 * in local coordinates. beginGroup and placeGroup let an offset be filled in after a group's
 * contents are measured, and reorderRanges and moveOps change painting order in place. resolveOps
 * walks the list once with a resolver that keeps stacks of transforms and clips. It turns each
 * paint op into a paintedOp carrying the clip in effect, each rounded clip into a chained
 * roundClip, and each area into a clipped hitArea.
 */
#include "gui/ops.hpp"

#include <algorithm>
#include <type_traits>

namespace quillmar {

void resetOps(opList& list) {
    list.ops.clear();
    list.text.clear();
    list.glyphs.clear();
    // Texts, glyphs and pictures are cleared with the ops, because opText and opPicture refer to
    // them by index.
    list.pictures.clear();
}

std::size_t beginGroup(opList& list) {
    list.ops.emplace_back(opTransform{});
    // The returned index is what placeGroup later patches.
    return list.ops.size() - 1;
}

void endGroup(opList& list) { list.ops.emplace_back(opPopTransform{}); }

void placeGroup(opList& list, std::size_t start, point offset) {
    if (start < list.ops.size()) {
        // An index that is out of range, or that is not at an opTransform, is ignored.
        if (auto* t = std::get_if<opTransform>(&list.ops[start])) {
            t->dx = static_cast<float>(offset.x);
            t->dy = static_cast<float>(offset.y);
        }
    }
}

void reorderRanges(opList& list, std::size_t begin, std::size_t end,
                   const std::vector<std::pair<std::size_t, std::size_t>>& order) {
    list.scratch.clear();
    // Ranges are gathered in the requested order. E.g. block [10, 20) with order {[14, 20), [10,
    // 14)} collects 10 ops and writes the second range first.
    for (const auto& [first, last] : order) {
        list.scratch.insert(list.scratch.end(), list.ops.begin() + static_cast<std::ptrdiff_t>(first),
                            list.ops.begin() + static_cast<std::ptrdiff_t>(last));
    }
    // Only a permutation of the block may be written back; anything else is a layout bug that
    // must not corrupt the rest of the frame.
    if (list.scratch.size() == end - begin) {
        std::copy(list.scratch.begin(), list.scratch.end(), list.ops.begin() + static_cast<std::ptrdiff_t>(begin));
    }
    list.scratch.clear();
}

void moveOps(opList& list, std::size_t to, std::size_t from) {
    // to >= from leaves nothing to move; from past the end is out of range.
    if (to >= from || from > list.ops.size()) return;
    // E.g. 12 ops, to 5, from 9: ops 9..11 move to 5..7 and the old 5..8 shift to 8..11.
    std::rotate(list.ops.begin() + static_cast<std::ptrdiff_t>(to),
                list.ops.begin() + static_cast<std::ptrdiff_t>(from), list.ops.end());
}

namespace {

struct transformState {
    // The absolute offset and scale of the current transform, in window pixels.
    float ox = 0, oy = 0, s = 1;
};

struct clipState {
    rectF r;
    // Index into out.roundClips of the innermost rounded clip, or -1 for none.
    int round = -1;
};

struct resolver {
    const opList& list;
    paintedFrame& out;
    std::vector<transformState> transforms;
    std::vector<clipState> clips;

    pointF map(float x, float y) const {
        const transformState& t = transforms.back();
        return pointF{t.ox + t.s * x, t.oy + t.s * y};
    }
    rectF map(const rectF& r) const {
        const pointF a = map(r.x0, r.y0);
        const pointF b = map(r.x1, r.y1);
        // Taking the min and max of the corners keeps the rectangle ordered whatever the sign of
        // the scale.
        return rectF{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    }
    float scale() const { return transforms.back().s; }

    paintedOp& emit(paintKind kind) {
        paintedOp& p = out.ops.emplace_back();
        p.kind = kind;
        p.clip = clips.back().r;
        p.roundClip = clips.back().round;
        return p;
    }

    void operator()(const opTransform& o) {
        const transformState& t = transforms.back();
        // Composes with the enclosing transform: the offset is scaled by the enclosing scale, and
        // the scales multiply. E.g. enclosing (10, 0, 2) with op (5, 5, 1) gives (20, 10, 2).
        transforms.push_back(transformState{t.ox + t.s * o.dx, t.oy + t.s * o.dy, t.s * o.scale});
    }
    void operator()(const opPopTransform&) {
        // The base transform is never popped, so extra pops leave the identity in effect.
        if (transforms.size() > 1) transforms.pop_back();
    }
    void operator()(const opClip& o) {
        const rectF r = map(o.r);
        // A plain clip narrows the rectangle but keeps the enclosing rounded clip. A rounded one
        // is recorded with its radius scaled and the enclosing rounded clip as its parent.
        clipState next{intersect(clips.back().r, r), clips.back().round};
        if (o.radius > 0) {
            out.roundClips.push_back(roundClip{r, o.radius * scale(), clips.back().round});
            next.round = static_cast<int>(out.roundClips.size()) - 1;
        }
        clips.push_back(next);
    }
    void operator()(const opPopClip&) {
        if (clips.size() > 1) clips.pop_back();
    }
    void operator()(const opFill& o) {
        paintedOp& p = emit(paintKind::fill);
        p.rect = map(o.r);
        p.radius = o.radius * scale();
        p.c = o.c;
    }
    void operator()(const opStroke& o) {
        paintedOp& p = emit(paintKind::stroke);
        if (o.clipSlack > 0) {
            const float slack = o.clipSlack * scale();
            const rectF& c = clips.back().r;
            // The slack widens the current clip but stays within the window rectangle at the
            // bottom of the clip stack. The rounded clip is dropped for this stroke.
            p.clip = intersect(rectF{c.x0 - slack, c.y0 - slack, c.x1 + slack, c.y1 + slack}, clips.front().r);
            p.roundClip = -1;
        }
        p.rect = map(o.r);
        p.radius = o.radius * scale();
        p.width = o.width * scale();
        p.c = o.c;
    }
    void operator()(const opLine& o) {
        paintedOp& p = emit(paintKind::line);
        const pointF a = map(o.a.x, o.a.y);
        const pointF b = map(o.b.x, o.b.y);
        p.rect = rectF{a.x, a.y, b.x, b.y};
        p.width = o.width * scale();
        p.c = o.c;
    }
    void operator()(const opGradient& o) {
        paintedOp& p = emit(paintKind::gradient);
        p.rect = map(o.r);
        p.radius = o.radius * scale();
        p.c = o.top;
        p.c2 = o.bottom;
    }
    void operator()(const opPicture& o) {
        paintedOp& p = emit(paintKind::picture);
        p.rect = map(o.dest);
        p.pictureIndex = o.index;
    }
    void operator()(const opText& o) {
        paintedOp& p = emit(paintKind::text);
        const pointF at = map(o.pos.x, o.pos.y);
        p.face = o.face;
        p.c = o.c;
        p.text = std::string_view(list.text).substr(o.begin, o.length);
        p.glyphs = std::span<const shapedGlyph>(list.glyphs).subspan(o.glyphBegin, o.glyphCount);
        // Text keeps its size under a scaled transform; only its position follows.
        p.rect = rectF{at.x, at.y, at.x + o.width, at.y + static_cast<float>(o.face.lineHeight)};
    }
    void operator()(const opArea& o) {
        const rectF r = intersect(map(o.r), clips.back().r);
        // Areas are cut to the clip rectangle only, not to rounded corners. An area clipped away
        // entirely is not registered.
        if (!isEmpty(r)) out.areas.push_back(hitArea{r, o.target});
    }
};

}  // namespace

void resolveOps(const opList& list, point size, paintedFrame& out) {
    out.size = size;
    out.ops.clear();
    out.roundClips.clear();
    out.areas.clear();
    // Pictures are copied so that paintedOp::pictureIndex indexes out.pictures the same way
    // opPicture indexed the list.
    out.pictures = list.pictures;
    resolver r{list, out, {}, {}};
    r.transforms.push_back(transformState{});
    // The base clip is the whole window, so every op is cut to it and extra pops never remove it.
    r.clips.push_back(clipState{rectOf(point{}, size), -1});
    for (const op& o : list.ops)
        std::visit(r, o);
}

}  // namespace quillmar
