#include "player_session.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace quillmar::test {

namespace {

using namespace std::chrono_literals;

const std::string launcherProgram = E2E_LAUNCHER;
const std::string releaseServerProgram = E2E_RELEASE_SERVER;
const std::string releaseDir = E2E_RELEASE_DIR;
const std::string screenshotDir = E2E_SCREENSHOT_DIR;

// The build-time hosts without their ports: the names the certificate must carry.
std::vector<std::string> buildHostNames() {
    std::vector<std::string> names;
    for (std::string host : {E2E_WEBSITE_HOST, E2E_DOWNLOAD_HOST, E2E_MANIFEST_HOST, E2E_ADOPTIUM_API_HOST}) {
        if (const auto colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
        names.push_back(host);
    }
    return names;
}

}  // namespace

programRun runTool(std::vector<std::string> argv) {
    argv[0] = programOnPath(argv[0]);
    return runProgram(argv);
}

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
    std::vector<std::string> argv{releaseServerProgram, "--release", releaseDir, "--proxy-port", "0"};
    for (const std::string& name : buildHostNames()) {
        argv.push_back("--name");
        argv.push_back(name);
    }
    argv.insert(argv.end(), extraFlags.begin(), extraFlags.end());
    releaseServerRun run;
    run.program = startProgram(argv, {});
    const auto first = readLine(run.program, 20s);
    std::istringstream words(first.value_or(""));
    std::string word;
    words >> word >> run.port >> run.proxyPort >> run.caFile;
    EXPECT_EQ(word, "listening") << first.value_or("(no line)");
    return run;
}

const std::vector<std::string>& readServerLog(releaseServerRun& run) {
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
    ::kill(run.program.pid, SIGTERM);
    waitExit(run.program, 10s);  // reaps it (or kills it when it does not end)
    run.program.pid = -1;
    stopProgram(run.program);  // closes its output
}

std::string describe(rgb c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

bool isBlue(rgb c) { return c.b > c.r + 50 && c.b > c.g + 10; }

bool isCloseRed(rgb c) { return std::abs(c.r - 0xE8) <= 24 && c.g < 60 && c.b < 70; }

bool isAccent(rgb c) {
    const rgb accent{0x3C, 0x82, 0xB4};
    return std::abs(c.r - accent.r) <= 12 && std::abs(c.g - accent.g) <= 12 && std::abs(c.b - accent.b) <= 12;
}

void playerSession::SetUp() {
    display = startXvfb(1280, 800);
    displayEnv.emplace("DISPLAY", display.display);  // for xdotool, xprop, xclip and import
}

void playerSession::TearDown() {
    stopProgram(launcher);
    for (pid_t pid : clientProcesses())
        ::kill(pid, SIGKILL);
    stopProgram(windowManager);
    displayEnv.reset();
    stopXvfb(display);
}

void playerSession::startLauncher(const releaseServerRun* server) {
    // Without a server the proxy is a port nothing listens on: every connection is refused.
    const std::string proxy =
        "http://127.0.0.1:" + std::to_string(server != nullptr ? server->proxyPort : closedLoopbackPort());
    std::map<std::string, std::optional<std::string>> env{
        {"DISPLAY", display.display},
        {"HOME", home},
        {"https_proxy", proxy},
        {"SSL_CERT_FILE", server != nullptr ? server->caFile : "/dev/null"},
        {"QUILLMAR_FIRST_FRAME_MARKER", "1"},
        {"JAVA_HOME", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"SDL_VIDEODRIVER", std::nullopt},
        {"HTTPS_PROXY", std::nullopt},
        {"ALL_PROXY", std::nullopt},
        {"all_proxy", std::nullopt},
        {"NO_PROXY", std::nullopt},
        {"no_proxy", std::nullopt},
    };
    // The working directory is the test's own, so the event log lands there.
    launcher = startProgram({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\"", "sh", dir.path, launcherProgram}, env);
    launcherOutput.clear();
    bool firstFrame = false;
    while (const auto line = readLine(launcher, 30s)) {
        launcherOutput += *line + "\n";
        if (*line == "quillmar: first frame") {
            firstFrame = true;
            break;
        }
    }
    ASSERT_TRUE(firstFrame) << launcherOutput;
    locateWindow();
}

void playerSession::locateWindow() {
    const programRun found =
        runTool({"xdotool", "search", "--name", "^Quillmar Launcher$", "getwindowgeometry", "--shell"});
    ASSERT_EQ(found.status, 0) << found.output;
    std::map<std::string, long> geometry;
    std::istringstream in(found.output);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) geometry[line.substr(0, eq)] = std::atol(line.c_str() + eq + 1);
    }
    ASSERT_EQ(geometry["WIDTH"], 1000);
    ASSERT_EQ(geometry["HEIGHT"], 650);
    origin = {static_cast<int>(geometry["X"]), static_cast<int>(geometry["Y"])};
    windowId = static_cast<unsigned long>(geometry["WINDOW"]);
}

void playerSession::closeLauncher() {
    click(at::closeButton);
    EXPECT_EQ(waitExit(launcher, 10s), 0) << launcherOutput;
    launcher.pid = -1;
}

void playerSession::waitUntilReady(std::chrono::seconds limit) {
    const bool ready = eventually([&] { return isBlue(pixel(at::launchButtonPlain)); }, limit);
    if (!ready) saveScreenshot("e2e_not_ready.png");
    ASSERT_TRUE(ready) << "LAUNCH never became ready; " << describe(pixel(at::launchButtonPlain));
}

void playerSession::pointTo(std::pair<int, int> where) {
    const programRun r = runTool({"xdotool", "mousemove", std::to_string(origin.first + where.first),
                                  std::to_string(origin.second + where.second)});
    ASSERT_EQ(r.status, 0) << r.output;
}

void playerSession::click(std::pair<int, int> where) {
    const programRun r = runTool({"xdotool", "mousemove", std::to_string(origin.first + where.first),
                                  std::to_string(origin.second + where.second), "click", "1"});
    ASSERT_EQ(r.status, 0) << r.output;
}

rgb playerSession::pixel(std::pair<int, int> where) {
    // One pixel of the screen, read back as text: no image file for a single probe.
    const programRun r = runTool(
        {"import", "-window", "root", "-crop",
         "1x1+" + std::to_string(origin.first + where.first) + "+" + std::to_string(origin.second + where.second),
         "-depth", "8", "txt:-"});
    rgb c;
    const auto hash = r.output.find('#', r.output.find('\n'));
    if (r.status != 0 || hash == std::string::npos) return c;
    c.r = std::stoi(r.output.substr(hash + 1, 2), nullptr, 16);
    c.g = std::stoi(r.output.substr(hash + 3, 2), nullptr, 16);
    c.b = std::stoi(r.output.substr(hash + 5, 2), nullptr, 16);
    return c;
}

void playerSession::saveScreenshot(const std::string& name) {
    (void)runTool({"import", "-window", "root", screenshotDir + "/" + name});
}

std::string playerSession::clipboard() { return runTool({"xclip", "-selection", "clipboard", "-o"}).output; }

std::vector<pid_t> playerSession::clientProcesses() const {
    std::vector<pid_t> found;
    std::error_code ec;
    const auto wanted = std::filesystem::weakly_canonical(launcherDir(), ec);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code cwdError;
        const auto cwd = std::filesystem::read_symlink(entry.path() / "cwd", cwdError);
        if (!cwdError && cwd == wanted) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

void playerSession::startWindowManager() { windowManager = test::startWindowManager(display); }

}  // namespace quillmar::test
