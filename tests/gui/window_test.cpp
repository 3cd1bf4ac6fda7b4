// The real window under a private Xvfb: a GL ES 3 context over EGL on Mesa, painted pixels read
// back from a screenshot, frames drawn only when something changes, clicks from xdotool, the
// clipboard read back with xclip, and the close action ending the program with status 0.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "gui/picture.hpp"
#include "support/fake_java.hpp"
#include "support/polling.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb_session.hpp"

namespace quillmar::test {
namespace {

using namespace std::chrono_literals;

const std::string smokeProgram = GUI_SMOKE_PATH;

struct rgb {
    int r = 0, g = 0, b = 0;
};

struct screenshot {
    picture pic;
    int originX = 0, originY = 0;  // the window's top-left corner on the screen
    rgb at(int x, int y) const {
        const std::uint8_t* p = &(*pic.rgba)[static_cast<std::size_t>(((originY + y) * pic.width + originX + x) * 4)];
        return rgb{p[0], p[1], p[2]};
    }
};

bool near(rgb a, rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string describe(rgb c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

class realWindow : public testing::Test {
protected:
    void SetUp() override {
        server = startXvfb(1280, 800);
        display.emplace("DISPLAY", server.display);
    }
    void TearDown() override {
        stopProgram(smoke);
        stopProgram(windowManager);
        display.reset();
        stopXvfb(server);
    }

    void startSmoke() {
        smoke = startProgram({smokeProgram}, {{"DISPLAY", server.display},
                                              {"QUILLMAR_FIRST_FRAME_MARKER", "1"},
                                              {"WAYLAND_DISPLAY", std::nullopt},
                                              {"SDL_VIDEODRIVER", std::nullopt}});
    }

    // Reads output until `wanted` arrives; counts the "frame N" lines on the way.
    bool waitForLine(const std::string& wanted, std::chrono::milliseconds timeout, int* frames = nullptr) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            const auto line = readLine(
                smoke, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
            if (!line) return false;
            output += *line + "\n";
            if (line->rfind("frame ", 0) == 0 && frames != nullptr) ++*frames;
            if (*line == wanted) return true;
        }
        return false;
    }

    // Frames drawn until the output stays quiet for `quiet`.
    int framesUntilQuiet(std::chrono::milliseconds quiet) {
        int frames = 0;
        while (const auto line = readLine(smoke, quiet)) {
            output += *line + "\n";
            if (line->rfind("frame ", 0) == 0) ++frames;
        }
        return frames;
    }

    void xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{programOnPath("xdotool")};
        argv.insert(argv.end(), args.begin(), args.end());
        const programRun r = runProgram(argv);
        ASSERT_EQ(r.status, 0) << r.output;
    }

    void clickAt(int x, int y) {
        xdotool({"mousemove", std::to_string(origin.first + x), std::to_string(origin.second + y)});
        xdotool({"click", "1"});
    }

    void findWindow() {
        geometry.clear();
        const programRun r = runProgram(
            {programOnPath("xdotool"), "search", "--name", "^Quillmar gui smoke$", "getwindowgeometry", "--shell"});
        ASSERT_EQ(r.status, 0) << r.output;
        std::istringstream in(r.output);
        for (std::string line; std::getline(in, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            geometry[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        }
        origin = {geometry["X"], geometry["Y"]};
    }

    screenshot take() {
        const std::string path = dir / "screen.png";
        const programRun r = runProgram({programOnPath("import"), "-window", "root", path});
        EXPECT_EQ(r.status, 0) << r.output;
        const std::string bytes = readFile(path);
        auto pic = decodePNG(std::as_bytes(std::span(bytes.data(), bytes.size())));
        EXPECT_TRUE(pic.has_value()) << (pic ? "" : pic.error().message);
        return screenshot{pic ? *pic : picture{}, origin.first, origin.second};
    }

    tempDir dir;
    xvfbServer server;
    std::optional<scopedEnv> display;
    childProgram windowManager;
    childProgram smoke;
    std::string output;
    std::map<std::string, int> geometry;
    std::pair<int, int> origin;
};

TEST_F(realWindow, paintsTheFrameAndRedrawsOnlyWhenSomethingChanges) {
    startSmoke();
    int frames = 0;
    ASSERT_TRUE(waitForLine("quillmar: first frame", 20s, &frames)) << output;
    EXPECT_EQ(frames, 1);
    findWindow();
    // Borderless at 1000 x 650 dp, and the virtual display has scale 1.
    EXPECT_EQ(geometry["WIDTH"], 1000);
    EXPECT_EQ(geometry["HEIGHT"], 650);
    framesUntilQuiet(300ms);

    const screenshot shot = take();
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
    int bright = 0;
    for (int y = 201; y < 221; ++y) {
        for (int x = 20; x < 400; ++x)
            bright += shot.at(x, y).r > 200 ? 1 : 0;
    }
    EXPECT_GT(bright, 200);
    int strayBright = 0;
    for (int y = 400; y < 500; ++y) {
        for (int x = 20; x < 400; ++x)
            strayBright += shot.at(x, y).r > 200 ? 1 : 0;
    }
    EXPECT_EQ(strayBright, 0);

    // Idle: no frames at all.
    EXPECT_EQ(framesUntilQuiet(500ms), 0) << output;
    // Hovering a button changes its look: a frame comes.
    xdotool({"mousemove", std::to_string(origin.first + 45), std::to_string(origin.second + 577)});
    const int hoverFrames = framesUntilQuiet(500ms);
    EXPECT_GE(hoverFrames, 1) << output;
    EXPECT_LE(hoverFrames, 2) << output;
}

TEST_F(realWindow, invalidateStormCoalescesAndCopyAndCloseWork) {
    startSmoke();
    ASSERT_TRUE(waitForLine("quillmar: first frame", 20s)) << output;
    findWindow();
    framesUntilQuiet(300ms);

    clickAt(150, 577);  // "Redraw": a thread calls invalidate() 1000 times
    int frames = 0;
    ASSERT_TRUE(waitForLine("storm done", 10s, &frames)) << output;
    frames += framesUntilQuiet(500ms);
    EXPECT_LE(frames, 10) << output;  // the click, hover, and a few coalesced redraws: not 1000

    clickAt(45, 577);  // "Copy"
    framesUntilQuiet(300ms);
    const programRun clip =
        runProgram({programOnPath("timeout"), "10", programOnPath("xclip"), "-o", "-selection", "clipboard"});
    EXPECT_EQ(clip.status, 0) << clip.output;
    EXPECT_EQ(clip.output, "copied from the smoke window");

    clickAt(265, 577);  // "Close"
    EXPECT_EQ(waitExit(smoke, 10s), 0) << output;
}

TEST_F(realWindow, timedRedrawsDrawFramesWithoutInput) {
    startSmoke();
    ASSERT_TRUE(waitForLine("quillmar: first frame", 20s)) << output;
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
    EXPECT_GE(frames, 5) << output;
    EXPECT_LE(frames, 14) << output;
    // The line of Chinese and Arabic below the checkbox (22 sp, y 360 to 388) appeared after the
    // first frame: its glyphs reached the screen through a new upload of the atlas.
    const screenshot ticked = take();
    int lit = 0;
    for (int y = 360; y < 388; ++y) {
        for (int x = 20; x < 200; ++x)
            lit += ticked.at(x, y).r > 200 ? 1 : 0;
    }
    EXPECT_GT(lit, 50);
    clickAt(30, 332);  // unticked: the requests stop, and so do the frames
    framesUntilQuiet(300ms);
    EXPECT_EQ(framesUntilQuiet(500ms), 0) << output;
}

// Under a window manager, as on a desktop. The window has no system title bar, so the caption's
// move area is the only way to move it: a drag there moves the window through the window system's
// own interactive move. And the window manager keeps the window at its minimum size.
TEST_F(realWindow, captionDragMovesTheWindowAndItNeverGetsSmallerThanItsMinimum) {
    windowManager = startWindowManager(server);
    startSmoke();
    ASSERT_TRUE(waitForLine("quillmar: first frame", 20s)) << output;
    findWindow();
    const std::pair<int, int> before = origin;
    const std::string id = std::to_string(geometry["WINDOW"]);

    // Press in the caption area (the top 40 dp, no control there), drag by (100, 80), release.
    xdotool({"mousemove", std::to_string(before.first + 400), std::to_string(before.second + 15)});
    xdotool({"mousedown", "1"});
    xdotool({"mousemove", std::to_string(before.first + 450), std::to_string(before.second + 55)});
    xdotool({"mousemove", std::to_string(before.first + 500), std::to_string(before.second + 95)});
    xdotool({"mouseup", "1"});
    // The window manager takes over the drag from the press on; the first pixels of the move may
    // go by before it does.
    const bool moved = eventually([&] {
        findWindow();
        return std::abs(origin.first - before.first - 100) <= 10 && std::abs(origin.second - before.second - 80) <= 10;
    });
    EXPECT_TRUE(moved) << "window at " << origin.first << "," << origin.second << ", was at " << before.first << ","
                       << before.second;

    // A resize far below 800 x 500 (the window is resizable) ends at the minimum.
    xdotool({"windowsize", id, "300", "200"});
    EXPECT_TRUE(eventually([&] {
        findWindow();
        return geometry["WIDTH"] != 1000;
    }));
    EXPECT_EQ(geometry["WIDTH"], 800);
    EXPECT_EQ(geometry["HEIGHT"], 500);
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
