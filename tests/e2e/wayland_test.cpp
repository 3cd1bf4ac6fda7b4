// The shipped program as a Wayland client of a private weston, with DISPLAY unset so X11 cannot
// stand in. On weston's X11 backend inside a private Xvfb (a compositor with a seat, whose pointer
// xdotool drives): the first frame arrives on an xdg_toplevel titled "Quillmar Launcher", the
// compositor's screenshot shows the window's own pixels, and a click on the close button reaches
// the program through the compositor and ends it. On weston's headless backend, which offers no
// seat: the program neither crashes nor hangs; it ends with one "no display" line naming the missing
// seat, or goes to X11 when a display is there. Nothing started here outlives its test.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gui/picture.hpp"
#include "support/polling.hpp"
#include "support/temp_dir.hpp"
#include "support/x_session.hpp"

namespace quillmar::test {
namespace {

using namespace std::chrono_literals;

const std::string launcherProgram = QUILLMAR_LAUNCHER;
const std::string socketName = "quillmar-e2e";
constexpr int outputWidth = 1000, outputHeight = 650;  // the window's size at scale 1

bool hasExited(childProgram& child) {
    if (child.pid <= 0) return true;
    int status = 0;
    if (waitpid(child.pid, &status, WNOHANG) != child.pid) return false;
    child.pid = -1;
    return true;
}

// Pids of processes whose environment carries `entry` (NAME=value): every process a compositor
// and its clients started in one private runtime directory, whoever its parent is.
std::vector<int> processesWithEnvironment(const std::string& entry) {
    std::vector<int> found;
    for (const auto& e :
         std::filesystem::directory_iterator("/proc", std::filesystem::directory_options::skip_permission_denied)) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string env = readFileOrEmpty(e.path() / "environ");  // empty once the process is gone
        std::size_t at = 0;
        while (at < env.size()) {
            const std::size_t end = env.find('\0', at);
            if (env.compare(at, (end == std::string::npos ? env.size() : end) - at, entry) == 0) {
                // A zombie has no environment left, so it never shows here.
                found.push_back(std::stoi(name));
                break;
            }
            if (end == std::string::npos) break;
            at = end + 1;
        }
    }
    return found;
}

// A private weston with its own runtime directory (mode 0700) and socket, and the launcher as its
// client. The launcher's output carries WAYLAND_DEBUG's protocol trace as well as its own lines.
class waylandSession : public testing::Test {
protected:
    void TearDown() override {
        stopProgram(launcher);
        stopWeston();
        x.reset();
    }

    void startWeston(std::vector<std::string> args, envChanges env = {}) {
        ASSERT_EQ(mkdir(runtimeDir.c_str(), 0700), 0);
        args.insert(args.end(), {"--shell=kiosk-shell.so", "--no-config", "--idle-time=0", "--socket=" + socketName,
                                 "--log=" + westonLog});
        args.insert(args.begin(), "weston");
        env["XDG_RUNTIME_DIR"] = runtimeDir;
        env["WAYLAND_DISPLAY"] = std::nullopt;  // weston would nest inside a compositor it finds
        weston = startProgram(args, env);
        const bool listening = eventually(
            [&] { return std::filesystem::exists(runtimeDir + "/" + socketName) || hasExited(weston); }, 20s);
        ASSERT_TRUE(listening && weston.pid > 0) << "weston did not start:\n" << westonLogText();
    }

    // weston's X11 backend in a private Xvfb as large as its one output: the compositor gets a seat
    // whose pointer follows the X pointer, and its output window sits at the screen's origin.
    void startWestonOnXvfb() {
        x.emplace(outputWidth, outputHeight);
        startWeston({"--backend=x11-backend.so", "--use-pixman", "--width=" + std::to_string(outputWidth),
                     "--height=" + std::to_string(outputHeight), "--debug"},
                    {{"DISPLAY", x->name()}});
    }

    void startWestonHeadless() { startWeston({"--backend=headless-backend.so", "--use-gl"}); }

    void stopWeston() {
        if (weston.pid > 0) {
            EXPECT_EQ(terminateProgram(weston, 10s), 0) << "weston did not end cleanly on SIGTERM:\n"
                                                        << westonLogText();
        }
        stopProgram(weston);
        // Its helper clients end when their connection closes.
        EXPECT_TRUE(eventually([&] { return processesWithEnvironment("XDG_RUNTIME_DIR=" + runtimeDir).empty(); }, 5s))
            << "still running in " << runtimeDir;
    }

