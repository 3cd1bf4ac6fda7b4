// The screens in a real window under a private Xvfb (GL ES 3 over EGL on Mesa), checked by
// probing pixels where the same scene, laid out headless, put each part: a download in
// progress, the error overlay over the settings overlay, and a news card under the pointer.
// Each screenshot is also left in the build tree (screens-<scene>.png) to be looked at.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "gui/picture.hpp"
#include "screen_scenes.hpp"
#include "support/fake_java.hpp"
#include "support/temp_dir.hpp"
#include "support/window_rig.hpp"
#include "support/xvfb_session.hpp"
#include "ui/bottom_bar.hpp"

namespace quillmar::test {
namespace {

using namespace std::chrono_literals;

struct rgb {
    int r = 0, g = 0, b = 0;
};

rgb rgbOf(color c) { return rgb{c.r, c.g, c.b}; }

std::string describe(rgb c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

bool near(rgb a, rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// `over` with straight alpha `a` on top of `under`, per channel.
rgb blend(color over, rgb under) {
    const auto mix = [&](int top, int bottom) {
        return static_cast<int>(std::lround((top * over.a + bottom * (255 - over.a)) / 255.0));
    };
    return rgb{mix(over.r, under.r), mix(over.g, under.g), mix(over.b, under.b)};
}

// The window's pixels: the screen cropped to the window.
struct shot {
    picture pic;
    rgb at(float fx, float fy) const {
        const int x = static_cast<int>(fx), y = static_cast<int>(fy);
        if (!hasPicture(pic) || x < 0 || y < 0 || x >= pic.width || y >= pic.height) return rgb{-1000, -1000, -1000};
        const std::uint8_t* p = &(*pic.rgba)[static_cast<std::size_t>((y * pic.width + x) * 4)];
        return rgb{p[0], p[1], p[2]};
    }
    // Pixels in `r` brighter than `level` in every channel (text on a dark ground).
    int brightIn(const rectF& r, int level) const {
        int n = 0;
        for (int y = static_cast<int>(r.y0); y < static_cast<int>(r.y1); ++y) {
            for (int x = static_cast<int>(r.x0); x < static_cast<int>(r.x1); ++x) {
                const rgb c = at(static_cast<float>(x), static_cast<float>(y));
                n += c.r > level && c.g > level && c.b > level ? 1 : 0;
            }
        }
        return n;
    }
};

class screenshots : public testing::Test {
protected:
    // xdotool and import find the server through DISPLAY.
    void SetUp() override {
        server = startXvfb(1280, 800);
        display.emplace("DISPLAY", server.display);
    }
    void TearDown() override {
        stopProgram(program);
        display.reset();
        stopXvfb(server);
    }

    // Starts the window in `scene`, waits for its first frame and parks the pointer on the title
    // bar's caption area, away from every control.
    void open(const std::string& scene) {
        program = startProgram({SCREENS_WINDOW_PATH, scene}, {{"DISPLAY", server.display},
                                                              {"QUILLMAR_FIRST_FRAME_MARKER", "1"},
                                                              {"WAYLAND_DISPLAY", std::nullopt},
                                                              {"SDL_VIDEODRIVER", std::nullopt}});
        ASSERT_TRUE(waitForLine("quillmar: first frame", 20s)) << output;
        findWindow();
        ASSERT_EQ(size.x, 1000);
        ASSERT_EQ(size.y, 650);
        moveTo(500, 10);
        settle();
    }

    bool waitForLine(const std::string& wanted, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            const auto line = readLine(
                program, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
            if (!line) return false;
            output += *line + "\n";
            if (*line == wanted) return true;
        }
        return false;
    }

    // Waits until no frame has come for a while: what is on screen is the last frame.
    void settle() {
        while (const auto line = readLine(program, 400ms))
            output += *line + "\n";
    }

    void findWindow() {
        const programRun r = runProgram(
            {programOnPath("xdotool"), "search", "--name", "^Quillmar screens$", "getwindowgeometry", "--shell"});
        ASSERT_EQ(r.status, 0) << r.output;
        std::map<std::string, int> g;
        std::istringstream in(r.output);
        for (std::string line; std::getline(in, line);) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        }
        origin = point{g["X"], g["Y"]};
        size = point{g["WIDTH"], g["HEIGHT"]};
    }

    void moveTo(float x, float y) {
        const programRun r =
            runProgram({programOnPath("xdotool"), "mousemove", std::to_string(origin.x + static_cast<int>(x)),
                        std::to_string(origin.y + static_cast<int>(y))});
        ASSERT_EQ(r.status, 0) << r.output;
    }

    // The screen cropped to the window, kept as screens-<name>.png in the build tree.
    shot take(const std::string& name) {
        const std::string path = std::string(SCREENSHOT_DIR) + "/screens-" + name + ".png";
        const std::string crop = std::to_string(size.x) + "x" + std::to_string(size.y) + "+" +
                                 std::to_string(origin.x) + "+" + std::to_string(origin.y);
        const programRun r = runProgram({programOnPath("import"), "-window", "root", "-crop", crop, "+repage", path});
        EXPECT_EQ(r.status, 0) << r.output;
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto pic = decodePNG(std::as_bytes(std::span(bytes.data(), bytes.size())));
        EXPECT_TRUE(pic.has_value()) << (pic ? "" : pic.error().message);
        EXPECT_EQ(pic ? pic->width : 0, size.x);
        return shot{pic ? *pic : picture{}};
    }

    // The same scene laid out headless at the window's size: where every part is.
    static void layOut(windowRig& rig, const std::string& scene) {
        ASSERT_TRUE(applyScene(*rig.state, scene));
        drawRoot(rig);
    }

    xvfbServer server;
    std::optional<scopedEnv> display;
    childProgram program;
    std::string output;
    point origin, size;
};

constexpr color accent = rgba(0x3C82B4FF);
constexpr color panelFill = rgba(0x141E28FF);
constexpr rgb barBackground{0x0A, 0x0F, 0x14};

TEST_F(screenshots, aDownloadInProgressShowsTheFillTheTrackAndTheDisabledButton) {
    open("updating");
    const shot s = take("updating");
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
    EXPECT_GT(s.brightIn(button, 200), 80);  // "UPDATING..." in white

    // The status line in white above the bar, and the ticked desktop box in the accent colour.
    const auto texts = textOps(rig.h);
    const auto status = std::find_if(texts.begin(), texts.end(),
                                     [](const paintedText& t) { return t.text == "Downloading client (12MB)..."; });
    ASSERT_NE(status, texts.end());
    EXPECT_GT(s.brightIn(status->box, 200), 60);
    const rectF desktop = *clickAreaOf(rig.h, &rig.state->desktopCheck.click);
    int accentPixels = 0;
    for (int y = static_cast<int>(desktop.y0); y < static_cast<int>(desktop.y1); ++y) {
        for (int x = static_cast<int>(desktop.x0); x < static_cast<int>(desktop.x0 + 30); ++x) {
            accentPixels += near(s.at(static_cast<float>(x), static_cast<float>(y)), rgbOf(accent), 4) ? 1 : 0;
        }
    }
    EXPECT_GT(accentPixels, 60);
}

TEST_F(screenshots, theErrorOverlayHidesTheSettingsOverlayUnderBothScrims) {
    open("errors");
    const shot s = take("errors");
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
    int accentUnderError = 0;
    for (int y = static_cast<int>(check.y0); y < static_cast<int>(check.y1); ++y) {
        for (int x = static_cast<int>(check.x0); x < static_cast<int>(check.x0 + 40); ++x) {
            accentUnderError += near(s.at(static_cast<float>(x), static_cast<float>(y)), rgbOf(accent), 10) ? 1 : 0;
        }
    }
    EXPECT_EQ(accentUnderError, 0);
    // Copy and Close in the accent colour at the bottom right, with white labels.
    for (const clickState* b : {&rig.state->errorCopy, &rig.state->errorClose}) {
        const rectF r = *clickAreaOf(rig.h, b);
        EXPECT_TRUE(near(s.at(r.x0 + 4, (r.y0 + r.y1) / 2), rgbOf(accent), 3))
            << describe(s.at(r.x0 + 4, (r.y0 + r.y1) / 2));
        EXPECT_GT(s.brightIn(r, 200), 15);
    }
    // Title in white, body in grey.
    const auto texts = textOps(rig.h);
    const auto title =
        std::find_if(texts.begin(), texts.end(), [](const paintedText& t) { return t.text == "Update Failed"; });
    ASSERT_NE(title, texts.end());
    EXPECT_GT(s.brightIn(title->box, 200), 60);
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
    EXPECT_GT(s.brightIn(body[0].box, 120), 100);
    EXPECT_EQ(s.brightIn(body[0].box, 240), 0);  // grey, not white

    // Outside the panels both scrims darken the frame: the bar's background under 160 and then
    // 180 of black.
    const rgb twiceDimmed = blend(rgba(0x000000B4), blend(rgba(0x000000A0), barBackground));
    const rectF bar = fillsOfColor(rig.h, rgba(0x0A0F14FF)).at(0);
    EXPECT_TRUE(near(s.at(10, bar.y0 + 10), twiceDimmed, 2))
        << describe(s.at(10, bar.y0 + 10)) << " want " << describe(twiceDimmed);
}

TEST_F(screenshots, aHoveredCardBrightensItsPictureAndBand) {
    open("ready");
    const shot before = take("ready");
    windowRig rig;
    layOut(rig, "ready");
    const rectF card = *clickAreaOf(rig.h, &rig.state->newsClicks[0]);
    const rectF neighbour = *clickAreaOf(rig.h, &rig.state->newsClicks[1]);
    moveTo(card.x0 + 220, card.y0 + 40);
    settle();
    const shot after = take("hover");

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
    EXPECT_GT(after.brightIn(button, 200), 80);
}

}  // namespace
}  // namespace quillmar::test
