// The input step against the shared state: real clicks on the areas the previous frame laid out,
// then the frame that handles them (input step, then layout), with the window's outside replaced
// by recorders: the URLs opened and the launch workers started. Settings and the event log are
// real files in a private home.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/content.hpp"
#include "app/paths.hpp"
#include "gui/keys.hpp"
#include "shell_fixture.hpp"
#include "support/window_rig.hpp"
#include "ui/app_shell.hpp"
#include "ui/input.hpp"
#include "ui/theme.hpp"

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

    // A key pressed before the next frame, and that frame.
    frameResult press(keyName key, bool ctrl = false, bool repeat = false) {
        deliverKey(*rig.h.frame, keyPress{key, ctrl, repeat});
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

enum class closedBy { click, escape, enter };

std::string closedByName(closedBy how) {
    switch (how) {
        case closedBy::click: return "ByClick";
        case closedBy::escape: return "ByEscape";
        case closedBy::enter: return "ByEnter";
    }
    return "";
}

// Escape and Enter close the overlay as its Close button does.
class settingsClose : public inputStep, public testing::WithParamInterface<std::tuple<settingsCase, closedBy>> {};

TEST_P(settingsClose, savesTheThreeChoicesOnlyWhenTheStartupChoiceChanged) {
    const auto [c, how] = GetParam();
    if (c.untickDesktop) click(state->desktopCheck.click);
    click(state->settingsBtn);
    ASSERT_TRUE(state->settingsOpen);
    for (int i = 0; i < c.startupToggles; ++i)
        click(state->startupCheck.click);
    EXPECT_EQ(state->startupCheck.Value, c.startupToggles % 2 == 1);
    switch (how) {
        case closedBy::click: click(state->settingsClose); break;
        case closedBy::escape: press(keyName::escape); break;
        case closedBy::enter: press(keyName::enter); break;
    }
    EXPECT_FALSE(state->settingsOpen);
    EXPECT_FALSE(showError()) << "the key closed the overlay, it did not act as LAUNCH";
    EXPECT_TRUE(launches.empty());
    EXPECT_EQ(settingsBytes(), c.saved);
    EXPECT_EQ(state->openOnStartup, c.startupToggles % 2 == 1);
}

INSTANTIATE_TEST_SUITE_P(
    table, settingsClose,
    testing::Combine(
        testing::Values(settingsCase{"untouched", 0, false, std::nullopt},
                        settingsCase{"toggled", 1, false,
                                     R"({"openOnStartup":true,"desktopShortcut":true,"pinToTaskbar":true})"},
                        settingsCase{"toggledBack", 2, false, std::nullopt},
                        settingsCase{"toggledWithDesktopUnticked", 1, true,
                                     R"({"openOnStartup":true,"desktopShortcut":false,"pinToTaskbar":true})"}),
        testing::Values(closedBy::click, closedBy::escape, closedBy::enter)),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + closedByName(std::get<1>(info.param)); });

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

