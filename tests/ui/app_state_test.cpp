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

// The initial values of the record are checked where the launcher builds it: newAppState, in
// tests/ui/shell_test.cpp.

TEST(appState, FinishWithErrorShowsItVerbatim) {
    appState s;
    s.busyLaunch = true;
    s.finishUpdates(fail("x"));
    EXPECT_FALSE(s.ready);
    EXPECT_TRUE(s.updateFailed);
    EXPECT_FALSE(s.busyLaunch);
    EXPECT_EQ(s.lastUpdateErr, "x");
    EXPECT_EQ(s.status, "Update failed. Restart the launcher to try again.");
    EXPECT_EQ(s.progress, 100);
    EXPECT_EQ(s.errorTitle, "Update Failed");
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
    test::writeFile(clientJarPath(), "jar");
    appState s;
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
    for (int percent : {-5, 0, 55, 100, 250}) {
        s.setStatus("t", percent);
        EXPECT_EQ(s.getStatus().percent, percent);
    }
}

// What another thread finds while setStatus is between its text and its percent.
struct halfwayLook {
    bool gotTheLock = false;  // the writer did not hold the lock there
    statusLine seen;          // the pair found, when it got the lock
};
halfwayLook halfway;

void lookHalfway(appState& state) {
    std::thread([&state] {
        std::unique_lock lock(state.mu, std::try_to_lock);
        halfway.gotTheLock = lock.owns_lock();
        if (lock.owns_lock()) halfway.seen = {state.status, state.progress};
    }).join();
}

TEST(appState, StatusPairsAreNeverTorn) {
    // Held between the two halves of a write, a reader must not get in: the writer holds the lock
    // across both, so the new text is never seen with the old percent.
    appState s;
    s.setStatus("status 1", 1);
    halfway = {};
    setStatusWriteHookForTesting(lookHalfway);
    s.setStatus("status 2", 2);
    setStatusWriteHookForTesting(nullptr);
    EXPECT_FALSE(halfway.gotTheLock) << "a reader got in half-way and saw (" << halfway.seen.text << ", "
                                     << halfway.seen.percent << ")";
    EXPECT_EQ(s.getStatus().text, "status 2");
    EXPECT_EQ(s.getStatus().percent, 2);

    // And under real contention, every pair read is one that was written.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; i = (i + 1) % 100)
            s.setStatus("status " + std::to_string(i), i);
    });
    int torn = 0;
    statusLine firstTorn;
    for (int k = 0; k < 20000; ++k) {
        const statusLine line = s.getStatus();
        if (line.text != "status " + std::to_string(line.percent) && torn++ == 0) firstTorn = line;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(torn, 0) << "first torn pair: (" << firstTorn.text << ", " << firstTorn.percent << ")";
}

}  // namespace
}  // namespace quillmar
