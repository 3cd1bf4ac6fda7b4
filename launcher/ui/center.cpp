/*
 * Lays out the launcher's centre panel: a centred row of link buttons above a scrolling two-column
 * list of news cards. layoutCenter fills the inset panel, gives the link row its natural height
 * and hands the list every remaining pixel. layoutNews asks layoutList for one row per two cards
 * and fills each row with the cards indexed 2*row and 2*row+1; past the last entry, a slot is
 * empty. Each button and card paints inside a rounded clip, then registers its full rectangle as
 * its click area in its clickState in appState.
 */
#include "ui/center.hpp"

#include <algorithm>
#include <cstddef>

#include "app/content.hpp"
#include "gui/input.hpp"
#include "gui/paint.hpp"
#include "gui/text.hpp"
#include "ui/cover_image.hpp"

namespace quillmar {

namespace {

constexpr color navFill = rgba(0x19232DC8);
constexpr color navFillHovered = rgba(0x2D3C4BC8);
constexpr color navBorder = rgba(0x3C5064FF);
constexpr color cardFill = rgba(0x141E2DB4);
constexpr color cardFillHovered = rgba(0x1E2D3CE6);
constexpr color cardPlaceholder = accentDarkColor;
constexpr color cardWash = rgba(0xFFFFFF0F);
constexpr color cardBand = rgba(0x0F1623E6);
constexpr color cardBandHovered = rgba(0x192634F0);
constexpr color cardBorder = rgba(0x324664FF);
constexpr color cardDate = mutedTextColor;
constexpr color scrollTrack = rgba(0x141C28B4);
constexpr color scrollThumb = accentColor;
constexpr color scrollThumbHovered = accentLightColor;

constexpr float navButtonWidthDp = 120;
constexpr float navButtonHeightDp = 40;
constexpr float navGapDp = 20;
constexpr float roundedCornerDp = 10;
constexpr float cardHeightDp = 250;
constexpr float cardBandDp = 65;
constexpr float cardGapDp = 20;

// A 1 px line centred on the outline of a w x h box falls half outside it; drawing it half a
// pixel in keeps it crisp and inside the box.
void strokeBoxOutline(const layoutContext& ctx, int w, int h, float radius, color c) {
    strokeRoundRect(ctx, rectF{0.5f, 0.5f, static_cast<float>(w) - 0.5f, static_cast<float>(h) - 0.5f},
                    std::max(0.0f, radius - 0.5f), 1, c);
}

// An empty slot of the row: nothing painted, no space taken.
dimensions nothing(const layoutContext&) { return dimensions{}; }

}  // namespace

// Two cards per row, rounding up: 5 entries give 3 rows and 0 gives 0, and negative counts are
// held at 0.
int newsRowCount(int entries) { return std::max(0, (entries + 1) / 2); }

scrollbarStyle newsScrollbarStyle(const layoutContext& ctx) {
    scrollbarStyle s;
    s.stripWidth = dp(ctx, 12);
    s.thumbWidth = dp(ctx, 8);
    s.endMargin = dp(ctx, 2);
    s.minThumbLength = dp(ctx, 48);
    s.thumbRadius = static_cast<float>(dp(ctx, 3));
    s.track = scrollTrack;
    s.thumb = scrollThumb;
    s.thumbHovered = scrollThumbHovered;
    // A notch moves a little less than a quarter of a card row (270 dp), so the wheel reads
    // the list in steady steps without skipping a headline.
    s.wheelStep = dp(ctx, 60);
    return s;
}

dimensions layoutNavButton(const theme& th, clickState& click, std::string_view label, const layoutContext& ctx) {
    const point size{dp(ctx, navButtonWidthDp), dp(ctx, navButtonHeightDp)};
    return layoutFixedSize(ctx, size, [&](layoutContext c) {
        const point s = c.limits.max;
        const float radius = static_cast<float>(dp(c, roundedCornerDp));
        {
            clipScope clip(c, rectOf(point{}, s), radius);
            fillRect(c, rectOf(point{}, s), click.hovered ? navFillHovered : navFill);
            strokeBoxOutline(c, s.x, s.y, radius, navBorder);
            layoutCentered(c, [&](layoutContext lc) {
                return layoutLabel(lc, label, labelIn(th, th.LinkLabel, th.Fg, 1, textAlign::middle));
            });
        }
        // Registered after the clip scope ends, over the whole button rectangle.
        registerClick(c, click, rectOf(point{}, s));
        return dimensions{s, 0};
    });
}

dimensions layoutNav(const theme& th, appState& state, const layoutContext& ctx) {
    const auto links = navLinks();
    std::vector<flexChild> children;
    // Builds only as many buttons as both the link table and navBtns have, so a shorter navBtns
    // leaves out the extra links instead of indexing past its end.
    const std::size_t count = std::min(links.size(), state.navBtns.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) children.push_back(rigid([](layoutContext c) { return layoutSpacer(c, navGapDp, 0); }));
        // Captures links by reference; the lambda runs inside the layoutFlex call below, while
        // `links` is still alive.
        children.push_back(rigid([&th, &state, &links, i](layoutContext c) {
            return layoutNavButton(th, state.navBtns[i], links[i].Label, c);
        }));
    }
    // The row spans the panel so the free width can be split to both sides of the group.
    layoutContext row = ctx;
    row.limits.min.x = row.limits.max.x;
    return layoutFlex(row, flexSpec{axis::horizontal, spacing::sides, alignment::middle}, children);
}

