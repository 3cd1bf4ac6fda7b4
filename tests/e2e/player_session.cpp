/*
 * Starts the release server as a child program, reads the ports and CA file from its first line,
 * and collects its request log. It also drives the shipped launcher under a private X display
 * through the playerSession fixture. startLauncher points the launcher at the server's proxy and
 * CA, or at a refused port, then waits for its first-frame marker and finds its window. Clicks,
 * pixels and screenshots after that all go through that window. TearDown stops the launcher and
 * kills every process left working in the launcher directory.
 */
#include "player_session.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "support/gui_fixture.hpp"
#include "support/window_rig.hpp"

namespace quillmar::test {

namespace {

using namespace std::chrono_literals;

const std::string releaseServerProgram = E2E_RELEASE_SERVER;
const std::string demoReleaseDir = E2E_RELEASE_DIR;
const std::string screenshotDir = E2E_SCREENSHOT_DIR;

// The build-time hosts without their ports: the names the certificate must carry.
std::vector<std::string> buildHostNames() {
    std::vector<std::string> names;
    for (std::string host : {E2E_WEBSITE_HOST, E2E_DOWNLOAD_HOST, E2E_MANIFEST_HOST, E2E_ADOPTIUM_API_HOST}) {
        // Cuts at the last colon, so "host:8443" becomes "host"; a host without a colon stays
        // whole.
        if (const auto colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
        names.push_back(host);
    }
    return names;
}

}  // namespace

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// The moved-from run gets pid -1, so its destructor's stopReleaseServer returns early instead of
// terminating the child this run now owns.
releaseServerRun::releaseServerRun(releaseServerRun&& other) noexcept
    : program(other.program),
      port(other.port),
      proxyPort(other.proxyPort),
      caFile(std::move(other.caFile)),
      log(std::move(other.log)) {
    other.program.pid = -1;
    other.program.outFd = -1;
}

releaseServerRun::~releaseServerRun() { stopReleaseServer(*this); }

releaseServerRun startReleaseServer(const std::vector<std::string>& extraFlags) {
    return startReleaseServerOn(demoReleaseDir, extraFlags);
}

releaseServerRun startReleaseServerOn(const std::string& releaseDir, const std::vector<std::string>& extraFlags) {
    // Proxy port 0 lets the server pick a free port, which it reports on its first line.
    std::vector<std::string> argv{releaseServerProgram, "--release", releaseDir, "--proxy-port", "0"};
    for (const std::string& name : buildHostNames()) {
        argv.push_back("--name");
        argv.push_back(name);
    }
    argv.insert(argv.end(), extraFlags.begin(), extraFlags.end());
    releaseServerRun run;
    run.program = startProgram(argv, {});
    // The first line reads "listening PORT PROXYPORT CAFILE". If nothing arrives within 20 s, the
    // empty text leaves word empty: the check fails, but the run is still returned with ports 0.
    const auto first = readLine(run.program, 20s);
    std::istringstream words(first.value_or(""));
    std::string word;
    words >> word >> run.port >> run.proxyPort >> run.caFile;
    EXPECT_EQ(word, "listening") << first.value_or("(no line)");
    return run;
}

const std::vector<std::string>& readServerLog(releaseServerRun& run) {
    // Reads until a 50 ms wait brings no line. The log keeps growing across calls, so each call
    // returns every line since the server started.
    while (const auto line = readLine(run.program, 50ms))
        run.log.push_back(*line);
    return run.log;
}

std::vector<std::string> requestsFor(releaseServerRun& run, const std::string& pathPrefix) {
    std::vector<std::string> found;
    for (const std::string& line : readServerLog(run))
        if (line.starts_with("GET " + pathPrefix)) found.push_back(line);
    return found;
}

void stopReleaseServer(releaseServerRun& run) {
    if (run.program.pid <= 0) return;
    terminateProgram(run.program, 10s);
}

// Blue must beat red by more than 50 and green by more than 10: (40, 90, 200) passes, while grey
// (128, 128, 128) fails.
bool isBlue(rgb c) { return c.b > c.r + 50 && c.b > c.g + 10; }

bool isCloseRed(rgb c) { return std::abs(c.r - 0xE8) <= 24 && c.g < 60 && c.b < 70; }

bool isAccent(rgb c) { return near(c, rgb{0x3C, 0x82, 0xB4}, 12); }

statusPlace statusLineAt(const std::string& text) {
    windowRig rig;
    rig.state->setStatus(text, 100);
    drawRoot(rig);
    const std::optional<paintedText> line = findText(rig.h, text);
    // The progress track runs the width of the column the status line sits in.
    const std::vector<rectF> tracks = fillsOfColor(rig.h, rgba(0x14141EFF));
    if (!line || tracks.empty()) {
        ADD_FAILURE() << "the layout draws no status line \"" << text << "\" on one line above a progress track";
        // A failed layout yields a zeroed place, so the comparison in expectStatus fails as well.
        return {};
    }
    return statusPlace{line->box, rectF{tracks[0].x0, line->box.y0, tracks[0].x1, line->box.y1}};
}

void playerSession::TearDown() {
    stopProgram(launcher);
    // Processes found by their working directory are killed even when they outlived the launcher
    // itself.
    for (pid_t pid : clientProcesses())
        ::kill(pid, SIGKILL);
}

void playerSession::startLauncher(const releaseServerRun* server) {
    // Without a server the proxy is a port nothing listens on: every connection is refused.
    const std::string proxy =
        "http://127.0.0.1:" + std::to_string(server != nullptr ? server->proxyPort : closedLoopbackPort());
    envChanges env = display.clientEnvironment();
    // The nullopt entries clear the inherited proxy and Java variables, so only https_proxy steers
    // the launcher's connections.
    env.insert({
        {"HOME", home},
        {"https_proxy", proxy},
        {"SSL_CERT_FILE", server != nullptr ? server->caFile : "/dev/null"},
        {"QUILLMAR_FIRST_FRAME_MARKER", "1"},
        {"JAVA_HOME", std::nullopt},
        {"HTTPS_PROXY", std::nullopt},
        {"ALL_PROXY", std::nullopt},
        {"all_proxy", std::nullopt},
        {"NO_PROXY", std::nullopt},
        {"no_proxy", std::nullopt},
    });
    // The working directory is the test's own, so the event log lands there.
    launcher = startProgram({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\"", "sh", dir.path, launcherProgram}, env);
    // Because sh execs the launcher, launcher.pid is the launcher's own pid, which locateWindow
    // matches the window against.
    ASSERT_TRUE(readUntil(launcher, "quillmar: first frame", 30s)) << launcher.output;
    locateWindow();
}

void playerSession::locateWindow() {
    const auto found = display.findWindow("^Quillmar Launcher$", launcher.pid);
    ASSERT_TRUE(found.has_value()) << launcher.output;
    // The at:: coordinates assume exactly this window size.
    ASSERT_EQ(found->width, 1000);
    ASSERT_EQ(found->height, 650);
    window = *found;
}

void playerSession::closeLauncher() {
    click(at::closeButton);
    EXPECT_EQ(waitExit(launcher, 10s), 0) << launcher.output;
    launcher.pid = -1;
}

void playerSession::waitUntilReady(std::chrono::seconds limit) {
    // Polls fresh pixels until the plain part of LAUNCH turns blue or the limit passes.
    const bool ready = eventually([&] { return isBlue(pixel(at::launchButtonPlain)); }, limit);
    if (!ready) saveScreenshot("e2e_not_ready.png");
    ASSERT_TRUE(ready) << "LAUNCH never became ready; " << describe(pixel(at::launchButtonPlain));
}

void playerSession::expectStatus(const std::string& text, std::chrono::seconds limit) {
    const statusPlace place = statusLineAt(text);
    // The columns of the status row that hold white letters (anti-aliased edges included).
    std::optional<std::pair<int, int>> ink;
    const bool shown = eventually(
        [&] {
            const screenshot s = display.take(window, dir / "status.png");
            // Cleared on each attempt, so white columns from an earlier screenshot never widen the
            // span.
            ink.reset();
            for (int x = static_cast<int>(place.row.x0); x < static_cast<int>(place.row.x1); ++x) {
                const int white = s.count(x, static_cast<int>(place.row.y0), x + 1, static_cast<int>(place.row.y1),
                                          [](rgb c) { return std::min({c.r, c.g, c.b}) > 160; });
                if (white == 0) continue;
                // Keeps the leftmost white column and moves the right end to each later one.
                ink = ink ? std::pair{ink->first, x} : std::pair{x, x};
            }
            // The right end gets one added because x1 is exclusive. For a text box from 400 to
            // 520, ink from 397 to 522 still matches; a shorter text stops early and fails.
            return ink && std::abs(ink->first - place.text.x0) <= 3 && std::abs(ink->second + 1 - place.text.x1) <= 3;
        },
        limit);
    if (!shown) saveScreenshot("e2e_status_not_shown.png");
    EXPECT_TRUE(shown) << "status \"" << text << "\" not shown: its letters would run from x " << place.text.x0
                       << " to " << place.text.x1 << ", the row's white runs "
                       << (ink ? "from " + std::to_string(ink->first) + " to " + std::to_string(ink->second + 1)
                               : std::string("nowhere"));
}

void playerSession::pointTo(std::pair<int, int> where) { display.pointAt(window, where.first, where.second); }

void playerSession::click(std::pair<int, int> where) { display.clickAt(window, where.first, where.second); }

rgb playerSession::pixel(std::pair<int, int> where) { return display.pixel(window, where.first, where.second); }

void playerSession::saveScreenshot(const std::string& name) { (void)display.saveScreen(screenshotDir + "/" + name); }

std::string playerSession::clipboard() { return display.clipboard().value_or(""); }

std::vector<pid_t> playerSession::clientProcesses() const {
    std::vector<pid_t> found;
    std::error_code ec;
    // Canonical form, so the path compares equal to the resolved targets of /proc cwd links.
    // Errors are swallowed, and an unreadable /proc yields an empty list.
    const auto wanted = std::filesystem::weakly_canonical(launcherDir(), ec);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only the all-digit entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code cwdError;
        const auto cwd = std::filesystem::read_symlink(entry.path() / "cwd", cwdError);
        if (!cwdError && cwd == wanted) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

}  // namespace quillmar::test
