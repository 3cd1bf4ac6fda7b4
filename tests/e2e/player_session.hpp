// A player's session for end-to-end tests: a private X display, the local release server as a
// separate program, and the shipped launcher binary started with a throwaway home, driven by
// xdotool and looked at through screenshots.
//
// Index:
//   manifestPath, joined           the manifest's URL path; log lines joined for a failure message
//   releaseServerRun               the release server program: its ports, CA file and request log
//   startReleaseServer(On)         starts tools/release-server on the demo release (or another one)
//   statusPlace, statusLineAt      where the launcher's own layout puts a status text in the window
//   isBlue, isAccent, isCloseRed   colour tests of the controls' pixels
//   playerSession                  the fixture: display, server, launcher, clicks, screenshots, the client
//
// The launcher is the real quillmar-launcher with the build's own hosts (a test may start the same
// program linked with other manifest keys). It reaches the release server through https_proxy:
// the server's proxy sends every tunnel to the server, whose certificate carries the build's host
// names and whose CA is the launcher's SSL_CERT_FILE. Coordinates are window pixels of the
// 1000 x 650 window at density 1.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/geometry.hpp"
#include "gui/picture.hpp"
#include "support/fake_java.hpp"
#include "support/launcher_hosts.hpp"
#include "support/local_https.hpp"
#include "support/polling.hpp"
#include "support/temp_dir.hpp"
#include "support/x_session.hpp"

namespace quillmar::test {

// Where the launcher asks for version.json (and, with keys built in, version.json.sig beside it).
inline const std::string manifestPath = "/quillmar-hub/releases/main/version.json";

// The lines, each ending in a line feed: a request log in a failure message.
std::string joined(const std::vector<std::string>& lines);

// The release server as a running program; stopped when this goes out of scope.
struct releaseServerRun {
    releaseServerRun() = default;
    releaseServerRun(releaseServerRun&& other) noexcept;
    releaseServerRun& operator=(releaseServerRun&&) = delete;
    ~releaseServerRun();

    childProgram program;
    int port = 0;
    int proxyPort = 0;
    std::string caFile;
    std::vector<std::string> log;  // request lines read so far ("GET TARGET[ range=VALUE]")
};

// Starts tools/release-server on the e2e release with the build's host names on its certificate
// and a proxy; `extraFlags` adds --rate, --cut or --status. Fails the test when it does not start.
releaseServerRun startReleaseServer(const std::vector<std::string>& extraFlags = {});
// The same on the release directory `releaseDir`.
releaseServerRun startReleaseServerOn(const std::string& releaseDir, const std::vector<std::string>& extraFlags = {});
// Reads the request lines that arrived so far into run.log and returns it.
const std::vector<std::string>& readServerLog(releaseServerRun& run);
// The request lines whose target starts with `pathPrefix`.
std::vector<std::string> requestsFor(releaseServerRun& run, const std::string& pathPrefix);
void stopReleaseServer(releaseServerRun& run);

bool isBlue(rgb c);      // blue rather than grey: the LAUNCH button's gradient when it is enabled
bool isAccent(rgb c);    // the accent colour of the overlays' buttons and a ticked checkbox
bool isCloseRed(rgb c);  // the close button under the pointer

// Where a status text is in the window: its line box, and the row of the column it sits in.
struct statusPlace {
    rectF text;  // the line box of the text: a window showing it has its letters from x0 to x1
    rectF row;   // the status column's full width at the height of that line
};
// The status line reading `text`, as the launcher's layout step draws it headless at the
// window's size; fails the test when the text is not drawn on one line.
statusPlace statusLineAt(const std::string& text);

// Where the controls are, in window pixels.
namespace at {
inline constexpr std::pair<int, int> settingsButton{885, 20};
inline constexpr std::pair<int, int> minimiseButton{931, 20};
inline constexpr std::pair<int, int> closeButton{977, 20};
inline constexpr std::pair<int, int> launchButton{860, 575};
inline constexpr std::pair<int, int> launchButtonPlain{770, 576};  // inside the button, clear of its label
inline constexpr std::pair<int, int> errorCopy{675, 471};
inline constexpr std::pair<int, int> errorClose{736, 471};
inline constexpr std::pair<int, int> errorClosePlain{722, 460};  // inside Close, clear of its label
inline constexpr std::pair<int, int> settingsCheckbox{387, 320};
inline constexpr std::pair<int, int> settingsCheckboxFill{381, 314};  // accent when ticked, clear of the tick
inline constexpr std::pair<int, int> settingsClose{602, 362};
inline constexpr std::pair<int, int> settingsClosePlain{585, 352};  // inside Close, clear of its label
}  // namespace at

class playerSession : public testing::Test {
protected:
    void TearDown() override;

    // Starts the launcher with this session's home against `server` (or, with nullptr, through a
    // proxy port where nothing listens) and waits for its first frame and its window.
    void startLauncher(const releaseServerRun* server);
    // Finds the window and its place on the screen (again after a window manager moved it).
    void locateWindow();
    // Clicks the close button and expects the launcher to end with status 0.
    void closeLauncher();
    // Waits until the LAUNCH button shows the accent (the update is done and the client is there).
    void waitUntilReady(std::chrono::seconds limit = std::chrono::seconds(60));
    // Expects the status line to read `text` within `limit`: its white letters start and end in
    // fresh screenshots where statusLineAt(text) puts them (so a text of another length fails).
    void expectStatus(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(10));

    void click(std::pair<int, int> where);
    void pointTo(std::pair<int, int> where);       // moves the pointer there without a click
    rgb pixel(std::pair<int, int> where);          // a fresh screenshot's pixel in the window
    void saveScreenshot(const std::string& name);  // kept beside the build for a look after a run
    std::string clipboard();                       // the CLIPBOARD selection, as xclip reads it ("" when none)

    std::string launcherDir() const { return home + "/.quillmar/Launcher"; }
    // Processes whose working directory is the launcher directory: the game client.
    std::vector<pid_t> clientProcesses() const;
    std::string launcherProgram = E2E_LAUNCHER;  // the program startLauncher starts
    tempDir dir;
    std::string home = dir / "home";
    xSession display{1280, 800};  // a window manager joins it where a test wants one (for minimising)
    childProgram launcher;
    xWindow window;  // the launcher's, where it is on the screen
};

}  // namespace quillmar::test
