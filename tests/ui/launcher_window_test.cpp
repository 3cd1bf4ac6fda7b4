// The real program in a real window under a private Xvfb, built with its hosts pointed at the
// HTTPS test server: the first frame and its pixels (the border, the close button turning red
// under the pointer), the pointer's shape over its controls, the keys, frames only when something changes,
// the close button ending the process at once while the update is still waiting on the network or
// downloading (the partial file stays), a home named in four scripts drawn in the error panel,
// a launcher built with the publisher's key trusting only what that key signed, and the one
// console line when there is no display.
#include <gtest/gtest.h>

#include <X11/cursorfont.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "app/paths.hpp"
#include "gui/fonts.hpp"
#include "gui/glyph_atlas.hpp"
#include "gui/picture.hpp"
#include "shell_fixture.hpp"
#include "support/fake_java.hpp"
#include "support/gui_fixture.hpp"
#include "support/local_https.hpp"
#include "support/manifest_signing.hpp"
#include "support/polling.hpp"
#include "support/temp_dir.hpp"
#include "support/x_session.hpp"
#include "ui/app_shell.hpp"
#include "ui/overlays.hpp"
#include "ui/theme.hpp"

namespace quillmar::test {
namespace {

using namespace std::chrono_literals;

const std::string launcherProgram = LAUNCHER_UNDER_TEST;
const std::string manifestAt = "/quillmar-hub/releases/main/version.json";

std::string randomBytes(std::size_t n) {
    std::string out(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n));
    return out;
}

// Every file below `root` with its size, for failure messages.
std::string filesBelow(const std::string& root) {
    std::string out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        out += it->path().string();
        if (it->is_regular_file()) out += " " + std::to_string(it->file_size());
        out += "\n";
    }
    return out;
}

class launcherWindow : public testing::Test {
protected:
    void TearDown() override { stopProgram(launcher); }

    // Starts the launcher with a private home, in `dir` as its working directory (the event log
    // lands there), pointed at `server`.
    void start(const httpsServer& server, envChanges extra = {}) {
        envChanges env = display.clientEnvironment();
        env.insert({{"HOME", home},
                    {"QUILLMAR_TEST_HOST", server.hostPort()},
                    {"SSL_CERT_FILE", server.caFile()},
                    {"QUILLMAR_FIRST_FRAME_MARKER", "1"},
                    {"QUILLMAR_FRAME_LOG", "1"},
                    {"JAVA_HOME", std::nullopt}});
        for (auto& [k, v] : extra)
            env[k] = v;
        launcher = startProgram({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\"", "sh", dir.path, launcherProgram}, env);
    }

    // Frames drawn until the output stays quiet for `quiet`.
    int framesUntilQuiet(std::chrono::milliseconds quiet) {
        return linesUntilQuiet(launcher, quiet, "quillmar: frame ");
    }

    void findWindow() {
        const auto found = display.findWindow("^Quillmar Launcher$", launcher.pid);
        ASSERT_TRUE(found.has_value()) << launcher.output;
        window = *found;
    }

    // The window's pixels, kept beside the build for a look after a run.
    screenshot take(const std::string& name) { return display.take(window, std::string(SCREENSHOT_DIR) + "/" + name); }

    tempDir dir;
    std::string home = dir / "home";
    xSession display{1280, 800};
    childProgram launcher;
    xWindow window;
};

// The edge pixel of a 1 px stroke centred on the window's edge: half of it inside, blended with
// what lies beneath. `beneath` is the pixel next to it, inside.
void expectHalfBorder(rgb edge, rgb beneath, const std::string& where) {
    const rgb border{0x2D, 0x3C, 0x50};
    const rgb half{(border.r + beneath.r) / 2, (border.g + beneath.g) / 2, (border.b + beneath.b) / 2};
    EXPECT_TRUE(near(edge, half, 10)) << where << ": edge " << describe(edge) << ", beneath " << describe(beneath);
}

