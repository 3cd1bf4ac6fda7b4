// The input step against the shared state: real clicks on the areas the previous frame laid out,
// then the frame that handles them (input step, then layout), with the window's outside replaced
// by recorders: the URLs opened and the launch workers started. Settings and the event log are
// real files in a private home.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/content.hpp"
#include "app/paths.hpp"
#include "shell_fixture.hpp"
#include "support/window_rig.hpp"
#include "ui/app_shell.hpp"
#include "ui/input.hpp"

namespace quillmar::test {
namespace {

const std::string versionLine = "\n\nLauncher version: 1.0.12";

class inputStep : public testing::Test {
protected:
    windowRig rig;
    appState* state = rig.state.get();
    std::vector<std::string> opened;
    std::vector<std::pair<bool, bool>> launches;
    inputHooks hooks;

    void SetUp() override {
        hooks.openUrl = [this](const std::string& url) { opened.push_back(url); };
        hooks.startLaunch = [this](appState&, bool desktop, bool taskbar) { launches.emplace_back(desktop, taskbar); };
        frame();  // lays out the areas the first clicks land on
    }

    // The window's frame: the input step, then the layout step.
    frameResult frame() {
        return drawFrame(rig.h, [&](layoutContext ctx) { runFrame(rig.th, *state, hooks, ctx); });
    }

    // Clicks the middle of a control as the last frame laid it out, and runs the frame that
    // handles the click.
    frameResult click(const clickState& control) {
        const auto area = clickAreaOf(rig.h, &control);
        if (!area) {
            ADD_FAILURE() << "the control was not laid out";
            return {};
        }
        clickAt(rig.h, (area->x0 + area->x1) / 2, (area->y0 + area->y1) / 2);
        return frame();
    }

    bool showError() { return state->snapshot().showError; }
    std::pair<std::string, std::string> errorTexts() {
        const stateSnapshot now = state->snapshot();
        return {now.errorTitle, now.errorBody};
    }
    bool busy() { return state->snapshot().busyLaunch; }

