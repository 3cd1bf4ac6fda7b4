// The centre panel laid out headless in the window's own root layout: the link row's size and
// centring, the news cards' sizes and places, the scrollbar strip, scrolling by wheel, thumb and
// track, the card's painting in both hover states, the cover placement of its picture and the
// placeholder of an empty slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/content.hpp"
#include "gui/paint.hpp"
#include "support/window_rig.hpp"
#include "ui/center.hpp"

namespace quillmar::test {
namespace {

constexpr color accent = rgba(0x3C82B4FF);

// The first card row's top edge: title bar, panel inset, link row, gap.
constexpr float listTopDp = 40 + 20 + 40 + 30;

std::vector<paintedOp> fillsInside(const windowRig& rig, const rectF& r, color c) {
    std::vector<paintedOp> out;
    for (const paintedOp& op : rig.h.frame->painted.ops) {
        if (op.kind == paintKind::fill && op.c == c && op.rect.x0 >= r.x0 - 0.5f && op.rect.x1 <= r.x1 + 0.5f &&
            op.rect.y0 >= r.y0 - 0.5f && op.rect.y1 <= r.y1 + 0.5f) {
            out.push_back(op);
        }
    }
    return out;
}

struct windowCase {
    const char* name;
    point sizeDp;
    float scale;
    float rowLeftDp;  // where the 400 dp link row starts
};

void PrintTo(const windowCase& c, std::ostream* os) { *os << c.name; }

class navRow : public testing::TestWithParam<windowCase> {};

TEST_P(navRow, isFourHundredDpWideAndCentredInThePanel) {
    const windowCase& w = GetParam();
    windowRig rig(point{static_cast<int>(w.sizeDp.x * w.scale), static_cast<int>(w.sizeDp.y * w.scale)}, w.scale);
    drawRoot(rig);
    const float left = w.rowLeftDp;
    for (std::size_t i = 0; i < navLinkCount; ++i) {
        const auto area = clickAreaOf(rig.h, &rig.state->navBtns[i]);
        ASSERT_TRUE(area.has_value()) << i;
        expectRectNear(*area, dpRect(rig.h, left + 140 * static_cast<float>(i), 60, 120, 40), 1,
                       std::string("link ") + navLinks()[i].Label);
    }
    const rectF first = *clickAreaOf(rig.h, &rig.state->navBtns[0]);
    const rectF last = *clickAreaOf(rig.h, &rig.state->navBtns[2]);
    EXPECT_NEAR(last.x1 - first.x0, 400 * w.scale, 1);
    EXPECT_NEAR((first.x0 + last.x1) / 2, static_cast<float>(rig.h.size.x) / 2, 1);
    // Each label is drawn centred on its button, in 14 sp bold white.
    const auto labels = textOps(rig.h, rgba(0xFFFFFFFF));
    for (std::size_t i = 0; i < navLinkCount; ++i) {
        const rectF button = *clickAreaOf(rig.h, &rig.state->navBtns[i]);
        const auto label = std::find_if(labels.begin(), labels.end(),
                                        [&](const paintedText& t) { return t.text == navLinks()[i].Label; });
        ASSERT_NE(label, labels.end()) << navLinks()[i].Label;
        EXPECT_NEAR((label->box.x0 + label->box.x1) / 2, (button.x0 + button.x1) / 2, 1.5f * w.scale) << label->text;
        EXPECT_NEAR((label->box.y0 + label->box.y1) / 2, (button.y0 + button.y1) / 2, 1.5f * w.scale) << label->text;
        EXPECT_EQ(label->px, static_cast<int>(std::lround(14 * w.scale)));
    }
}

INSTANTIATE_TEST_SUITE_P(windows, navRow,
                         // The panel's 40 dp margins leave 920 dp in the default window: (920 - 400) / 2 + 40.
                         testing::Values(windowCase{"default", {1000, 650}, 1, 300},
                                         windowCase{"smallest", {800, 500}, 1, 200},
                                         windowCase{"large", {1600, 1000}, 1, 600},
                                         windowCase{"density2", {1000, 650}, 2, 300}),
                         [](const testing::TestParamInfo<windowCase>& p) { return std::string(p.param.name); });

TEST(navButton, hoverChangesOnlyTheFill) {
    windowRig rig(point{1000, 650});
    drawRoot(rig);
    const rectF vote = *clickAreaOf(rig.h, &rig.state->navBtns[0]);
    const auto strokesBefore = paintedOfKind(rig.h, paintKind::stroke);
    ASSERT_EQ(fillsInside(rig, vote, rgba(0x19232DC8)).size(), 1u);
    EXPECT_TRUE(fillsInside(rig, vote, rgba(0x2D3C4BC8)).empty());

    pointerAt(rig.h, (vote.x0 + vote.x1) / 2, (vote.y0 + vote.y1) / 2);
    drawRoot(rig);
    EXPECT_TRUE(rig.state->navBtns[0].hovered);
    const auto hoveredFill = fillsInside(rig, vote, rgba(0x2D3C4BC8));
    ASSERT_EQ(hoveredFill.size(), 1u);
    EXPECT_TRUE(fillsInside(rig, vote, rgba(0x19232DC8)).empty());
    // The fill is cut by a 10 dp rounded clip over the whole button.
    ASSERT_GE(hoveredFill[0].roundClip, 0);
    const roundClip& clip = rig.h.frame->painted.roundClips[static_cast<std::size_t>(hoveredFill[0].roundClip)];
    EXPECT_EQ(clip.r, vote);
    EXPECT_FLOAT_EQ(clip.radius, 10);
    // The other two keep the normal fill, and every outline is exactly as before.
    EXPECT_EQ(fillsInside(rig, *clickAreaOf(rig.h, &rig.state->navBtns[1]), rgba(0x19232DC8)).size(), 1u);
    const auto strokesAfter = paintedOfKind(rig.h, paintKind::stroke);
    ASSERT_EQ(strokesAfter.size(), strokesBefore.size());
    for (std::size_t i = 0; i < strokesAfter.size(); ++i) {
        EXPECT_EQ(strokesAfter[i].rect, strokesBefore[i].rect);
        EXPECT_EQ(strokesAfter[i].c, strokesBefore[i].c);
    }
    const auto border = std::find_if(strokesAfter.begin(), strokesAfter.end(),
                                     [&](const paintedOp& s) { return s.c == rgba(0x3C5064FF); });
    ASSERT_NE(border, strokesAfter.end());
    EXPECT_FLOAT_EQ(border->width, 1);
}

TEST(newsCards, areTwoHundredFiftyDpTallInRowsOfTwoWithTheLastRightHalfEmpty) {
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        // Tall enough for all five rows.
        windowRig rig(point{static_cast<int>(1000 * scale), static_cast<int>(2000 * scale)}, scale);
        drawRoot(rig);
        ASSERT_EQ(rig.state->newsClicks.size(), 9u);
        const float rowWidth = 1000 - 80 - 12 - 4;
        const float cardWidth = (rowWidth - 20) / 2;
        for (int i = 0; i < 9; ++i) {
            const auto area = clickAreaOf(rig.h, &rig.state->newsClicks[static_cast<std::size_t>(i)]);
            ASSERT_TRUE(area.has_value()) << "card " << i;
            const int row = i / 2;
            const float x = i % 2 == 0 ? 40 : 40 + cardWidth + 20;
            expectRectNear(*area, dpRect(rig.h, x, listTopDp + 270 * static_cast<float>(row), cardWidth, 250), 0.5f,
                           "card " + std::to_string(i));
        }
        // The two cards of a row are exactly as wide as each other.
        EXPECT_EQ(width(*clickAreaOf(rig.h, &rig.state->newsClicks[0])),
                  width(*clickAreaOf(rig.h, &rig.state->newsClicks[1])));
        // Where a tenth card would be, nothing takes a press.
        const rectF lastRight = dpRect(rig.h, 40 + cardWidth + 20, listTopDp + 4 * 270, cardWidth, 250);
        const auto hit = topmostAreaAt(rig.h.frame->painted.areas,
                                       pointF{(lastRight.x0 + lastRight.x1) / 2, (lastRight.y0 + lastRight.y1) / 2},
                                       eventClass::press);
        EXPECT_FALSE(hit.has_value());
        EXPECT_EQ(newsRowCount(9), 5);
    }
}

TEST(newsCards, anEvenNumberOfEntriesFillsEveryRow) {
    windowRig rig(point{1000, 2000});
    rig.state->newsClicks.resize(8);
    drawRoot(rig);
    EXPECT_EQ(rig.state->list.rowHeights.size(), 4u);
    const rectF left = *clickAreaOf(rig.h, &rig.state->newsClicks[6]);
    const rectF right = *clickAreaOf(rig.h, &rig.state->newsClicks[7]);
    EXPECT_EQ(left.y0, right.y0);
    EXPECT_EQ(width(left), width(right));
    EXPECT_EQ(newsRowCount(8), 4);
    EXPECT_EQ(newsRowCount(1), 1);
    EXPECT_EQ(newsRowCount(0), 0);
}

struct scrollbarCase {
    const char* name;
    point size;
    bool drawn;
};

class newsScrollbar : public testing::TestWithParam<scrollbarCase> {};

TEST_P(newsScrollbar, isDrawnOnlyWhenRowsDoNotFitButItsStripIsAlwaysReserved) {
    const scrollbarCase& c = GetParam();
    windowRig rig(c.size);
    drawRoot(rig);
    const listState& list = rig.state->list;
    const auto thumbs = areasOf(rig.h, areaKind::scrollThumb, &list);
    const auto tracks = areasOf(rig.h, areaKind::scrollTrack, &list);
    const auto trackFills = fillsOfColor(rig.h, rgba(0x141C28B4));
    const float listRight = static_cast<float>(c.size.x) - 40;
    if (c.drawn) {
        ASSERT_EQ(thumbs.size(), 1u);
        ASSERT_EQ(tracks.size(), 1u);
        ASSERT_EQ(trackFills.size(), 1u);
        const rectF scroll = areasOf(rig.h, areaKind::scroll, &list).at(0);
        // The track runs in the 12 dp strip with 2 dp kept free at both ends.
        EXPECT_EQ(trackFills[0], tracks[0]);
        expectRectNear(tracks[0], rectF{listRight - 12, scroll.y0 + 2, listRight, scroll.y1 - 2}, 0, "track");
        // The thumb: 8 dp wide, centred in the strip, at least 48 dp long, at the top.
        expectRectNear(thumbs[0], rectF{listRight - 10, scroll.y0 + 2, listRight - 2, thumbs[0].y1}, 0, "thumb");
        EXPECT_GE(height(thumbs[0]), 48);
        const auto thumbFill = fillsOfColor(rig.h, accent);
        EXPECT_TRUE(std::find(thumbFill.begin(), thumbFill.end(), thumbs[0]) != thumbFill.end());
    } else {
        EXPECT_TRUE(thumbs.empty());
        EXPECT_TRUE(tracks.empty());
        EXPECT_TRUE(trackFills.empty());
    }
    // Either way the right-hand cards end 12 dp (the strip) plus 4 dp (the row inset) short of the
    // list's right edge.
    EXPECT_EQ(clickAreaOf(rig.h, &rig.state->newsClicks[1])->x1, listRight - 12 - 4);
}

INSTANTIATE_TEST_SUITE_P(windows, newsScrollbar,
                         testing::Values(scrollbarCase{"tooShort", {1000, 650}, true},
                                         scrollbarCase{"tallEnough", {1000, 1700}, false}),
                         [](const testing::TestParamInfo<scrollbarCase>& p) { return std::string(p.param.name); });

TEST(newsList, laysOutOnlyTheRowsInView) {
    windowRig rig(point{1000, 650});
    drawRoot(rig);
    const listState& list = rig.state->list;
    EXPECT_EQ(list.firstRow, 0);
    EXPECT_LT(list.rowsLaidOut, 5);
    EXPECT_FALSE(clickAreaOf(rig.h, &rig.state->newsClicks[8]).has_value());
    // Scrolled to the end, the first row is gone and the last is there.
    const rectF scroll = areasOf(rig.h, areaKind::scroll, &list).at(0);
    for (int i = 0; i < 40; ++i)
        wheelAt(rig.h, scroll.x0 + 10, scroll.y0 + 10, -1);
    drawRoot(rig);
    EXPECT_EQ(list.offset, maxScroll(list));
    EXPECT_GT(list.firstRow, 0);
    EXPECT_FALSE(clickAreaOf(rig.h, &rig.state->newsClicks[0]).has_value());
    ASSERT_TRUE(clickAreaOf(rig.h, &rig.state->newsClicks[8]).has_value());
    // The last card ends 20 dp (the row's bottom inset) above the list's bottom edge.
    EXPECT_EQ(clickAreaOf(rig.h, &rig.state->newsClicks[8])->y1, scroll.y1 - 20);
}

TEST(newsList, scrollsByWheelThumbDragAndTrackPress) {
    windowRig rig(point{1000, 650});
    drawRoot(rig);
    listState& list = rig.state->list;
    const rectF card0 = *clickAreaOf(rig.h, &rig.state->newsClicks[0]);
    const rectF card2 = *clickAreaOf(rig.h, &rig.state->newsClicks[2]);

    // Over a card the wheel still reaches the list: one notch towards the user scrolls 60 dp.
    wheelAt(rig.h, card0.x0 + 50, card0.y0 + 50, -1);
    drawRoot(rig);
    EXPECT_EQ(list.offset, 60);
    EXPECT_EQ(clickAreaOf(rig.h, &rig.state->newsClicks[2])->y0, card2.y0 - 60);
    EXPECT_EQ(clickAreaOf(rig.h, &rig.state->newsClicks[0])->y0, card0.y0);  // cut at the list's top edge
    wheelAt(rig.h, card0.x0 + 50, card0.y0 + 50, 1);
    drawRoot(rig);
    EXPECT_EQ(list.offset, 0);

    // Dragging the thumb down scrolls in proportion, and it lights up while held.
    rectF thumb = areasOf(rig.h, areaKind::scrollThumb, &list).at(0);
    const float grabX = (thumb.x0 + thumb.x1) / 2, grabY = thumb.y0 + 5;
    pressAt(rig.h, grabX, grabY);
    pointerAt(rig.h, grabX, grabY + 40);
    drawRoot(rig);
    EXPECT_GT(list.offset, 0);
    const rectF dragged = areasOf(rig.h, areaKind::scrollThumb, &list).at(0);
    EXPECT_NEAR(dragged.y0, thumb.y0 + 40, 1);
    EXPECT_EQ(fillsOfColor(rig.h, rgba(0x5AA0D2FF)).size(), 1u);
    releaseAt(rig.h, grabX, grabY + 40);
    pointerAt(rig.h, 5, 5);
    drawRoot(rig);
    EXPECT_TRUE(fillsOfColor(rig.h, rgba(0x5AA0D2FF)).empty());

    // A press on the track near its bottom brings the thumb there: the end of the list.
    const rectF track = areasOf(rig.h, areaKind::scrollTrack, &list).at(0);
    pressAt(rig.h, (track.x0 + track.x1) / 2, track.y1 - 2);
    releaseAt(rig.h, (track.x0 + track.x1) / 2, track.y1 - 2);
    drawRoot(rig);
    EXPECT_EQ(list.offset, maxScroll(list));
    thumb = areasOf(rig.h, areaKind::scrollThumb, &list).at(0);
    EXPECT_NEAR(thumb.y1, track.y1, 1);
}

// Card i's paint: the fill beneath the picture, the band, the wash, each as a rectangle.
struct cardPaint {
    std::vector<paintedOp> fill, fillHovered, band, bandHovered, wash;
};

cardPaint paintOf(const windowRig& rig, const rectF& card) {
    return cardPaint{fillsInside(rig, card, rgba(0x141E2DB4)), fillsInside(rig, card, rgba(0x1E2D3CE6)),
                     fillsInside(rig, card, rgba(0x0F1623E6)), fillsInside(rig, card, rgba(0x192634F0)),
                     fillsInside(rig, card, rgba(0xFFFFFF0F))};
}

TEST(newsCard, hoverChangesFillBandAndWashAndLeavingRestoresThem) {
    windowRig rig(point{1000, 650});
    drawRoot(rig);
    const rectF card = *clickAreaOf(rig.h, &rig.state->newsClicks[0]);
    const float bandTop = card.y1 - 65;

    cardPaint p = paintOf(rig, card);
    ASSERT_EQ(p.fill.size(), 1u);
    EXPECT_EQ(p.fill[0].rect, card);
    ASSERT_EQ(p.band.size(), 1u);
    EXPECT_EQ(p.band[0].rect, (rectF{card.x0, bandTop, card.x1, card.y1}));
    EXPECT_TRUE(p.fillHovered.empty());
    EXPECT_TRUE(p.bandHovered.empty());
    EXPECT_TRUE(p.wash.empty());
    // Everything of the card is cut by its 10 dp rounded clip.
    ASSERT_GE(p.band[0].roundClip, 0);
    EXPECT_EQ(rig.h.frame->painted.roundClips[static_cast<std::size_t>(p.band[0].roundClip)].r, card);
    EXPECT_FLOAT_EQ(rig.h.frame->painted.roundClips[static_cast<std::size_t>(p.band[0].roundClip)].radius, 10);

    pointerAt(rig.h, card.x0 + 30, card.y0 + 30);
    drawRoot(rig);
    EXPECT_TRUE(rig.state->newsClicks[0].hovered);
    p = paintOf(rig, card);
    EXPECT_TRUE(p.fill.empty());
    ASSERT_EQ(p.fillHovered.size(), 1u);
    ASSERT_EQ(p.bandHovered.size(), 1u);
    EXPECT_EQ(p.bandHovered[0].rect, (rectF{card.x0, bandTop, card.x1, card.y1}));
    ASSERT_EQ(p.wash.size(), 1u);
    EXPECT_EQ(p.wash[0].rect, (rectF{card.x0, card.y0, card.x1, bandTop}));
    // The wash lies over the picture and under the band.
    const auto& ops = rig.h.frame->painted.ops;
    const auto indexOf = [&](const paintedOp& want) {
        return std::find_if(
                   ops.begin(), ops.end(),
                   [&](const paintedOp& o) { return o.kind == want.kind && o.c == want.c && o.rect == want.rect; }) -
               ops.begin();
    };
    const auto picture = std::find_if(ops.begin(), ops.end(), [&](const paintedOp& o) {
        return o.kind == paintKind::picture && o.clip.x0 >= card.x0 && o.clip.x1 <= card.x1;
    });
    ASSERT_NE(picture, ops.end());
    EXPECT_LT(picture - ops.begin(), indexOf(p.wash[0]));
    EXPECT_LT(indexOf(p.wash[0]), indexOf(p.bandHovered[0]));
    // The neighbour is untouched.
    const cardPaint other = paintOf(rig, *clickAreaOf(rig.h, &rig.state->newsClicks[1]));
    EXPECT_EQ(other.band.size(), 1u);
    EXPECT_TRUE(other.wash.empty());

    pointerAt(rig.h, 5, 5);
    drawRoot(rig);
    p = paintOf(rig, card);
    EXPECT_EQ(p.band.size(), 1u);
    EXPECT_TRUE(p.wash.empty());
    EXPECT_TRUE(p.bandHovered.empty());
}

TEST(newsCard, headlineAndDateSitInTheBand) {
    windowRig rig(point{1000, 650});
    drawRoot(rig);
    const rectF card = *clickAreaOf(rig.h, &rig.state->newsClicks[0]);
    const auto texts = textOps(rig.h);
    const auto title = std::find_if(texts.begin(), texts.end(),
                                    [](const paintedText& t) { return t.text == "Game Update #9 - Solstice"; });
    const auto date =
        std::find_if(texts.begin(), texts.end(), [](const paintedText& t) { return t.text == "4 June 2026"; });
    ASSERT_NE(title, texts.end());
    ASSERT_NE(date, texts.end());
    EXPECT_EQ(title->box.x0, card.x0 + 12);
    EXPECT_EQ(title->box.y0, card.y1 - 65 + 8);
    EXPECT_EQ(title->c, rgba(0xFFFFFFFF));
    EXPECT_EQ(title->px, 13);
    EXPECT_EQ(date->box.x0, card.x0 + 12);
    EXPECT_EQ(date->box.y0, title->box.y1 + 4);
    EXPECT_EQ(date->c, rgba(0xC0C0C0FF));
    EXPECT_EQ(date->px, 11);
    EXPECT_LE(date->box.y1, card.y1 - 8);
}

TEST(newsCard, aLongHeadlineIsCutToOneLineWithAnEllipsis) {
    windowRig rig(point{1000, 650});
    drawWith(rig, [](const theme& th, appState& state, layoutContext ctx) {
        ctx.limits = constraints{point{}, point{150, 400}};
        layoutNewsCard(th, state, 1, ctx);  // "Game Update #8 - Raid of Kings"
    });
    const auto titles = textOps(rig.h, rgba(0xFFFFFFFF));
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_TRUE(titles[0].text.ends_with("\u2026")) << titles[0].text;
    EXPECT_TRUE(
        std::string("Game Update #8 - Raid of Kings").starts_with(titles[0].text.substr(0, titles[0].text.size() - 3)))
        << titles[0].text;
    EXPECT_LE(width(titles[0].box), 150 - 24);
    EXPECT_EQ(clickAreaOf(rig.h, &rig.state->newsClicks[1]).value(), (rectF{0, 0, 150, 250}));
}

TEST(newsCard, anEmptyPictureSlotShowsThePlaceholderAndStaysClickable) {
    windowRig rig(point{1000, 650});
    rig.state->newsImgs[0] = picture{};
    drawRoot(rig);
    const rectF card = *clickAreaOf(rig.h, &rig.state->newsClicks[0]);
    const auto placeholder = fillsInside(rig, card, rgba(0x1E5078FF));
    ASSERT_EQ(placeholder.size(), 1u);
    EXPECT_EQ(placeholder[0].rect, card);
    for (const paintedOp& op : paintedOfKind(rig.h, paintKind::picture)) {
        if (op.roundClip >= 0) {
            EXPECT_NE(rig.h.frame->painted.roundClips[static_cast<std::size_t>(op.roundClip)].r, card);
        }
    }
    EXPECT_EQ(paintOf(rig, card).band.size(), 1u);
    // The neighbour keeps its picture, and no placeholder.
    EXPECT_TRUE(fillsInside(rig, *clickAreaOf(rig.h, &rig.state->newsClicks[1]), rgba(0x1E5078FF)).empty());
    clickAt(rig.h, card.x0 + 20, card.y0 + 20);
    EXPECT_EQ(rig.state->newsClicks[0].pendingClicks, 1);
}

TEST(newsCard, thePictureCoversTheCardCroppedNeverStretched) {
    // A square picture on a wide card: scaled by the width, cropped top and bottom.
    std::vector<std::uint8_t> px(100 * 100 * 4, 200);
    windowRig rig(point{1000, 650});
    rig.state->newsImgs[0] = *pictureFromRGBA(100, 100, std::move(px));
    drawRoot(rig);
    const rectF card = *clickAreaOf(rig.h, &rig.state->newsClicks[0]);
    const auto pictures = paintedOfKind(rig.h, paintKind::picture);
    const auto pic =
        std::find_if(pictures.begin(), pictures.end(), [&](const paintedOp& o) { return o.rect.x0 == card.x0; });
    ASSERT_NE(pic, pictures.end());
    EXPECT_FLOAT_EQ(width(pic->rect), height(pic->rect));  // the aspect ratio is kept
    EXPECT_FLOAT_EQ(width(pic->rect), width(card));
    // The card is 442 x 250: scaled by 4.42 to 442 x 442, the picture starts (250 - 442) / 2 = -96
    // above the card's top.
    EXPECT_FLOAT_EQ(width(card), 442);
    EXPECT_FLOAT_EQ(pic->rect.y0, card.y0 - 96);
    // The picture shows only inside the card: its rectangle clip and the card's rounded clip.
    EXPECT_GE(pic->clip.y0, card.y0);
    EXPECT_LE(pic->clip.y1, card.y1);
    ASSERT_GE(pic->roundClip, 0);
    EXPECT_EQ(rig.h.frame->painted.roundClips[static_cast<std::size_t>(pic->roundClip)].r, card);
}

TEST(newsList, underAnOpenOverlayCardsAndLinksStillTakeHoverAndClicks) {
    windowRig rig(point{1000, 650});
    rig.state->settingsOpen = true;
    rig.state->setError("Update Failed", "body");
    drawRoot(rig);
    // A card corner left of the panels, and a link button under the scrim.
    const rectF card = *clickAreaOf(rig.h, &rig.state->newsClicks[0]);
    pointerAt(rig.h, card.x0 + 20, card.y0 + 20);
    drawRoot(rig);
    EXPECT_TRUE(rig.state->newsClicks[0].hovered);
    clickAt(rig.h, card.x0 + 20, card.y0 + 20);
    EXPECT_EQ(rig.state->newsClicks[0].pendingClicks, 1);
    const rectF vote = *clickAreaOf(rig.h, &rig.state->navBtns[0]);
    clickAt(rig.h, vote.x0 + 5, vote.y0 + 5);
    EXPECT_EQ(rig.state->navBtns[0].pendingClicks, 1);
}

}  // namespace
}  // namespace quillmar::test
