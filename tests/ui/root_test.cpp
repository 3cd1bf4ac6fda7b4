// The window's frame laid out headless: title bar and window buttons at two densities, the cover
// arithmetic of the background, the background and border, the overlays' order, and where
// pointer presses go while the overlays are open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "gui/paint.hpp"
#include "support/window_rig.hpp"
#include "ui/cover_image.hpp"
#include "ui/root.hpp"

namespace quillmar::test {
namespace {

constexpr color glyphGrey = rgba(0xC0C0C0FF);
constexpr color white = rgba(0xFFFFFFFF);
constexpr color closeRed = rgba(0xE81123FF);
constexpr color buttonHover = rgba(0xFFFFFF1E);

pointF centreOf(const rectF& r) { return pointF{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2}; }

// A picture of the given size, one flat colour.
picture flatPicture(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 200);
    return *pictureFromRGBA(w, h, std::move(px));
}

// The line segments painted inside `area`, with their colour.
std::vector<paintedOp> linesInside(const headless& f, const rectF& area) {
    std::vector<paintedOp> out;
    for (const paintedOp& op : paintedOfKind(f, paintKind::line)) {
        if (contains(area, pointF{op.rect.x0, op.rect.y0}) && contains(area, pointF{op.rect.x1, op.rect.y1}))
            out.push_back(op);
    }
    return out;
}

// The record and theme of a 1000 x 650 window; a test that needs another size or density lays
// the same record out in a frame of its own.
class rootFrame : public testing::Test {
protected:
    windowRig rig;
    appState* state = rig.state.get();
    const theme& th = rig.th;

    frameResult drawRoot(headless& f) { return test::drawRoot(rig, f); }
};

struct densityCase {
    float density;
    float buttonW, buttonH;  // px
};

void PrintTo(const densityCase& c, std::ostream* os) { *os << "density " << c.density; }

class titleBarAtDensity : public rootFrame, public testing::WithParamInterface<densityCase> {};

TEST_P(titleBarAtDensity, barButtonsAndGlyphsHaveTheirSizes) {
    const densityCase c = GetParam();
    headless f = makeHeadless(point{static_cast<int>(1000 * c.density), static_cast<int>(650 * c.density)}, c.density);
    const float W = static_cast<float>(f.size.x);

    dimensions bar;
    drawFrame(f, [&](layoutContext ctx) { bar = layoutTitleBar(th, *state, ctx); });
    EXPECT_EQ(bar.size.x, f.size.x);
    EXPECT_EQ(bar.size.y, static_cast<int>(40 * c.density));

    drawRoot(f);
    // Settings, minimize and close, right to left from the window's right edge.
    EXPECT_EQ(clickAreaOf(f, &state->closeBtn), rectOf(W - c.buttonW, 0, c.buttonW, c.buttonH));
    EXPECT_EQ(clickAreaOf(f, &state->minimizeBtn), rectOf(W - 2 * c.buttonW, 0, c.buttonW, c.buttonH));
    EXPECT_EQ(clickAreaOf(f, &state->settingsBtn), rectOf(W - 3 * c.buttonW, 0, c.buttonW, c.buttonH));

    // The caption: 18 sp bold white, 12 dp from the left, its line box at the bar's top edge.
    const auto caption = findText(f, "QUILLMAR");
    ASSERT_TRUE(caption.has_value());
    EXPECT_EQ(caption->box.x0, 12 * c.density);
    EXPECT_EQ(caption->box.y0, 0);
    EXPECT_EQ(caption->px, static_cast<int>(18 * c.density));
    EXPECT_EQ(caption->weight, fontWeight::bold);
    EXPECT_EQ(caption->c, white);

    // The glyphs keep their pixel sizes: an X of 10 x 10 px, bars of 14 px, strokes of 1.5 px.
    const rectF close = *clickAreaOf(f, &state->closeBtn);
    const pointF cc = centreOf(close);
    const auto x = linesInside(f, close);
    ASSERT_EQ(x.size(), 2u);
    EXPECT_EQ(x[0].rect, (rectF{cc.x - 5, cc.y - 5, cc.x + 5, cc.y + 5}));
    EXPECT_EQ(x[1].rect, (rectF{cc.x + 5, cc.y - 5, cc.x - 5, cc.y + 5}));
    for (const auto& line : x) {
        EXPECT_EQ(line.width, 1.5f);
        EXPECT_EQ(line.c, glyphGrey);
    }
    const pointF mc = centreOf(*clickAreaOf(f, &state->minimizeBtn));
    const auto bar1 = linesInside(f, *clickAreaOf(f, &state->minimizeBtn));
    ASSERT_EQ(bar1.size(), 1u);
    EXPECT_EQ(bar1[0].rect, (rectF{mc.x - 7, mc.y + 1, mc.x + 7, mc.y + 1}));
    const pointF sc = centreOf(*clickAreaOf(f, &state->settingsBtn));
    const auto bars = linesInside(f, *clickAreaOf(f, &state->settingsBtn));
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0].rect, (rectF{sc.x - 7, sc.y - 4, sc.x + 7, sc.y - 4}));
    EXPECT_EQ(bars[1].rect, (rectF{sc.x - 7, sc.y, sc.x + 7, sc.y}));
    EXPECT_EQ(bars[2].rect, (rectF{sc.x - 7, sc.y + 4, sc.x + 7, sc.y + 4}));
}

