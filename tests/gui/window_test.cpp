// The real window under a private Xvfb: a GL ES 3 context over EGL on Mesa, painted pixels read
// back from a screenshot, frames drawn only when something changes, clicks from xdotool, the
// clipboard read back with xclip, the close action ending the program with status 0, moving and
// resizing under a window manager, and the size and place it opens at on simulated desktops.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "gui/picture.hpp"
#include "support/fake_java.hpp"
#include "support/polling.hpp"
#include "support/temp_dir.hpp"
#include "support/x_session.hpp"

namespace quillmar::test {
namespace {

using namespace std::chrono_literals;

const std::string smokeProgram = GUI_SMOKE_PATH;

// The "frame N" lines the smoke window wrote from `from` (an offset in its output) on.
int framesSince(const childProgram& smoke, std::size_t from) {
    std::istringstream lines(smoke.output.substr(from));
    int frames = 0;
    for (std::string line; std::getline(lines, line);)
        frames += line.starts_with("frame ") ? 1 : 0;
    return frames;
}

class realWindow : public testing::Test {
protected:
    void TearDown() override { stopProgram(smoke); }

    void startSmoke(const std::vector<std::string>& arguments = {}) {
        envChanges env = display.clientEnvironment();
        env.emplace("QUILLMAR_FIRST_FRAME_MARKER", "1");
        std::vector<std::string> argv{smokeProgram};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        smoke = startProgram(argv, env);
    }

    // Frames drawn until the output stays quiet for `quiet`.
    int framesUntilQuiet(std::chrono::milliseconds quiet) { return linesUntilQuiet(smoke, quiet, "frame "); }

    void findWindow() {
        const auto found = display.findWindow("^Quillmar gui smoke$", smoke.pid);
        ASSERT_TRUE(found.has_value()) << smoke.output;
        window = *found;
    }

    void clickAt(int x, int y) { display.clickAt(window, x, y); }

