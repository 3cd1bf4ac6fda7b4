/*
 * Implements the layout primitives. Each child is laid out at the origin inside its own op group
 * by layOut, then moved by placeChild once the parent knows the sizes of its siblings. layoutFlex
 * and layoutStack lay children out in a different order from the one given, so they finish with
 * reorderRanges, which puts the op groups back in the given order for painting. Constraints travel
 * down in copies of layoutContext, and dimensions travel back up as return values.
 */
#include "gui/layout.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "gui/frame.hpp"

namespace quillmar {

constraints exactConstraints(point size) { return constraints{size, size}; }

// When max is below min, the upper bound is raised to min so that std::clamp keeps its lo <= hi
// precondition; min then wins. Example: min 100, max 80, size 90 gives 100.
point constrain(const constraints& c, point size) {
    return point{std::clamp(size.x, c.min.x, std::max(c.min.x, c.max.x)),
                 std::clamp(size.y, c.min.y, std::max(c.min.y, c.max.y))};
}

// Rounds to nearest, halves away from zero: 3 dp at 1.5 px per dp is 4.5, which gives 5 px.
int dp(const metric& m, float v) { return static_cast<int>(std::lround(v * m.pxPerDp)); }
int sp(const metric& m, float v) { return static_cast<int>(std::lround(v * m.pxPerSp)); }

laidOut layOut(const layoutContext& ctx, const widget& w) {
    laidOut child;
    child.begin = beginGroup(ctx.frame->ops);
    child.dims = w(ctx);
    endGroup(ctx.frame->ops);
    // end is read after endGroup, so the range includes whatever endGroup appended.
    child.end = ctx.frame->ops.ops.size();
    return child;
}

void placeChild(const layoutContext& ctx, const laidOut& child, point offset) {
    // Only the group's start is needed: the offset is set on the group in place, and its ops are
    // not copied.
    placeGroup(ctx.frame->ops, child.begin, offset);
}

flexChild rigid(widget w) { return flexChild{false, 0, std::move(w)}; }
flexChild flexed(float weight, widget w) { return flexChild{true, weight, std::move(w)}; }

namespace {

// Main and cross components of a point for an axis.
int mainOf(axis a, point p) { return a == axis::horizontal ? p.x : p.y; }
int crossOf(axis a, point p) { return a == axis::horizontal ? p.y : p.x; }
point fromAxes(axis a, int main, int cross) { return a == axis::horizontal ? point{main, cross} : point{cross, main}; }
constraints axisConstraints(axis a, int mainMin, int mainMax, int crossMin, int crossMax) {
    return constraints{fromAxes(a, mainMin, crossMin), fromAxes(a, mainMax, crossMax)};
}

}  // namespace

dimensions layoutFlex(const layoutContext& ctx, const flexSpec& flex, std::span<const flexChild> children) {
    const axis ax = flex.direction;
    const int mainMin = mainOf(ax, ctx.limits.min), mainMax = mainOf(ax, ctx.limits.max);
    const int crossMin = crossOf(ax, ctx.limits.min), crossMax = crossOf(ax, ctx.limits.max);
    const std::size_t groupStart = ctx.frame->ops.ops.size();
    std::vector<laidOut> done(children.size());

    int size = 0;
    // Rigid children each get between 0 and the space still left on the main axis; each one's
    // actual size is then subtracted.
    int remaining = mainMax;
    float totalWeight = 0;
    layoutContext cctx = ctx;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (children[i].isFlexed) {
            totalWeight += children[i].weight;
            continue;
        }
        cctx.limits = axisConstraints(ax, 0, remaining, crossMin, crossMax);
        done[i] = layOut(cctx, children[i].w);
        const int sz = mainOf(ax, done[i].dims.size);
        size += sz;
        // Clamped at 0 because a child may report more than it was allowed.
        remaining = std::max(0, remaining - sz);
    }
    // Shares are rounded one by one, carrying the rounding error to the next flexed child, so
    // the shares add up to the space that was free.
    float fraction = 0;
    // Shares come from this snapshot of the space the rigid children left. Example: 100 px with
    // three weights of 1 gives 33.33 each; rounding gives 33 (carry 0.33), then 34 (carry -0.67),
    // then 33, for a total of 100.
    const int flexTotal = remaining;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (!children[i].isFlexed) continue;
        int flexSize = 0;
        if (remaining > 0 && totalWeight > 0) {
            const float share = static_cast<float>(flexTotal) * children[i].weight / totalWeight;
            flexSize = static_cast<int>(std::lround(share + fraction));
            fraction = share - static_cast<float>(flexSize);
            // Also capped by what earlier flexed children actually used, so one that overflowed
            // shrinks the ones after it.
            flexSize = std::min(flexSize, remaining);
        }
        // Exact main size; it is 0 when nothing is free or all weights are 0.
        cctx.limits = axisConstraints(ax, flexSize, flexSize, crossMin, crossMax);
        done[i] = layOut(cctx, children[i].w);
        const int sz = mainOf(ax, done[i].dims.size);
        size += sz;
        remaining = std::max(0, remaining - sz);
    }

    int maxCross = crossMin;
    for (const laidOut& c : done)
        maxCross = std::max(maxCross, crossOf(ax, c.dims.size));
    // Free space exists only when the children fall short of the main minimum. With `sides`, an
    // odd amount loses a pixel (5 gives 2 and 2), which the final constrain makes up.
    const int space = mainMin > size ? mainMin - size : 0;
    int lead = 0, trail = 0;
    switch (flex.space) {
        case spacing::end: trail = space; break;
        case spacing::start: lead = space; break;
        case spacing::sides: lead = trail = space / 2; break;
    }
    int pos = lead;
    int baseline = 0;
    for (const laidOut& c : done) {
        const dimensions& d = c.dims;
        const int cross = flex.align == alignment::middle ? (maxCross - crossOf(ax, d.size)) / 2 : 0;
        placeChild(ctx, c, fromAxes(ax, pos, cross));
        // The first child with a non-zero baseline sets it; in a row it is shifted by the cross
        // offset, in a column by the main position. A real baseline at 0 counts as none.
        if (baseline == 0 && d.baseline != 0) baseline = ax == axis::horizontal ? cross + d.baseline : pos + d.baseline;
        pos += mainOf(ax, d.size);
    }
    pos += trail;

    // Paint in the children's order, not in the order they were laid out.
    std::vector<std::pair<std::size_t, std::size_t>> order;
    order.reserve(done.size());
    for (const laidOut& c : done)
        order.emplace_back(c.begin, c.end);
    // Rigid children were laid out before flexed ones, so their op groups are out of order;
    // passing the ranges in the children's order restores it.
    reorderRanges(ctx.frame->ops, groupStart, ctx.frame->ops.ops.size(), order);

    // Clamped so the result is at least the minimum and at most the maximum on both axes.
    return dimensions{constrain(ctx.limits, fromAxes(ax, pos, maxCross)), baseline};
}

