/*
 * Runs a private Xvfb server for tests and drives it with command-line X tools (xdotool,
 * ImageMagick's import, xclip, xprop) started through env with DISPLAY set. Cursor reads go over
 * an Xlib connection of its own. The constructor starts Xvfb and blocks until it reports its
 * display number, and every other call relies on the displayName it sets. Screenshots are PNG
 * files loaded into a screenshot, whose at and count read pixels and give a sentinel colour where
 * there is none. The destructor stops the optional openbox window manager before terminating the
 * server.
 */
#include "support/x_session.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <stdexcept>

#include "support/polling.hpp"
#include "support/temp_dir.hpp"

// Last: Xlib's macros (None, Status, True ...) stay out of the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace quillmar::test {

namespace {

using namespace std::chrono_literals;

// Sentinel for a pixel that could not be read; real channels are never negative, so near() never
// matches it with a real colour for a tolerance under 1000.
constexpr rgb missing{-1000, -1000, -1000};

// The display number Xvfb writes to its -displayfd once it accepts clients; "" when none came.
std::string readDisplayNumber(int fd) {
    std::string number;
    pollfd p{fd, POLLIN, 0};
    // Reads until a newline arrives. Each poll waits up to 10 s, and a poll time-out, a poll error
    // or EOF ends the loop.
    while (number.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
        char buf[32];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<std::size_t>(n));
    }
    const auto nl = number.find('\n');
    // Digits without a closing newline count as no number at all.
    return nl == std::string::npos ? std::string() : number.substr(0, nl);
}

using xConnection = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

// A connection of our own for the XFixes requests, which no X tool makes.
xConnection openWithXFixes(const std::string& name) {
    xConnection d(XOpenDisplay(name.c_str()), &XCloseDisplay);
    if (!d) throw std::runtime_error("cannot open X display " + name);
    int event = 0, error = 0;
    if (!XFixesQueryExtension(d.get(), &event, &error)) throw std::runtime_error("no XFixes on " + name);
    return d;
}

cursorImage currentCursor(Display* d) {
    XFixesCursorImage* img = XFixesGetCursorImage(d);
    if (img == nullptr) throw std::runtime_error("XFixesGetCursorImage failed");
    cursorImage out{img->width, img->height, img->xhot, img->yhot, {}};
    // XFixes hands out 32-bit ARGB values in longs.
    const std::size_t n = static_cast<std::size_t>(img->width) * img->height;
    out.argb.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        out.argb.push_back(static_cast<std::uint32_t>(img->pixels[i]));
    XFree(img);
    return out;
}

}  // namespace

std::string describe(rgb c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

bool near(rgb a, rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

rgb screenshot::at(float fx, float fy) const {
    const int x = static_cast<int>(fx), y = static_cast<int>(fy);
    // Coordinates are truncated toward zero: 3.9 reads pixel 3, and -0.5 also becomes 0 rather
    // than the sentinel.
    if (!hasPicture(pic) || x < 0 || y < 0 || x >= pic.width || y >= pic.height) return missing;
    // Rows are packed at 4 bytes per pixel: pixel (2,1) in a picture 10 wide starts at byte
    // (1*10+2)*4 = 48.
    const std::uint8_t* p = &(*pic.rgba->bytes())[static_cast<std::size_t>((y * pic.width + x) * 4)];
    return rgb{p[0], p[1], p[2]};  // the alpha byte of an opaque surface says nothing
}

// Counts over the half-open rectangle [x0,x1) by [y0,y1); points outside the picture reach passes
// as the sentinel.
int screenshot::count(int x0, int y0, int x1, int y1, const std::function<bool(rgb)>& passes) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x)
            n += passes(at(static_cast<float>(x), static_cast<float>(y))) ? 1 : 0;
    }
    return n;
}