    void makeReady() {
        ASSERT_TRUE(makeDirs(launcherDir()));
        std::ofstream(clientJarPath()) << "jar";
        state->finishUpdates({});
        ASSERT_TRUE(state->isReady());
    }
};

TEST_F(inputStep, windowButtonsAskTheWindowToCloseAndMinimise) {
    const frameResult minimise = click(state->minimizeBtn);
    EXPECT_TRUE(minimise.requests.minimise);
    EXPECT_FALSE(minimise.requests.close);
    const frameResult close = click(state->closeBtn);
    EXPECT_TRUE(close.requests.close);
    EXPECT_FALSE(close.requests.minimise);
}

TEST_F(inputStep, linksAndNewsOpenTheURLOfTheirRow) {
    const auto links = navLinks();
    for (std::size_t i = 0; i < links.size(); ++i)
        click(state->navBtns[i]);
    std::vector<std::string> want;
    for (const auto& l : links)
        want.push_back(l.URL);
    EXPECT_EQ(opened, want);

    // Cards out of view are not laid out; their clicks arrive as the toolkit delivers them.
    opened.clear();
    const auto news = newsItems();
    for (std::size_t i = 0; i < news.size(); ++i) {
        ++state->newsClicks[i].pendingClicks;
        frame();
        ASSERT_EQ(opened.size(), i + 1);
        EXPECT_EQ(opened[i], news[i].URL);
    }
}

struct settingsCase {
    const char* name;
    int startupToggles;
    bool untickDesktop;                // untick the bottom bar's desktop box first
    std::optional<std::string> saved;  // the settings file after Close; nothing: not written
};

void PrintTo(const settingsCase& c, std::ostream* os) { *os << c.name; }

class settingsClose : public inputStep, public testing::WithParamInterface<settingsCase> {};

TEST_P(settingsClose, savesTheThreeChoicesOnlyWhenTheStartupChoiceChanged) {
    const settingsCase c = GetParam();
    if (c.untickDesktop) click(state->desktopCheck.click);
    click(state->settingsBtn);
    ASSERT_TRUE(state->settingsOpen);
    for (int i = 0; i < c.startupToggles; ++i)
        click(state->startupCheck.click);
    EXPECT_EQ(state->startupCheck.Value, c.startupToggles % 2 == 1);
    click(state->settingsClose);
    EXPECT_FALSE(state->settingsOpen);
    EXPECT_EQ(settingsBytes(), c.saved);
    EXPECT_EQ(state->openOnStartup, c.startupToggles % 2 == 1);
}

INSTANTIATE_TEST_SUITE_P(
    table, settingsClose,
    testing::Values(settingsCase{"untouched", 0, false, std::nullopt},
                    settingsCase{"toggled", 1, false,
                                 R"({"openOnStartup":true,"desktopShortcut":true,"pinToTaskbar":true})"},
                    settingsCase{"toggledBack", 2, false, std::nullopt},
                    settingsCase{"toggledWithDesktopUnticked", 1, true,
                                 R"({"openOnStartup":true,"desktopShortcut":false,"pinToTaskbar":true})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(inputStep, settingsButtonWhileOpenShowsTheSavedChoiceAgain) {
    click(state->settingsBtn);
    click(state->startupCheck.click);
    ASSERT_TRUE(state->startupCheck.Value);
    click(state->settingsBtn);  // through the open overlay
    EXPECT_TRUE(state->settingsOpen);
    EXPECT_FALSE(state->startupCheck.Value);
    click(state->settingsClose);
    EXPECT_EQ(settingsBytes(), std::nullopt);
}

// The controls are asked in a fixed order within one frame: the settings button (which drops the
// unsaved toggle) comes before the overlay's Close (which then finds nothing to save).
TEST_F(inputStep, clicksOfOneFrameAreHandledInTheFixedOrder) {
    click(state->settingsBtn);
    click(state->startupCheck.click);
    ++state->settingsBtn.pendingClicks;
    ++state->settingsClose.pendingClicks;
    frame();
    EXPECT_FALSE(state->settingsOpen);
    EXPECT_FALSE(state->openOnStartup);
    EXPECT_EQ(settingsBytes(), std::nullopt);
}

TEST_F(inputStep, copyPutsTheWholeBodyOnTheClipboardAndCloseHidesThePanel) {
    state->setError("Client Failed to Start", "line one\nline two <&>" + versionLine);
    frame();
    const frameResult copied = click(state->errorCopy);
    ASSERT_TRUE(copied.requests.clipboard.has_value());
    EXPECT_EQ(*copied.requests.clipboard, "line one\nline two <&>" + versionLine);
    EXPECT_TRUE(showError());
    EXPECT_TRUE(findText(rig.h, "Client Failed to Start").has_value());
    click(state->errorClose);
    EXPECT_FALSE(showError());
    // The frame that handled Close already draws no panel.
    EXPECT_FALSE(findText(rig.h, "Client Failed to Start").has_value());
    EXPECT_EQ(errorTexts().first, "Client Failed to Start");
}

enum class phase { updating, failedWithoutError, failedWithError, ready, launching };

struct launchCase {
    const char* name;
    phase before;
    bool overlaysOpen;  // the click lands on LAUNCH through both open overlays
};

void PrintTo(const launchCase& c, std::ostream* os) { *os << c.name; }

class launchClick : public inputStep, public testing::WithParamInterface<launchCase> {
protected:
    void enter(phase p) {
        switch (p) {
            case phase::updating: break;
            case phase::failedWithoutError: state->finishUpdates(std::unexpected(makeError(""))); break;
            case phase::failedWithError:
                state->finishUpdates(std::unexpected(makeError("download failed after 3 attempts: EOF")));
                break;
            case phase::ready: makeReady(); break;
            case phase::launching:
                makeReady();
                state->beginLaunch();
                break;
        }
        state->closeError();
    }
};

TEST_P(launchClick, actsAsThePhaseSays) {
    const launchCase c = GetParam();
    enter(c.before);
    if (c.overlaysOpen) {
        state->setError("Earlier Error", "earlier body");
        if (c.before == phase::launching) state->beginLaunch();
        state->settingsOpen = true;
    }
    frame();
    const statusLine statusBefore = state->getStatus();
    const frameResult handled = click(state->launchBtn);
    const statusLine status = state->getStatus();
    // The launch button logs its own ticks while busy; the click's record is the one of interest.
    const auto events = eventsAt("ui:launchClick");
    // The frame that handled the click already shows what it did: the button's new label, the
    // panel it opened.
    const auto buttonLabel = [&] {
        for (const char* label : {"UPDATING...", "UPDATE FAILED", "LAUNCH", "LAUNCHING."}) {
            if (findText(rig.h, label)) return std::string(label);
        }
        return std::string("none");
    };
    const bool panelShown = findText(rig.h, errorTexts().first).has_value();

    switch (c.before) {
        case phase::updating:
            EXPECT_TRUE(showError());
            EXPECT_EQ(errorTexts(),
                      std::make_pair(
                          std::string("Still Updating"),
                          std::string("The launcher is still updating.\nPlease wait until the button says LAUNCH.")));
            EXPECT_EQ(status.text, statusBefore.text);
            EXPECT_EQ(status.percent, statusBefore.percent);
            EXPECT_FALSE(state->isReady());
            EXPECT_FALSE(state->isUpdateFailed());
            EXPECT_EQ(buttonLabel(), "UPDATING...");
            EXPECT_TRUE(panelShown);
            break;
        case phase::failedWithoutError:
            EXPECT_TRUE(showError());
            EXPECT_EQ(errorTexts(),
                      std::make_pair(
                          std::string("Update Failed"),
                          "The launcher could not finish updating.\nRestart the launcher to try again." + versionLine));
            EXPECT_EQ(buttonLabel(), "UPDATE FAILED");
            EXPECT_TRUE(panelShown);
            break;
        case phase::failedWithError:
            EXPECT_TRUE(showError());
            EXPECT_EQ(errorTexts(),
                      std::make_pair(std::string("Update Failed"),
                                     "The launcher could not finish updating.\nRestart the launcher to try again."
                                     "\n\nLast update error:\ndownload failed after 3 attempts: EOF" +
                                         versionLine));
            EXPECT_EQ(buttonLabel(), "UPDATE FAILED");
            EXPECT_TRUE(panelShown);
            break;
        case phase::ready:
            EXPECT_TRUE(busy());
            EXPECT_EQ(status.text, "Launching...");
            EXPECT_EQ(status.percent, 100);
            EXPECT_TRUE(handled.requests.redrawNow);
            EXPECT_EQ(buttonLabel(), "LAUNCHING.");
            EXPECT_EQ(launches, (std::vector<std::pair<bool, bool>>{{true, true}}));
            EXPECT_EQ(settingsBytes(), R"({"openOnStartup":false,"desktopShortcut":true,"pinToTaskbar":true})");
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0]["hypothesisId"], "A");
            EXPECT_EQ(events[0]["location"], "ui:launchClick");
            EXPECT_EQ(events[0]["message"], "launch click set busyLaunch");
            EXPECT_EQ(events[0]["data"],
                      (nlohmann::json{{"fromWorker", false}, {"wantDesktop", true}, {"wantTaskbar", true}}));
            break;
        case phase::launching:
            EXPECT_TRUE(busy());
            EXPECT_EQ(status.text, statusBefore.text);
            EXPECT_EQ(showError(), c.overlaysOpen);
            EXPECT_EQ(buttonLabel(), "LAUNCHING.");
            break;
    }
    if (c.before != phase::ready) {
        EXPECT_TRUE(launches.empty());
        EXPECT_EQ(settingsBytes(), std::nullopt);
        EXPECT_TRUE(events.empty());
    }
    if (c.before != phase::launching && c.before != phase::ready) {
        EXPECT_FALSE(busy());
    }
    EXPECT_EQ(state->settingsOpen, c.overlaysOpen);  // LAUNCH leaves the settings overlay as it was
}

INSTANTIATE_TEST_SUITE_P(table, launchClick,
                         testing::Values(launchCase{"updating", phase::updating, false},
                                         launchCase{"updatingThroughOverlays", phase::updating, true},
                                         launchCase{"failedWithoutLastError", phase::failedWithoutError, false},
                                         launchCase{"failedWithLastError", phase::failedWithError, false},
                                         launchCase{"failedThroughOverlays", phase::failedWithError, true},
                                         launchCase{"ready", phase::ready, false},
                                         launchCase{"readyThroughOverlays", phase::ready, true},
                                         launchCase{"alreadyLaunching", phase::launching, false},
                                         launchCase{"alreadyLaunchingThroughOverlays", phase::launching, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(inputStep, aSecondLaunchWhileTheFirstRunsDoesNothing) {
    makeReady();
    state->closeError();
    frame();
    click(state->launchBtn);
    click(state->launchBtn);
    EXPECT_EQ(launches.size(), 1u);
    EXPECT_EQ(eventsAt("ui:launchClick").size(), 1u);
}

TEST_F(inputStep, theWorkerGetsTheCheckboxValuesOfTheClickAndTheyAreSaved) {
    makeReady();
    frame();
    click(state->desktopCheck.click);
    ASSERT_FALSE(state->desktopCheck.Value);
    click(state->launchBtn);
    EXPECT_EQ(launches, (std::vector<std::pair<bool, bool>>{{false, true}}));
    EXPECT_EQ(settingsBytes(), R"({"openOnStartup":false,"desktopShortcut":false,"pinToTaskbar":true})");
    const auto events = eventsAt("ui:launchClick");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["data"],
              (nlohmann::json{{"fromWorker", false}, {"wantDesktop", false}, {"wantTaskbar", true}}));
}

TEST_F(inputStep, aSettingsFileThatCannotBeWrittenLosesNothingInMemory) {
    // A directory where the settings file belongs: every save fails.
    ASSERT_TRUE(makeDirs(settingsFile()));
    click(state->settingsBtn);
    click(state->startupCheck.click);
    click(state->settingsClose);
    EXPECT_TRUE(state->openOnStartup);
    EXPECT_FALSE(state->settingsOpen);
    makeReady();
    state->closeError();
    frame();
    click(state->launchBtn);
    EXPECT_EQ(launches.size(), 1u);  // the failed save does not stop the launch
}

}  // namespace
}  // namespace quillmar::test