dimensions layoutFlex(const layoutContext& ctx, const flexSpec& flex, std::initializer_list<flexChild> children) {
    return layoutFlex(ctx, flex, std::span<const flexChild>(children.begin(), children.size()));
}

edgeInsets uniformInsets(float v) { return edgeInsets{v, v, v, v}; }

dimensions layoutInset(const layoutContext& ctx, const edgeInsets& in, const widget& w) {
    int top = dp(ctx, in.top), right = dp(ctx, in.right), bottom = dp(ctx, in.bottom), left = dp(ctx, in.left);
    constraints c = ctx.limits;
    // When the horizontal insets exceed the width, both are dropped entirely rather than shrunk.
    // Example: max 10 px with 8 + 8 px of insets gives the child a width of 0 and no insets.
    c.max.x -= left + right;
    if (c.max.x < 0) {
        left = right = 0;
        c.max.x = 0;
    }
    // The minimum is not reduced by the insets, only capped, so the result can exceed the incoming
    // minimum by the insets.
    c.min.x = std::min(c.min.x, c.max.x);
    c.max.y -= top + bottom;
    if (c.max.y < 0) {
        top = bottom = 0;
        c.max.y = 0;
    }
    c.min.y = std::min(c.min.y, c.max.y);
    layoutContext cctx = ctx;
    cctx.limits = c;
    const laidOut child = layOut(cctx, w);
    placeChild(ctx, child, point{left, top});
    const dimensions& d = child.dims;
    // The baseline moves down by the top inset; 0 stays 0.
    return dimensions{point{d.size.x + left + right, d.size.y + top + bottom}, d.baseline != 0 ? d.baseline + top : 0};
}

