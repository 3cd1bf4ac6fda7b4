// The workers against the shared state: the reporter they share, which asks for a frame only for
// a changed status; the launch worker's statuses, events and outcomes (with the launch and the
// process exit replaced, and with the real game launch), the update worker with the real update
// run against a host that refuses connections and with a real download, and the URL opener as a
// real process found on PATH; the start's pictures decoded on worker threads while the update
// worker is already reporting.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/assets_embed.hpp"
#include "app/build_config.hpp"
#include "app/content.hpp"
#include "app/debug_log.hpp"
#include "app/paths.hpp"
#include "shell_fixture.hpp"
#include "support/fake_java.hpp"
#include "support/launcher_hosts.hpp"
#include "support/test_host.hpp"
#include "ui/app_shell.hpp"
#include "ui/input.hpp"
#include "ui/launch_worker.hpp"
#include "ui/window_reporter.hpp"

namespace quillmar::test {
namespace {

using namespace std::chrono_literals;

const std::string versionLine = "\n\nLauncher version: 1.0.12";

// Counts every pair the window reporters are handed, equal or not, for a scope.
struct reportCounter {
    std::mutex mu;
    std::vector<statusLine> handed;
    scopedTestOverride<statusReporter> observe{reportObserverOverride, [this](const std::string& text, int percent) {
                                                   std::lock_guard lock(mu);
                                                   handed.push_back(statusLine{text, percent});
                                               }};
    std::size_t count() {
        std::lock_guard lock(mu);
        return handed.size();
    }
};

std::string describe(const std::vector<statusLine>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += "(" + l.text + ", " + std::to_string(l.percent) + ") ";
    return out;
}

// A frame only for something new: a pair equal to the one stored asks for none, whatever came
// before it, while any change, back to an earlier pair too, asks for one and shows the new pair.
TEST(windowReporter, asksForAFrameOnlyWhenThePairChanges) {
    appState state;  // starts at ("Preparing to check for updates...", 0)
    std::vector<statusLine> shownAtRedraw;
    reportCounter counter;
    const statusReporter report = windowReporter(state, [&] { shownAtRedraw.push_back(state.getStatus()); });

    const std::vector<std::pair<statusLine, bool>> reports = {
        {{"Preparing to check for updates...", 0}, false}, {{"Downloading client (0MB)...", 55}, true},
        {{"Downloading client (0MB)...", 55}, false},      {{"Downloading client (0MB)...", 55}, false},
        {{"Downloading client (0MB)...", 56}, true},       {{"Downloading client (1MB)...", 56}, true},
        {{"Downloading client (1MB)...", 56}, false},      {{"Downloading client (0MB)...", 56}, true},
    };
    std::vector<statusLine> expected;
    for (const auto& [line, asks] : reports) {
        report(line.text, line.percent);
        if (asks) expected.push_back(line);
        EXPECT_EQ(state.getStatus().text, line.text);
        EXPECT_EQ(state.getStatus().percent, line.percent);
    }
    EXPECT_EQ(describe(shownAtRedraw), describe(expected));
    EXPECT_EQ(counter.count(), reports.size()) << "the observer sees every pair, equal ones too";

    // Without a redraw function the pair is still stored.
    const statusReporter quiet = windowReporter(state, {});
    quiet("Saving version info...", 95);
    EXPECT_EQ(state.getStatus().text, "Saving version info...");
}

// A ready launcher with a launch under way, as an accepted LAUNCH leaves it.
struct launchingState {
    isolatedHome home;
    std::unique_ptr<appState> state = newAppState();

    launchingState() {
        EXPECT_TRUE(makeDirs(launcherDir()));
        std::ofstream(clientJarPath()) << "jar";
        state->finishUpdates({});
        state->setStatus("Launching...", 100);
        state->beginLaunch();
    }
    bool busy() { return state->snapshot().busyLaunch; }
};

// Records what the worker asked for: each redraw with the status it would show.
struct workerRecorder {
    std::mutex mu;
    std::vector<statusLine> shownAtRedraw;
    std::vector<int> exits;
    std::string lastErrorSeen;
    int launches = 0;

