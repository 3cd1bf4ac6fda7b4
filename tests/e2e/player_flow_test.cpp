// What a player sees and does, with the shipped launcher binary in a real window against the local
// release server: the first start that installs Java, the cache and the client and then launches
// the game; a second start with nothing to do; a start without network; a failed update whose text
// Copy puts on the clipboard; the settings choice saved by Close; a download cut short and resumed
// by the next start; minimise and close.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "player_session.hpp"

namespace quillmar::test {
namespace {

using namespace std::chrono_literals;

const std::string releaseDir = E2E_RELEASE_DIR;

nlohmann::json releaseManifest() { return nlohmann::json::parse(readFileOrEmpty(releaseDir + "/version.json")); }

using playerFlow = playerSession;

TEST_F(playerFlow, firstStartInstallsEverythingAndLaunchLeavesTheGameRunning) {
    releaseServerRun server = startReleaseServer();
    startLauncher(&server);
    waitUntilReady(90s);
    saveScreenshot("e2e_first_start_ready.png");

    // Java 17 is all the machine has, outside the client's range: the runtime came from the
    // Adoptium paths, checked against the listing; then the manifest, the cache and the client.
    const std::string log = joined(readServerLog(server));
    EXPECT_EQ(requestsFor(server, "/v3/assets/latest/11/hotspot").size(), 1u) << log;
    EXPECT_EQ(requestsFor(server, "/v3/binary/latest/11/ga/linux/x64/jre/hotspot/normal/eclipse").size(), 1u) << log;
    EXPECT_EQ(requestsFor(server, "/downloads/runtime/").size(), 1u) << log;
    EXPECT_EQ(requestsFor(server, manifestPath).size(), 1u) << log;
    EXPECT_EQ(requestsFor(server, "/downloads/cache.zip").size(), 1u) << log;
    EXPECT_EQ(requestsFor(server, "/downloads/client.jar").size(), 1u) << log;

    const nlohmann::json manifest = releaseManifest();
    EXPECT_EQ(fileSHA256Hex(launcherDir() + "/client.jar"), manifest["client_hash"]);
    EXPECT_EQ(readFileOrEmpty(launcherDir() + "/version.json"), readFileOrEmpty(releaseDir + "/version.json"));
    EXPECT_TRUE(std::filesystem::exists(launcherDir() + "/jre/bin/java"));
    EXPECT_TRUE(std::filesystem::exists(home + "/.quillmar_live/cache/LIVE/main_file_cache.dat0"));
    EXPECT_FALSE(std::filesystem::exists(launcherDir() + "/cache.zip"));

    click(at::launchButton);
    // The client runs for 3 seconds, so the launcher counts it as launched and ends with 0.
    EXPECT_EQ(waitExit(launcher, 40s), 0) << launcher.output;
    launcher.pid = -1;
    const auto clients = clientProcesses();
    ASSERT_FALSE(clients.empty()) << "no game process runs in " << launcherDir();
    for (pid_t pid : clients)
        EXPECT_EQ(::kill(pid, 0), 0);
    // The demo client shows its window.
    EXPECT_TRUE(eventually([&] { return display.findWindow("^Quillmar Demo Client$").has_value(); }, 30s));
    saveScreenshot("e2e_game_client.png");
}

TEST_F(playerFlow, secondStartWithNothingChangedOnlyFetchesTheManifest) {
    releaseServerRun server = startReleaseServer();
    startLauncher(&server);
    waitUntilReady(90s);
    closeLauncher();
    struct stat before{};
    ASSERT_EQ(::stat((launcherDir() + "/client.jar").c_str(), &before), 0);
    const size_t firstStart = readServerLog(server).size();

    startLauncher(&server);
    waitUntilReady();
    const std::vector<std::string> all = readServerLog(server);
    const std::vector<std::string> second(all.begin() + static_cast<long>(firstStart), all.end());
    ASSERT_EQ(second.size(), 1u) << joined(second);
    EXPECT_TRUE(second[0].starts_with("GET " + manifestPath + "?t=")) << second[0];
    struct stat after{};
    ASSERT_EQ(::stat((launcherDir() + "/client.jar").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // the client was not replaced
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    closeLauncher();
}

TEST_F(playerFlow, offlineStartWithAnInstalledClientIsReadyToLaunch) {
    {
        releaseServerRun server = startReleaseServer();
        startLauncher(&server);
        waitUntilReady(90s);
        closeLauncher();
        stopReleaseServer(server);
    }
    startLauncher(nullptr);  // every connection refused
    waitUntilReady();
    saveScreenshot("e2e_offline_ready.png");
    closeLauncher();
}

TEST_F(playerFlow, failedUpdateShowsTheErrorAndCopyPutsItsExactBodyOnTheClipboard) {
    releaseServerRun server = startReleaseServer({"--status", manifestPath + "=503"});
    startLauncher(&server);
    // The error panel opens with Copy and Close in the accent colour.
    ASSERT_TRUE(eventually([&] { return isAccent(pixel(at::errorCopy)); }, 60s)) << describe(pixel(at::errorCopy));
    saveScreenshot("e2e_update_failed.png");
    EXPECT_FALSE(isBlue(pixel(at::launchButtonPlain)));  // UPDATE FAILED, not LAUNCH

    const auto manifestRequests = requestsFor(server, manifestPath);
    ASSERT_EQ(manifestRequests.size(), 1u) << joined(readServerLog(server));
    const std::string target = manifestRequests[0].substr(4);
    click(at::errorCopy);
    const std::string expected = "could not fetch updates and client.jar is missing: HTTP 503 for https://" +
                                 std::string(E2E_MANIFEST_HOST) + target + "\n\nLauncher version: 1.0.12";
    std::string copied;
    EXPECT_TRUE(eventually(
        [&] {
            copied = clipboard();
            return copied == expected;
        },
        10s))
        << "clipboard: " << copied << "\nexpected: " << expected;
    click(at::errorClose);
    EXPECT_TRUE(eventually([&] { return !isAccent(pixel(at::errorClosePlain)); }, 10s))
        << describe(pixel(at::errorClosePlain));
    closeLauncher();
}

TEST_F(playerFlow, settingsChoiceIsSavedByClose) {
    releaseServerRun server = startReleaseServer();
    startLauncher(&server);
    waitUntilReady(90s);
    const std::string settingsFile = launcherDir() + "/launcher_settings.json";
    const std::string before = readFileOrEmpty(settingsFile);

    click(at::settingsButton);
    ASSERT_TRUE(eventually([&] { return isAccent(pixel(at::settingsClosePlain)); }, 10s))
        << describe(pixel(at::settingsClosePlain));
    click(at::settingsCheckbox);
    ASSERT_TRUE(eventually([&] { return isAccent(pixel(at::settingsCheckboxFill)); }, 10s))
        << describe(pixel(at::settingsCheckboxFill));
    EXPECT_EQ(readFileOrEmpty(settingsFile), before);  // ticking alone saves nothing
    click(at::settingsClose);
    ASSERT_TRUE(eventually(
        [&] {
            const auto doc = nlohmann::json::parse(readFileOrEmpty(settingsFile), nullptr, false);
            return doc.is_object() && doc.value("openOnStartup", false);
        },
        10s))
        << readFileOrEmpty(settingsFile);
    EXPECT_TRUE(eventually([&] { return !isAccent(pixel(at::settingsClosePlain)); }, 10s))  // the panel is gone
        << describe(pixel(at::settingsClosePlain));
    closeLauncher();
}

TEST_F(playerFlow, clientDownloadCutShortIsResumedByTheNextStart) {
    const std::string part = launcherDir() + "/client.jar.part";
    int64_t kept = 0;
    {
        // Every answer for the client stops after 3 MB; the launcher keeps what came and waits
        // to retry, and the player closes it meanwhile.
        releaseServerRun server =
            startReleaseServer({"--cut", "/downloads/client.jar=3000000", "--cut", "/mirror/client.jar=3000000"});
        startLauncher(&server);
        ASSERT_TRUE(eventually(
            [&] {
                std::error_code ec;
                return std::filesystem::file_size(part, ec) >= 3000000 && !ec;
            },
            90s));
        closeLauncher();
        ASSERT_TRUE(std::filesystem::exists(part));
        kept = static_cast<int64_t>(std::filesystem::file_size(part));
        EXPECT_FALSE(std::filesystem::exists(launcherDir() + "/client.jar"));
        stopReleaseServer(server);
    }
    releaseServerRun server = startReleaseServer();
    startLauncher(&server);
    waitUntilReady(90s);
    const auto clientRequests = requestsFor(server, "/downloads/client.jar");
    ASSERT_EQ(clientRequests.size(), 1u) << joined(readServerLog(server));
    EXPECT_EQ(clientRequests[0], "GET /downloads/client.jar range=bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(fileSHA256Hex(launcherDir() + "/client.jar"), releaseManifest()["client_hash"]);
    EXPECT_FALSE(std::filesystem::exists(part));
    closeLauncher();
}

TEST_F(playerFlow, minimiseIconifiesTheWindowAndCloseEndsTheLauncher) {
    display.startWindowManager();
    releaseServerRun server = startReleaseServer();
    startLauncher(&server);
    const auto windowState = [&] {
        return display.run({"xprop", "-id", std::to_string(window.id), "WM_STATE"}).output;
    };
    ASSERT_TRUE(eventually([&] { return windowState().find("window state: Normal") != std::string::npos; }, 10s))
        << windowState();
    locateWindow();  // where the window manager put it
    click(at::minimiseButton);
    EXPECT_TRUE(eventually([&] { return windowState().find("window state: Iconic") != std::string::npos; }, 10s))
        << windowState();
    // Back on screen, the close button ends the launcher at once.
    ASSERT_EQ(display.run({"xdotool", "windowactivate", "--sync", std::to_string(window.id)}).status, 0);
    ASSERT_TRUE(eventually([&] { return windowState().find("window state: Normal") != std::string::npos; }, 10s));
    ASSERT_TRUE(eventually(
        [&] {
            return display.run({"xwininfo", "-id", std::to_string(window.id)}).output.find("IsViewable") !=
                   std::string::npos;
        },
        10s));
    locateWindow();
    // As a player would: the button lights up under the pointer, then the click.
    pointTo(at::closeButton);
    ASSERT_TRUE(eventually([&] { return isCloseRed(pixel({962, 5})); }, 10s)) << describe(pixel({962, 5}));
    closeLauncher();
}

}  // namespace
}  // namespace quillmar::test
