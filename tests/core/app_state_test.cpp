/*
 * Checks how appState leaves its updating phase. finishUpdates given a failure records the message
 * verbatim, a fixed status, progress 100 and an error overlay whose body ends with the launcher
 * version. Given success, it looks for client.jar under HOME and becomes ready only when a file is
 * found there. Tests that depend on the client point HOME at a temporary directory through
 * scopedEnv, so clientJarPath resolves inside it.
 */
#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/paths.hpp"
#include "support/temp_dir.hpp"

namespace quillmar {
namespace {

using test::scopedEnv;
using test::tempDir;

TEST(appState, StartsInTheUpdatingPhase) {
    appState s;
    EXPECT_EQ(s.getStatus().text, "Preparing to check for updates...");
    EXPECT_EQ(s.getStatus().percent, 0);
    EXPECT_FALSE(s.isReady());
    EXPECT_FALSE(s.isUpdateFailed());
    EXPECT_EQ(s.getLastUpdateErr(), "");
}

TEST(appState, FinishWithErrorShowsItVerbatim) {
    appState s;
    s.busyLaunch = true;
    // A failed update also ends a launch in progress, so busyLaunch set beforehand must come back
    // false.
    s.finishUpdates(fail("x"));
    EXPECT_FALSE(s.ready);
    EXPECT_TRUE(s.updateFailed);
    EXPECT_FALSE(s.busyLaunch);
    EXPECT_EQ(s.lastUpdateErr, "x");
    EXPECT_EQ(s.status, "Update failed. Restart the launcher to try again.");
    EXPECT_EQ(s.progress, 100);
    EXPECT_EQ(s.errorTitle, "Update Failed");
    // The body is the message, a blank line, then the launcher version.
    EXPECT_EQ(s.errorBody, "x\n\nLauncher version: 1.0.12");
    EXPECT_TRUE(s.showError);

    appState padded;
    padded.finishUpdates(fail("  line one\nline two \n"));
    EXPECT_EQ(padded.lastUpdateErr, "  line one\nline two \n") << "no trimming";
}

TEST(appState, FinishWithoutClientIsMissingClient) {
    tempDir home;
    scopedEnv env("HOME", home.path);
    appState s;
    // An empty result means the update itself succeeded, so the outcome depends only on whether
    // client.jar exists under the temporary HOME.
    s.finishUpdates({});
    const std::string expected = "client.jar is missing after a successful update check.\n\nExpected:\n" + home.path +
                                 "/.quillmar/Launcher/client.jar";
    EXPECT_FALSE(s.ready);
    EXPECT_TRUE(s.updateFailed);
    EXPECT_EQ(s.lastUpdateErr, expected);
    EXPECT_EQ(s.status, "Update failed. Restart the launcher to try again.");
    EXPECT_EQ(s.progress, 100);
    EXPECT_EQ(s.errorTitle, "Missing Client");
    EXPECT_EQ(s.errorBody, expected + "\n\nLauncher version: 1.0.12");
    EXPECT_TRUE(s.showError);
}

TEST(appState, FinishWithClientKeepsStatusAndOverlay) {
    tempDir home;
    scopedEnv env("HOME", home.path);
    // Writing the jar before finishUpdates is what makes this the success path.
    test::writeFile(clientJarPath(), "jar");
    appState s;
    // The status set here must survive finishUpdates, showing that success leaves the status line
    // and overlay alone.
    s.setStatus("Quillmar is up to date!", 100);
    s.finishUpdates({});
    EXPECT_TRUE(s.isReady());
    EXPECT_FALSE(s.isUpdateFailed());
    EXPECT_EQ(s.getStatus().text, "Quillmar is up to date!");
    EXPECT_EQ(s.getStatus().percent, 100);
    EXPECT_FALSE(s.showError);
    EXPECT_EQ(s.errorTitle, "");
}

TEST(appState, ClientDirectoryIsNotAClient) {
    tempDir home;
    scopedEnv env("HOME", home.path);
    // A directory at the jar's path counts as a missing client.
    std::filesystem::create_directories(clientJarPath());
    appState s;
    s.finishUpdates({});
    EXPECT_EQ(s.errorTitle, "Missing Client");
}

TEST(appState, SetErrorEndsALaunchButKeepsReady) {
    appState s;
    s.ready = true;
    s.busyLaunch = true;
    s.setError("Launch Failed", "body");
    EXPECT_TRUE(s.isReady());
    EXPECT_FALSE(s.busyLaunch);
    EXPECT_TRUE(s.showError);
    EXPECT_EQ(s.errorTitle, "Launch Failed");
    EXPECT_EQ(s.errorBody, "body");
}

TEST(appState, SetStatusStoresAnyPercentUnchanged) {
    appState s;
    // Values outside 0 to 100 are stored too; setStatus does no clamping.
    for (int percent : {-5, 0, 55, 100, 250}) {
        s.setStatus("t", percent);
        EXPECT_EQ(s.getStatus().percent, percent);
    }
}

TEST(appState, StatusPairsAreNeverTorn) {
    appState s;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; i = (i + 1) % 100)
            s.setStatus("status " + std::to_string(i), i);
    });
    for (int k = 0; k < 20000; ++k) {
        const statusLine line = s.getStatus();
        // The initial status text is skipped; every writer text carries its own percent, so a
        // mismatch means text and percent came from different setStatus calls.
        if (line.text.rfind("status ", 0) == 0) {
            ASSERT_EQ(line.text, "status " + std::to_string(line.percent));
        }
    }
    stop = true;
    writer.join();
}

}  // namespace
}  // namespace quillmar