TEST_F(launcherWindow, firstFrameBorderAndCloseButtonThenCloseEndsAtOnceDuringTheUpdate) {
    httpsServer server;
    server.stallHandshakes(true);  // the update waits on the network for as long as the test runs
    start(server);
    ASSERT_TRUE(readUntil(launcher, "quillmar: first frame", 30s)) << launcher.output;
    findWindow();
    EXPECT_EQ(window.width, 1000);
    EXPECT_EQ(window.height, 650);

    // The update worker's first reports bring a few frames; then nothing changes and nothing is drawn.
    ASSERT_TRUE(eventually([&] { return server.silentConnections() > 0; }));
    framesUntilQuiet(800ms);
    EXPECT_EQ(framesUntilQuiet(1000ms), 0) << launcher.output;

    const screenshot first = take("launcher_first_frame.png");
    ASSERT_TRUE(hasPicture(first.pic));
    for (int y : {100, 300, 600}) {
        expectHalfBorder(first.at(0, y), first.at(2, y), "left at " + std::to_string(y));
        expectHalfBorder(first.at(999, y), first.at(997, y), "right at " + std::to_string(y));
    }
    for (int x : {100, 500, 800}) {
        expectHalfBorder(first.at(x, 0), first.at(x, 2), "top at " + std::to_string(x));
        expectHalfBorder(first.at(x, 649), first.at(x, 647), "bottom at " + std::to_string(x));
    }
    const rgb red{0xE8, 0x11, 0x23};
    EXPECT_FALSE(near(first.at(960, 5), red, 40)) << describe(first.at(960, 5));

    // Hovering the close button (the rightmost 46 x 40) turns it red and its X white.
    display.pointAt(window, 977, 20);
    framesUntilQuiet(500ms);
    const screenshot hovered = take("launcher_close_hovered.png");
    EXPECT_TRUE(near(hovered.at(960, 5), red, 2)) << describe(hovered.at(960, 5));
    EXPECT_TRUE(near(hovered.at(996, 36), red, 2)) << describe(hovered.at(996, 36));
    EXPECT_TRUE(near(hovered.at(977, 20), rgb{255, 255, 255}, 60)) << describe(hovered.at(977, 20));
    EXPECT_FALSE(near(hovered.at(945, 5), red, 40)) << describe(hovered.at(945, 5));  // minimize stays

    display.xdotool({"click", "1"});
    EXPECT_EQ(waitExit(launcher, 5s), 0) << launcher.output;
}

