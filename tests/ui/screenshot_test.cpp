// The screens in a real window under a private Xvfb (GL ES 3 over EGL on Mesa), checked by
// probing pixels where the same scene, laid out headless, put each part: a download in
// progress, the error overlay over the settings overlay, and a news card under the pointer.
// Each screenshot is also left in the build tree (screens-<scene>.png) to be looked at.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "gui/picture.hpp"
#include "support/fake_java.hpp"
#include "support/screen_scenes.hpp"
#include "support/temp_dir.hpp"
#include "support/window_rig.hpp"
#include "support/x_session.hpp"
#include "ui/bottom_bar.hpp"

namespace quillmar::test {
namespace {

using namespace std::chrono_literals;

rgb rgbOf(color c) { return rgb{c.r, c.g, c.b}; }

// `over` with straight alpha `a` on top of `under`, per channel.
rgb blend(color over, rgb under) {
    const auto mix = [&](int top, int bottom) {
        return static_cast<int>(std::lround((top * over.a + bottom * (255 - over.a)) / 255.0));
    };
    return rgb{mix(over.r, under.r), mix(over.g, under.g), mix(over.b, under.b)};
}

// Pixels of the screenshot in the laid-out area `r` for which `passes` holds.
int pixelsIn(const screenshot& s, const rectF& r, const std::function<bool(rgb)>& passes) {
    return s.count(static_cast<int>(r.x0), static_cast<int>(r.y0), static_cast<int>(r.x1), static_cast<int>(r.y1),
                   passes);
}

// Pixels in `r` brighter than `level` in every channel (text on a dark ground).
int brightIn(const screenshot& s, const rectF& r, int level) {
    return pixelsIn(s, r, [&](rgb c) { return c.r > level && c.g > level && c.b > level; });
}

class screenshots : public testing::Test {
protected:
    void TearDown() override { stopProgram(program); }

    // Starts the window in `scene`, waits for its first frame and parks the pointer on the title
    // bar's caption area, away from every control.
    void open(const std::string& scene) {
        envChanges env = display.clientEnvironment();
        env.emplace("QUILLMAR_FIRST_FRAME_MARKER", "1");
        program = startProgram({SCREENS_WINDOW_PATH, scene}, env);
        ASSERT_TRUE(readUntil(program, "quillmar: first frame", 20s)) << program.output;
        const auto found = display.findWindow("^Quillmar screens$", program.pid);
        ASSERT_TRUE(found.has_value()) << program.output;
        window = *found;
        ASSERT_EQ(window.width, 1000);
        ASSERT_EQ(window.height, 650);
        moveTo(500, 10);
        settle();
    }

    // Waits until no frame has come for a while: what is on screen is the last frame.
    void settle() { linesUntilQuiet(program, 400ms); }

    void moveTo(float x, float y) { display.pointAt(window, static_cast<int>(x), static_cast<int>(y)); }

    // The screen cropped to the window, kept as screens-<name>.png in the build tree.
    screenshot take(const std::string& name) {
        return display.take(window, std::string(SCREENSHOT_DIR) + "/screens-" + name + ".png");
    }

    // The same scene laid out headless at the window's size: where every part is.
    static void layOut(windowRig& rig, const std::string& scene) {
        ASSERT_TRUE(applyScene(*rig.state, scene));
        drawRoot(rig);
    }

