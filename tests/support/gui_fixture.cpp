#include "support/gui_fixture.hpp"

#include <stdexcept>

#include "gui/paint.hpp"

namespace quillmar::test {

std::shared_ptr<fontCollection> sharedTestFonts() {
    static const std::shared_ptr<fontCollection> fonts = [] {
        auto made = newFontCollection(1);
        if (!made) throw std::runtime_error(made.error().message);
        return *made;
    }();
    return fonts;
}

headless makeHeadless(point size, float scale) {
    auto fonts = scale == 1 ? sharedTestFonts() : *newFontCollection(scale);
    return headless{newFrameState(fonts), size, metric{scale, scale},
                    std::chrono::system_clock::time_point{std::chrono::seconds(1'700'000'000)}};
}

bool runFrame(headless& h, const std::function<void(layoutContext)>& layout) {
    const layoutContext ctx = beginFrame(*h.frame, h.size, h.metrics, h.now);
    layout(ctx);
    return endFrame(*h.frame);
}

bool pointerAt(headless& h, float x, float y) {
    return deliverPointer(*h.frame, pointerEvent{pointerKind::move, {x, y}, 0});
}
bool press(headless& h, float x, float y) {
    return deliverPointer(*h.frame, pointerEvent{pointerKind::press, {x, y}, 0});
}
bool release(headless& h, float x, float y) {
    return deliverPointer(*h.frame, pointerEvent{pointerKind::release, {x, y}, 0});
}

void clickAt(headless& h, float x, float y) {
    pointerAt(h, x, y);
    press(h, x, y);
    release(h, x, y);
}

bool wheelAt(headless& h, float x, float y, float notches) {
    return deliverPointer(*h.frame, pointerEvent{pointerKind::wheel, {x, y}, notches});
}

std::vector<paintedOp> paintedOfKind(const headless& h, paintKind kind) {
    std::vector<paintedOp> out;
    for (const paintedOp& op : h.frame->painted.ops) {
        if (op.kind == kind) out.push_back(op);
    }
    return out;
}

std::vector<rectF> fillsOfColor(const headless& h, color c) {
    std::vector<rectF> out;
    for (const paintedOp& op : h.frame->painted.ops) {
        if (op.kind == paintKind::fill && op.c == c) out.push_back(op.rect);
    }
    return out;
}

widget box(point size, color c) {
    return [size, c](layoutContext ctx) {
        const point s = constrain(ctx.limits, size);
        fillRect(ctx, rectOf(point{}, s), c);
        return dimensions{s, 0};
    };
}

}  // namespace quillmar::test