    launchWorkerHooks hooks(appState& state, launchResult outcome,
                            std::vector<std::pair<std::string, int>> reports = {}) {
        launchWorkerHooks h;
        h.redraw = [this, &state] {
            std::lock_guard lock(mu);
            shownAtRedraw.push_back(state.getStatus());
        };
        h.launch = [this, outcome, reports](const statusReporter& report, const std::string& lastError) {
            {
                std::lock_guard lock(mu);
                ++launches;
                lastErrorSeen = lastError;
            }
            for (const auto& [text, percent] : reports)
                report(text, percent);
            return outcome;
        };
        h.endProcess = [this](int status) {
            std::lock_guard lock(mu);
            exits.push_back(status);
        };
        return h;
    }
};

struct shortcutCase {
    const char* name;
    bool wantDesktop, wantTaskbar;
    std::vector<std::string> statusesBeforeLaunch;
    std::vector<std::string> events;
};

void PrintTo(const shortcutCase& c, std::ostream* os) { *os << c.name; }

class launchWorkerShortcuts : public testing::TestWithParam<shortcutCase> {};

TEST_P(launchWorkerShortcuts, statusesAndEventsAroundTheShortcutStep) {
    const shortcutCase c = GetParam();
    launchingState s;
    workerRecorder rec;
    runLaunchWorker(*s.state, c.wantDesktop, c.wantTaskbar,
                    rec.hooks(*s.state, launchResult{false, "Client Failed to Start", "exit code 1"}));

    // The last redraw is the one after the failure, which keeps the last status.
    ASSERT_FALSE(rec.shownAtRedraw.empty());
    EXPECT_EQ(rec.shownAtRedraw.back().text,
              c.statusesBeforeLaunch.empty() ? "Launching..." : c.statusesBeforeLaunch.back());
    rec.shownAtRedraw.pop_back();
    std::vector<std::string> shown;
    for (const auto& line : rec.shownAtRedraw) {
        shown.push_back(line.text);
        EXPECT_EQ(line.percent, 100);
    }
    EXPECT_EQ(shown, c.statusesBeforeLaunch);

    const auto events = debugEvents();
    EXPECT_EQ(locationsOf(events), c.events);
    const nlohmann::json choices{{"wantDesktop", c.wantDesktop}, {"wantTaskbar", c.wantTaskbar}};
    for (const auto& e : events) {
        const std::string where = e["location"];
        if (where == "ui:launchWorkerStart") {
            EXPECT_EQ(e["hypothesisId"], "A");
            EXPECT_EQ(e["data"], choices);
        } else if (where == "ui:beforeApplyShortcuts") {
            EXPECT_EQ(e["hypothesisId"], "D");
            EXPECT_EQ(e["data"], choices);
        } else if (where == "ui:afterApplyShortcuts") {
            EXPECT_EQ(e["hypothesisId"], "D");
            EXPECT_EQ(e["message"], "applyLaunchShortcuts finished");
            EXPECT_EQ(e["data"], nlohmann::json::object());
        }
    }
    // On Linux the step creates nothing in the home directory.
    EXPECT_FALSE(std::filesystem::exists(s.home.dir / "home/Desktop"));
    EXPECT_EQ(rec.launches, 1);
}

INSTANTIATE_TEST_SUITE_P(
    table, launchWorkerShortcuts,
    testing::Values(shortcutCase{"neither", false, false, {}, {"ui:launchWorkerStart"}},
                    shortcutCase{"desktop",
                                 true,
                                 false,
                                 {"Creating desktop shortcut..."},
                                 {"ui:launchWorkerStart", "ui:beforeApplyShortcuts", "ui:afterApplyShortcuts"}},
                    shortcutCase{"taskbar",
                                 false,
                                 true,
                                 {"Setting up taskbar pin..."},
                                 {"ui:launchWorkerStart", "ui:beforeApplyShortcuts", "ui:afterApplyShortcuts"}},
                    shortcutCase{"both",
                                 true,
                                 true,
                                 {"Setting up taskbar pin..."},
                                 {"ui:launchWorkerStart", "ui:beforeApplyShortcuts", "ui:afterApplyShortcuts"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(launchWorker, aFailedLaunchShowsItsTextsWithTheVersionAndAllowsAnotherTry) {
    launchingState s;
    workerRecorder rec;
    runLaunchWorker(*s.state, false, false,
                    rec.hooks(*s.state, launchResult{false, "Java Setup Failed", "Could not prepare the Java runtime."},
                              {{"Setting up Java runtime...", 5}}));
    EXPECT_EQ(rec.lastErrorSeen, "");  // a ready launcher has no update error to hand on
    EXPECT_TRUE(rec.exits.empty());
    EXPECT_FALSE(s.busy());
    EXPECT_TRUE(s.state->isReady());
    const stateSnapshot now = s.state->snapshot();
    EXPECT_TRUE(now.showError);
    EXPECT_EQ(now.errorTitle, "Java Setup Failed");
    EXPECT_EQ(now.errorBody, "Could not prepare the Java runtime." + versionLine);
    // The status line keeps the last text the launch reported.
    EXPECT_EQ(now.status.text, "Setting up Java runtime...");
    EXPECT_EQ(now.status.percent, 5);
}

// The launch reports through the same reporter: a repeated status asks for no redraw; the failure
// at the end asks for one all the same, for the error panel.
TEST(launchWorker, aRepeatedStatusAsksForNoRedraw) {
    launchingState s;
    workerRecorder rec;
    runLaunchWorker(*s.state, false, false,
                    rec.hooks(*s.state, launchResult{false, "Java Setup Failed", "No runtime."},
                              {{"Launching...", 100},
                               {"Setting up Java runtime...", 5},
                               {"Setting up Java runtime...", 5},
                               {"Downloading Java runtime (0MB)...", 8},
                               {"Downloading Java runtime (0MB)...", 8},
                               {"Downloading Java runtime (0MB)...", 8}}));
    EXPECT_EQ(describe(rec.shownAtRedraw), describe({{"Setting up Java runtime...", 5},
                                                     {"Downloading Java runtime (0MB)...", 8},
                                                     {"Downloading Java runtime (0MB)...", 8}}));
    EXPECT_TRUE(s.state->snapshot().showError);
}

TEST(launchWorker, handsTheLastUpdateErrorToTheLaunch) {
    isolatedHome home;
    std::unique_ptr<appState> state = newAppState();
    state->finishUpdates(fail("earlier trouble"));
    workerRecorder rec;
    runLaunchWorker(*state, false, false, rec.hooks(*state, launchResult{false, "Missing Client", "No client."}));
    EXPECT_EQ(rec.lastErrorSeen, "earlier trouble");
}

TEST(launchWorker, aLaunchEndsTheProcessWithStatusZeroAndShowsNothing) {
    launchingState s;
    workerRecorder rec;
    runLaunchWorker(*s.state, true, true, rec.hooks(*s.state, launchResult{true, "", ""}));
    EXPECT_EQ(rec.exits, std::vector<int>{0});
    EXPECT_TRUE(s.busy());
    EXPECT_FALSE(s.state->snapshot().showError);
}

// The worker has a thread of its own: the caller (the frame loop) is back while the launch still
// waits, and the launch runs on another thread.
TEST(launchWorker, runsOnItsOwnThreadWhileTheCallerGoesOn) {
    launchingState s;
    workerRecorder rec;
    const std::thread::id caller = std::this_thread::get_id();
    // Shared with the worker, which may outlive a failed check below.
    struct rendezvous {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::promise<std::thread::id> launchedOn;
        std::promise<int> ended;
    };
    auto meet = std::make_shared<rendezvous>();
    launchWorkerHooks hooks = rec.hooks(*s.state, launchResult{true, "", ""});
    hooks.launch = [meet, caller](const statusReporter&, const std::string&) {
        meet->launchedOn.set_value(std::this_thread::get_id());
        // A launch on the caller's thread would wait here for ever; it returns, and the checks fail.
        if (std::this_thread::get_id() != caller) meet->released.wait();
        return launchResult{true, "", ""};
    };
    hooks.endProcess = [meet](int status) { meet->ended.set_value(status); };
    startLaunchWorker(*s.state, false, false, hooks);

    auto status = meet->ended.get_future();
    EXPECT_EQ(status.wait_for(0s), std::future_status::timeout) << "the caller waited for the whole launch";
    auto launchedOn = meet->launchedOn.get_future();
    const bool started = launchedOn.wait_for(20s) == std::future_status::ready;
    meet->release.set_value();
    ASSERT_TRUE(started);
    EXPECT_NE(launchedOn.get(), caller);
    ASSERT_EQ(status.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(status.get(), 0);
}

// The launcher's own launch watches the client for 3 seconds, so a client that ends within them
// is a failed start. The test sees the window the launch asks for and waits long enough for any
// machine instead, so it never waits the 3 seconds themselves.
TEST(launchWorker, realLaunchWatchesTheClientForThreeSeconds) {
    launchingState s;
    scopedEnv javaHome("JAVA_HOME", s.home.dir / "jdk11");
    makeScriptedLaunchRuntime(s.home.dir / "jdk11", "exit 3\n");
    std::vector<std::chrono::milliseconds> asked;
    const scopedTestOverride recordedWindow(earlyExitWindowOverride, [&asked](std::chrono::milliseconds requested) {
        asked.push_back(requested);
        return std::chrono::milliseconds(120s);
    });
    workerRecorder rec;
    launchWorkerHooks hooks = rec.hooks(*s.state, {});
    hooks.launch = defaultLaunch;
    runLaunchWorker(*s.state, false, false, hooks);

    EXPECT_EQ(asked, std::vector<std::chrono::milliseconds>{3s});
    EXPECT_TRUE(rec.exits.empty());
    const stateSnapshot now = s.state->snapshot();
    EXPECT_EQ(now.errorTitle, "Client Failed to Start");
    EXPECT_TRUE(now.errorBody.starts_with("The game process exited immediately (exit code 3).")) << now.errorBody;
}

// The real game launch: a home without client.jar is a failure with the launch's own texts.
TEST(launchWorker, realLaunchWithoutAClientShowsTheMissingClient) {
    launchingState s;
    std::filesystem::remove(clientJarPath());
    workerRecorder rec;
    launchWorkerHooks hooks = rec.hooks(*s.state, {});
    hooks.launch = defaultLaunch;
    runLaunchWorker(*s.state, false, false, hooks);
    EXPECT_TRUE(rec.exits.empty());
    EXPECT_FALSE(s.busy());
    const stateSnapshot now = s.state->snapshot();
    EXPECT_EQ(now.errorTitle, "Missing Client");
    EXPECT_TRUE(now.errorBody.starts_with("Could not find client.jar."));
    EXPECT_TRUE(now.errorBody.ends_with(versionLine));
}

// The real game launch with a client that keeps running: the worker ends the process with 0.
TEST(launchWorker, realLaunchOfARunningClientEndsTheProcess) {
    launchingState s;
    scopedEnv javaHome("JAVA_HOME", s.home.dir / "jdk11");
    makeScriptedLaunchRuntime(s.home.dir / "jdk11",
                              "while [ ! -e client.stop ] && [ -e \"$PWD\" ]; do sleep 0.05; done\n");
    workerRecorder rec;
    launchWorkerHooks hooks = rec.hooks(*s.state, {});
    hooks.launch = [](const statusReporter& report, const std::string& lastError) {
        return launchGame(report, lastError, 300ms);
    };
    runLaunchWorker(*s.state, false, false, hooks);
    std::ofstream(launcherDir() + "/client.stop") << "";
    EXPECT_EQ(rec.exits, std::vector<int>{0});
    const auto where = locationsOf(debugEvents());
    ASSERT_FALSE(where.empty());
    EXPECT_EQ(where.front(), "ui:launchWorkerStart");
    EXPECT_EQ(where.back(), "java:launchGame");
}

struct refusedHosts {
    scopedTestOverride<hostOverrides> hosts{launcherHostsOverride,
                                            allHostsAt("127.0.0.1:" + std::to_string(closedLoopbackPort()))};
};

// A proxy setting with a password that cannot be used, on a machine without Java: the real launch
// fails to set up Java and names the setting by its variable. Neither the error panel (whose
// body is what Copy copies) nor the event log written meanwhile holds the password.
TEST(launchWorker, aBadProxySettingIsNamedAndItsPasswordShownNowhere) {
    const std::string password = "s3cr3tPW";
    launchingState s;
    scopedEnv javaHome("JAVA_HOME", std::nullopt);
    scopedEnv path("PATH", s.home.dir.path);
    std::vector<std::unique_ptr<scopedEnv>> proxies;
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "NO_PROXY",
                             "no_proxy", "REQUEST_METHOD"})
        proxies.push_back(std::make_unique<scopedEnv>(name, std::nullopt));
    scopedEnv proxy("https_proxy", "http://alice:" + password + "@127.0.0.1:notaport");
    refusedHosts hosts;
    workerRecorder rec;
    launchWorkerHooks hooks = rec.hooks(*s.state, {});
    hooks.launch = defaultLaunch;
    runLaunchWorker(*s.state, true, false, hooks);

    EXPECT_TRUE(rec.exits.empty());
    const stateSnapshot now = s.state->snapshot();
    EXPECT_EQ(now.errorTitle, "Java Setup Failed");
    EXPECT_NE(now.errorBody.find(": bad proxy setting in https_proxy (cannot be read as a URL)"), std::string::npos)
        << now.errorBody;
    EXPECT_EQ(now.errorBody.find(password), std::string::npos) << now.errorBody;
    const std::string log = readFileOrEmpty(debugLogPath());
    EXPECT_EQ(locationsOf(debugEvents()),
              (std::vector<std::string>{"ui:launchWorkerStart", "ui:beforeApplyShortcuts", "ui:afterApplyShortcuts"}));
    EXPECT_EQ(log.find(password), std::string::npos) << log;
}

TEST(updateWorker, recordsTheOutcomeAndRedrawsAfterIt) {
    isolatedHome home;
    scopedEnv javaHome("JAVA_HOME", std::nullopt);
    scopedEnv path("PATH", home.dir.path);  // no Java anywhere: the runtime install is tried and fails
    refusedHosts hosts;
    std::unique_ptr<appState> state = newAppState();
    std::mutex mu;
    std::vector<std::pair<statusLine, bool>> atRedraw;  // the status and the failed flag at each redraw
    startUpdateWorker(*state, [&] {
        const statusLine line = state->getStatus();
        const bool failed = state->isUpdateFailed();
        std::lock_guard lock(mu);
        atRedraw.emplace_back(line, failed);
    });
    ASSERT_TRUE(eventually(
        [&] {
            std::lock_guard lock(mu);
            return !atRedraw.empty() && atRedraw.back().second;
        },
        60s));
    std::lock_guard lock(mu);
    EXPECT_GE(atRedraw.size(), 3u);  // at least the Java and manifest steps, and the outcome
    EXPECT_EQ(atRedraw.front().first.text, "Preparing Java runtime...");
    EXPECT_EQ(atRedraw.back().first.text, "Update failed. Restart the launcher to try again.");
    EXPECT_EQ(atRedraw.back().first.percent, 100);
    const stateSnapshot now = state->snapshot();
    EXPECT_TRUE(now.showError);
    EXPECT_EQ(now.errorTitle, "Update Failed");
    EXPECT_TRUE(now.errorBody.starts_with("could not fetch updates and client.jar is missing: ")) << now.errorBody;
}

// Through a real update run with a real download: the update worker asks for a frame for each
// change only, and each frame it asks for has something new to show.
TEST(updateWorker, aDownloadAsksForAFrameForEachChangeOnly) {
    isolatedHome home;
    httpsServer server;
    const std::string client(4 * 1024 * 1024, 'q');
    server.serveBytes("/downloads/client.jar", client);
    server.serveBytes("/quillmar-hub/releases/main/version.json",
                      "{\"version\": \"1.4.0\", \"client_hash\": \"" + sha256Hex(client) +
                          "\", \"cache_hash\": \"\", \"client_url\": \"\", \"cache_url\": \"\"}");
    const scopedLauncherHosts hosts(server);
    scopedEnv javaHome("JAVA_HOME", home.dir / "jdk11");
    makeFakeRuntime(home.dir / "jdk11", "11.0.21");  // nothing to install before the download

    std::unique_ptr<appState> state = newAppState();
    reportCounter counter;
    std::mutex mu;
    std::vector<std::pair<statusLine, bool>> atRedraw;  // the status at each redraw, and whether the run had ended
    startUpdateWorker(*state, [&] {
        const statusLine line = state->getStatus();
        const bool ended = state->isReady() || state->isUpdateFailed();
        std::lock_guard lock(mu);
        atRedraw.emplace_back(line, ended);
    });
    // Until the outcome's redraw: the worker is done with everything here after it.
    ASSERT_TRUE(eventually(
        [&] {
            std::lock_guard lock(mu);
            return !atRedraw.empty() && atRedraw.back().second;
        },
        60s));
    ASSERT_TRUE(state->isReady()) << state->getLastUpdateErr();

    // The changes among the pairs handed over, counted from the starting status.
    std::vector<statusLine> changes;
    statusLine last = initialSnapshot().status;
    {
        std::lock_guard lock(counter.mu);
        for (const statusLine& l : counter.handed) {
            if (l.text == last.text && l.percent == last.percent) continue;
            changes.push_back(l);
            last = l;
        }
    }
    std::lock_guard lock(mu);
    ASSERT_FALSE(atRedraw.empty());
    EXPECT_EQ(atRedraw.back().first.text, "Quillmar is up to date!");
    atRedraw.pop_back();  // the outcome's own redraw, with the same status and ready set
    std::vector<statusLine> shown;
    std::string firstRepeat;
    for (const auto& [line, ended] : atRedraw) {
        EXPECT_FALSE(ended);
        if (firstRepeat.empty() && !shown.empty() && shown.back().text == line.text &&
            shown.back().percent == line.percent)
            firstRepeat = "redraw " + std::to_string(shown.size() + 1) + " shows again " + describe({line});
        shown.push_back(line);
    }
    ASSERT_EQ(shown.size(), changes.size()) << firstRepeat;
    EXPECT_EQ(describe(shown), describe(changes));
    std::size_t progress = 0;
    for (const statusLine& l : shown)
        progress += l.text.starts_with("Downloading client (") ? 1 : 0;
    EXPECT_GE(progress, 30u) << "the progress changes of a 4 MB client, from 55 to 85 %";
}

// The pixels of two pictures are the same (both empty counts as the same).
bool samePixels(const picture& a, const picture& b) {
    if (!hasPicture(a) || !hasPicture(b)) return hasPicture(a) == hasPicture(b);
    return a.width == b.width && a.height == b.height && *a.rgba->bytes() == *b.rgba->bytes();
}

// The real loader, counting the decodes of each path; one news picture is cut short, so the real
// decoder fails on it.
struct countingLoader {
    std::string broken = "assets/temp/" + newsItems()[3].Image;
    std::mutex mu;
    std::map<std::string, int> decodes;

    pictureLoader loader() {
        return [this](const std::string& path) {
            {
                std::lock_guard lock(mu);
                ++decodes[path];
            }
            if (path != broken) return mustLoadOptionalPNG(path);
            const auto bytes = embeddedFile(path);
            const auto cut = decodePNG(bytes->first(bytes->size() / 2));
            return cut ? *cut : picture{};
        };
    }
};

class startPicturesOnThreads : public testing::TestWithParam<std::size_t> {};

// Whatever the number of threads (none: the collecting thread decodes them all), every picture is
// decoded once and lands in its own place with the pixels a serial decode gives; the broken one
// only leaves its own slot empty, as a failed picture always did.
TEST_P(startPicturesOnThreads, eachDecodedOnceInItsPlaceAndAFailureEmptiesOnlyItsSlot) {
    countingLoader counting;
    pendingPictures pending = startDecodingPictures(counting.loader(), GetParam());
    const startPictures got = collectPictures(pending);

    const auto news = newsItems();
    std::map<std::string, int> once{{"assets/bg.png", 1}, {"assets/icon.png", 1}};
    for (const newsItem& item : news)
        once["assets/temp/" + item.Image] = 1;
    EXPECT_EQ(counting.decodes, once);

    EXPECT_TRUE(samePixels(got.background, mustLoadOptionalPNG("assets/bg.png")));
    EXPECT_TRUE(hasPicture(got.background));
    EXPECT_EQ(got.icon.width, 256);
    EXPECT_EQ(got.icon.height, 256);
    EXPECT_TRUE(samePixels(got.icon, mustLoadOptionalPNG("assets/icon.png")));
    ASSERT_EQ(got.news.size(), news.size());
    for (std::size_t i = 0; i < news.size(); ++i) {
        SCOPED_TRACE(news[i].Image);
        if (i == 3) {
            EXPECT_FALSE(hasPicture(got.news[i]));
            continue;
        }
        ASSERT_TRUE(hasPicture(got.news[i]));
        EXPECT_EQ(got.news[i].width, 314);
        EXPECT_EQ(got.news[i].height, 177);
        EXPECT_TRUE(samePixels(got.news[i], mustLoadOptionalPNG("assets/temp/" + news[i].Image)));
    }

    // Placed in the state, the broken picture is the only empty news slot.
    isolatedHome home;
    const std::unique_ptr<appState> state = newAppStateWithoutPictures();
    placePictures(*state, got);
    EXPECT_TRUE(samePixels(state->bgImg, got.background));
    ASSERT_EQ(state->newsImgs.size(), news.size());
    for (std::size_t i = 0; i < news.size(); ++i)
        EXPECT_EQ(hasPicture(state->newsImgs[i]), i != 3) << i;
}

INSTANTIATE_TEST_SUITE_P(threads, startPicturesOnThreads, testing::Values(0, 1, 2, 11, 16),
                         [](const auto& info) { return std::to_string(info.param) + "threads"; });

// Once the window exists the update worker starts before the pictures are collected: its first
// report arrives while every picture is still held back, and the pictures are placed afterwards
// all the same.
TEST(launcherStart, theUpdateWorkerReportsBeforeAnyPictureIsDecoded) {
    isolatedHome home;
    scopedEnv javaHome("JAVA_HOME", std::nullopt);
    scopedEnv path("PATH", home.dir.path);  // no Java anywhere: the runtime install is tried and fails
    refusedHosts hosts;

    std::promise<void> reported;
    std::shared_future<void> firstReport = reported.get_future().share();
    std::atomic<int> heldTooLong{0};
    countingLoader counting;
    const pictureLoader decode = counting.loader();
    launcherStart start = beginStart([&](const std::string& p) {
        // Bounded, so a start that waits for its pictures first fails instead of hanging.
        if (heldTooLong.load() == 0 && firstReport.wait_for(30s) != std::future_status::ready) ++heldTooLong;
        return decode(p);
    });
    const std::unique_ptr<appState> owned(start.state);

    std::mutex mu;
    std::vector<std::pair<statusLine, bool>> atRedraw;  // the status and the failed flag at each redraw
    const auto icon = finishStart(start, [&] {
        const statusLine line = owned->getStatus();
        const bool failed = owned->isUpdateFailed();
        std::lock_guard lock(mu);
        if (atRedraw.empty()) reported.set_value();
        atRedraw.emplace_back(line, failed);
    });
    ASSERT_TRUE(icon.has_value()) << icon.error().message;
    EXPECT_EQ(heldTooLong.load(), 0);
    EXPECT_EQ(counting.decodes.size(), newsItems().size() + 2);
    EXPECT_EQ(icon->width, 256);
    EXPECT_TRUE(hasPicture(owned->bgImg));
    ASSERT_EQ(owned->newsImgs.size(), newsItems().size());
    for (std::size_t i = 0; i < newsItems().size(); ++i)
        EXPECT_EQ(hasPicture(owned->newsImgs[i]), i != 3) << i;
    {
        std::lock_guard lock(mu);
        ASSERT_FALSE(atRedraw.empty());
        EXPECT_EQ(atRedraw.front().first.text, "Preparing Java runtime...");
    }
    // Let the worker finish before the state and the home go.
    ASSERT_TRUE(eventually(
        [&] {
            std::lock_guard lock(mu);
            return !atRedraw.empty() && atRedraw.back().second;
        },
        60s));
}

// A stand-in "xdg-open" on PATH that records its arguments, one per line, and its pid.
struct fakeOpener {
    isolatedHome home;
    std::string bin = home.dir / "bin";
    std::string record = home.dir / "opened.txt";
    scopedEnv path{"PATH", bin + ":/usr/bin:/bin"};

    fakeOpener() {
        writeFile(bin + "/xdg-open",
                  "#!/bin/sh\n"
                  "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo \"$$\"; } > \"" +
                      record +
                      ".tmp\"\n"
                      "mv \"" +
                      record + ".tmp\" \"" + record + "\"\n",
                  0755);
    }
};

TEST(openURL, passesTheURLAsOneArgumentWithoutAShellAndReapsTheOpener) {
    fakeOpener opener;
    const std::string url = "https://www.quillmar.example/vote?a=1&b=$(touch pwned) 'x'";
    openURL(url);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(opener.record); }));
    std::ifstream in(opener.record);
    std::string count, arg, pid;
    std::getline(in, count);
    std::getline(in, arg);
    std::getline(in, pid);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(arg, url);
    EXPECT_FALSE(std::filesystem::exists(opener.home.dir / "pwned"));
    // Reaped: no zombie stays behind once the opener has ended.
    EXPECT_TRUE(eventually([&] { return !processAlive(static_cast<pid_t>(std::stol(pid))); }));
}

TEST(openURL, aMissingOpenerStartsNothing) {
    isolatedHome home;
    scopedEnv path("PATH", home.dir.path);
    openURL("https://www.quillmar.example/");
    // No child was started (each test runs in a process of its own, so there is no other).
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace quillmar::test