screenshot loadScreenshot(const std::string& pngPath) {
    const std::string bytes = readFileOrEmpty(pngPath);
    auto pic = decodePNG(std::as_bytes(std::span(bytes.data(), bytes.size())));
    // A non-fatal failure, so the test goes on with a default-constructed picture.
    EXPECT_TRUE(pic.has_value()) << pngPath << ": " << (pic ? "" : pic.error().message);
    return screenshot{pic ? *pic : picture{}};
}

xSession::xSession(int width, int height, const std::vector<std::string>& serverArgs) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe for Xvfb");
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // -displayfd: Xvfb picks a free display number and writes it once it accepts clients.
    std::vector<std::string> argv{
        "Xvfb",      "-displayfd", "3",
        "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten", "tcp",        "-noreset"};
    argv.insert(argv.end(), serverArgs.begin(), serverArgs.end());
    try {
        // In the child, fds[1] becomes descriptor 3, the one -displayfd 3 names; stdout and stderr
        // go to /dev/null.
        server.pid = spawnProgram(argv, {}, {{fds[1], 3}, {devnull, 1}, {devnull, 2}});
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        close(devnull);
        throw;
    }
    // The parent closes its write end, so that if Xvfb exits early the read sees EOF instead of
    // waiting out the poll.
    close(fds[1]);
    close(devnull);
    const std::string number = readDisplayNumber(fds[0]);
    close(fds[0]);
    if (number.empty()) {
        // The destructor does not run when the constructor throws, so the server is stopped here.
        terminateProgram(server, 5s);
        throw std::runtime_error("Xvfb did not start");
    }
    displayName = ":" + number;
}

xSession::~xSession() {
    stopProgram(windowManager);
    terminateProgram(server, 5s);
}

envChanges xSession::clientEnvironment() const {
    // WAYLAND_DISPLAY and SDL_VIDEODRIVER are unset so that neither a Wayland display nor a forced
    // SDL video driver is chosen over the X server that DISPLAY names.
    return {{"DISPLAY", displayName}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}};
}

programRun xSession::run(const std::vector<std::string>& argv) const {
    // env finds the program on PATH; runProgram takes a path.
    std::vector<std::string> withDisplay{programOnPath("env"), "DISPLAY=" + displayName};
    withDisplay.insert(withDisplay.end(), argv.begin(), argv.end());
    return runProgram(withDisplay);
}

void xSession::xdotool(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const programRun r = run(argv);
    // ASSERT_EQ in a void helper returns from the helper, not from the calling test; the test goes
    // on after a recorded failure.
    ASSERT_EQ(r.status, 0) << "xdotool failed: " << r.output;
}

std::optional<xWindow> xSession::findWindow(const std::string& namePattern, pid_t pid) const {
    std::vector<std::string> argv{"xdotool", "search"};
    // With --all, a window must match both the pid and the name; without a pid only the name is
    // used.
    if (pid > 0) argv.insert(argv.end(), {"--all", "--pid", std::to_string(pid)});
    argv.insert(argv.end(), {"--name", namePattern, "getwindowgeometry", "--shell"});
    const programRun r = run(argv);
    if (r.status != 0) return std::nullopt;
    std::map<std::string, long> shell;  // WINDOW=…, X=…, Y=…, WIDTH=…, HEIGHT=…
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        // Lines without '=' are ignored, and atol turns a value it cannot parse into 0.
        if (eq != std::string::npos) shell[line.substr(0, eq)] = std::atol(line.c_str() + eq + 1);
    }
    // No WINDOW line means no window matched.
    if (!shell.contains("WINDOW")) return std::nullopt;
    return xWindow{static_cast<unsigned long>(shell["WINDOW"]), static_cast<int>(shell["X"]),
                   static_cast<int>(shell["Y"]), static_cast<int>(shell["WIDTH"]), static_cast<int>(shell["HEIGHT"])};
}

void xSession::pointAt(const xWindow& window, int x, int y) const {
    // Window-relative points become screen coordinates through the window origin findWindow
    // reported; this is also why clickAt moves before it clicks.
    xdotool({"mousemove", std::to_string(window.x + x), std::to_string(window.y + y)});
}

