// The shell's start: the state built from the settings file (present, absent or garbage) and the
// compiled-in pictures, the picture loaders' failures, the window options, and the one console
// line a failing window writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "app/content.hpp"
#include "app/paths.hpp"
#include "shell_fixture.hpp"
#include "ui/app_shell.hpp"

namespace quillmar::test {
namespace {

// One row of the settings table. content is written verbatim as the settings file, and the three
// flags are the expected checkbox values.
struct settingsFileCase {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    bool startup, desktop, taskbar;
};

// gtest finds this overload by argument lookup, so failures name the row instead of dumping the
// struct's bytes.
void PrintTo(const settingsFileCase& c, std::ostream* os) { *os << c.name; }

class newStateFromSettings : public testing::TestWithParam<settingsFileCase> {};

// openOnStartup is checked twice: the plain field and the startup checkbox must agree.
TEST_P(newStateFromSettings, keepsAllThreeChoices) {
    const settingsFileCase c = GetParam();
    isolatedHome home;
    // The file is written before newAppState, the call whose result is checked against the row.
    if (c.content) writeFile(settingsFile(), *c.content);
    const std::unique_ptr<appState> state = newAppState();
    EXPECT_EQ(state->openOnStartup, c.startup);
    EXPECT_EQ(state->startupCheck.Value, c.startup);
    EXPECT_EQ(state->desktopCheck.Value, c.desktop);
    EXPECT_EQ(state->taskbarCheck.Value, c.taskbar);
}

// The absent, garbage and empty rows expect the same values: startup off, desktop and taskbar on.
// So an unreadable file ends the same way as no file. The lambda names each instance after its
// row, so row names must stay valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(
    table, newStateFromSettings,
    testing::Values(settingsFileCase{"absent", std::nullopt, false, true, true},
                    settingsFileCase{"allOn", R"({"openOnStartup":true,"desktopShortcut":true,"pinToTaskbar":true})",
                                     true, true, true},
                    settingsFileCase{"allOff",
                                     R"({"openOnStartup":false,"desktopShortcut":false,"pinToTaskbar":false})", false,
                                     false, false},
                    settingsFileCase{"mixed", R"({"openOnStartup":true,"desktopShortcut":false,"pinToTaskbar":true})",
                                     true, false, true},
                    settingsFileCase{"garbage", "\x89PNG not json {", false, true, true},
                    settingsFileCase{"empty", "", false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty home gives a state at the preparing text and 0%, neither ready nor failed, with no
// error texts. It has one button per nav link, and one click slot and one decoded 314 x 177
// picture per news item.
TEST(newState, startsUpdatingWithEveryRowStateAndPicture) {
    isolatedHome home;
    const std::unique_ptr<appState> state = newAppState();
    const statusLine status = state->getStatus();
    EXPECT_EQ(status.text, "Preparing to check for updates...");
    EXPECT_EQ(status.percent, 0);
    EXPECT_FALSE(state->isReady());
    EXPECT_FALSE(state->isUpdateFailed());
    EXPECT_EQ(state->getLastUpdateErr(), "");
    const stateSnapshot now = state->snapshot();
    EXPECT_FALSE(now.busyLaunch);
    EXPECT_FALSE(now.showError);
    EXPECT_FALSE(state->settingsOpen);
    EXPECT_EQ(now.errorTitle, "");
    EXPECT_EQ(now.errorBody, "");
    EXPECT_EQ(state->lastLaunchDots, 0);
    EXPECT_EQ(state->navBtns.size(), navLinks().size());
    EXPECT_EQ(state->newsClicks.size(), newsItems().size());
    ASSERT_EQ(state->newsImgs.size(), newsItems().size());
    for (const picture& pic : state->newsImgs) {
        ASSERT_TRUE(hasPicture(pic));
        EXPECT_EQ(pic.width, 314);
        EXPECT_EQ(pic.height, 177);
    }
    EXPECT_TRUE(hasPicture(state->bgImg));
    EXPECT_EQ(state->list.offset, 0);
}

// loadPNG tells a missing embedded file from a failed decode by its message. mustLoadOptionalPNG
// turns both into an empty picture. new_3.png is embedded, but new_10.png is not.
TEST(pictures, loadersReportWhatFailedAndTheOptionalOneNeverFails) {
    const auto missing = loadPNG("assets/nothing.png");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "no embedded file assets/nothing.png");

    const auto news = loadNewsPNG("new_3.png");
    ASSERT_TRUE(news.has_value()) << news.error().message;
    EXPECT_EQ(news->width, 314);
    EXPECT_FALSE(loadNewsPNG("new_10.png").has_value());

    // An embedded file that is not a PNG fails to decode: an empty slot, no error.
    const auto notPNG = loadPNG("assets/icon.ico");
    ASSERT_FALSE(notPNG.has_value());
    EXPECT_TRUE(notPNG.error().message.starts_with("decode PNG: ")) << notPNG.error().message;
    EXPECT_FALSE(hasPicture(mustLoadOptionalPNG("assets/icon.ico")));
    EXPECT_FALSE(hasPicture(mustLoadOptionalPNG("assets/nothing.png")));
    const picture icon = mustLoadOptionalPNG("assets/icon.png");
    EXPECT_EQ(icon.width, 256);
    EXPECT_EQ(icon.height, 256);
}

TEST(windowOptionsOfTheLauncher, titleSizeAndMinimum) {
    const windowOptions o = launcherWindowOptions();
    EXPECT_EQ(o.title, "Quillmar Launcher");
    EXPECT_EQ(o.widthDp, 1000);
    EXPECT_EQ(o.heightDp, 650);
    EXPECT_EQ(o.minWidthDp, 800);
    EXPECT_EQ(o.minHeightDp, 500);
}

// Each scopedEnv puts TZ back when it leaves scope. tzset is called after every change so local
// time conversion uses the new zone. In POSIX TZ the offset sign is inverted, so JST-9 is nine
// hours east of UTC, and the same second prints 19:00:05 instead of 10:00:05.
TEST(fatalLine, localDateAndTimeToTheSecondThenTheText) {
    scopedEnv tz("TZ", "UTC0");
    tzset();
    EXPECT_EQ(fatalLine("no display: x", 1780567205), "2026/06/04 10:00:05 no display: x");
    scopedEnv tokyo("TZ", "JST-9");  // POSIX form: needs no time zone files
    tzset();
    EXPECT_EQ(fatalLine("e", 1780567205), "2026/06/04 19:00:05 e");
}

}  // namespace
}  // namespace quillmar::test