INSTANTIATE_TEST_SUITE_P(densities, titleBarAtDensity, testing::Values(densityCase{1, 46, 40}, densityCase{2, 92, 80}));

TEST_F(rootFrame, theWholeCaptionAreaMovesTheWindowButNotTheButtons) {
    headless f = makeHeadless();
    drawRoot(f);
    const float buttonsLeft = 1000 - 3 * 46;
    EXPECT_TRUE(moveAreaUnder(f, 0, 0));
    EXPECT_TRUE(moveAreaUnder(f, 30, 10));  // on the caption's letters
    EXPECT_TRUE(moveAreaUnder(f, 500, 39));
    EXPECT_TRUE(moveAreaUnder(f, buttonsLeft - 1, 20));
    EXPECT_FALSE(moveAreaUnder(f, buttonsLeft, 20));  // the settings button takes the press
    EXPECT_FALSE(moveAreaUnder(f, 990, 5));
    EXPECT_FALSE(moveAreaUnder(f, 500, 40));  // below the bar
}

struct hoverCase {
    const char* name;
    clickState appState::* button;
    color fill;
    color glyph;
};

void PrintTo(const hoverCase& c, std::ostream* os) { *os << c.name; }

class windowButtonHover : public rootFrame, public testing::WithParamInterface<hoverCase> {};

TEST_P(windowButtonHover, fillsTheButtonAndRecoloursOnlyTheCloseGlyph) {
    const hoverCase c = GetParam();
    headless f = makeHeadless();
    drawRoot(f);
    EXPECT_TRUE(fillsOfColor(f, closeRed).empty());
    EXPECT_TRUE(fillsOfColor(f, buttonHover).empty());

    const rectF area = *clickAreaOf(f, &(state->*c.button));
    const pointF centre = centreOf(area);
    pointerAt(f, centre.x, centre.y);
    drawRoot(f);
    EXPECT_TRUE((state->*c.button).hovered);
    EXPECT_EQ(fillsOfColor(f, c.fill), std::vector<rectF>{area});
    for (const auto& line : linesInside(f, area))
        EXPECT_EQ(line.c, c.glyph);
    // The other buttons keep their grey glyphs.
    for (clickState appState::* other : {&appState::settingsBtn, &appState::minimizeBtn, &appState::closeBtn}) {
        if (other == c.button) continue;
        for (const auto& line : linesInside(f, *clickAreaOf(f, &(state->*other))))
            EXPECT_EQ(line.c, glyphGrey);
    }
}

INSTANTIATE_TEST_SUITE_P(buttons, windowButtonHover,
                         testing::Values(hoverCase{"settings", &appState::settingsBtn, buttonHover, glyphGrey},
                                         hoverCase{"minimize", &appState::minimizeBtn, buttonHover, glyphGrey},
                                         hoverCase{"close", &appState::closeBtn, closeRed, white}),
                         [](const auto& info) { return std::string(info.param.name); });

struct coverCase {
    int iw, ih, w, h;
    coverGeometry want;
};

void PrintTo(const coverCase& c, std::ostream* os) { *os << c.iw << "x" << c.ih << " in " << c.w << "x" << c.h; }

class coverArithmetic : public testing::TestWithParam<coverCase> {};

