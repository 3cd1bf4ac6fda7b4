/*
 * Builds a headless rig and reads back what its latest frame recorded: the hit areas and the paint
 * operations. The readers only see the frame drawn last, so a test calls drawScreens or drawWith
 * before querying.
 */
#include "screens_fixture.hpp"

#include <cmath>

#include "screen_harness.hpp"

namespace quillmar::test {

screenRig makeRig(point sizePx, float scale) {
    // The scale is kept in the rig so dpRect can turn dp into px at the same density the window
    // uses.
    screenRig rig{makeHeadless(sizePx, scale), newScreenState(), makeTheme(), scale};
    return rig;
}

void drawScreens(screenRig& rig) {
    runFrame(rig.h, [&](layoutContext ctx) { layoutScreens(rig.th, *rig.state, ctx); });
}

void drawWith(screenRig& rig, const std::function<void(const theme&, appState&, layoutContext)>& layout) {
    runFrame(rig.h, [&](layoutContext ctx) { layout(rig.th, *rig.state, ctx); });
}

std::optional<rectF> areaOf(const screenRig& rig, const void* owner) {
    const auto& areas = rig.h.frame->painted.areas;
    // The loop walks backwards, so when an owner registered several click areas the one registered
    // last (the topmost) is returned.
    for (std::size_t i = areas.size(); i-- > 0;) {
        if (areas[i].target.kind == areaKind::click && areas[i].target.owner == owner) return areas[i].r;
    }
    return std::nullopt;
}

// Unlike areaOf, this keeps every match of the given kind, in registration order.
std::vector<rectF> areasOf(const screenRig& rig, areaKind kind, const void* owner) {
    std::vector<rectF> out;
    for (const hitArea& a : rig.h.frame->painted.areas) {
        if (a.target.kind == kind && a.target.owner == owner) out.push_back(a.r);
    }
    return out;
}

std::vector<paintedText> textOps(const screenRig& rig, std::optional<color> only) {
    std::vector<paintedText> out;
    for (const paintedOp& op : rig.h.frame->painted.ops) {
        if (op.kind != paintKind::text) continue;
        // The colour filter is exact equality, alpha included.
        if (only && op.c != *only) continue;
        out.push_back(paintedText{std::string(op.text), op.rect, op.clip, op.c, op.face.px});
    }
    return out;
}

rectF dpRect(const screenRig& rig, float x, float y, float w, float h) {
    // At scale 2, dpRect(rig, 10, 20, 30, 40) gives a 60×80 px rectangle at (20, 40).
    return rectOf(x * rig.scale, y * rig.scale, w * rig.scale, h * rig.scale);
}

// Each edge is checked on its own, so a failure names which edge drifted.
void expectRectNear(const rectF& actual, const rectF& expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x0, expected.x0, tolerance) << what << ": left edge";
    EXPECT_NEAR(actual.y0, expected.y0, tolerance) << what << ": top edge";
    EXPECT_NEAR(actual.x1, expected.x1, tolerance) << what << ": right edge";
    EXPECT_NEAR(actual.y1, expected.y1, tolerance) << what << ": bottom edge";
}

}  // namespace quillmar::test