void xSession::clickAt(const xWindow& window, int x, int y) const {
    xdotool({"mousemove", std::to_string(window.x + x), std::to_string(window.y + y), "click", "1"});
}

rgb xSession::pixel(const xWindow& window, int x, int y) const {
    const programRun r =
        run({"import", "-window", "root", "-crop",
             "1x1+" + std::to_string(window.x + x) + "+" + std::to_string(window.y + y), "-depth", "8", "txt:-"});
    // "# ImageMagick pixel enumeration: …" then "0,0: (…)  #RRGGBB  srgb(…)".
    const auto hash = r.output.find('#', r.output.find('\n'));
    // Six hex digits must follow the '#'; otherwise, or when import failed, the sentinel comes
    // back.
    if (r.status != 0 || hash == std::string::npos || hash + 7 > r.output.size()) return missing;
    // Each channel is two hex digits: #1A2B3C gives (26, 43, 60).
    return rgb{std::stoi(r.output.substr(hash + 1, 2), nullptr, 16),
               std::stoi(r.output.substr(hash + 3, 2), nullptr, 16),
               std::stoi(r.output.substr(hash + 5, 2), nullptr, 16)};
}

screenshot xSession::take(const xWindow& window, const std::string& pngPath) const {
    const std::string crop = std::to_string(window.width) + "x" + std::to_string(window.height) + "+" +
                             std::to_string(window.x) + "+" + std::to_string(window.y);
    // +repage drops the crop offset from the PNG, so the saved picture starts at (0,0).
    const programRun r = run({"import", "-window", "root", "-crop", crop, "+repage", pngPath});
    EXPECT_EQ(r.status, 0) << r.output;
    screenshot shot = loadScreenshot(pngPath);
    // A size mismatch shows a window partly off the screen, or one that moved between findWindow
    // and the capture.
    EXPECT_EQ(shot.pic.width, window.width);
    EXPECT_EQ(shot.pic.height, window.height);
    return shot;
}

bool xSession::saveScreen(const std::string& pngPath) const {
    return run({"import", "-window", "root", pngPath}).status == 0;
}

std::optional<std::string> xSession::clipboard() const {
    // xclip waits for the selection's owner to answer: a window that never does must not hang the test.
    programRun r = run({"timeout", "10", "xclip", "-o", "-selection", "clipboard"});
    if (r.status != 0) return std::nullopt;
    // The output is moved out; r is not used again.
    return std::move(r.output);
}

cursorImage xSession::shownCursor() const {
    const xConnection d = openWithXFixes(displayName);
    return currentCursor(d.get());
}

cursorImage xSession::fontCursorImage(unsigned shape, int x, int y) const {
    const xConnection d = openWithXFixes(displayName);
    Display* dpy = d.get();
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    const Window win = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, 20, 20, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect, &attrs);
    const Cursor cursor = XCreateFontCursor(dpy, shape);
    XDefineCursor(dpy, win, cursor);
    XMapRaised(dpy, win);
    XSync(dpy, False);
    XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, x + 10, y + 10);
    XSync(dpy, False);
    cursorImage img = currentCursor(dpy);
    XDestroyWindow(dpy, win);
    XFreeCursor(dpy, cursor);
    XSync(dpy, False);
    return img;
}

void xSession::startWindowManager() {
    // --sm-disable keeps openbox from looking for a session manager.
    windowManager = startProgram({"openbox", "--sm-disable"}, {{"DISPLAY", displayName}});
    // A window manager is taken to be in charge once the root window carries
    // _NET_SUPPORTING_WM_CHECK, which xprop then prints as a window id.
    const bool managing = eventually(
        [&] {
            const programRun r = run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
            return r.status == 0 && r.output.find("window id") != std::string::npos;
        },
        20s);
    if (!managing) {
        // Stopped before throwing, so openbox is not left running; the X server stays up until the
        // session ends.
        stopProgram(windowManager);
        throw std::runtime_error("openbox did not take over " + displayName);
    }
}

}  // namespace quillmar::test