    tempDir dir;
    xSession display{1280, 800};
    childProgram smoke;
    xWindow window;
};

// Painted straight into the window's framebuffer (its swaps keep its pixels here), and through
// the canvas, as on a driver whose swaps do not.
class realWindowPainting : public realWindow, public testing::WithParamInterface<const char*> {};

TEST_P(realWindowPainting, paintsTheFrameAndRedrawsOnlyWhenSomethingChanges) {
    startSmoke(std::string_view(GetParam()).empty() ? std::vector<std::string>{}
                                                    : std::vector<std::string>{GetParam()});
    ASSERT_TRUE(readUntil(smoke, "quillmar: first frame", 20s)) << smoke.output;
    EXPECT_EQ(framesSince(smoke, 0), 1);
    findWindow();
    // Borderless at 1000 x 650 dp, and the virtual display has scale 1.
    EXPECT_EQ(window.width, 1000);
    EXPECT_EQ(window.height, 650);
    framesUntilQuiet(300ms);

    const screenshot shot = display.take(window, dir / "screen.png");
    ASSERT_TRUE(hasPicture(shot.pic));
    const rgb background{0x0F, 0x0F, 0x14};
    EXPECT_TRUE(near(shot.at(500, 400), background, 2)) << describe(shot.at(500, 400));
    EXPECT_TRUE(near(shot.at(70, 90), rgb{0xE8, 0x11, 0x23}, 2)) << describe(shot.at(70, 90));
    // The picture in a rounded card: its halves, and the background past the rounded corner.
    EXPECT_TRUE(near(shot.at(380, 110), rgb{220, 20, 20}, 6)) << describe(shot.at(380, 110));
    EXPECT_TRUE(near(shot.at(540, 110), rgb{20, 20, 220}, 6)) << describe(shot.at(540, 110));
    EXPECT_TRUE(near(shot.at(361, 61), background, 4)) << describe(shot.at(361, 61));
    EXPECT_TRUE(near(shot.at(371, 71), rgb{220, 20, 20}, 6)) << describe(shot.at(371, 71));
    // The gradient button: light blue at the top, darker at the bottom.
    const rgb top = shot.at(160, 61), bottom = shot.at(160, 108);
    EXPECT_TRUE(near(top, rgb{0x3C, 0x82, 0xB4}, 6)) << describe(top);
    EXPECT_TRUE(near(bottom, rgb{0x1E, 0x50, 0x78}, 6)) << describe(bottom);
    // A block cut by a rectangle clip: green inside, the background right of and below the clip.
    EXPECT_TRUE(near(shot.at(650, 85), rgb{0x22, 0xAA, 0x44}, 2)) << describe(shot.at(650, 85));
    EXPECT_TRUE(near(shot.at(750, 85), background, 2)) << describe(shot.at(750, 85));
    EXPECT_TRUE(near(shot.at(650, 120), background, 2)) << describe(shot.at(650, 120));
    // White text on the 16 sp line (its line box is y 201 to 221: the lines of 11, 13 and 14 sp
    // above it are 14, 17 and 18 px high, each 4 px apart, from y 140), none in the empty area
    // below it.
    const auto bright = [](rgb c) { return c.r > 200; };
    EXPECT_GT(shot.count(20, 201, 400, 221, bright), 200);
    EXPECT_EQ(shot.count(20, 400, 400, 500, bright), 0);

    // Idle: no frames at all.
    EXPECT_EQ(framesUntilQuiet(500ms), 0) << smoke.output;
    // Hovering a button changes its look: a frame comes.
    display.pointAt(window, 45, 577);
    const int hoverFrames = framesUntilQuiet(500ms);
    EXPECT_GE(hoverFrames, 1) << smoke.output;
    EXPECT_LE(hoverFrames, 2) << smoke.output;
    const screenshot hovered = display.take(window, dir / "hovered.png");
    EXPECT_FALSE(near(hovered.at(45, 577), shot.at(45, 577), 2)) << describe(hovered.at(45, 577));

    // Leaving it paints the button again, and only what changed is painted: the window is then
    // the first frame again, to the pixel, picture included, though the picture's pixels went
    // once the first frame uploaded them (the frames since draw it from the GPU's copy).
    display.pointAt(window, 700, 400);
    EXPECT_GE(framesUntilQuiet(500ms), 1) << smoke.output;
    EXPECT_NE(smoke.output.find("picture pixels released"), std::string::npos) << smoke.output;
    const screenshot back = display.take(window, dir / "back.png");
    ASSERT_TRUE(hasPicture(back.pic));
    EXPECT_TRUE(*back.pic.rgba->bytes() == *shot.pic.rgba->bytes()) << "the window differs from its first frame";
}

INSTANTIATE_TEST_SUITE_P(swaps, realWindowPainting, testing::Values("", "--canvas"));

TEST_F(realWindow, invalidateStormCoalescesAndCopyAndCloseWork) {
    startSmoke();
    ASSERT_TRUE(readUntil(smoke, "quillmar: first frame", 20s)) << smoke.output;
    findWindow();
    framesUntilQuiet(300ms);

    clickAt(150, 577);  // "Redraw": a thread calls invalidate() 1000 times
    const std::size_t beforeStorm = smoke.output.size();
    ASSERT_TRUE(readUntil(smoke, "storm done", 10s)) << smoke.output;
    const int frames = framesSince(smoke, beforeStorm) + framesUntilQuiet(500ms);
    EXPECT_LE(frames, 10) << smoke.output;  // the click, hover, and a few coalesced redraws: not 1000

    clickAt(45, 577);  // "Copy"
    framesUntilQuiet(300ms);
    EXPECT_EQ(display.clipboard(), std::optional<std::string>("copied from the smoke window"));

    clickAt(265, 577);  // "Close"
    EXPECT_EQ(waitExit(smoke, 10s), 0) << smoke.output;
}

TEST_F(realWindow, timedRedrawsDrawFramesWithoutInput) {
    startSmoke();
    ASSERT_TRUE(readUntil(smoke, "quillmar: first frame", 20s)) << smoke.output;
    findWindow();
    framesUntilQuiet(300ms);
    // The checkbox line is 24 px high at y 320: below six text lines from y 140 (14, 17, 18, 20,
    // 23 and 28 px, each 4 px apart), the 30 px of the cut headline and a 6 px gap.
    clickAt(30, 332);  // ticks the checkbox: each frame now asks for one 100 ms later
    int frames = 0;
    const auto end = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < end) {
        const auto line = readLine(smoke, 200ms);
        if (line && line->rfind("frame ", 0) == 0) ++frames;
    }
    EXPECT_GE(frames, 5) << smoke.output;
    EXPECT_LE(frames, 14) << smoke.output;
    // The line of Chinese and Arabic below the checkbox (22 sp, y 360 to 388) appeared after the
    // first frame: its glyphs reached the screen through a new upload of the atlas.
    const screenshot ticked = display.take(window, dir / "ticked.png");
    EXPECT_GT(ticked.count(20, 360, 200, 388, [](rgb c) { return c.r > 200; }), 50);
    clickAt(30, 332);  // unticked: the requests stop, and so do the frames
    framesUntilQuiet(300ms);
    EXPECT_EQ(framesUntilQuiet(500ms), 0) << smoke.output;
}

// Under a window manager, as on a desktop. The window has no system title bar, so the caption's
// move area is the only way to move it: a drag there moves the window through the window system's
// own interactive move. And the window manager keeps the window at its minimum size.
TEST_F(realWindow, captionDragMovesTheWindowAndItNeverGetsSmallerThanItsMinimum) {
    display.startWindowManager();
    startSmoke();
    ASSERT_TRUE(readUntil(smoke, "quillmar: first frame", 20s)) << smoke.output;
    findWindow();
    const xWindow before = window;

    // Press in the caption area (the top 40 dp, no control there), drag by (100, 80), release.
    // The window manager moves the window by the pointer's way from the press, but only once the
    // window's request to move has reached it; moves before that go by unseen (on a busy machine
    // the whole drag can). So the pointer keeps stirring at the end point, one pixel to and fro,
    // until the window has followed, and only then is the button released.
    const auto followed = [&] {
        findWindow();
        return std::abs(window.x - before.x - 100) <= 10 && std::abs(window.y - before.y - 80) <= 10;
    };
    display.pointAt(before, 400, 15);
    display.xdotool({"mousedown", "1"});
    display.pointAt(before, 450, 55);
    int stir = 0;
    const bool moved = eventually([&] {
        display.pointAt(before, 500 + (stir ^= 1), 95);
        return followed();
    });
    display.xdotool({"mouseup", "1"});
    EXPECT_TRUE(moved) << "window at " << window.x << "," << window.y << ", was at " << before.x << "," << before.y;
    EXPECT_TRUE(followed()) << "after the release: " << window.x << "," << window.y;

    // A resize far below 800 x 500 (the window is resizable) ends at the minimum.
    display.xdotool({"windowsize", std::to_string(window.id), "300", "200"});
    EXPECT_TRUE(eventually([&] {
        findWindow();
        return window.width != 1000;
    }));
    EXPECT_EQ(window.width, 800);
    EXPECT_EQ(window.height, 500);
}

// Under a window manager the borderless window resizes from a band along its edges: a press
// there hands the drag to the window manager, as a system border would, down to the minimum.
TEST_F(realWindow, edgesAndCornersResizeTheWindowDownToItsMinimum) {
    display.startWindowManager();
    startSmoke();
    ASSERT_TRUE(readUntil(smoke, "quillmar: first frame", 20s)) << smoke.output;
    findWindow();
    struct drag {
        const char* edge;
        int fromX, fromY;  // window px, inside the 6 dp band (clear of any control)
        int dx, dy;        // how far the pointer moves
        int dLeft, dTop, dWidth, dHeight;
    };
    const drag drags[] = {
        {"right edge", -3, 300, 100, 0, 0, 0, 100, 0},                                            // 1100 x 650
        {"bottom-right corner", -3, -3, -40, 30, 0, 0, -40, 30},                                  // 1060 x 680
        {"top edge, over the caption", 400, 2, 0, -50, 0, -50, 0, 50},                            // 1060 x 730
        {"left edge, far inwards: stops at the minimum width", 2, 300, 600, 0, 260, 0, -260, 0},  // 800 wide
        {"bottom-left corner", 2, -2, -30, 25, -30, 0, 30, 25},
    };
    for (const drag& d : drags) {
        SCOPED_TRACE(d.edge);
        findWindow();
        const xWindow before = window;
        const int fromX = d.fromX < 0 ? before.width + d.fromX : d.fromX;
        const int fromY = d.fromY < 0 ? before.height + d.fromY : d.fromY;
        display.pointAt(before, fromX, fromY);
        display.xdotool({"mousedown", "1"});
        display.pointAt(before, fromX + d.dx / 2, fromY + d.dy / 2);
        display.pointAt(before, fromX + d.dx, fromY + d.dy);
        display.xdotool({"mouseup", "1"});
        const auto near = [](int got, int want) { return std::abs(got - want) <= 2; };
        const bool resized = eventually([&] {
            findWindow();
            return near(window.x, before.x + d.dLeft) && near(window.y, before.y + d.dTop) &&
                   near(window.width, before.width + d.dWidth) && near(window.height, before.height + d.dHeight);
        });
        EXPECT_TRUE(resized) << "from " << before.x << "," << before.y << " " << before.width << "x" << before.height
                             << " to " << window.x << "," << window.y << " " << window.width << "x" << window.height;
    }
    findWindow();
    EXPECT_GE(window.width, 800);
    EXPECT_GE(window.height, 500);
}

// Simulated desktops: Xvfb's -dpi stands for a monitor's physical DPI (which SDL reads with
// XRandR off), the root window's RESOURCE_MANAGER for the desktop's scale setting, and
// _NET_WORKAREA for the space its panels leave. The window opens at the desktop's density, inside
// the work area, centred there.
TEST(desktopWindow, opensAtTheDesktopsDensityInsideTheWorkArea) {
    struct desktop {
        const char* name;
        int width, height;
        const char* physicalDpi;
        const char* resources;  // RESOURCE_MANAGER, or nullptr
        const char* workArea;   // _NET_WORKAREA, or nullptr
        int x, y, w, h;         // the window, in screen px
    };
    const desktop desktops[] = {
        {"14-inch 1080p laptop (158 dpi), scale 100 %, bottom panel", 1920, 1080, "158", nullptr, "0,0,1920,1048", 460,
         199, 1000, 650},
        {"the same laptop at 200 %: the whole work area", 1920, 1080, "158", "Xft.dpi:\t192\n", "0,0,1920,1048", 0, 0,
         1920, 1048},
        {"1366x768 at 150 %, top panel: one quarter step down", 1366, 768, "112", "Xft.antialias:\t1\nXft.dpi:\t144\n",
         "0,32,1366,736", 58, 32, 1250, 736},
    };
    for (const desktop& d : desktops) {
        SCOPED_TRACE(d.name);
        const xSession display(d.width, d.height, {"-dpi", d.physicalDpi});
        if (d.resources != nullptr) {
            const programRun set = display.run(
                {"xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", d.resources});
            EXPECT_EQ(set.status, 0) << set.output;
        }
        if (d.workArea != nullptr) {
            const programRun set =
                display.run({"xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", d.workArea});
            EXPECT_EQ(set.status, 0) << set.output;
        }
        envChanges env = display.clientEnvironment();
        env.insert({{"SDL_VIDEO_X11_XRANDR", "0"}, {"QUILLMAR_FIRST_FRAME_MARKER", "1"}});
        childProgram smoke = startProgram({smokeProgram}, env);
        EXPECT_TRUE(readUntil(smoke, "quillmar: first frame", 20s)) << smoke.output;
        const auto window = display.findWindow("^Quillmar gui smoke$", smoke.pid);
        EXPECT_TRUE(window.has_value()) << smoke.output;
        const xWindow got = window.value_or(xWindow{});
        EXPECT_EQ(got.x, d.x);
        EXPECT_EQ(got.y, d.y);
        EXPECT_EQ(got.width, d.w);
        EXPECT_EQ(got.height, d.h);
        stopProgram(smoke);
    }
}

TEST(windowErrors, noDisplayIsAnErrorValue) {
    childProgram smoke =
        startProgram({smokeProgram},
                     {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}});
    const auto line = readLine(smoke, 20s);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->rfind("no display: ", 0), 0u) << *line;
    EXPECT_EQ(waitExit(smoke, 10s), 1);
}

}  // namespace
}  // namespace quillmar::test
