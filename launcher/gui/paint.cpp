/*
 * Turns a layout's drawing calls into ops appended to the op list of the context's frame, one op
 * per call. The scope types push in their constructor and pop in their destructor, so a transform
 * or clip is balanced on every exit from the block. opsMark and paintBeneath record a position,
 * run painting, and then move the painted ops back to that position with moveOps.
 */
#include "gui/paint.hpp"

#include "gui/frame.hpp"

namespace quillmar {

namespace {

std::vector<op>& opsOf(const layoutContext& ctx) { return ctx.frame->ops.ops; }

}  // namespace

// Radius 0 gives square corners; the rounded variants pass their radius through.
void fillRect(const layoutContext& ctx, const rectF& r, color c) { opsOf(ctx).emplace_back(opFill{r, 0, c}); }

void fillRoundRect(const layoutContext& ctx, const rectF& r, float radius, color c) {
    opsOf(ctx).emplace_back(opFill{r, radius, c});
}

void strokeRect(const layoutContext& ctx, const rectF& r, float width, color c) {
    opsOf(ctx).emplace_back(opStroke{r, 0, width, c});
}

void strokeRoundRect(const layoutContext& ctx, const rectF& r, float radius, float width, color c) {
    opsOf(ctx).emplace_back(opStroke{r, radius, width, c});
}

void strokeLine(const layoutContext& ctx, pointF a, pointF b, float width, color c) {
    opsOf(ctx).emplace_back(opLine{a, b, width, c});
}

void fillGradient(const layoutContext& ctx, const rectF& r, float radius, color top, color bottom) {
    opsOf(ctx).emplace_back(opGradient{r, radius, top, bottom});
}

void paintPicture(const layoutContext& ctx, const picture& pic, const rectF& dest) {
    // An empty picture adds neither a picture nor an op.
    if (!hasPicture(pic)) return;
    opList& list = ctx.frame->ops;
    list.pictures.push_back(pic);
    // The op refers to the picture by its index in list.pictures, which resetOps clears together
    // with the ops.
    list.ops.emplace_back(opPicture{static_cast<int>(list.pictures.size()) - 1, dest});
}

void pushTransform(const layoutContext& ctx, float dx, float dy, float scale) {
    opsOf(ctx).emplace_back(opTransform{dx, dy, scale});
}

void popTransform(const layoutContext& ctx) { opsOf(ctx).emplace_back(opPopTransform{}); }

void pushClip(const layoutContext& ctx, const rectF& r) { opsOf(ctx).emplace_back(opClip{r, 0}); }

void pushRoundClip(const layoutContext& ctx, const rectF& r, float radius) {
    opsOf(ctx).emplace_back(opClip{r, radius});
}

void popClip(const layoutContext& ctx) { opsOf(ctx).emplace_back(opPopClip{}); }

transformScope::transformScope(const layoutContext& c, float dx, float dy, float scale) : ctx(c) {
    pushTransform(ctx, dx, dy, scale);
}
transformScope::~transformScope() { popTransform(ctx); }

clipScope::clipScope(const layoutContext& c, const rectF& r, float radius) : ctx(c) {
    // A positive radius selects the rounded clip; zero or a negative radius gives a plain one.
    if (radius > 0) {
        pushRoundClip(ctx, r, radius);
    } else {
        pushClip(ctx, r);
    }
}
clipScope::~clipScope() { popClip(ctx); }

std::size_t opsMark(const layoutContext& ctx) { return opsOf(ctx).size(); }

void paintBeneath(const layoutContext& ctx, std::size_t mark, const std::function<void()>& paint) {
    // Only what paint appends, from this position to the end, is moved. E.g. mark 5 with 4 ops
    // recorded since, and paint adds 3: those 3 move to 5 and the 4 shift after them.
    const std::size_t from = opsOf(ctx).size();
    paint();
    moveOps(ctx.frame->ops, mark, from);
}

}  // namespace quillmar