// The pointer over the window: the hand over every control that acts on a click, the resize
// shapes over the edges, the arrow elsewhere. Compared as the images the X server shows (XFixes) against the font
// cursors any program on the server gets for a hand and an arrow.
TEST_F(launcherWindow, theHandOverEveryControlThatActsOnAClickResizeShapesOnTheEdgesTheArrowElsewhere) {
    httpsServer server;
    server.stallHandshakes(true);  // the update stays in progress: LAUNCH brings the error panel
    start(server);
    ASSERT_TRUE(readUntil(launcher, "quillmar: first frame", 30s)) << launcher.output;
    findWindow();
    // Right of the window (1000 px wide at x 140 on the 1280 px screen).
    const cursorImage hand = display.fontCursorImage(XC_hand2, 1200, 10);
    const cursorImage arrow = display.fontCursorImage(XC_left_ptr, 1200, 10);
    ASSERT_NE(hand, arrow);

    struct spot {
        const char* what;
        int x, y;  // window px at density 1
        bool hand;
    };
    // The cursor changes only once the launcher has seen the pointer arrive, so each spot is
    // reached from a spot of the other shape and its own shape awaited: a launcher that never
    // reacts keeps the other one.
    const spot handFirst{"link Vote", 360, 80, true}, arrowFirst{"caption", 400, 20, false};
    const auto shows = [&](const spot& s) {
        display.pointAt(window, s.x, s.y);
        cursorImage shown;
        const bool ok = eventually(
            [&] {
                shown = display.shownCursor();
                return shown == (s.hand ? hand : arrow);
            },
            5s);
        EXPECT_TRUE(ok) << s.what << " shows "
                        << (shown == hand    ? "the hand"
                            : shown == arrow ? "the arrow"
                                             : "another cursor");
        return ok;
    };
    const auto expectCursors = [&](const std::vector<spot>& spots) {
        for (const spot& s : spots) {
            SCOPED_TRACE(s.what);
            if (shows(s.hand ? arrowFirst : handFirst)) shows(s);
        }
    };
    expectCursors({
        {"link Vote", 360, 80, true},
        {"link Website", 640, 80, true},
        {"news card picture", 220, 200, true},
        {"news card text", 600, 350, true},
        {"LAUNCH, still updating", 860, 575, true},
        {"desktop shortcut checkbox", 52, 590, true},
        {"taskbar checkbox label", 200, 618, true},
        {"taskbar checkbox line, right of its label", 600, 618, true},
        {"settings button", 885, 20, true},
        {"minimize button", 931, 20, true},
        {"close button", 977, 20, true},
        {"caption", 400, 20, false},
        {"between the links", 200, 80, false},
        {"status line", 100, 530, false},
        {"scrollbar", 954, 175, false},
        {"bottom bar, right of LAUNCH", 980, 575, false},
    });

    // The 6 px band along the edges shows the system's resize shape of that edge or corner, the
    // one SDL asks the X server for; each is reached from the arrow over the caption.
    struct edgeSpot {
        const char* what;
        int x, y;
        unsigned fontCursor;
    };
    const edgeSpot edges[] = {
        {"top edge, over the title bar", 500, 2, XC_sb_v_double_arrow},
        {"bottom edge", 500, 647, XC_sb_v_double_arrow},
        {"left edge", 2, 300, XC_sb_h_double_arrow},
        {"right edge", 997, 300, XC_sb_h_double_arrow},
        {"top-left corner", 2, 2, XC_top_left_corner},
        {"bottom-right corner", 997, 647, XC_top_left_corner},
        {"bottom-left corner", 2, 647, XC_top_right_corner},
    };
    for (const edgeSpot& e : edges) {
        SCOPED_TRACE(e.what);
        const cursorImage expected = display.fontCursorImage(e.fontCursor, 1200, 10);
        ASSERT_NE(expected, arrow);
        if (!shows(arrowFirst)) continue;
        display.pointAt(window, e.x, e.y);
        EXPECT_TRUE(eventually([&] { return display.shownCursor() == expected; }, 5s)) << e.what;
    }

    display.clickAt(window, 885, 20);  // the settings overlay
    expectCursors({
        {"settings checkbox line", 500, 320, true},
        {"settings Close", 602, 362, true},
    });
    display.clickAt(window, 860, 575);  // LAUNCH while updating: the error panel
    expectCursors({
        {"error Copy", 675, 471, true},
        {"error Close", 736, 471, true},
        {"error panel body, over the gap between two cards", 491, 300, false},
    });
}