    xSession display{1280, 800};
    childProgram program;
    xWindow window;
};

constexpr color accent = rgba(0x3C82B4FF);
constexpr color panelFill = rgba(0x141E28FF);
constexpr rgb barBackground{0x0A, 0x0F, 0x14};

TEST_F(screenshots, aDownloadInProgressShowsTheFillTheTrackAndTheDisabledButton) {
    open("updating");
    const screenshot s = take("updating");
    windowRig rig;
    layOut(rig, "updating");

    const rectF trackRect = fillsOfColor(rig.h, rgba(0x14141EFF)).at(0);
    ASSERT_EQ(width(trackRect), 600);
    const float fillEnd = trackRect.x0 + static_cast<float>(progressFillWidth(600, 42));
    const float midY = (trackRect.y0 + trackRect.y1) / 2;
    EXPECT_TRUE(near(s.at(trackRect.x0 + 3, midY), rgbOf(accent), 3)) << describe(s.at(trackRect.x0 + 3, midY));
    EXPECT_TRUE(near(s.at(fillEnd - 2, midY), rgbOf(accent), 3)) << describe(s.at(fillEnd - 2, midY));
    EXPECT_TRUE(near(s.at(fillEnd + 1, midY), rgb{0x14, 0x14, 0x1E}, 3)) << describe(s.at(fillEnd + 1, midY));
    EXPECT_TRUE(near(s.at(trackRect.x1 - 2, trackRect.y1 - 2), rgb{0x14, 0x14, 0x1E}, 3));
    // Past the track: the bar's own background.
    EXPECT_TRUE(near(s.at(trackRect.x1 + 10, midY), barBackground, 3)) << describe(s.at(trackRect.x1 + 10, midY));
    EXPECT_TRUE(near(s.at(10, trackRect.y0), barBackground, 3));

    // The disabled button: flat grey with rounded corners showing the bar through them.
    const rectF button = *clickAreaOf(rig.h, &rig.state->launchBtn);
    EXPECT_TRUE(near(s.at(button.x0 + 6, (button.y0 + button.y1) / 2), rgb{0x50, 0x50, 0x50}, 3));
    EXPECT_TRUE(near(s.at(button.x1 - 6, button.y1 - 6), rgb{0x50, 0x50, 0x50}, 3));
    EXPECT_TRUE(near(s.at(button.x0, button.y0), barBackground, 6)) << describe(s.at(button.x0, button.y0));
    EXPECT_GT(brightIn(s, button, 200), 80);  // "UPDATING..." in white

    // The status line in white above the bar, and the ticked desktop box in the accent colour.
    const auto texts = textOps(rig.h);
    const auto status = std::find_if(texts.begin(), texts.end(),
                                     [](const paintedText& t) { return t.text == "Downloading client (12MB)..."; });
    ASSERT_NE(status, texts.end());
    EXPECT_GT(brightIn(s, status->box, 200), 60);
    const rectF desktop = *clickAreaOf(rig.h, &rig.state->desktopCheck.click);
    const rectF desktopBox{desktop.x0, desktop.y0, desktop.x0 + 30, desktop.y1};
    EXPECT_GT(pixelsIn(s, desktopBox, [](rgb c) { return near(c, rgbOf(accent), 4); }), 60);
}

TEST_F(screenshots, theErrorOverlayHidesTheSettingsOverlayUnderBothScrims) {
    open("errors");
    const screenshot s = take("errors");
    windowRig rig;
    layOut(rig, "errors");
    const auto& ops = rig.h.frame->painted.ops;
    std::vector<rectF> panels;
    for (const paintedOp& o : ops) {
        if (o.kind == paintKind::fill && o.c == panelFill) panels.push_back(o.rect);
    }
    ASSERT_EQ(panels.size(), 2u);
    const rectF settings = panels[0], error = panels[1];

    // The error panel: its fill inside the margin, its accent outline on its edge.
    EXPECT_TRUE(near(s.at(error.x0 + 6, (error.y0 + error.y1) / 2), rgbOf(panelFill), 2))
        << describe(s.at(error.x0 + 6, (error.y0 + error.y1) / 2));
    EXPECT_TRUE(near(s.at(error.x0, (error.y0 + error.y1) / 2), rgbOf(accent), 3))
        << describe(s.at(error.x0, (error.y0 + error.y1) / 2));
    EXPECT_TRUE(near(s.at(error.x1 - 1, error.y0 + 40), rgbOf(accent), 3));
    // Where the settings panel's outline and its checkbox are, only the error panel shows.
    EXPECT_TRUE(near(s.at(settings.x0, (settings.y0 + settings.y1) / 2), rgbOf(panelFill), 2))
        << describe(s.at(settings.x0, (settings.y0 + settings.y1) / 2));
    const rectF check = *clickAreaOf(rig.h, &rig.state->startupCheck.click);
    const rectF checkBox{check.x0, check.y0, check.x0 + 40, check.y1};
    EXPECT_EQ(pixelsIn(s, checkBox, [](rgb c) { return near(c, rgbOf(accent), 10); }), 0);
    // Copy and Close in the accent colour at the bottom right, with white labels.
    for (const clickState* b : {&rig.state->errorCopy, &rig.state->errorClose}) {
        const rectF r = *clickAreaOf(rig.h, b);
        EXPECT_TRUE(near(s.at(r.x0 + 4, (r.y0 + r.y1) / 2), rgbOf(accent), 3))
            << describe(s.at(r.x0 + 4, (r.y0 + r.y1) / 2));
        EXPECT_GT(brightIn(s, r, 200), 15);
    }
    // Title in white, body in grey.
    const auto texts = textOps(rig.h);
    const auto title =
        std::find_if(texts.begin(), texts.end(), [](const paintedText& t) { return t.text == "Update Failed"; });
    ASSERT_NE(title, texts.end());
    EXPECT_GT(brightIn(s, title->box, 200), 60);
    // The body: the grey text painted after the error panel (the cards' dates beneath share it).
    std::vector<paintedText> body;
    const auto panelAt = std::find_if(ops.rbegin(), ops.rend(), [](const paintedOp& o) {
                             return o.kind == paintKind::fill && o.c == panelFill;
                         }).base();
    for (auto o = panelAt; o != ops.end(); ++o) {
        if (o->kind == paintKind::text && o->c == rgba(0xC0C0C0FF))
            body.push_back(paintedText{std::string(o->text), o->rect, o->clip, o->c, o->face.px});
    }
    ASSERT_FALSE(body.empty());
    EXPECT_GT(brightIn(s, body[0].box, 120), 100);
    EXPECT_EQ(brightIn(s, body[0].box, 240), 0);  // grey, not white

    // Outside the panels both scrims darken the frame: the bar's background under 160 and then
    // 180 of black.
    const rgb twiceDimmed = blend(rgba(0x000000B4), blend(rgba(0x000000A0), barBackground));
    const rectF bar = fillsOfColor(rig.h, rgba(0x0A0F14FF)).at(0);
    EXPECT_TRUE(near(s.at(10, bar.y0 + 10), twiceDimmed, 2))
        << describe(s.at(10, bar.y0 + 10)) << " want " << describe(twiceDimmed);
}

TEST_F(screenshots, aHoveredCardBrightensItsPictureAndBand) {
    open("ready");
    const screenshot before = take("ready");
    windowRig rig;
    layOut(rig, "ready");
    const rectF card = *clickAreaOf(rig.h, &rig.state->newsClicks[0]);
    const rectF neighbour = *clickAreaOf(rig.h, &rig.state->newsClicks[1]);
    moveTo(card.x0 + 220, card.y0 + 40);
    settle();
    const screenshot after = take("hover");

    // Picture area: the white wash at alpha 15 over what was there.
    for (const pointF p : {pointF{card.x0 + 60, card.y0 + 60}, pointF{card.x0 + 300, card.y0 + 120},
                           pointF{card.x1 - 40, card.y0 + 30}}) {
        const rgb was = before.at(p.x, p.y);
        EXPECT_TRUE(near(after.at(p.x, p.y), blend(rgba(0xFFFFFF0F), was), 2))
            << describe(after.at(p.x, p.y)) << " was " << describe(was);
    }
    // Band, below the date: the band colours over the same picture pixel. The picture pixel is
    // recovered from the unhovered band (alpha 230), then the hovered band (alpha 240) put on it.
    const pointF inBand{card.x1 - 30, card.y1 - 4};
    const rgb normalBand = before.at(inBand.x, inBand.y);
    const auto pictureUnder = [&](int shown, int band) {
        return std::clamp(static_cast<int>(std::lround((shown * 255.0 - band * 230.0) / 25.0)), 0, 255);
    };
    const rgb under{pictureUnder(normalBand.r, 0x0F), pictureUnder(normalBand.g, 0x16),
                    pictureUnder(normalBand.b, 0x23)};
    EXPECT_TRUE(near(after.at(inBand.x, inBand.y), blend(rgba(0x192634F0), under), 3))
        << describe(after.at(inBand.x, inBand.y)) << " was " << describe(normalBand);
    EXPECT_GT(after.at(inBand.x, inBand.y).b, normalBand.b + 5);
    // The neighbouring card does not change.
    for (const pointF p : {pointF{neighbour.x0 + 60, neighbour.y0 + 60}, pointF{neighbour.x1 - 30, neighbour.y1 - 4}}) {
        EXPECT_TRUE(near(after.at(p.x, p.y), before.at(p.x, p.y), 1)) << describe(after.at(p.x, p.y));
    }
    // The card's rounded corner lets the frame show through.
    EXPECT_FALSE(near(after.at(card.x0 + 1, card.y0 + 1), after.at(card.x0 + 12, card.y0 + 12), 8));

    // LAUNCH enabled: the blue gradient from top to bottom with its faint border.
    const rectF button = *clickAreaOf(rig.h, &rig.state->launchBtn);
    EXPECT_TRUE(near(after.at(button.x0 + 8, button.y0 + 3), rgb{0x3C, 0x82, 0xB4}, 8))
        << describe(after.at(button.x0 + 8, button.y0 + 3));
    EXPECT_TRUE(near(after.at(button.x0 + 8, button.y1 - 3), rgb{0x1E, 0x50, 0x78}, 8))
        << describe(after.at(button.x0 + 8, button.y1 - 3));
    EXPECT_GT(brightIn(after, button, 200), 80);
}

}  // namespace
}  // namespace quillmar::test