    envChanges clientEnvironment() const { return {{"XDG_RUNTIME_DIR", runtimeDir}, {"WAYLAND_DISPLAY", socketName}}; }

    void startLauncher(envChanges extra = {}) {
        envChanges env = clientEnvironment();
        env.insert({{"DISPLAY", std::nullopt},
                    {"SDL_VIDEODRIVER", std::nullopt},
                    {"HOME", dir / "home"},
                    {"JAVA_HOME", std::nullopt},
                    {"QUILLMAR_FIRST_FRAME_MARKER", "1"},
                    {"WAYLAND_DEBUG", "1"}});
        for (auto& [k, v] : extra)
            env[k] = v;
        launcher = startProgram({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\"", "sh", dir.path, launcherProgram}, env);
    }

    // Takes what the launcher wrote meanwhile, so the protocol trace never fills the pipe.
    void drain() { linesUntilQuiet(launcher, 0ms); }

    // The compositor's output as weston's screenshooter writes it (weston runs with --debug).
    screenshot take(const std::string& keepAs) {
        const std::string shots = dir / "shots";
        std::filesystem::remove_all(shots);
        std::filesystem::create_directories(shots);
        childProgram shooter =
            startProgram({"/bin/sh", "-c", "cd \"$1\" && exec weston-screenshooter", "sh", shots}, clientEnvironment());
        linesUntilQuiet(shooter, 10s);
        EXPECT_EQ(waitExit(shooter, 10s), 0) << shooter.output;
        drain();
        for (const auto& e : std::filesystem::directory_iterator(shots)) {
            std::error_code ignored;
            std::filesystem::copy_file(e.path(), std::string(SCREENSHOT_DIR) + "/" + keepAs,
                                       std::filesystem::copy_options::overwrite_existing, ignored);
            screenshot shot = loadScreenshot(e.path());
            if (hasPicture(shot.pic)) return shot;
        }
        ADD_FAILURE() << "weston-screenshooter wrote no picture: " << shooter.output;
        return screenshot{};
    }

    std::string westonLogText() const { return readFileOrEmpty(westonLog); }