TEST_P(coverArithmetic, scalesToCoverAndCentresTowardZero) {
    const coverCase c = GetParam();
    EXPECT_EQ(coverGeometryFor(c.iw, c.ih, c.w, c.h), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    table, coverArithmetic,
    testing::Values(coverCase{2000, 1000, 1000, 650, {0.65f, 1300, 650, -150, 0}},  // wider: height decides
                    coverCase{1000, 650, 1000, 650, {1.0f, 1000, 650, 0, 0}},       // same aspect: fills exactly
                    coverCase{500, 325, 1000, 650, {2.0f, 1000, 650, 0, 0}},        // same aspect, scaled up
                    coverCase{1151, 650, 1000, 650, {1.0f, 1151, 650, -75, 0}},     // -151 rounds toward zero
                    coverCase{650, 1151, 650, 1000, {1.0f, 650, 1151, 0, -75}},     // the same vertically
                    // 177 x (250 / 177) is 249.99998 in floats: a news card must still be covered.
                    coverCase{314, 177, 442, 250, {250.0f / 177.0f, 443, 250, 0, 0}},
                    coverCase{177, 314, 250, 442, {250.0f / 177.0f, 250, 443, 0, 0}},
                    coverCase{100, 400, 200, 100, {2.0f, 200, 800, 0, -350}},       // taller: width decides
                    coverCase{314, 177, 440, 250, {1.41242933f, 443, 250, -1, 0}},  // 249.99998 still covers 250
                    coverCase{0, 100, 1000, 650, {}},                               // no picture: nothing
                    coverCase{100, 100, 0, 650, {}}));                              // no area: nothing

TEST_F(rootFrame, coverImageIsPlacedScaledAndClippedToItsOwnRectangle) {
    headless f = makeHeadless(point{1200, 800});
    const picture pic = flatPicture(2000, 1000);
    drawFrame(f, [&](layoutContext ctx) { drawCoverImage(pic, 1000, 650, ctx); });
    const auto pictures = paintedOfKind(f, paintKind::picture);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_NEAR(pictures[0].rect.x0, -150, 1e-3);
    EXPECT_NEAR(pictures[0].rect.y0, 0, 1e-3);
    EXPECT_NEAR(pictures[0].rect.x1, 1150, 1e-3);
    EXPECT_NEAR(pictures[0].rect.y1, 650, 1e-3);
    // Clipped to the scaled picture (here cut by the window's left edge), not to the 1000 x 650 area.
    EXPECT_EQ(pictures[0].clip, (rectF{0, 0, 1150, 650}));
}

TEST_F(rootFrame, backgroundWithoutAPictureIsSolidUnderTheDimmingLayer) {
    headless f = makeHeadless();
    drawFrame(f, [&](layoutContext ctx) { paintBackground(picture{}, ctx); });
    const auto fills = paintedOfKind(f, paintKind::fill);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].rect, rectOf(0, 0, 1000, 650));
    EXPECT_EQ(fills[0].c, rgba(0x0F0F14FF));
    EXPECT_EQ(fills[1].rect, rectOf(0, 0, 1000, 650));
    EXPECT_EQ(fills[1].c, rgba(0x0A0F14DC));
    EXPECT_TRUE(paintedOfKind(f, paintKind::picture).empty());
}

TEST_F(rootFrame, backgroundPictureCoversTheWindowUnderTheDimmingLayer) {
    headless f = makeHeadless();
    ASSERT_TRUE(hasPicture(state->bgImg));
    drawFrame(f, [&](layoutContext ctx) { paintBackground(state->bgImg, ctx); });
    const auto& ops = f.frame->painted.ops;
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].kind, paintKind::picture);
    EXPECT_LE(ops[0].rect.x0, 0);
    EXPECT_LE(ops[0].rect.y0, 0);
    EXPECT_GE(ops[0].rect.x1, 1000 - 1e-3);
    EXPECT_GE(ops[0].rect.y1, 650 - 1e-3);
    EXPECT_EQ(ops[1].kind, paintKind::fill);
    EXPECT_EQ(ops[1].c, rgba(0x0A0F14DC));
}

TEST_F(rootFrame, borderIsOnePixelCentredOnTheWindowEdgeAboveTheRegions) {
    headless f = makeHeadless();
    drawRoot(f);
    const auto& ops = f.frame->painted.ops;
    std::size_t borderAt = ops.size();
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (ops[i].kind == paintKind::stroke && ops[i].c == rgba(0x2D3C50FF)) borderAt = i;
    }
    ASSERT_LT(borderAt, ops.size());
    EXPECT_EQ(ops[borderAt].rect, rectOf(0, 0, 1000, 650));
    EXPECT_EQ(ops[borderAt].width, 1);
    EXPECT_EQ(ops[borderAt].radius, 0);
    // Painted after the title bar, the centre and the bottom bar.
    const auto caption = findText(f, "QUILLMAR");
    ASSERT_TRUE(caption.has_value());
    for (std::size_t i = borderAt + 1; i < ops.size(); ++i)
        EXPECT_NE(ops[i].kind, paintKind::text) << ops[i].text;
}

