// The scrolling list: which rows get laid out, the wheel, the scrollbar's thumb and track, and
// the strip reserved for the bar.
#include <gtest/gtest.h>

#include <vector>

#include "gui/list.hpp"
#include "gui/paint.hpp"
#include "support/gui_fixture.hpp"

namespace quillmar::test {
namespace {

constexpr color rowColor = rgba(0x123456FF);

// A list of `rows` rows, each `rowHeight` px tall, filling a 300 x `view` window; records the
// rows laid out in the last frame.
struct listFixture {
    headless h;
    listState state;
    int rows;
    int rowHeight;
    std::vector<int> laidOut;
    std::vector<clickState> clicks;
    scrollbarStyle style;

    listFixture(int rowCount, int height, int view)
        : h(makeHeadless({300, view})), rows(rowCount), rowHeight(height), clicks(static_cast<std::size_t>(rowCount)) {
        style.wheelStep = 40;
    }

    bool frame() {
        laidOut.clear();
        const frameResult drawn = drawFrame(h, [&](layoutContext ctx) {
            layoutList(
                ctx, state, rows,
                [&](layoutContext c, int i) {
                    laidOut.push_back(i);
                    fillRect(c, rectOf(0, 0, static_cast<float>(c.limits.max.x), static_cast<float>(rowHeight)),
                             rowColor);
                    registerClick(c, clicks[static_cast<std::size_t>(i)],
                                  rectOf(0, 0, static_cast<float>(c.limits.max.x), static_cast<float>(rowHeight)));
                    return dimensions{point{c.limits.max.x, rowHeight}, 0};
                },
                style);
        });
        return drawn.again;
    }
};

TEST(listLayout, laysOutOnlyTheRowsInView) {
    listFixture f(100, 50, 200);
    f.frame();
    EXPECT_EQ(f.laidOut, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(f.state.contentHeight, 5000);
    f.state.offset = 1000;
    f.frame();
    EXPECT_EQ(f.laidOut, (std::vector<int>{20, 21, 22, 23}));
    f.state.offset = 1025;  // two rows show in part
    f.frame();
    EXPECT_EQ(f.laidOut, (std::vector<int>{20, 21, 22, 23, 24}));
    const auto fills = fillsOfColor(f.h, rowColor);
    ASSERT_EQ(fills.size(), 5u);
    EXPECT_EQ(fills[0].y0, -25);
    // Rows leave the 12 px scrollbar strip free.
    EXPECT_EQ(fills[0].x1, 300 - 12);
}

TEST(listLayout, rowsPartlyOutOfViewAreClickableOnlyWhereVisible) {
    listFixture f(100, 50, 200);
    f.state.offset = 25;
    f.frame();
    clickAt(f.h, 10, 10);  // the visible half of row 0
    EXPECT_TRUE(clicked(f.clicks[0]));
    ASSERT_FALSE(f.h.frame->painted.areas.empty());
    for (const hitArea& a : f.h.frame->painted.areas) {
        EXPECT_GE(a.r.y0, 0);
        EXPECT_LE(a.r.y1, 200);
    }
}

TEST(listLayout, wheelScrollsAndClampsAtBothEnds) {
    listFixture f(100, 50, 200);
    f.frame();
    pointerAt(f.h, 100, 100);
    EXPECT_FALSE(wheelAt(f.h, 100, 100, 1));  // already at the top: nothing changes
    EXPECT_EQ(f.state.offset, 0);
    EXPECT_TRUE(wheelAt(f.h, 100, 100, -2));  // towards the user: down two steps
    EXPECT_EQ(f.state.offset, 80);
    wheelAt(f.h, 100, 100, -1000);
    EXPECT_EQ(f.state.offset, 4800);  // content 5000 less the 200 px view
    f.frame();
    EXPECT_EQ(f.laidOut, (std::vector<int>{96, 97, 98, 99}));
    wheelAt(f.h, 100, 250, 1);  // below the list: not its wheel
    EXPECT_EQ(f.state.offset, 4800);
    wheelAt(f.h, 100, 100, 1);
    EXPECT_EQ(f.state.offset, 4760);
}

TEST(listLayout, wheelOverARowScrollsTheList) {
    listFixture f(100, 50, 200);
    f.frame();
    EXPECT_TRUE(wheelAt(f.h, 50, 25, -1));  // over row 0's click area
    EXPECT_EQ(f.state.offset, 40);
}

TEST(scrollbar, thumbDragMovesTheListInProportion) {
    listFixture f(100, 50, 200);
    f.frame();
    // Track 196 px (2 px margins), thumb at its 48 px minimum, so 148 px of travel for 4800 px.
    EXPECT_EQ(f.state.trackLength, 196);
    EXPECT_EQ(f.state.thumbLength, 48);
    const float thumbX = 300 - 6;
    pressAt(f.h, thumbX, 10);
    EXPECT_TRUE(f.state.dragging);
    EXPECT_TRUE(pointerAt(f.h, thumbX, 10 + 74));
    EXPECT_EQ(f.state.offset, 2400);
    pointerAt(f.h, thumbX + 200, 1000);  // far past the end, even outside the window
    EXPECT_EQ(f.state.offset, 4800);
    releaseAt(f.h, thumbX + 200, 1000);
    EXPECT_FALSE(f.state.dragging);
    pointerAt(f.h, thumbX, 10);  // released: moves no longer scroll
    EXPECT_EQ(f.state.offset, 4800);
}

TEST(scrollbar, trackPressJumpsTheThumbsCentreThereAndKeepsDragging) {
    listFixture f(100, 50, 200);
    f.frame();
    const float thumbX = 300 - 6;
    pressAt(f.h, thumbX, 2 + 24 + 74);  // the centre of the track's travel
    EXPECT_EQ(f.state.offset, 2400);
    pointerAt(f.h, thumbX, 2 + 24 + 74 - 37);
    EXPECT_EQ(f.state.offset, 1200);
    releaseAt(f.h, thumbX, 0);
    f.frame();
    EXPECT_EQ(f.laidOut.front(), 24);
}

TEST(scrollbar, thumbShowsHoverAndIsDrawnOnlyWhenRowsDoNotFit) {
    const color track = scrollbarStyle{}.track;
    listFixture tall(100, 50, 200);
    tall.frame();
    EXPECT_EQ(fillsOfColor(tall.h, track).size(), 1u);
    pointerAt(tall.h, 300 - 6, 10);
    EXPECT_TRUE(tall.state.thumbHovered);
    tall.frame();
    EXPECT_EQ(paintedOfKind(tall.h, paintKind::fill).back().c, scrollbarStyle{}.thumbHovered);

    listFixture fits(3, 50, 200);
    fits.frame();
    EXPECT_TRUE(fillsOfColor(fits.h, track).empty());
    EXPECT_EQ(fillsOfColor(fits.h, rowColor).size(), 3u);
    EXPECT_EQ(fillsOfColor(fits.h, rowColor)[0].x1, 300 - 12);  // the strip stays reserved
    for (const hitArea& a : fits.h.frame->painted.areas)
        EXPECT_NE(a.target.kind, areaKind::scrollThumb);
}

TEST(listLayout, aShrinkingContentPullsTheOffsetBack) {
    listFixture f(100, 50, 200);
    f.frame();
    f.state.offset = 4800;
    f.frame();
    f.rows = 10;
    f.frame();
    EXPECT_EQ(f.state.offset, 300);
    EXPECT_EQ(f.laidOut, (std::vector<int>{6, 7, 8, 9}));
}

}  // namespace
}  // namespace quillmar::test
