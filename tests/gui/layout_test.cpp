// Geometry of the layout helpers, read back from the resolved frame: where each child's fill
// lands in window pixels, in what order it is painted, and what sizes are reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/paint.hpp"
#include "support/gui_fixture.hpp"

namespace quillmar::test {
namespace {

constexpr color red = rgba(0xFF0000FF), green = rgba(0x00FF00FF), blue = rgba(0x0000FFFF), grey = rgba(0x808080FF);

// A child of a flex case: rigid with a natural size, or flexed with a weight (it fills its share).
struct childSpec {
    bool isFlexed;
    float weight;
    int natural;  // main-axis size a rigid child asks for
};

struct flexCase {
    std::string name;
    axis direction;
    int length;  // the flex's exact main-axis size
    std::vector<childSpec> children;
    std::vector<std::pair<int, int>> expected;  // (position, size) along the main axis, per child
};

class flexGeometry : public testing::TestWithParam<flexCase> {};

TEST_P(flexGeometry, placesRigidAndWeightedChildren) {
    const flexCase& tc = GetParam();
    const std::vector<color> colors = {rgba(0x010101FF), rgba(0x020202FF), rgba(0x030303FF), rgba(0x040404FF)};
    const bool row = tc.direction == axis::horizontal;
    headless h = makeHeadless(row ? point{tc.length, 100} : point{100, tc.length});
    drawFrame(h, [&](layoutContext ctx) {
        std::vector<flexChild> kids;
        for (std::size_t i = 0; i < tc.children.size(); ++i) {
            const childSpec& c = tc.children[i];
            const point natural = row ? point{c.natural, 30} : point{30, c.natural};
            kids.push_back(c.isFlexed ? flexed(c.weight, [col = colors[i]](
                                                             layoutContext cc) { return box(cc.limits.min, col)(cc); })
                                      : rigid(box(natural, colors[i])));
        }
        layoutFlex(ctx, flexSpec{tc.direction}, kids);
    });
    for (std::size_t i = 0; i < tc.expected.size(); ++i) {
        const auto fills = fillsOfColor(h, colors[i]);
        ASSERT_EQ(fills.size(), 1u) << "child " << i;
        const rectF r = fills[0];
        EXPECT_EQ(row ? r.x0 : r.y0, tc.expected[i].first) << "child " << i;
        EXPECT_EQ(row ? width(r) : height(r), tc.expected[i].second) << "child " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    cases, flexGeometry,
    testing::Values(flexCase{"rigidFlexRigid",
                             axis::horizontal,
                             1000,
                             {{false, 0, 100}, {true, 1, 0}, {false, 0, 200}},
                             {{0, 100}, {100, 700}, {800, 200}}},
                    flexCase{"weights121",
                             axis::horizontal,
                             400,
                             {{true, 1, 0}, {true, 2, 0}, {true, 1, 0}},
                             {{0, 100}, {100, 200}, {300, 100}}},
                    // Thirds of 100 px: the rounding error carries over, so the shares still add up to 100.
                    flexCase{"thirdsAddUp",
                             axis::horizontal,
                             100,
                             {{true, 1, 0}, {true, 1, 0}, {true, 1, 0}},
                             {{0, 33}, {33, 34}, {67, 33}}},
                    // A rigid child gets only what the earlier ones left.
                    flexCase{"rigidOverflowIsCut",
                             axis::horizontal,
                             300,
                             {{false, 0, 200}, {false, 0, 200}, {true, 1, 0}},
                             {{0, 200}, {200, 100}, {300, 0}}},
                    // The window's column: two bars measured first, the centre takes the rest.
                    flexCase{"windowColumn",
                             axis::vertical,
                             650,
                             {{false, 0, 40}, {true, 1, 0}, {false, 0, 120}},
                             {{0, 40}, {40, 490}, {530, 120}}}),
    [](const testing::TestParamInfo<flexCase>& info) { return info.param.name; });

TEST(flexLayout, paintsChildrenInTheirOrderThoughFlexedAreLaidOutLast) {
    headless h = makeHeadless({300, 50});
    std::vector<std::string> layoutOrder;
    drawFrame(h, [&](layoutContext ctx) {
        const auto tracked = [&](std::string name, point size, color c) {
            return [&layoutOrder, name, size, c](layoutContext cc) {
                layoutOrder.push_back(name);
                return box(size, c)(cc);
            };
        };
        layoutFlex(ctx, flexSpec{},
                   {flexed(1, tracked("flexed", {0, 10}, red)), rigid(tracked("rigid", {50, 10}, green))});
    });
    EXPECT_EQ(layoutOrder, (std::vector<std::string>{"rigid", "flexed"}));
    const auto fills = paintedOfKind(h, paintKind::fill);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].c, red);  // painted first, as listed first
    EXPECT_EQ(fills[0].rect.x0, 0);
    EXPECT_EQ(fills[1].c, green);
    EXPECT_EQ(fills[1].rect.x0, 250);
}

TEST(flexLayout, sidesSpacingCentresAGroupAndMiddleAlignsAcross) {
    // The link row: three 120 px buttons with 20 px gaps centred in 920 px.
    headless h = makeHeadless({920, 100});
    drawFrame(h, [&](layoutContext ctx) {
        ctx.limits.min.y = 0;  // a row of natural height
        layoutFlex(ctx, flexSpec{axis::horizontal, spacing::sides, alignment::middle},
                   {rigid(box({120, 40}, red)), rigid(box({20, 0}, grey)), rigid(box({120, 40}, green)),
                    rigid(box({20, 0}, grey)), rigid(box({120, 60}, blue))});
    });
    EXPECT_EQ(fillsOfColor(h, red)[0], (rectF{260, 10, 380, 50}));
    EXPECT_EQ(fillsOfColor(h, green)[0], (rectF{400, 10, 520, 50}));
    EXPECT_EQ(fillsOfColor(h, blue)[0], (rectF{540, 0, 660, 60}));
}

TEST(flexLayout, startSpacingRightAlignsAndCrossMinimumReachesChildren) {
    headless h = makeHeadless({500, 80});
    dimensions d;
    drawFrame(h, [&](layoutContext ctx) {
        d = layoutFlex(ctx, flexSpec{axis::horizontal, spacing::start},
                       {rigid(box({60, 0}, red)), rigid(box({40, 0}, green))});
    });
    // The cross-axis minimum (the exact height) passes to the children, so they are 80 tall.
    EXPECT_EQ(fillsOfColor(h, red)[0], (rectF{400, 0, 460, 80}));
    EXPECT_EQ(fillsOfColor(h, green)[0], (rectF{460, 0, 500, 80}));
    EXPECT_EQ(d.size, (point{500, 80}));
}

TEST(insetLayout, offsetsTheChildAndShrinksItsSpace) {
    headless h = makeHeadless({1000, 650});
    constraints seen;
    dimensions d;
    drawFrame(h, [&](layoutContext ctx) {
        ctx.limits.min = {};
        d = layoutInset(ctx, edgeInsets{20, 40, 10, 30}, [&](layoutContext c) {
            seen = c.limits;
            return box({100, 50}, red)(c);
        });
    });
    EXPECT_EQ(seen.max, (point{1000 - 70, 650 - 30}));
    EXPECT_EQ(fillsOfColor(h, red)[0], (rectF{30, 20, 130, 70}));
    EXPECT_EQ(d.size, (point{170, 80}));
}

TEST(insetLayout, scalesDpAndKeepsTheMinimumWhereItFits) {
    headless h = makeHeadless({400, 300}, 2);
    constraints seen;
    drawFrame(h, [&](layoutContext ctx) {
        layoutInset(ctx, uniformInsets(10), [&](layoutContext c) {
            seen = c.limits;
            return box({0, 0}, red)(c);
        });
    });
    // 10 dp at density 2 is 20 px a side; the exact window minimum shrinks to the new maximum.
    EXPECT_EQ(seen.min, (point{360, 260}));
    EXPECT_EQ(seen.max, (point{360, 260}));
    EXPECT_EQ(fillsOfColor(h, red)[0], (rectF{20, 20, 380, 280}));
}

TEST(stackLayout, expandedChildCoversTheStackedOnesAndPaintsInOrder) {
    headless h = makeHeadless({500, 500});
    constraints expandedSaw;
    drawFrame(h, [&](layoutContext ctx) {
        ctx.limits.min = {};
        layoutStack(ctx, {expanded([&](layoutContext c) {
                              expandedSaw = c.limits;
                              return box(c.limits.min, grey)(c);
                          }),
                          stacked(box({200, 50}, red)), stacked(box({100, 80}, green))});
    });
    EXPECT_EQ(expandedSaw.min, (point{200, 80}));
    const auto fills = paintedOfKind(h, paintKind::fill);
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_EQ(fills[0].c, grey);  // listed first: beneath the others
    EXPECT_EQ(fills[0].rect, (rectF{0, 0, 200, 80}));
    EXPECT_EQ(fills[1].rect, (rectF{0, 15, 200, 65}));  // centred in 200 x 80
    EXPECT_EQ(fills[2].rect, (rectF{50, 0, 150, 80}));
}

TEST(centeredLayout, centresAChildInAnExactBox) {
    headless h = makeHeadless({200, 50});
    dimensions d;
    drawFrame(h, [&](layoutContext ctx) { d = layoutCentered(ctx, box({81, 21}, red)); });
    EXPECT_EQ(fillsOfColor(h, red)[0], (rectF{59, 14, 140, 35}));
    EXPECT_EQ(d.size, (point{200, 50}));
}

TEST(spacerLayout, isEmptySpaceInDp) {
    headless h = makeHeadless({300, 100}, 1.5f);
    drawFrame(h, [&](layoutContext ctx) {
        layoutFlex(ctx, flexSpec{},
                   {rigid(box({10, 10}, red)), rigid([](layoutContext c) { return layoutSpacer(c, 20, 0); }),
                    rigid(box({10, 10}, green))});
    });
    EXPECT_EQ(fillsOfColor(h, green)[0].x0, 10 + 30);
}

TEST(paintBeneath, insertsTheBackgroundUnderContentLaidOutFirst) {
    // The bottom bar's way: lay the content out, then paint a background sized to it beneath.
    headless h = makeHeadless({600, 400});
    drawFrame(h, [&](layoutContext ctx) {
        const std::size_t mark = opsMark(ctx);
        layoutContext c = ctx;
        c.limits.min = {};
        const dimensions d = layoutInset(c, uniformInsets(20), box({100, 37}, red));
        paintBeneath(ctx, mark, [&] { fillRect(ctx, rectOf(0, 0, 600, static_cast<float>(d.size.y)), grey); });
    });
    const auto fills = paintedOfKind(h, paintKind::fill);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].c, grey);
    EXPECT_EQ(fills[0].rect, (rectF{0, 0, 600, 77}));
    EXPECT_EQ(fills[1].c, red);
}