dimensions layoutNewsCard(const theme& th, appState& state, int index, const layoutContext& ctx) {
    const auto i = static_cast<std::size_t>(index);
    // An index outside newsClicks lays out nothing and takes no space.
    if (index < 0 || i >= state.newsClicks.size()) return dimensions{};
    const auto items = newsItems();
    const int w = ctx.limits.max.x;
    const int h = dp(ctx, cardHeightDp);
    const rectF card = rectOf(0, 0, static_cast<float>(w), static_cast<float>(h));
    clickState& click = state.newsClicks[i];
    const bool hovered = click.hovered;
    // The band is the card's bottom 65 dp: a 250 dp card at 1 px per dp puts bandTop at 185.
    const int bandTop = h - dp(ctx, cardBandDp);
    {
        const float radius = static_cast<float>(dp(ctx, roundedCornerDp));
        clipScope clip(ctx, card, radius);
        fillRect(ctx, card, hovered ? cardFillHovered : cardFill);
        // A missing or failed picture falls back to the flat placeholder colour; newsImgs may be
        // shorter than newsClicks.
        if (i < state.newsImgs.size() && hasPicture(state.newsImgs[i])) {
            drawCoverImage(state.newsImgs[i], w, h, ctx);
        } else {
            fillRect(ctx, card, cardPlaceholder);
        }
        // The hover wash lightens only the picture area above the band.
        if (hovered) fillRect(ctx, rectOf(0, 0, static_cast<float>(w), static_cast<float>(bandTop)), cardWash);
        fillRect(ctx, rectF{0, static_cast<float>(bandTop), static_cast<float>(w), static_cast<float>(h)},
                 hovered ? cardBandHovered : cardBand);
        strokeBoxOutline(ctx, w, h, radius, cardBorder);

        // Text is drawn only when the content table has this row; a card beyond the table shows
        // the picture and the band without a title.
        if (i < items.size()) {
            layoutContext textArea = ctx;
            textArea.limits = exactConstraints(point{w, h});
            // bandTop is in px while the inset takes dp, so it is converted back; the extra 8 dp
            // puts the title just inside the band.
            const float bandTopDp = static_cast<float>(bandTop) / ctx.metrics.pxPerDp;
            layoutInset(textArea, edgeInsets{bandTopDp + 8, 12, 8, 12}, [&](layoutContext c) {
                // The minimum is cleared so the title and date keep their natural heights instead
                // of filling the card.
                c.limits.min = point{};
                return layoutFlex(
                    c, flexSpec{axis::vertical, spacing::end, alignment::start},
                    {rigid([&](layoutContext lc) {
                         return layoutLabel(lc, items[i].Title, labelIn(th, th.NewsTitle, th.Fg, 1));
                     }),
                     rigid([](layoutContext lc) { return layoutSpacer(lc, 0, 4); }), rigid([&](layoutContext lc) {
                         return layoutLabel(lc, items[i].Date, labelIn(th, th.NewsDate, cardDate));
                     })});
            });
        }
    }
    registerClick(ctx, click, card);
    return dimensions{point{w, h}, 0};
}

dimensions layoutNews(const theme& th, appState& state, const layoutContext& ctx) {
    // The card count follows newsClicks, not newsItems, so every click slot gets a card.
    const int entries = static_cast<int>(state.newsClicks.size());
    const auto card = [&th, &state, entries](int index) -> widget {
        // Past the last entry the slot is `nothing`, so the right-hand slot of an odd last row
        // draws nothing.
        if (index >= entries) return nothing;
        return [&th, &state, index](layoutContext c) { return layoutNewsCard(th, state, index, c); };
    };
    return layoutList(
        ctx, state.list, newsRowCount(entries),
        [&](layoutContext c, int row) {
            // Leaves a 20 dp gap under each row, the same as cardGapDp between the two columns.
            return layoutInset(c, edgeInsets{0, 4, 20, 0}, [&](layoutContext rc) {
                return layoutFlex(
                    rc, flexSpec{axis::horizontal, spacing::end, alignment::start},
                    {flexed(1, card(2 * row)), rigid([](layoutContext gc) { return layoutSpacer(gc, cardGapDp, 0); }),
                     flexed(1, card(2 * row + 1))});
            });
        },
        newsScrollbarStyle(ctx));
}

dimensions layoutCenter(const theme& th, appState& state, const layoutContext& ctx) {
    return layoutInset(ctx, edgeInsets{20, 40, 0, 40}, [&](layoutContext c) {
        // The column fills the panel: the list takes every pixel the link row and the gap leave.
        c.limits.min = c.limits.max;
        return layoutFlex(c, flexSpec{axis::vertical, spacing::end, alignment::start},
                          {rigid([&](layoutContext rc) { return layoutNav(th, state, rc); }),
                           rigid([](layoutContext gc) { return layoutSpacer(gc, 0, 30); }),
                           flexed(1, [&](layoutContext lc) { return layoutNews(th, state, lc); })});
    });
}

}  // namespace quillmar