// The keys do what their clicks do, as the window system delivers them to the focused window:
// Enter (and keypad Enter) is LAUNCH, Ctrl+C the panel's Copy, Escape its Close, End and Home move
// the news list to its ends, Ctrl+Q and Ctrl+W the close button.
TEST_F(launcherWindow, theKeysDoWhatTheirClicksDo) {
    httpsServer server;
    server.stallHandshakes(true);  // still updating: LAUNCH brings the "Still Updating" panel
    const auto startFocused = [&] {
        start(server);
        ASSERT_TRUE(readUntil(launcher, "quillmar: first frame", 30s)) << launcher.output;
        findWindow();
        display.xdotool({"windowfocus", "--sync", std::to_string(window.id)});
        framesUntilQuiet(800ms);
    };
    const auto key = [&](const std::string& keys) {
        display.xdotool({"key", "--window", std::to_string(window.id), keys});
        framesUntilQuiet(300ms);
    };
    const auto differing = [](const screenshot& a, const screenshot& b) {
        int n = 0;
        for (int y = 0; y < 650; ++y) {
            for (int x = 0; x < 1000; ++x)
                n += near(a.at(x, y), b.at(x, y), 0) ? 0 : 1;
        }
        return n;
    };
    startFocused();
    display.pointAt(window, 1200 - window.x, 10);  // off the window: nothing hovered
    framesUntilQuiet(300ms);
    const screenshot calm = take("launcher_keys_calm.png");

    key("Return");
    const screenshot panel = take("launcher_keys_panel.png");
    EXPECT_GT(differing(calm, panel), 10000) << "Enter brought no panel";
    key("ctrl+c");
    EXPECT_EQ(display.clipboard(),
              std::optional<std::string>("The launcher is still updating.\nPlease wait until the button says LAUNCH."));
    key("Escape");
    EXPECT_EQ(differing(calm, take("launcher_keys_closed.png")), 0) << "Escape left the panel";
    key("KP_Enter");
    EXPECT_GT(differing(calm, take("launcher_keys_keypad_enter.png")), 10000) << "keypad Enter brought no panel";
    key("Return");  // over the open panel Enter is its Close, not LAUNCH again
    EXPECT_EQ(differing(calm, take("launcher_keys_enter_closed.png")), 0) << "Enter over the panel left it open";

    key("End");
    EXPECT_GT(differing(calm, take("launcher_keys_end.png")), 10000) << "End left the news where they were";
    key("Home");
    EXPECT_EQ(differing(calm, take("launcher_keys_home.png")), 0) << "Home did not bring the news back to the top";

    // Tab shows a focus a keyboard user can see: the title bar's three buttons, then the first
    // link (Vote), which wears a 2 px accent ring 1 px outside its box; a click on a control takes
    // it away again.
    const auto accentPixels = [](const screenshot& shot) {
        // A band across the top edge of the link row, where only a ring can paint accent.
        return shot.count(250, 52, 760, 60, [](rgb c) { return near(c, rgb{0x3C, 0x82, 0xB4}, 40); });
    };
    for (int i = 0; i < 4; ++i)
        key("Tab");
    const screenshot focused = take("launcher_keys_focus_link.png");
    EXPECT_EQ(accentPixels(calm), 0);
    EXPECT_GT(accentPixels(focused), 100) << "no ring above the focused link";
    display.clickAt(window, 52, 590);  // the desktop shortcut checkbox
    framesUntilQuiet(300ms);
    EXPECT_EQ(accentPixels(take("launcher_keys_focus_cleared.png")), 0) << "a click left the ring";

    // The window may be gone before xdotool sends the key's release, which xdotool reports as an
    // error: only the launcher's exit counts.
    const auto closingKey = [&](const std::string& keys) {
        (void)display.run({"xdotool", "key", "--window", std::to_string(window.id), keys});
    };
    closingKey("ctrl+q");
    EXPECT_EQ(waitExit(launcher, 10s), 0) << launcher.output;
    startFocused();
    closingKey("ctrl+w");
    EXPECT_EQ(waitExit(launcher, 10s), 0) << launcher.output;
}