TEST(transforms, coverPictureScalesAndOffsetsAndClips) {
    // A 2000 x 1000 picture covering a 1000 x 650 area: scale 0.65, offset (-150, 0).
    headless h = makeHeadless({1000, 650});
    std::vector<std::uint8_t> px(2000 * 1000 * 4, 255);
    const picture pic = *pictureFromRGBA(2000, 1000, std::move(px));
    drawFrame(h, [&](layoutContext ctx) {
        transformScope offset(ctx, -150, 0);
        clipScope clip(ctx, rectOf(0, 0, 1300, 650));
        transformScope scale(ctx, 0, 0, 0.65f);
        paintPicture(ctx, pic, rectOf(0, 0, 2000, 1000));
    });
    const auto pics = paintedOfKind(h, paintKind::picture);
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_FLOAT_EQ(pics[0].rect.x0, -150);
    EXPECT_FLOAT_EQ(pics[0].rect.x1, 1150);
    EXPECT_FLOAT_EQ(pics[0].rect.y1, 650);
    EXPECT_EQ(pics[0].clip, (rectF{0, 0, 1000, 650}));  // the clip and the window, intersected
}

TEST(transforms, unbalancedPopsDoNotBreakTheFrame) {
    headless h = makeHeadless({100, 100});
    drawFrame(h, [&](layoutContext ctx) {
        popTransform(ctx);
        popClip(ctx);
        fillRect(ctx, rectOf(1, 2, 3, 4), red);
    });
    EXPECT_EQ(fillsOfColor(h, red)[0], (rectF{1, 2, 4, 6}));
}

}  // namespace
}  // namespace quillmar::test