// Enter does in every phase exactly what a click on LAUNCH does while no overlay is open; a click
// reaches LAUNCH through the open overlays too.
class launchClick : public inputStep, public testing::WithParamInterface<std::tuple<launchCase, bool>> {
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
    const auto [c, byEnter] = GetParam();
    enter(c.before);
    if (c.overlaysOpen) {
        state->setError("Earlier Error", "earlier body");
        if (c.before == phase::launching) state->beginLaunch();
        state->settingsOpen = true;
    }
    frame();
    const statusLine statusBefore = state->getStatus();
    const frameResult handled = byEnter ? press(keyName::enter) : click(state->launchBtn);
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

// Every case by click; by Enter only where no overlay is open (Enter closes an open one instead).
std::vector<std::tuple<launchCase, bool>> launchCases() {
    const launchCase cases[] = {launchCase{"updating", phase::updating, false},
                                launchCase{"updatingThroughOverlays", phase::updating, true},
                                launchCase{"failedWithoutLastError", phase::failedWithoutError, false},
                                launchCase{"failedWithLastError", phase::failedWithError, false},
                                launchCase{"failedThroughOverlays", phase::failedWithError, true},
                                launchCase{"ready", phase::ready, false},
                                launchCase{"readyThroughOverlays", phase::ready, true},
                                launchCase{"alreadyLaunching", phase::launching, false},
                                launchCase{"alreadyLaunchingThroughOverlays", phase::launching, true}};
    std::vector<std::tuple<launchCase, bool>> out;
    for (const launchCase& c : cases) {
        out.emplace_back(c, false);
        if (!c.overlaysOpen) out.emplace_back(c, true);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(table, launchClick, testing::ValuesIn(launchCases()), [](const auto& info) {
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "ByEnter" : "ByClick");
});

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

class closingKey : public inputStep, public testing::WithParamInterface<keyName> {};

// Escape and Enter close the error panel first, then the settings overlay under it, and launch
// nothing while either is open; a ready launcher shows its error panel over the settings here.
TEST_P(closingKey, closesTheErrorPanelFirstThenTheSettingsOverlay) {
    const keyName key = GetParam();
    makeReady();
    click(state->settingsBtn);
    click(state->startupCheck.click);
    state->setError("Client Failed to Start", "body");
    press(key);
    EXPECT_FALSE(showError());
    EXPECT_TRUE(state->settingsOpen);
    EXPECT_EQ(settingsBytes(), std::nullopt);
    press(key);
    EXPECT_FALSE(state->settingsOpen);
    EXPECT_EQ(settingsBytes(), R"({"openOnStartup":true,"desktopShortcut":true,"pinToTaskbar":true})");
    EXPECT_TRUE(launches.empty());
    EXPECT_FALSE(busy());
    press(key);  // no overlay left: Escape does nothing, Enter is LAUNCH
    EXPECT_FALSE(state->settingsOpen);
    EXPECT_FALSE(showError());
    EXPECT_EQ(launches.size(), key == keyName::enter ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(keys, closingKey, testing::Values(keyName::escape, keyName::enter), [](const auto& info) {
    return std::string(info.param == keyName::enter ? "enter" : "escape");
});

struct shortcutCase {
    const char* name;
    keyPress key;
    bool errorShown;
    bool copies;  // the error body reaches the clipboard
    bool closes;  // the window is asked to close
    bool hidesThePanel;
};

void PrintTo(const shortcutCase& c, std::ostream* os) { *os << c.name; }

class shortcut : public inputStep, public testing::WithParamInterface<shortcutCase> {};

// Ctrl+C is Copy while the panel shows, Ctrl+Q and Ctrl+W the close button. A key held down acts
// once: its repeats do nothing.
TEST_P(shortcut, actsAsItsButtonOnce) {
    const shortcutCase c = GetParam();
    if (c.errorShown) state->setError("Update Failed", "the body" + versionLine);
    frame();
    deliverKey(*rig.h.frame, c.key);
    const frameResult handled = frame();
    EXPECT_EQ(handled.requests.clipboard,
              c.copies ? std::optional<std::string>("the body" + versionLine) : std::nullopt);
    EXPECT_EQ(handled.requests.close, c.closes);
    EXPECT_FALSE(handled.requests.minimise);
    EXPECT_EQ(showError(), c.errorShown && !c.hidesThePanel);
}

INSTANTIATE_TEST_SUITE_P(
    table, shortcut,
    testing::Values(shortcutCase{"ctrlCWithThePanel", {keyName::c, true, false}, true, true, false, false},
                    shortcutCase{"ctrlCWithoutThePanel", {keyName::c, true, false}, false, false, false, false},
                    shortcutCase{"cAloneWithThePanel", {keyName::c, false, false}, true, false, false, false},
                    shortcutCase{"ctrlCRepeated", {keyName::c, true, true}, true, false, false, false},
                    shortcutCase{"ctrlQ", {keyName::q, true, false}, false, false, true, false},
                    shortcutCase{"ctrlW", {keyName::w, true, false}, true, false, true, false},
                    shortcutCase{"qAlone", {keyName::q, false, false}, false, false, false, false},
                    shortcutCase{"ctrlQRepeated", {keyName::q, true, true}, false, false, false, false},
                    shortcutCase{"escape", {keyName::escape, false, false}, true, false, false, true},
                    shortcutCase{"escapeRepeated", {keyName::escape, false, true}, true, false, false, false},
                    shortcutCase{
                        "enterRepeatedOpensNoPanel", {keyName::enter, false, true}, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Keys of one frame act in the order they came: Escape then Enter leaves LAUNCH's panel open
// while updating, Enter then Escape closes it again.
TEST_F(inputStep, keysOfOneFrameActInTheOrderTheyCame) {
    deliverKey(*rig.h.frame, keyPress{keyName::escape});
    deliverKey(*rig.h.frame, keyPress{keyName::enter});
    frame();
    EXPECT_TRUE(showError());
    EXPECT_EQ(errorTexts().first, "Still Updating");
    state->closeError();
    deliverKey(*rig.h.frame, keyPress{keyName::enter});
    deliverKey(*rig.h.frame, keyPress{keyName::escape});
    frame();
    EXPECT_FALSE(showError());
}

// A key acts on the frame after it or not at all: a frame that did not run the input step drops it.
TEST_F(inputStep, aKeyTheNextFrameDidNotTakeIsDropped) {
    state->setError("Update Failed", "body");
    frame();
    deliverKey(*rig.h.frame, keyPress{keyName::escape});
    drawRoot(rig);  // the layout step alone
    frame();
    EXPECT_TRUE(showError());
}

struct scrollKeyCase {
    const char* name;
    std::vector<keyPress> keys;
    // The offset after them, from the list's wheel step, visible height and largest offset.
    int (*expected)(const listState& list);
};

void PrintTo(const scrollKeyCase& c, std::ostream* os) { *os << c.name; }

class scrollKeys : public inputStep, public testing::WithParamInterface<scrollKeyCase> {};

// The news list moves as its wheel does: a notch per arrow, a visible height per page, its ends on
// Home and End; held down, the keys keep scrolling; never past either end.
TEST_P(scrollKeys, moveTheNewsList) {
    const scrollKeyCase c = GetParam();
    frame();
    const listState& list = state->list;
    ASSERT_GT(maxScroll(list), 2 * list.viewHeight) << "the news must be taller than two views";
    ASSERT_EQ(list.wheelStep, 60);
    for (const keyPress& k : c.keys)
        deliverKey(*rig.h.frame, k);
    frame();
    EXPECT_EQ(list.offset, c.expected(list));
}

INSTANTIATE_TEST_SUITE_P(
    table, scrollKeys,
    testing::Values(
        scrollKeyCase{"downOnce", {{keyName::down}}, [](const listState& l) { return l.wheelStep; }},
        scrollKeyCase{"downHeld",
                      {{keyName::down}, {keyName::down, false, true}, {keyName::down, false, true}},
                      [](const listState& l) { return 3 * l.wheelStep; }},
        scrollKeyCase{"downThenUp",
                      {{keyName::down}, {keyName::down}, {keyName::up}},
                      [](const listState& l) { return l.wheelStep; }},
        scrollKeyCase{"upAtTheTop", {{keyName::up}}, [](const listState&) { return 0; }},
        scrollKeyCase{"pageDown", {{keyName::pageDown}}, [](const listState& l) { return l.viewHeight; }},
        scrollKeyCase{"pageDownTwiceThenUp",
                      {{keyName::pageDown}, {keyName::pageDown}, {keyName::pageUp}},
                      [](const listState& l) { return l.viewHeight; }},
        scrollKeyCase{"end", {{keyName::end}}, [](const listState& l) { return maxScroll(l); }},
        scrollKeyCase{
            "downAtTheEnd", {{keyName::end}, {keyName::down}}, [](const listState& l) { return maxScroll(l); }},
        scrollKeyCase{"endThenHome", {{keyName::end}, {keyName::home}}, [](const listState&) { return 0; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The keyboard focus: Tab and Shift+Tab visit every control that acts on a click in reading order
// (only the top overlay's while one is open), Space and Enter act as its click, a pointer click
// takes the focus away, and the focused control wears a 2 dp accent ring 1 dp outside it.
class keyboardFocus : public inputStep {
protected:
    void tab(bool backwards = false) {
        deliverKey(*rig.h.frame, keyPress{keyName::tab, false, false, backwards});
        frame();
    }
    // The accent strokes that are focus rings: 2 px wide at density 1.
    std::vector<paintedOp> rings() {
        std::vector<paintedOp> out;
        for (const paintedOp& o : paintedOfKind(rig.h, paintKind::stroke)) {
            if (o.c == accentColor && o.width == 2) out.push_back(o);
        }
        return out;
    }
};

TEST_F(keyboardFocus, tabVisitsEveryControlInReadingOrderAndRoundAgain) {
    std::vector<const clickState*> expected{&state->settingsBtn, &state->minimizeBtn, &state->closeBtn};
    for (const clickState& link : state->navBtns)
        expected.push_back(&link);
    for (const clickState& card : state->newsClicks)
        expected.push_back(&card);
    expected.insert(expected.end(), {&state->desktopCheck.click, &state->taskbarCheck.click, &state->launchBtn});
    for (std::size_t i = 0; i <= expected.size(); ++i) {
        tab();
        EXPECT_EQ(state->focused, expected[i % expected.size()]) << "Tab number " << i + 1;
    }
    state->focused = nullptr;
    tab(true);
    EXPECT_EQ(state->focused, &state->launchBtn) << "Shift+Tab starts at the last control";
    tab(true);
    EXPECT_EQ(state->focused, &state->taskbarCheck.click);
}

TEST_F(keyboardFocus, anOpenOverlayKeepsTheFocusAmongItsOwnControls) {
    struct overlayCase {
        const char* name;
        std::function<void(appState&)> open;
        std::vector<const clickState*> order;
    };
    const overlayCase cases[] = {
        {"settings", [](appState& s) { s.settingsOpen = true; }, {&state->startupCheck.click, &state->settingsClose}},
        {"error over settings",
         [](appState& s) {
             s.settingsOpen = true;
             s.setError("Launch Failed", "body");
         },
         {&state->errorCopy, &state->errorClose}},
    };
    for (const overlayCase& c : cases) {
        SCOPED_TRACE(c.name);
        tab();  // the settings button, beneath the overlay once it opens
        c.open(*state);
        frame();
        EXPECT_EQ(state->focused, nullptr) << "a control the overlay hides keeps no focus";
        for (std::size_t i = 0; i <= c.order.size(); ++i) {
            tab();
            EXPECT_EQ(state->focused, c.order[i % c.order.size()]);
        }
        state->closeError();
        state->settingsOpen = false;
        state->focused = nullptr;
        frame();
    }
}

TEST_F(keyboardFocus, spaceAndEnterActAsTheFocusedControlsClick) {
    tab();
    tab();
    tab();
    tab();  // the first link
    press(keyName::enter);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], navLinks()[0].URL);
    EXPECT_FALSE(showError()) << "Enter on a focused link is no LAUNCH";
    press(keyName::space);
    EXPECT_EQ(opened.size(), 2u);

    state->focused = &state->desktopCheck.click;
    press(keyName::space);
    EXPECT_FALSE(state->desktopCheck.Value) << "Space toggles the focused checkbox";
    press(keyName::enter);
    EXPECT_TRUE(state->desktopCheck.Value);

    state->focused = &state->settingsBtn;
    press(keyName::enter);
    EXPECT_TRUE(state->settingsOpen);
    tab();
    tab();
    ASSERT_EQ(state->focused, &state->settingsClose);
    click(state->startupCheck.click);  // a pointer click takes the focus away
    EXPECT_EQ(state->focused, nullptr);
    state->focused = &state->settingsClose;
    press(keyName::space);
    EXPECT_FALSE(state->settingsOpen);
    EXPECT_EQ(settingsBytes(), R"({"openOnStartup":true,"desktopShortcut":true,"pinToTaskbar":true})")
        << "Close by the keyboard saves as its click does";
    EXPECT_EQ(state->focused, nullptr);
    EXPECT_TRUE(launches.empty());
}

TEST_F(keyboardFocus, aPointerClickClearsTheFocusSoEnterIsLaunchAgain) {
    tab();
    ASSERT_NE(state->focused, nullptr);
    click(state->taskbarCheck.click);
    EXPECT_EQ(state->focused, nullptr);
    EXPECT_TRUE(rings().empty());
    press(keyName::enter);
    EXPECT_TRUE(showError()) << "Enter without a focus is LAUNCH (still updating)";
}

TEST_F(keyboardFocus, theRingShowsOnlyAfterTheKeyboardMovedTheFocus) {
    EXPECT_TRUE(rings().empty());
    const std::vector<const clickState*> targets{&state->navBtns[0], &state->launchBtn, &state->newsClicks[0]};
    for (const clickState* target : targets) {
        state->focused = nullptr;
        frame();
        while (state->focused != target)
            tab();
        const std::vector<paintedOp> shown = rings();
        ASSERT_EQ(shown.size(), 1u);
        const rectF area = *clickAreaOf(rig.h, target);
        // A 2 px line whose inner edge lies 1 px outside the control: its centre 2 px out.
        expectRectNear(shown[0].rect, rectF{area.x0 - 2, area.y0 - 2, area.x1 + 2, area.y1 + 2}, 0.5f, "ring");
        // Whole, even round a card at the edge of the news list's view, which clips the card.
        const rectF& ring = shown[0].rect;
        const rectF& clip = shown[0].clip;
        EXPECT_TRUE(clip.x0 <= ring.x0 - 1 && clip.y0 <= ring.y0 - 1 && clip.x1 >= ring.x1 + 1 &&
                    clip.y1 >= ring.y1 + 1)
            << "the ring is cut";
    }
}

TEST_F(keyboardFocus, aCardThatTakesTheFocusIsScrolledIntoView) {
    const clickState* last = &state->newsClicks.back();
    while (state->focused != last)
        tab();
    frame();
    const std::optional<rectF> card = clickAreaOf(rig.h, last);
    ASSERT_TRUE(card);
    EXPECT_GT(state->list.offset, 0);
    const auto views = areasOf(rig.h, areaKind::scroll, &state->list);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_GE(card->y0, views[0].y0);
    EXPECT_LE(card->y1, views[0].y1);
    EXPECT_NEAR(height(*card), 250, 0.5f) << "the whole card is in view";
    while (state->focused != &state->newsClicks.front())
        tab();
    EXPECT_EQ(state->list.offset, 0);
}

}  // namespace
}  // namespace quillmar::test