// The launcher built with the publisher's key, in its window: a release signed with that key is
// installed; the next one, signed with another key, is not looked at (nothing is downloaded), and
// the window stays ready with the installed client, saying it could not check for updates.
TEST_F(launcherWindow, trustsOnlyAReleaseSignedWithItsKey) {
    const signingKey publisher = makeSigningKey(), stranger = makeSigningKey();
    httpsServer server;
    const auto publish = [&](const std::string& client, const signingKey& key, std::uint64_t sequence) {
        const std::string manifest = "{\"version\": \"1.4.0\", \"client_hash\": \"" + sha256Hex(client) +
                                     "\", \"cache_hash\": \"\", \"client_url\": \"\", \"cache_url\": \"\"}";
        server.serveBytes("/downloads/client.jar", client);
        server.serveBytes(manifestAt, manifest);
        server.serveBytes(manifestAt + ".sig", signatureFile(key, sequence, manifest));
        server.clearRequests();
    };
    makeFakeRuntime(dir / "jdk11", "11.0.21");  // nothing to install before the download
    const envChanges withKey{{"JAVA_HOME", dir / "jdk11"},
                             {"QUILLMAR_STATUS_LOG", "1"},
                             {"QUILLMAR_TEST_MANIFEST_KEYS", publisher.publicBase64}};
    const std::string installed = home + "/.quillmar/Launcher/client.jar";

    const std::string first = randomBytes(64 * 1024);
    publish(first, publisher, 1);
    start(server, withKey);
    ASSERT_TRUE(
        readUntil(launcher, std::regex("quillmar: status 100% Quillmar is up to date! \\(report [0-9]+\\)"), 30s))
        << launcher.output;
    findWindow();
    framesUntilQuiet(300ms);
    (void)take("launcher_signed_release.png");
    EXPECT_TRUE(readFileOrEmpty(installed) == first);
    EXPECT_EQ(server.requestsFor(manifestAt + ".sig").size(), 1u);
    stopProgram(launcher);

    publish(randomBytes(64 * 1024), stranger, 2);
    start(server, withKey);
    ASSERT_TRUE(readUntil(launcher,
                          std::regex("quillmar: status 100% Could not check for updates\\. Using installed client\\. "
                                     "\\(report [0-9]+\\)"),
                          30s))
        << launcher.output;
    findWindow();
    framesUntilQuiet(300ms);
    (void)take("launcher_foreign_signature.png");
    EXPECT_TRUE(readFileOrEmpty(installed) == first);
    EXPECT_TRUE(server.requestsFor("/downloads/client.jar").empty())
        << "a client named by a foreign signature was fetched";
}

TEST_F(launcherWindow, closingDuringADownloadEndsAtOnceAndLeavesThePartialFile) {
    httpsServer server;
    const std::string client = randomBytes(2 * 1024 * 1024);
    server.serveBytes("/downloads/client.jar", client);
    server.setFault("/downloads/client.jar", fault{.bytesPerSecond = 64 * 1024});
    server.serveBytes(manifestAt, "{\"version\": \"1.4.0\", \"client_hash\": \"" + sha256Hex(client) +
                                      "\", \"cache_hash\": \"\", \"client_url\": \"" +
                                      server.url("/downloads/client.jar") + "\", \"cache_url\": \"\"}");
    makeFakeRuntime(dir / "jdk11", "11.0.21");  // nothing to install before the download
    start(server, {{"JAVA_HOME", dir / "jdk11"}});
    ASSERT_TRUE(readUntil(launcher, "quillmar: first frame", 30s)) << launcher.output;
    findWindow();

    const std::string part = home + "/.quillmar/Launcher/client.jar.part";
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(part) && std::filesystem::file_size(part) > 0; }, 30s))
        << filesBelow(home);
    // The download keeps moving the progress bar, so the frames never stop for long: click at once.
    display.pointAt(window, 977, 20);
    display.xdotool({"click", "1"});
    EXPECT_EQ(waitExit(launcher, 5s), 0) << launcher.output;
    ASSERT_TRUE(std::filesystem::exists(part)) << filesBelow(home);
    EXPECT_GT(std::filesystem::file_size(part), 0u);
    EXPECT_LT(std::filesystem::file_size(part), client.size());
    EXPECT_FALSE(std::filesystem::exists(home + "/.quillmar/Launcher/client.jar"));
}

