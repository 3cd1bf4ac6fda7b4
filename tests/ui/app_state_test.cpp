// The window's record through its methods: the outcome of an update run as finishUpdates records
// it (with the client file tested in a private home), setError during a launch, the status pair
// stored unchanged and never torn, whether a new pair changed anything, and the snapshot that a
// frame reads.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/paths.hpp"
#include "support/temp_dir.hpp"
#include "ui/app_state.hpp"

namespace quillmar {
namespace {

using test::scopedEnv;
using test::tempDir;

// The initial values of the record are checked where the launcher builds it: newAppState, in
// tests/ui/shell_test.cpp.

// A home of its own, with or without the client file.
struct privateHome {
    tempDir home;
    scopedEnv env{"HOME", home.path};

    explicit privateHome(bool withClient = false) {
        if (withClient) test::writeFile(clientJarPath(), "jar");
    }
};

TEST(appState, FinishWithErrorShowsItVerbatim) {
    appState s;
    s.beginLaunch();
    s.finishUpdates(fail("x"));
    const stateSnapshot now = s.snapshot();
    EXPECT_FALSE(now.ready);
    EXPECT_TRUE(now.updateFailed);
    EXPECT_FALSE(now.busyLaunch);
    EXPECT_EQ(now.lastUpdateErr, "x");
    EXPECT_EQ(now.status.text, "Update failed. Restart the launcher to try again.");
    EXPECT_EQ(now.status.percent, 100);
    EXPECT_EQ(now.errorTitle, "Update Failed");
    EXPECT_EQ(now.errorBody, "x\n\nLauncher version: 1.0.12");
    EXPECT_TRUE(now.showError);

    appState padded;
    padded.finishUpdates(fail("  line one\nline two \n"));
    EXPECT_EQ(padded.getLastUpdateErr(), "  line one\nline two \n") << "no trimming";
}

TEST(appState, FinishWithoutClientIsMissingClient) {
    privateHome home;
    appState s;
    s.finishUpdates({});
    const std::string expected = "client.jar is missing after a successful update check.\n\nExpected:\n" +
                                 home.home.path + "/.quillmar/Launcher/client.jar";
    const stateSnapshot now = s.snapshot();
    EXPECT_FALSE(now.ready);
    EXPECT_TRUE(now.updateFailed);
    EXPECT_EQ(now.lastUpdateErr, expected);
    EXPECT_EQ(now.status.text, "Update failed. Restart the launcher to try again.");
    EXPECT_EQ(now.status.percent, 100);
    EXPECT_EQ(now.errorTitle, "Missing Client");
    EXPECT_EQ(now.errorBody, expected + "\n\nLauncher version: 1.0.12");
    EXPECT_TRUE(now.showError);
}

TEST(appState, FinishWithClientKeepsStatusAndOverlay) {
    privateHome home(true);
    appState s;
    s.setStatus("Quillmar is up to date!", 100);
    s.finishUpdates({});
    EXPECT_TRUE(s.isReady());
    EXPECT_FALSE(s.isUpdateFailed());
    EXPECT_EQ(s.getStatus().text, "Quillmar is up to date!");
    EXPECT_EQ(s.getStatus().percent, 100);
    EXPECT_FALSE(s.snapshot().showError);
    EXPECT_EQ(s.snapshot().errorTitle, "");
}

TEST(appState, ClientDirectoryIsNotAClient) {
    privateHome home;
    std::filesystem::create_directories(clientJarPath());
    appState s;
    s.finishUpdates({});
    EXPECT_EQ(s.snapshot().errorTitle, "Missing Client");
}

TEST(appState, SetErrorEndsALaunchButKeepsReady) {
    privateHome home(true);
    appState s;
    s.finishUpdates({});
    s.beginLaunch();
    s.setError("Launch Failed", "body");
    const stateSnapshot now = s.snapshot();
    EXPECT_TRUE(s.isReady());
    EXPECT_FALSE(now.busyLaunch);
    EXPECT_TRUE(now.showError);
    EXPECT_EQ(now.errorTitle, "Launch Failed");
    EXPECT_EQ(now.errorBody, "body");
}

TEST(appState, CloseErrorHidesThePanelAndKeepsItsTexts) {
    appState s;
    s.setError("Update Failed", "body");
    s.closeError();
    const stateSnapshot now = s.snapshot();
    EXPECT_FALSE(now.showError);
    EXPECT_EQ(now.errorTitle, "Update Failed");
    EXPECT_EQ(now.errorBody, "body");
}

TEST(appState, SetStatusStoresAnyPercentUnchanged) {
    appState s;
    for (int percent : {-5, 0, 55, 100, 250}) {
        s.setStatus("t", percent);
        EXPECT_EQ(s.getStatus().percent, percent);
        EXPECT_EQ(s.snapshot().status.percent, percent);
    }
}

// Whether a pair differs is what decides a frame: an equal pair must say so (a download repeats
// its pair for most body chunks), and anything else, however small, must not be taken for equal.
struct statusChangeCase {
    const char* name;
    statusLine before, next;
    bool changed;
};

TEST(appState, SetStatusTellsWhetherThePairChanged) {
    const statusChangeCase cases[] = {
        {"the same pair", {"Downloading client (3MB)...", 61}, {"Downloading client (3MB)...", 61}, false},
        {"the same empty pair", {"", 0}, {"", 0}, false},
        {"a new percent", {"Downloading client (3MB)...", 61}, {"Downloading client (3MB)...", 62}, true},
        {"a new text", {"Downloading client (3MB)...", 61}, {"Downloading client (4MB)...", 61}, true},
        {"both new", {"Downloading client (3MB)...", 61}, {"Saving version info...", 95}, true},
        {"a text that only goes on", {"Extracting", 45}, {"Extracting cache...", 45}, true},
        {"a text cut short", {"Extracting cache...", 45}, {"Extracting", 45}, true},
        {"a percent going back", {"Downloading cache (0MB)...", 40}, {"Downloading cache (0MB)...", 20}, true},
    };
    for (const statusChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        appState s;
        ASSERT_TRUE(s.setStatus(c.before.text, c.before.percent)) << "differs from the starting status";
        EXPECT_EQ(s.setStatus(c.next.text, c.next.percent), c.changed);
        EXPECT_EQ(s.getStatus().text, c.next.text);
        EXPECT_EQ(s.getStatus().percent, c.next.percent);
    }

    // A new record already holds the starting status: reporting it again changes nothing.
    appState fresh;
    const statusLine start = initialSnapshot().status;
    EXPECT_FALSE(fresh.setStatus(start.text, start.percent));
}

// Whether another thread got the record's lock while setStatus was between its text and its
// percent.
std::atomic<bool> readerGotIn{false};

void tryTheLockHalfway(std::mutex& recordLock) {
    std::thread([&recordLock] {
        std::unique_lock lock(recordLock, std::try_to_lock);
        readerGotIn = lock.owns_lock();
    }).join();
}

TEST(appState, StatusPairsAreNeverTorn) {
    // Held between the two halves of a write, a reader must not get in: the writer holds the lock
    // across both, so the new text is never seen with the old percent.
    appState s;
    s.setStatus("status 1", 1);
    readerGotIn = false;
    {
        const scopedTestOverride halfway(statusWriteHookOverride, tryTheLockHalfway);
        s.setStatus("status 2", 2);
    }
    EXPECT_FALSE(readerGotIn) << "a reader got in half-way, where it would see (status 2, 1)";
    EXPECT_EQ(s.getStatus().text, "status 2");
    EXPECT_EQ(s.getStatus().percent, 2);

    // And under real contention, every pair read is one that was written, by either reader.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; i = (i + 1) % 100)
            s.setStatus("status " + std::to_string(i), i);
    });
    int torn = 0;
    statusLine firstTorn;
    for (int k = 0; k < 20000; ++k) {
        const statusLine line = k % 2 == 0 ? s.getStatus() : s.snapshot().status;
        if (line.text != "status " + std::to_string(line.percent) && torn++ == 0) firstTorn = line;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(torn, 0) << "first torn pair: (" << firstTorn.text << ", " << firstTorn.percent << ")";
}

}  // namespace
}  // namespace quillmar
