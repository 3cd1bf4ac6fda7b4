// One test's private X display and what a test does on it, the way a player would: Xvfb on a
// display number it picks itself, a window manager when the test wants a desktop, windows found by
// name (and owner), the pointer through xdotool, pixels and screenshots through ImageMagick's
// import, the clipboard through xclip, the cursor the server shows through XFixes. Every X tool runs with this
// display's DISPLAY; the test process's own environment is left alone.
//
// Index:
//   rgb, describe, near   a pixel, how a failure message shows it, a per-channel tolerance test
//   screenshot            a window's pixels: `at` one pixel, `count` the pixels that pass a test
//   loadScreenshot        a screenshot decoded from a PNG file (empty, with a test failure, if it is none)
//   xWindow               a window's id and its place and size on the screen
//   cursorImage           a cursor's size, hot spot and ARGB pixels: what a player sees, compared as images
//   xSession              the display: started with the object, ended (window manager first) with it
//     name, clientEnvironment      ":N", and the environment of an X11 client on it
//     run, xdotool                 an X tool on this display; xdotool's failure fails the test
//     findWindow                   a window by name pattern, and optionally by its owner's pid
//     pointAt, clickAt             the pointer to a window pixel, and a click of button 1 there
//     pixel                        one pixel of a window, read from the screen
//     take, saveScreen             a screenshot of a window kept as a PNG; the whole screen saved
//     clipboard                    the CLIPBOARD selection's text, when it has one
//     shownCursor                  the cursor the server shows now, wherever the pointer is
//     fontCursorImage              a core font cursor's image (XC_hand2, XC_left_ptr ...) as any
//                                  program on the server gets it
//     startWindowManager           openbox on the display; returns once it manages the screen
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/picture.hpp"
#include "support/child_program.hpp"
#include "support/fake_java.hpp"

namespace quillmar::test {

struct rgb {
    int r = 0, g = 0, b = 0;
};
std::string describe(rgb c);             // "(r,g,b)"
bool near(rgb a, rgb b, int tolerance);  // every channel within `tolerance` of the other's

struct screenshot {
    picture pic;
    // The pixel at (x, y), fractions cut off; {-1000, -1000, -1000} outside the picture, so a
    // probe that misses fails every colour test.
    rgb at(float x, float y) const;
    // Pixels with x0 <= x < x1 and y0 <= y < y1 for which `passes` holds.
    int count(int x0, int y0, int x1, int y1, const std::function<bool(rgb)>& passes) const;
};
screenshot loadScreenshot(const std::string& pngPath);

struct xWindow {
    unsigned long id = 0;
    int x = 0, y = 0;  // the top-left corner on the screen
    int width = 0, height = 0;
};

struct cursorImage {
    int width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<std::uint32_t> argb;
    friend bool operator==(const cursorImage&, const cursorImage&) = default;
};

class xSession {
public:
    // Starts Xvfb with one screen of width x height at 24 bits (Mesa renders GL ES through
    // llvmpipe there), with `serverArgs` (such as "-dpi", "158") added to its command line;
    // throws when it does not accept clients within 10 s.
    explicit xSession(int width = 1280, int height = 800, const std::vector<std::string>& serverArgs = {});
    ~xSession();
    xSession(const xSession&) = delete;
    xSession& operator=(const xSession&) = delete;

    const std::string& name() const { return displayName; }  // ":N"
    // DISPLAY set to this display, and WAYLAND_DISPLAY and SDL_VIDEODRIVER unset, so SDL takes X11.
    envChanges clientEnvironment() const;

    // Runs a program found on PATH with DISPLAY set to this display; its status and output.
    programRun run(const std::vector<std::string>& argv) const;
    void xdotool(const std::vector<std::string>& args) const;

    // The first window whose name matches `namePattern` (a regular expression, as xdotool takes
    // it) and, with `pid` > 0, that this process owns (_NET_WM_PID); nullopt when there is none.
    std::optional<xWindow> findWindow(const std::string& namePattern, pid_t pid = 0) const;

    void pointAt(const xWindow& window, int x, int y) const;
    void clickAt(const xWindow& window, int x, int y) const;
    // One pixel read back as text: no image file for a single probe. {-1000, ...} when unreadable.
    rgb pixel(const xWindow& window, int x, int y) const;
    // The window's pixels as the screen shows them (what covers the window included), kept at
    // `pngPath`.
    screenshot take(const xWindow& window, const std::string& pngPath) const;
    // The whole screen kept at `pngPath`, only to be looked at after a run: false when import failed.
    bool saveScreen(const std::string& pngPath) const;
    std::optional<std::string> clipboard() const;  // nullopt when it has none (or xclip fails)

    // Both throw when the display cannot be opened or has no XFixes.
    cursorImage shownCursor() const;
    // Shows the font cursor `shape` over a small window of its own at (x, y) on the screen, reads
    // it (through the cursor theme, when one is installed), and takes the window away again. The
    // pointer is left over (x, y).
    cursorImage fontCursorImage(unsigned shape, int x, int y) const;

    // Starts openbox and waits until it owns the screen's window-manager selection: from then on it
    // applies what a window asks of a window manager (its minimum size, an interactive move,
    // iconifying). Throws when it does not manage the screen within 20 s. It ends with the session.
    void startWindowManager();

private:
    childProgram server;
    childProgram windowManager;
    std::string displayName;
};

}  // namespace quillmar::test
