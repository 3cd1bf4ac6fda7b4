// Hit-testing and the click, checkbox and hover states, driven by synthetic pointer events
// against the areas a frame registered.
#include <gtest/gtest.h>

#include "gui/list.hpp"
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

// The title bar as the launcher lays it out, at a density: the caption's move area, three window
// buttons of 46 x 40 dp in the top-right corner, a link button against the left edge below the
// title bar, and a list's wheel area (which takes no press) along the right edge.
TEST(windowZones, edgesResizeCaptionMovesControlsWin) {
    struct zoneCase {
        float x, y;  // dp
        windowZone zone;
    };
    const zoneCase cases[] = {
        {400, 20, windowZone::move},          // caption
        {400, 3, windowZone::top},            // the band over the caption
        {400, 5.9f, windowZone::top},         // still inside the 6 dp band
        {400, 6, windowZone::move},           // just below it
        {3, 20, windowZone::left},            // caption row, left band
        {2, 2, windowZone::topLeft},          //
        {977, 2, windowZone::normal},         // the close button keeps its whole 46 x 40 dp
        {998, 2, windowZone::normal},         // ... its corner pixel included
        {998, 39, windowZone::normal},        // ... and its right edge
        {998, 41, windowZone::right},         // below it, the right band
        {997, 300, windowZone::right},        // the list's wheel area takes no press
        {500, 647, windowZone::bottom},       //
        {3, 647, windowZone::bottomLeft},     //
        {997, 647, windowZone::bottomRight},  //
        {2, 100, windowZone::normal},         // a link button against the left edge wins over the band
        {500, 300, windowZone::normal},       // the window's inside: the layout's own
    };
    for (const float density : {1.0f, 2.0f}) {
        headless h = makeHeadless({static_cast<int>(1000 * density), static_cast<int>(650 * density)}, density);
        clickState settings, minimise, close, link;
        listState list;
        drawFrame(h, [&](layoutContext ctx) {
            const auto r = [&](float x, float y, float w, float hgt) {
                return rectOf(x * density, y * density, w * density, hgt * density);
            };
            declareMoveArea(ctx, r(0, 0, 862, 40));
            registerClick(ctx, settings, r(862, 0, 46, 40));
            registerClick(ctx, minimise, r(908, 0, 46, 40));
            registerClick(ctx, close, r(954, 0, 46, 40));
            registerClick(ctx, link, r(0, 80, 120, 40));
            ctx.frame->ops.ops.emplace_back(opArea{r(100, 60, 900, 500), areaTarget{areaKind::scroll, &list}});
        });
        for (const zoneCase& c : cases) {
            SCOPED_TRACE("density " + std::to_string(density) + " at (" + std::to_string(c.x) + ", " +
                         std::to_string(c.y) + ") dp");
            EXPECT_EQ(windowZoneAt(h.frame->painted.areas, h.size, pointF{c.x * density, c.y * density}, 6 * density),
                      c.zone);
        }
    }
}

// The pointer's shape follows the hovered area: the hand over anything that acts on a click (a
// button, a checkbox line), the resize shape of the edge or corner over the band along the edges
// (a control there keeps the hand, the scrollbar the arrow), the arrow over the scrollbar, the
// wheel area, the move area, a scrim with nothing registered, and outside the window.
TEST(cursorShape, handOverClickableAreasArrowElsewhere) {
    headless h = makeHeadless({400, 300});
    clickState button, covered;
    checkboxState check;
    listState list;
    const auto layout = [&](layoutContext ctx) {
        declareMoveArea(ctx, rectOf(0, 0, 400, 40));
        registerClick(ctx, covered, rectOf(300, 0, 100, 40));
        ctx.frame->ops.ops.emplace_back(opArea{rectOf(0, 40, 400, 260), areaTarget{areaKind::scroll, &list}});
        ctx.frame->ops.ops.emplace_back(opArea{rectOf(390, 50, 10, 80), areaTarget{areaKind::scrollThumb, &list}});
        registerClick(ctx, button, rectOf(20, 60, 100, 40));
        registerClick(ctx, check.click, rectOf(20, 120, 200, 30));
        fillRect(ctx, rectOf(0, 200, 400, 100), rgba(0x000000A0));  // paints, registers nothing
    };
    drawFrame(h, layout);
    const float band = 6;
    struct cursorCase {
        float x, y;
        cursorShape shape;
    };
    const cursorCase cases[] = {
        {50, 80, cursorShape::hand},          // button
        {200, 130, cursorShape::hand},        // checkbox line, beyond its box
        {350, 20, cursorShape::hand},         // a button over the move area
        {100, 20, cursorShape::arrow},        // move area
        {395, 90, cursorShape::arrow},        // scrollbar thumb
        {200, 170, cursorShape::arrow},       // wheel area only
        {200, 250, cursorShape::arrow},       // under a scrim
        {200, 2, cursorShape::resizeNS},      // top band, over the move area
        {200, 297, cursorShape::resizeNS},    // bottom band, under the scrim
        {2, 150, cursorShape::resizeWE},      // left band, over the wheel area
        {398, 250, cursorShape::resizeWE},    // right band
        {2, 2, cursorShape::resizeNWSE},      // top-left corner
        {398, 298, cursorShape::resizeNWSE},  // bottom-right corner
        {2, 298, cursorShape::resizeNESW},    // bottom-left corner
        {398, 2, cursorShape::hand},          // top-right corner: the button there wins
        {395, 90, cursorShape::arrow},        // the scrollbar thumb inside the right band
        {200, 6, cursorShape::arrow},         // just below the top band: the move area
    };
    for (const cursorCase& c : cases) {
        SCOPED_TRACE("at (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
        pointerAt(h, c.x, c.y);
        EXPECT_EQ(cursorFor(*h.frame, band), c.shape);
    }
    pointerAt(h, 50, 80);
    deliverPointer(*h.frame, pointerEvent{pointerKind::leave, {}, 0});
    EXPECT_EQ(cursorFor(*h.frame, band), cursorShape::arrow);
    // A control that moves under a still pointer changes the shape with the next frame.
    pointerAt(h, 300, 250);
    EXPECT_EQ(cursorFor(*h.frame, band), cursorShape::arrow);
    drawFrame(h, [&](layoutContext ctx) { registerClick(ctx, button, rectOf(250, 220, 100, 40)); });
    EXPECT_EQ(cursorFor(*h.frame, band), cursorShape::hand);
}

}  // namespace
}  // namespace quillmar::test