struct overlayCase {
    bool settingsOpen, showError;
};

void PrintTo(const overlayCase& c, std::ostream* os) {
    *os << "settings " << c.settingsOpen << ", error " << c.showError;
}

class overlayOrder : public rootFrame, public testing::WithParamInterface<overlayCase> {};

TEST_P(overlayOrder, overlaysArePaintedOnlyWhenOpenAndTheErrorOneOnTop) {
    const overlayCase c = GetParam();
    state->setError("A Distinct Error Title", "body");
    if (!c.showError) state->closeError();
    state->settingsOpen = c.settingsOpen;
    headless f = makeHeadless();
    drawRoot(f);
    const auto texts = textOps(f);
    const auto indexOf = [&](const std::string& t) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (texts[i].text == t) return static_cast<int>(i);
        }
        return -1;
    };
    const int settingsTitle = indexOf("Launcher Settings"), errorTitle = indexOf("A Distinct Error Title");
    EXPECT_EQ(settingsTitle >= 0, c.settingsOpen);
    EXPECT_EQ(errorTitle >= 0, c.showError);
    if (c.settingsOpen && c.showError) {
        EXPECT_LT(settingsTitle, errorTitle);
    }
}

INSTANTIATE_TEST_SUITE_P(table, overlayOrder,
                         testing::Values(overlayCase{false, false}, overlayCase{true, false}, overlayCase{false, true},
                                         overlayCase{true, true}));

// With both overlays open, every press outside the overlays' own controls goes where it would go
// with them closed (their scrims and panels take nothing), and a press on an overlay's control
// goes to that control.
TEST_F(rootFrame, pressesPassThroughTheOverlaysExceptOnTheirOwnControls) {
    headless closed = makeHeadless();
    drawRoot(closed);
    state->setError("Update Failed", "something went wrong");
    state->settingsOpen = true;
    headless open = makeHeadless();
    drawRoot(open);

    const std::vector<const void*> overlayControls{&state->settingsClose, &state->startupCheck.click, &state->errorCopy,
                                                   &state->errorClose};
    std::vector<rectF> overlayAreas;
    for (const void* control : overlayControls) {
        const auto area = clickAreaOf(open, control);
        ASSERT_TRUE(area.has_value());
        overlayAreas.push_back(*area);
    }
    int passedThrough = 0, onOverlayControls = 0;
    for (float y = 1; y < 650; y += 7) {
        for (float x = 1; x < 1000; x += 7) {
            const void* owner = clickOwnerAt(open, x, y);
            bool onOverlay = false;
            for (const rectF& r : overlayAreas)
                onOverlay = onOverlay || contains(r, pointF{x, y});
            if (onOverlay) {
                ++onOverlayControls;
                EXPECT_TRUE(std::find(overlayControls.begin(), overlayControls.end(), owner) != overlayControls.end())
                    << x << "," << y;
                continue;
            }
            ++passedThrough;
            ASSERT_EQ(owner, clickOwnerAt(closed, x, y)) << x << "," << y;
            ASSERT_EQ(moveAreaUnder(open, x, y), moveAreaUnder(closed, x, y)) << x << "," << y;
        }
    }
    EXPECT_GT(onOverlayControls, 0);
    EXPECT_GT(passedThrough, 0);

    // A click on the scrim over LAUNCH reaches LAUNCH; one on the error panel's Close does not
    // reach what lies beneath it.
    const pointF launch = centreOf(*clickAreaOf(open, &state->launchBtn));
    clickAt(open, launch.x, launch.y);
    EXPECT_EQ(state->launchBtn.pendingClicks, 1);
    const pointF errorClose = centreOf(*clickAreaOf(open, &state->errorClose));
    const void* beneath = clickOwnerAt(closed, errorClose.x, errorClose.y);
    clickAt(open, errorClose.x, errorClose.y);
    EXPECT_EQ(state->errorClose.pendingClicks, 1);
    if (beneath != nullptr) {
        EXPECT_EQ(static_cast<const clickState*>(beneath)->pendingClicks, 0);
    }
}

}  // namespace
}  // namespace quillmar::test