stackChild stacked(widget w) { return stackChild{false, std::move(w)}; }
stackChild expanded(widget w) { return stackChild{true, std::move(w)}; }

namespace {

// Offset that centres a box of `inner` size in `outer` (integer halves, toward zero).
point centredIn(point inner, point outer) { return point{(outer.x - inner.x) / 2, (outer.y - inner.y) / 2}; }

}  // namespace

dimensions layoutStack(const layoutContext& ctx, std::span<const stackChild> children) {
    const std::size_t groupStart = ctx.frame->ops.ops.size();
    std::vector<laidOut> done(children.size());
    point maxSize{};
    layoutContext cctx = ctx;
    // Stacked children have their minimum released and size themselves freely.
    cctx.limits.min = point{};
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (children[i].isExpanded) continue;
        done[i] = layOut(cctx, children[i].w);
        maxSize.x = std::max(maxSize.x, done[i].dims.size.x);
        maxSize.y = std::max(maxSize.y, done[i].dims.size.y);
    }
    const point stackedSize = maxSize;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (!children[i].isExpanded) continue;
        // Expanded children get the largest stacked size as their minimum, capped at the maximum.
        // They may grow the stack further, and the stacked children are then centred in the larger
        // box.
        cctx.limits =
            constraints{point{std::min(stackedSize.x, ctx.limits.max.x), std::min(stackedSize.y, ctx.limits.max.y)},
                        ctx.limits.max};
        done[i] = layOut(cctx, children[i].w);
        maxSize.x = std::max(maxSize.x, done[i].dims.size.x);
        maxSize.y = std::max(maxSize.y, done[i].dims.size.y);
    }
    maxSize = constrain(ctx.limits, maxSize);
    int baseline = 0;
    std::vector<std::pair<std::size_t, std::size_t>> order;
    for (const laidOut& c : done) {
        const point p = centredIn(c.dims.size, maxSize);
        placeChild(ctx, c, p);
        // The first child with a baseline sets it, shifted by that child's centring offset.
        if (baseline == 0 && c.dims.baseline != 0) baseline = p.y + c.dims.baseline;
        order.emplace_back(c.begin, c.end);
    }
    reorderRanges(ctx.frame->ops, groupStart, ctx.frame->ops.ops.size(), order);
    return dimensions{maxSize, baseline};
}

dimensions layoutStack(const layoutContext& ctx, std::initializer_list<stackChild> children) {
    return layoutStack(ctx, std::span<const stackChild>(children.begin(), children.size()));
}

dimensions layoutCentered(const layoutContext& ctx, const widget& w) {
    layoutContext cctx = ctx;
    cctx.limits.min = point{};
    const laidOut child = layOut(cctx, w);
    // Grows only up to the original minimum. A child larger than that keeps its size, gets offset
    // 0, and is not clamped to the maximum.
    const point size{std::max(child.dims.size.x, ctx.limits.min.x), std::max(child.dims.size.y, ctx.limits.min.y)};
    const point p = centredIn(child.dims.size, size);
    placeChild(ctx, child, p);
    return dimensions{size, child.dims.baseline != 0 ? child.dims.baseline + p.y : 0};
}

dimensions layoutSpacer(const layoutContext& ctx, float widthDp, float heightDp) {
    return dimensions{point{dp(ctx, widthDp), dp(ctx, heightDp)}, 0};
}

dimensions layoutFixedSize(const layoutContext& ctx, point size, const widget& w) {
    const point s = constrain(ctx.limits, size);
    layoutContext cctx = ctx;
    cctx.limits = exactConstraints(s);
    // The child sees exact constraints; its reported size is ignored, and only its baseline is
    // passed on.
    const dimensions d = w(cctx);
    return dimensions{s, d.baseline};
}

}  // namespace quillmar
