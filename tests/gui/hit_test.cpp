// Hit-testing and the click, checkbox and hover states, driven by synthetic pointer events
// against the areas a frame registered.
#include <gtest/gtest.h>

#include "gui/paint.hpp"
#include "gui/widgets.hpp"
#include "support/gui_fixture.hpp"

namespace quillmar::test {
namespace {

TEST(hitTesting, topmostAreaTakesThePress) {
    headless h = makeHeadless({400, 300});
    clickState below, above;
    drawFrame(h, [&](layoutContext ctx) {
        registerClick(ctx, below, rectOf(0, 0, 200, 200));
        registerClick(ctx, above, rectOf(100, 100, 200, 200));
    });
    clickAt(h, 150, 150);  // both areas: the later one is on top
    EXPECT_TRUE(clicked(above));
    EXPECT_FALSE(clicked(below));
    clickAt(h, 50, 50);  // only the lower one
    EXPECT_TRUE(clicked(below));
    EXPECT_FALSE(clicked(above));
}

TEST(hitTesting, paintWithoutAreasLetsInputThrough) {
    // An overlay: a scrim and a panel painted over a control register nothing, so the control
    // beneath still gets the click; the overlay's own button is above the control.
    headless h = makeHeadless({400, 300});
    clickState beneath, overlayButton;
    drawFrame(h, [&](layoutContext ctx) {
        registerClick(ctx, beneath, rectOf(0, 0, 400, 300));
        fillRect(ctx, rectOf(0, 0, 400, 300), rgba(0x000000A0));
        fillRect(ctx, rectOf(50, 50, 300, 200), rgba(0x141E28FF));
        registerClick(ctx, overlayButton, rectOf(300, 200, 40, 30));
    });
    clickAt(h, 100, 100);
    EXPECT_TRUE(clicked(beneath));
    clickAt(h, 310, 210);
    EXPECT_TRUE(clicked(overlayButton));
    EXPECT_FALSE(clicked(beneath));
}

TEST(hitTesting, areasAreCutByTheirClip) {
    headless h = makeHeadless({400, 300});
    clickState state;
    drawFrame(h, [&](layoutContext ctx) {
        clipScope clip(ctx, rectOf(0, 0, 100, 100));
        registerClick(ctx, state, rectOf(50, 50, 200, 200));
    });
    clickAt(h, 150, 150);  // inside the area, outside its clip
    EXPECT_FALSE(clicked(state));
    clickAt(h, 75, 75);
    EXPECT_TRUE(clicked(state));
}

TEST(clickState, clickedIsTrueOncePerClick) {
    headless h = makeHeadless({200, 200});
    clickState state;
    const auto layout = [&](layoutContext ctx) { registerClick(ctx, state, rectOf(0, 0, 100, 100)); };
    drawFrame(h, layout);
    pressAt(h, 10, 10);
    EXPECT_TRUE(state.pressed);
    EXPECT_FALSE(clicked(state));  // a press alone is no click
    releaseAt(h, 10, 10);
    EXPECT_FALSE(state.pressed);
    EXPECT_TRUE(clicked(state));
    EXPECT_FALSE(clicked(state));
}

TEST(clickState, twoClicksBeforeAFrameAreReportedOnTwoFrames) {
    headless h = makeHeadless({200, 200});
    clickState state;
    int seen = 0;
    const auto layout = [&](layoutContext ctx) {
        if (clicked(state)) ++seen;  // the input step asks once per frame
        registerClick(ctx, state, rectOf(0, 0, 100, 100));
    };
    drawFrame(h, layout);
    clickAt(h, 10, 10);
    clickAt(h, 20, 20);
    EXPECT_TRUE(drawFrame(h, layout).again);  // one click left: another frame is due
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(drawFrame(h, layout).again);
    EXPECT_EQ(seen, 2);
}

TEST(clickState, releaseOutsideTheAreaCancelsTheClick) {
    headless h = makeHeadless({300, 300});
    clickState a, b;
    drawFrame(h, [&](layoutContext ctx) {
        registerClick(ctx, a, rectOf(0, 0, 100, 100));
        registerClick(ctx, b, rectOf(150, 0, 100, 100));
    });
    pressAt(h, 10, 10);
    pointerAt(h, 160, 10);
    releaseAt(h, 160, 10);  // on another control: neither clicks
    EXPECT_FALSE(clicked(a));
    EXPECT_FALSE(clicked(b));
    EXPECT_FALSE(a.pressed);
    pressAt(h, 200, 200);  // on nothing
    releaseAt(h, 10, 10);
    EXPECT_FALSE(clicked(a));
}

TEST(clickState, controlGoneBeforeTheReleaseGetsNoClick) {
    headless h = makeHeadless({300, 300});
    clickState state;
    drawFrame(h, [&](layoutContext ctx) { registerClick(ctx, state, rectOf(0, 0, 100, 100)); });
    pressAt(h, 10, 10);
    drawFrame(h, [](layoutContext) {});  // the next frame no longer lays the control out
    releaseAt(h, 10, 10);
    EXPECT_FALSE(clicked(state));
}

TEST(hover, followsThePointerAndTheTopmostArea) {
    headless h = makeHeadless({300, 300});
    clickState a, b;
    drawFrame(h, [&](layoutContext ctx) {
        registerClick(ctx, a, rectOf(0, 0, 200, 200));
        registerClick(ctx, b, rectOf(100, 100, 200, 200));
    });
    EXPECT_TRUE(pointerAt(h, 50, 50));
    EXPECT_TRUE(a.hovered);
    EXPECT_FALSE(pointerAt(h, 60, 60));  // still the same control: nothing to redraw
    EXPECT_TRUE(pointerAt(h, 150, 150));
    EXPECT_FALSE(a.hovered);
    EXPECT_TRUE(b.hovered);
    EXPECT_TRUE(deliverPointer(*h.frame, pointerEvent{pointerKind::leave, {}, 0}));
    EXPECT_FALSE(b.hovered);
}

TEST(hover, aControlMovingUnderAStillPointerBecomesHovered) {
    headless h = makeHeadless({300, 300});
    clickState state;
    float y = 0;
    const auto layout = [&](layoutContext ctx) { registerClick(ctx, state, rectOf(0, y, 100, 50)); };
    drawFrame(h, layout);
    pointerAt(h, 10, 120);
    EXPECT_FALSE(state.hovered);
    y = 100;
    EXPECT_TRUE(drawFrame(h, layout).again);  // hover changed: the new look needs a frame
    EXPECT_TRUE(state.hovered);
    EXPECT_FALSE(drawFrame(h, layout).again);
}

TEST(checkbox, aClickAnywhereOnItsLineTogglesTheValue) {
    headless h = makeHeadless({600, 200});
    checkboxState check;
    dimensions d;
    const auto layout = [&](layoutContext ctx) {
        layoutContext c = ctx;
        c.limits = constraints{point{}, point{400, 100}};
        d = layoutCheckbox(c, check, "Add desktop shortcut (Launcher)", checkboxStyle{});
    };
    drawFrame(h, layout);
    EXPECT_EQ(d.size.x, 400);                           // the full line
    clickAt(h, 390, static_cast<float>(d.size.y) / 2);  // right of the label
    drawFrame(h, layout);
    EXPECT_TRUE(check.Value);
    clickAt(h, 5, 5);
    clickAt(h, 5, 5);
    drawFrame(h, layout);
    EXPECT_TRUE(check.Value);  // toggled twice
    clickAt(h, 450, 5);        // beyond the line
    drawFrame(h, layout);
    EXPECT_TRUE(check.Value);
}

TEST(moveArea, movesTheWindowUnlessAControlIsAbove) {
    headless h = makeHeadless({1000, 650});
    clickState closeButton;
    drawFrame(h, [&](layoutContext ctx) {
        declareMoveArea(ctx, rectOf(0, 0, 862, 40));
        registerClick(ctx, closeButton, rectOf(954, 0, 46, 40));
        registerClick(ctx, closeButton, rectOf(800, 0, 20, 40));  // a control over the move area
    });
    const auto& areas = h.frame->painted.areas;
    EXPECT_TRUE(moveAreaAt(areas, pointF{100, 20}));
    EXPECT_FALSE(moveAreaAt(areas, pointF{810, 20}));
    EXPECT_FALSE(moveAreaAt(areas, pointF{970, 20}));
    EXPECT_FALSE(moveAreaAt(areas, pointF{100, 60}));
    // A press on the move area is the window system's: no control reacts.
    EXPECT_FALSE(pressAt(h, 100, 20));
}

TEST(frameRequests, layoutsAskTheWindowForActionsAndTimedFrames) {
    headless h = makeHeadless({100, 100});
    const auto t0 = h.now;
    // The rig hands the frame's requests over as the window takes them after a frame.
    const frameRequests r = drawFrame(h, [&](layoutContext ctx) {
                                invalidateAt(ctx, t0 + std::chrono::milliseconds(900));
                                invalidateAt(ctx, t0 + std::chrono::milliseconds(450));  // the earliest wins
                                invalidateAt(ctx, t0 + std::chrono::milliseconds(600));
                                writeClipboard(ctx, "body text");
                                requestMinimise(ctx);
                                requestClose(ctx);
                            }).requests;
    ASSERT_TRUE(r.redrawAt.has_value());
    EXPECT_EQ(*r.redrawAt, t0 + std::chrono::milliseconds(450));
    EXPECT_EQ(r.clipboard, "body text");
    EXPECT_TRUE(r.minimise);
    EXPECT_TRUE(r.close);
    EXPECT_FALSE(takeRequests(*h.frame).redrawAt.has_value());  // taken once
}

}  // namespace
}  // namespace quillmar::test