// A home named in Cyrillic, Greek, Chinese and Arabic letters whose ".quillmar" is a file: the
// update fails at once with the path in its message. The same panel laid out headless shapes
// every character to a real glyph (never glyph 0), the Chinese and Arabic ones from fallback
// fonts; in the window each of those glyphs shows where the layout put it.
TEST_F(launcherWindow, aHomeInFourScriptsShowsInTheErrorPanelWithoutMissingGlyphs) {
    home = dir / "Дмитрий Σοφία 王芳 فاطمة";
    std::filesystem::create_directories(home);
    std::ofstream(home + "/.quillmar") << "not a directory";
    httpsServer server;
    start(server);
    ASSERT_TRUE(readUntil(launcher, "quillmar: first frame", 30s)) << launcher.output;
    findWindow();
    framesUntilQuiet(1500ms);
    const screenshot shot = take("launcher_error_home_in_four_scripts.png");
    ASSERT_TRUE(hasPicture(shot.pic));

    // The panel as the launcher lays it out, for the same failure.
    std::unique_ptr<appState> state;
    {
        scopedEnv homeVar("HOME", home);
        state = newAppState();
        state->finishUpdates(ensureDirs());
    }
    const stateSnapshot now = state->snapshot();
    ASSERT_NE(now.errorBody.find(home), std::string::npos) << now.errorBody;
    const theme th = makeTheme();
    headless f = makeHeadless();
    drawFrame(f, [&](layoutContext ctx) { layoutErrorOverlay(th, *state, now, ctx); });
    fontCollection& fonts = *f.frame->fonts;
    int fallbackGlyphs = 0;
    for (const paintedOp& op : paintedOfKind(f, paintKind::text)) {
        for (const shapedGlyph& g : op.glyphs) {
            EXPECT_NE(glyphIndexOf(g), 0u) << "a missing glyph in \"" << op.text << "\"";
            if (fontSourceOf(fonts, g).empty()) continue;
            // A glyph of a fallback font: its pixels in the window are the body's grey text on
            // the panel's dark fill.
            ++fallbackGlyphs;
            const glyphSlot* slot = findGlyph(fontAtlasOf(fonts), g.key);
            ASSERT_NE(slot, nullptr);
            const int x0 = static_cast<int>(std::round(op.rect.x0 + g.x)) + slot->left;
            const int y0 =
                static_cast<int>(std::round(op.rect.y0 + static_cast<float>(op.face.ascent) + g.y)) - slot->top;
            int lit = 0;
            for (int y = y0; y < y0 + slot->h; ++y) {
                for (int x = x0; x < x0 + slot->w; ++x)
                    lit += shot.at(x, y).r > 100 ? 1 : 0;
            }
            EXPECT_GT(lit, 0) << "nothing drawn for the glyph at " << x0 << "," << y0 << " in \"" << op.text << "\"";
        }
    }
    EXPECT_GE(fallbackGlyphs, 7);  // 王芳 and the five Arabic letters
}

TEST(launcherWithoutDisplay, writesOneDatedLineAndEndsWithStatusOne) {
    tempDir dir;
    childProgram launcher = startProgram({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\"", "sh", dir.path, launcherProgram},
                                         {{"DISPLAY", std::nullopt},
                                          {"WAYLAND_DISPLAY", std::nullopt},
                                          {"SDL_VIDEODRIVER", std::nullopt},
                                          {"HOME", dir / "home"}});
    const auto line = readLine(launcher, 20s);
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(std::regex_match(*line, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} no display: .+)"))) << *line;
    // The line says what the player can do about it.
    EXPECT_TRUE(line->ends_with("; set DISPLAY (X11) or WAYLAND_DISPLAY (Wayland) to the display of a running desktop"))
        << *line;
    EXPECT_FALSE(readLine(launcher, 2s).has_value());
    EXPECT_EQ(waitExit(launcher, 10s), 1);
    // Nothing was started: no launcher files in the home.
    EXPECT_FALSE(std::filesystem::exists(dir / "home/.quillmar"));
}

}  // namespace
}  // namespace quillmar::test
