/*
 * Runs one window's frame cycle: beginFrame clears the op list, takes the metrics and rescales the
 * fonts, then hands layouts a context that points back to this frame state. Layouts record ops and
 * write their requests through that pointer, so the frame state must outlive every context.
 * endFrame turns the ops into the painted frame, refreshes hover and drops the keys no one took,
 * and takeRequests then passes what was asked to the window.
 */
#include "gui/frame.hpp"

#include "gui/input.hpp"

namespace quillmar {

std::unique_ptr<frameState> newFrameState(std::shared_ptr<fontCollection> fonts) {
    auto frame = std::make_unique<frameState>();
    frame->fonts = std::move(fonts);
    return frame;
}

layoutContext beginFrame(frameState& frame, point size, const metric& m, std::chrono::system_clock::time_point now) {
    resetOps(frame.ops);
    frame.metrics = m;
    frame.size = size;
    // setFontScale ignores an unchanged scale, so a frame only clears the atlas and caches when
    // the sp scale really changed.
    if (frame.fonts) setFontScale(*frame.fonts, m.pxPerSp);
    layoutContext ctx;
    ctx.limits = exactConstraints(size);
    ctx.metrics = m;
    ctx.now = now;
    ctx.frame = &frame;
    return ctx;
}

bool endFrame(frameState& frame) {
    resolveOps(frame.ops, frame.size, frame.painted);
    const bool hoverChanged = refreshHover(frame);
    frame.keys.clear();  // what this frame's input step did not take means nothing to the next
    return hoverChanged || hasPendingClicks(frame) || frame.requests.redrawNow;
}

frameRequests takeRequests(frameState& frame) {
    frameRequests out = std::move(frame.requests);
    // Set to default values after the move, so the next frame starts with no requests of its own.
    frame.requests = frameRequests{};
    return out;
}

void invalidate(const layoutContext& ctx) { ctx.frame->requests.redrawNow = true; }

void invalidateAt(const layoutContext& ctx, std::chrono::system_clock::time_point when) {
    auto& at = ctx.frame->requests.redrawAt;
    // Keeps the earliest time: a request for 5 s after one for 2 s leaves 2 s.
    if (!at || when < *at) at = when;
}

void requestClose(const layoutContext& ctx) { ctx.frame->requests.close = true; }
void requestMinimise(const layoutContext& ctx) { ctx.frame->requests.minimise = true; }
void writeClipboard(const layoutContext& ctx, std::string text) { ctx.frame->requests.clipboard = std::move(text); }

void declareMoveArea(const layoutContext& ctx, const rectF& r) {
    // The move area carries no control, so its target pointer stays null.
    ctx.frame->ops.ops.emplace_back(opArea{r, areaTarget{areaKind::move, nullptr}});
}

}  // namespace quillmar