    tempDir dir;
    std::string runtimeDir = dir / "runtime";
    std::string westonLog = dir / "weston.log";
    std::optional<xSession> x;  // weston's X11 backend runs on it, or the launcher goes to X11 there
    childProgram weston;
    childProgram launcher;
};

const std::regex firstFrame("^quillmar: first frame$");
const std::regex titledToplevel(R"(-> xdg_toplevel@\d+\.set_title\("Quillmar Launcher"\))");
const std::regex anyToplevel(R"(xdg_toplevel@\d+)");

// What the shipped program shows once its update has failed (its hosts do not resolve here): the
// error panel, 560 x 360 at scale 1, centred over a scrim that dims everything else.
constexpr int panelLeft = (outputWidth - 560) / 2;
const rgb panelFill{0x14, 0x1E, 0x28};
const rgb accent{0x3C, 0x82, 0xB4};

bool errorPanelShown(const screenshot& s) {
    return hasPicture(s.pic) && near(s.at(500, 400), panelFill, 3) && near(s.at(panelLeft, 300), accent, 3);
}

// The window's edge pixel holds half of a 1 px border stroke (#2D3C50) centred on the edge; under
// the scrim that lifts it a little above the pixel just inside (`beneath`) in every channel, most
// in blue, and far less than the undimmed stroke would. Without the border both pixels are alike.
void expectDimmedHalfBorder(rgb edge, rgb beneath, const std::string& where) {
    const rgb lift{edge.r - beneath.r, edge.g - beneath.g, edge.b - beneath.b};
    const auto within = [](int v) { return v >= 2 && v <= 20; };
    EXPECT_TRUE(within(lift.r) && within(lift.g) && within(lift.b) && lift.b >= lift.r)
        << where << ": edge " << describe(edge) << ", beneath " << describe(beneath);
}

TEST_F(waylandSession, firstFrameOnAToplevelThenPixelsAndTheCloseButtonThroughTheCompositor) {
    startWestonOnXvfb();
    startLauncher();
    ASSERT_TRUE(readUntil(launcher, titledToplevel, 30s)) << launcher.output;
    ASSERT_TRUE(readUntil(launcher, firstFrame, 30s)) << launcher.output;

    // The update fails at once on hosts that do not resolve; its panel comes with a later frame.
    screenshot shot;
    ASSERT_TRUE(eventually([&] { return errorPanelShown(shot = take("wayland_first_frame.png")); }, 30s))
        << "panel body " << describe(shot.at(500, 400)) << ", panel edge " << describe(shot.at(panelLeft, 300));
    ASSERT_EQ(shot.pic.width, outputWidth);
    for (int y : {100, 300, 600}) {
        expectDimmedHalfBorder(shot.at(0, y), shot.at(2, y), "left at " + std::to_string(y));
        expectDimmedHalfBorder(shot.at(outputWidth - 1, y), shot.at(outputWidth - 3, y),
                               "right at " + std::to_string(y));
    }
    for (int x : {100, 500, 800}) {
        expectDimmedHalfBorder(shot.at(x, 0), shot.at(x, 2), "top at " + std::to_string(x));
        expectDimmedHalfBorder(shot.at(x, outputHeight - 1), shot.at(x, outputHeight - 3),
                               "bottom at " + std::to_string(x));
    }
    const auto reddish = [](rgb c) { return c.r > 50 && c.r > 4 * c.g && c.r > 4 * c.b; };
    EXPECT_FALSE(reddish(shot.at(960, 5))) << describe(shot.at(960, 5));

    // The X pointer is the compositor's seat: hovering the close button (the rightmost 46 x 40)
    // reaches the program as a Wayland pointer event and turns the button red.
    x->xdotool({"mousemove", "977", "20"});
    ASSERT_TRUE(eventually([&] { return reddish((shot = take("wayland_close_hovered.png")).at(960, 5)); }, 10s))
        << describe(shot.at(960, 5));
    EXPECT_TRUE(reddish(shot.at(996, 36))) << describe(shot.at(996, 36));
    EXPECT_FALSE(reddish(shot.at(945, 5))) << describe(shot.at(945, 5));  // minimise stays as it was

    x->xdotool({"click", "1"});
    drain();
    EXPECT_EQ(waitExit(launcher, 10s), 0) << launcher.output;
}

// weston's headless backend advertises no seat (weston 10, the one Debian packages, never does).
// SDL 2.26's Wayland video reads the seat's input state unguarded and would crash inside SDL_Init
// there, so the launcher does not start Wayland video on it: a first frame on the headless backend
// itself cannot be had, and these two cases are what the player gets instead. Without X11 the
// program ends with one line that names the missing seat and why X11 could not stand in.
TEST_F(waylandSession, headlessCompositorWithoutSeatAndNoX11EndsWithOneLineNamingTheSeat) {
    startWestonHeadless();
    startLauncher();
    ASSERT_TRUE(readUntil(launcher, std::regex("no display: "), 30s)) << launcher.output;
    EXPECT_TRUE(std::regex_search(
        launcher.output, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} no display: the Wayland compositor )" +
                                    socketName + R"( offers no input seat \(wl_seat\); X11: .+)")))
        << launcher.output;
    EXPECT_EQ(waitExit(launcher, 10s), 1) << launcher.output;  // a crash would be no exit status at all
    EXPECT_FALSE(std::regex_search(launcher.output, anyToplevel)) << launcher.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "home/.quillmar"));
}

TEST_F(waylandSession, headlessCompositorWithoutSeatGoesToX11WhenADisplayIsThere) {
    startWestonHeadless();
    x.emplace(1280, 800);
    startLauncher({{"DISPLAY", x->name()}});
    ASSERT_TRUE(readUntil(launcher, firstFrame, 30s)) << launcher.output;
    EXPECT_FALSE(std::regex_search(launcher.output, anyToplevel)) << launcher.output;
    EXPECT_TRUE(x->findWindow("^Quillmar Launcher$", launcher.pid).has_value());
    drain();
    kill(launcher.pid, SIGTERM);
    drain();
    waitExit(launcher, 10s);
}

}  // namespace
}  // namespace quillmar::test
