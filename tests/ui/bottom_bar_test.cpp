// The bottom bar laid out headless: the progress fill's arithmetic, the button-state table, the
// busy label's dots and the diagnostic events they write, the button's look in each state, the
// background slid beneath the measured content, the checkbox lines and a status line that wraps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "app/debug_log.hpp"
#include "gui/paint.hpp"
#include "support/temp_dir.hpp"
#include "support/window_rig.hpp"
#include "ui/bottom_bar.hpp"

namespace quillmar::test {
namespace {

using namespace std::chrono_literals;
using clock = std::chrono::system_clock;

constexpr color accent = rgba(0x3C82B4FF);
constexpr color track = rgba(0x14141EFF);
constexpr color barBackground = rgba(0x0A0F14FF);

// The bar over the record's current status with the phase flags given: the bar reads what the
// frame's snapshot says, so any combination can be drawn, even one no run of the launcher reaches.
frameResult drawBar(windowRig& rig, bool busy, bool failed, bool ready) {
    stateSnapshot now = rig.state->snapshot();
    now.busyLaunch = busy;
    now.updateFailed = failed;
    now.ready = ready;
    return drawWith(rig,
                    [&](const theme& th, appState& state, layoutContext ctx) { layoutBottomBar(th, state, now, ctx); });
}

struct progressCase {
    const char* name;
    int percent;
    int maxWidth;  // px offered
    float scale;
    int trackWidth;
    int fillWidth;  // 0: no fill painted
};

class progressBar : public testing::TestWithParam<progressCase> {};

TEST_P(progressBar, clampsTruncatesAndStopsAtSixHundredDp) {
    const progressCase& c = GetParam();
    windowRig rig(point{2000, 200}, c.scale);
    dimensions used;
    drawWith(rig, [&](const theme&, appState&, layoutContext ctx) {
        ctx.limits = constraints{point{}, point{c.maxWidth, 200}};
        used = layoutProgress(c.percent, ctx);
    });
    const int h = static_cast<int>(25 * c.scale);
    EXPECT_EQ(used.size, (point{c.trackWidth, h}));
    const auto tracks = fillsOfColor(rig.h, track);
    ASSERT_EQ(tracks.size(), 1u);  // the track at every percent, 0 included
    EXPECT_EQ(tracks[0], rectOf(0, 0, static_cast<float>(c.trackWidth), static_cast<float>(h)));
    const auto fills = fillsOfColor(rig.h, accent);
    if (c.fillWidth == 0) {
        EXPECT_TRUE(fills.empty());
    } else {
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0], rectOf(0, 0, static_cast<float>(c.fillWidth), static_cast<float>(h)));
    }
    EXPECT_EQ(progressFillWidth(c.trackWidth, c.percent), c.fillWidth);
    EXPECT_TRUE(rig.h.frame->painted.areas.empty());  // the bar takes no input
}

INSTANTIATE_TEST_SUITE_P(
    cases, progressBar,
    testing::Values(progressCase{"zero", 0, 700, 1, 600, 0}, progressCase{"half", 50, 700, 1, 600, 300},
                    progressCase{"full", 100, 700, 1, 600, 600}, progressCase{"above100", 150, 700, 1, 600, 600},
                    progressCase{"negative", -5, 700, 1, 600, 0},
                    progressCase{"onePercentOfNarrowTrack", 1, 90, 1, 90, 0},
                    progressCase{"onePercentOfWideTrack", 1, 700, 1, 600, 6},
                    progressCase{"truncated", 33, 250, 1, 250, 82}, progressCase{"narrowColumn", 42, 300, 1, 300, 126},
                    progressCase{"capAtDensity2", 42, 1800, 2, 1200, 504}),
    [](const testing::TestParamInfo<progressCase>& p) { return std::string(p.param.name); });

struct stateCase {
    const char* name;
    bool busy, failed, ready;
    std::string label;  // at the fixture's frame time
    bool enabled;
};

class launchButtonStates : public testing::TestWithParam<stateCase> {};

TEST_P(launchButtonStates, labelAndLookFollowTheFirstMatchingRow) {
    const stateCase& c = GetParam();
    windowRig rig(point{1000, 650});
    const launchButtonState s = launchButtonFor(c.busy, c.failed, c.ready, rig.h.now);
    EXPECT_EQ(s.label, c.label);
    EXPECT_EQ(s.enabled, c.enabled);

    // The painted bar agrees: label, fill or gradient, and a 200 x 50 dp click area in every state.
    // (A busy bar writes the event log into the rig's private working directory.)
    drawBar(rig, c.busy, c.failed, c.ready);
    const auto area = clickAreaOf(rig.h, &rig.state->launchBtn);
    ASSERT_TRUE(area.has_value());
    EXPECT_EQ(width(*area), 200);
    EXPECT_EQ(height(*area), 50);
    const auto texts = textOps(rig.h);
    const auto label =
        std::find_if(texts.begin(), texts.end(), [&](const paintedText& t) { return t.text == c.label; });
    ASSERT_NE(label, texts.end());
    EXPECT_EQ(label->px, 22);
    EXPECT_NEAR((label->box.x0 + label->box.x1) / 2, (area->x0 + area->x1) / 2, 1);
    const auto disabled = fillsOfColor(rig.h, rgba(0x505050FF));
    const auto gradients = paintedOfKind(rig.h, paintKind::gradient);
    const auto borders = paintedOfKind(rig.h, paintKind::stroke);
    const bool hasBorder = std::any_of(borders.begin(), borders.end(),
                                       [](const paintedOp& o) { return o.c == rgba(0xFFFFFF32) && o.width == 1; });
    if (c.enabled) {
        EXPECT_TRUE(disabled.empty());
        ASSERT_EQ(gradients.size(), 1u);
        EXPECT_EQ(gradients[0].rect, *area);
        EXPECT_EQ(gradients[0].c, rgba(0x3C82B4FF));
        EXPECT_EQ(gradients[0].c2, rgba(0x1E5078FF));
        EXPECT_TRUE(hasBorder);
    } else {
        ASSERT_EQ(disabled.size(), 1u);
        EXPECT_EQ(disabled[0], *area);
        EXPECT_TRUE(gradients.empty());
        EXPECT_FALSE(hasBorder);
    }
    // A disabled look still answers: hover and a click reach the input step.
    clickAt(rig.h, area->x0 + 3, area->y0 + 3);
    EXPECT_EQ(rig.state->launchBtn.pendingClicks, 1);
    EXPECT_TRUE(rig.state->launchBtn.hovered);
}

INSTANTIATE_TEST_SUITE_P(table, launchButtonStates,
                         testing::Values(stateCase{"updating", false, false, false, "UPDATING...", false},
                                         stateCase{"ready", false, false, true, "LAUNCH", true},
                                         stateCase{"failed", false, true, false, "UPDATE FAILED", false},
                                         stateCase{"launching", true, false, true, "LAUNCHING.", false},
                                         stateCase{"busyAndFailed", true, true, false, "LAUNCHING.", false},
                                         stateCase{"readyAndFailed", false, true, true, "UPDATE FAILED", false},
                                         stateCase{"allThree", true, true, true, "LAUNCHING.", false}),
                         [](const testing::TestParamInfo<stateCase>& p) { return std::string(p.param.name); });

TEST(launchButton, hoverBrightensTheEnabledGradientOnly) {
    for (const bool ready : {true, false}) {
        SCOPED_TRACE(ready ? "enabled" : "disabled");
        windowRig rig(point{1000, 650});
        drawBar(rig, false, false, ready);
        const rectF area = *clickAreaOf(rig.h, &rig.state->launchBtn);
        pointerAt(rig.h, area.x0 + 100, area.y0 + 25);
        drawBar(rig, false, false, ready);
        ASSERT_TRUE(rig.state->launchBtn.hovered);
        const auto gradients = paintedOfKind(rig.h, paintKind::gradient);
        if (ready) {
            ASSERT_EQ(gradients.size(), 1u);
            EXPECT_EQ(gradients[0].c, rgba(0x5AA0D2FF));
            EXPECT_EQ(gradients[0].c2, rgba(0x3C82B4FF));
            ASSERT_GE(gradients[0].roundClip, 0);
            EXPECT_FLOAT_EQ(rig.h.frame->painted.roundClips[static_cast<std::size_t>(gradients[0].roundClip)].radius,
                            10);
        } else {
            EXPECT_TRUE(gradients.empty());
            EXPECT_EQ(fillsOfColor(rig.h, rgba(0x505050FF)).size(), 1u);
        }
    }
}

struct dotsCase {
    std::int64_t ms;
    int dots;
};

class launchDotsAt : public testing::TestWithParam<dotsCase> {};

TEST_P(launchDotsAt, cycleOneToThreeEvery450Ms) {
    const auto t = clock::time_point{std::chrono::milliseconds(GetParam().ms)};
    EXPECT_EQ(launchDots(t), GetParam().dots);
    EXPECT_EQ(launchButtonFor(true, false, true, t).label,
              "LAUNCHING" + std::string(static_cast<std::size_t>(GetParam().dots), '.'));
}

INSTANTIATE_TEST_SUITE_P(times, launchDotsAt,
                         testing::Values(dotsCase{0, 1}, dotsCase{449, 1}, dotsCase{450, 2}, dotsCase{899, 2},
                                         dotsCase{900, 3}, dotsCase{1349, 3}, dotsCase{1350, 1},
                                         dotsCase{1'700'000'000'000, 1}, dotsCase{1'700'000'000'400, 2},
                                         dotsCase{1'700'000'000'850, 3}));

// The log's lines written since `from` bytes.
std::vector<std::string> logLinesSince(std::size_t from) {
    std::vector<std::string> out;
    if (!std::filesystem::exists(debugLogPath())) return out;
    std::istringstream in(readFile(debugLogPath()).substr(from));
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::size_t logSize() {
    return std::filesystem::exists(debugLogPath()) ? std::filesystem::file_size(debugLogPath()) : 0;
}

std::string tickData(int dots) {
    return R"("data":{"dots":)" + std::to_string(dots) + R"(,"label":"LAUNCHING)" +
           std::string(static_cast<std::size_t>(dots), '.') + R"("})";
}

TEST(launchDotsEvents, oneEventPerChangeOfTheDotCountWithATimedRedraw) {
    windowRig rig(point{1000, 650});  // its working directory, where the log goes, is its own
    const std::size_t start = logSize();
    const clock::time_point base{std::chrono::milliseconds(1'700'000'000'000)};  // a phase of one dot, 350 ms in

    // Each frame: its time, whether a launch is under way, and the dot count it must log (0: none).
    struct step {
        std::chrono::milliseconds at;
        bool busy;
        int logs;
    };
    const std::vector<step> steps{
        {0ms, true, 1},    // the first busy frame always logs: lastLaunchDots starts at 0
        {50ms, true, 0},   // same phase, same count
        {100ms, true, 2},  // the phase boundary
        {120ms, true, 0},  {550ms, true, 3},  {600ms, false, 0},  // the launch failed: no label ticks, no timed redraws
        {700ms, false, 0}, {800ms, true, 0},   // busy again at the count left from before (3): nothing new to log
        {950ms, true, 0},  {1000ms, true, 1},  // the next change logs
    };
    std::vector<std::string> expected;
    for (const step& s : steps) {
        SCOPED_TRACE(s.at.count());
        rig.h.now = base + s.at;
        const frameRequests requests = drawBar(rig, s.busy, false, true).requests;
        if (s.busy) {
            ASSERT_TRUE(requests.redrawAt.has_value());
            EXPECT_EQ(*requests.redrawAt, rig.h.now + 450ms);
        } else {
            EXPECT_FALSE(requests.redrawAt.has_value());
        }
        if (s.logs != 0) expected.push_back(tickData(s.logs));
        const auto lines = logLinesSince(start);
        ASSERT_EQ(lines.size(), expected.size());
        if (s.logs != 0) {
            const std::string& line = lines.back();
            EXPECT_EQ(
                line.rfind(
                    "{" + tickData(s.logs) +
                        R"(,"hypothesisId":"B","location":"ui:launchButtonLayout","message":"busy button label tick",)",
                    0),
                0u)
                << line;
            EXPECT_EQ(rig.state->lastLaunchDots, s.logs);
        }
    }
    EXPECT_EQ(rig.state->lastLaunchDots, 1);
}

TEST(launchDotsEvents, noteLaunchDotsLogsOnlyAChange) {
    tempDir dir;
    scopedCwd cwd(dir.path);
    appState state;
    const std::size_t start = logSize();
    EXPECT_TRUE(noteLaunchDots(state, 2, "LAUNCHING.."));
    EXPECT_FALSE(noteLaunchDots(state, 2, "LAUNCHING.."));
    EXPECT_TRUE(noteLaunchDots(state, 3, "LAUNCHING..."));
    const auto lines = logLinesSince(start);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(tickData(2)), std::string::npos);
    EXPECT_NE(lines[1].find(tickData(3)), std::string::npos);
}

TEST(bottomBar, backgroundIsPaintedBeneathTheContentAtItsMeasuredHeight) {
    windowRig rig(point{1000, 650});
    drawRoot(rig);
    const auto backgrounds = fillsOfColor(rig.h, barBackground);
    ASSERT_EQ(backgrounds.size(), 1u);
    const rectF bar = backgrounds[0];
    // Full width, down to the window's bottom edge (the bar is the last region).
    EXPECT_EQ(bar.x0, 0);
    EXPECT_EQ(bar.x1, 1000);
    EXPECT_EQ(bar.y1, 650);
    // As tall as the content plus 20 dp above and below: the button (50 dp) or the column.
    const rectF button = *clickAreaOf(rig.h, &rig.state->launchBtn);
    const rectF lastBox = *clickAreaOf(rig.h, &rig.state->taskbarCheck.click);
    const auto status = textOps(rig.h);
    const auto statusText = std::find_if(status.begin(), status.end(), [](const paintedText& t) {
        return t.text == "Preparing to check for updates...";
    });
    ASSERT_NE(statusText, status.end());
    EXPECT_EQ(statusText->box.y0, bar.y0 + 20);
    EXPECT_EQ(statusText->box.x0, 40);
    EXPECT_EQ(lastBox.y1, bar.y1 - 20);
    EXPECT_NEAR((button.y0 + button.y1) / 2, (bar.y0 + 20 + bar.y1 - 20) / 2, 1);  // centred against the column
    EXPECT_EQ(button.x1, 1000 - 40);
    // Painted before (beneath) everything the bar's content painted.
    const auto& ops = rig.h.frame->painted.ops;
    const auto bgAt =
        std::find_if(ops.begin(), ops.end(),
                     [](const paintedOp& o) { return o.kind == paintKind::fill && o.c == barBackground; }) -
        ops.begin();
    const auto trackAt = std::find_if(ops.begin(), ops.end(),
                                      [](const paintedOp& o) { return o.kind == paintKind::fill && o.c == track; }) -
                         ops.begin();
    const auto statusAt =
        std::find_if(ops.begin(), ops.end(),
                     [](const paintedOp& o) {
                         return o.kind == paintKind::text && o.text == "Preparing to check for updates...";
                     }) -
        ops.begin();
    EXPECT_LT(bgAt, trackAt);
    EXPECT_LT(bgAt, statusAt);
}

TEST(bottomBar, aLongStatusWrapsAndTheBarGrowsAtTheCentresExpense) {
    windowRig rig(point{1000, 650});
    drawRoot(rig);
    const rectF shortBar = fillsOfColor(rig.h, barBackground).at(0);
    const int shortView = rig.state->list.viewHeight;

    const std::string longStatus =
        "Downloading client from the second mirror after the first location kept refusing the connection, "
        "and verifying every byte against the published digest before the cache is unpacked into place; "
        "this line is long on purpose so that it needs several lines in the bottom bar.";
    rig.state->setStatus(longStatus, 40);
    drawRoot(rig);
    const rectF longBar = fillsOfColor(rig.h, barBackground).at(0);
    const auto lines = textOps(rig.h, rgba(0xFFFFFFFF));
    std::vector<paintedText> statusLines;
    for (const paintedText& t : lines) {
        if (longStatus.find(t.text) != std::string::npos && t.px == 14 && t.text.size() > 10) statusLines.push_back(t);
    }
    ASSERT_GE(statusLines.size(), 3u);
    for (const paintedText& t : statusLines)
        EXPECT_LE(t.box.x1, 40 + 700 + 0.5f);  // within the left column
    const float lineHeight = statusLines[1].box.y0 - statusLines[0].box.y0;
    EXPECT_EQ(longBar.y1, 650);
    EXPECT_NEAR(height(longBar) - height(shortBar), lineHeight * static_cast<float>(statusLines.size() - 1), 0.5f);
    EXPECT_EQ(rig.state->list.viewHeight, shortView - static_cast<int>(height(longBar) - height(shortBar)));
    // The progress bar follows below the last line, 5 dp down.
    const rectF trackRect = fillsOfColor(rig.h, track).at(0);
    EXPECT_EQ(trackRect.y0, statusLines.back().box.y1 + 5);
}

TEST(bottomBar, eachCheckboxLineIsClickableAcrossTheWholeColumn) {
    windowRig rig(point{1000, 650});
    // Both boxes unticked (a first start ticks them), so each click below shows as a change.
    rig.state->desktopCheck.Value = false;
    rig.state->taskbarCheck.Value = false;
    drawRoot(rig);
    const rectF desktop = *clickAreaOf(rig.h, &rig.state->desktopCheck.click);
    const rectF taskbar = *clickAreaOf(rig.h, &rig.state->taskbarCheck.click);
    for (const rectF& r : {desktop, taskbar}) {
        EXPECT_EQ(r.x0, 40);
        EXPECT_EQ(r.x1, 1000 - 40 - 200 - 20);  // the left column's right edge
    }
    EXPECT_EQ(taskbar.y0, desktop.y1 + 4);
    const auto labels = textOps(rig.h);
    for (const char* text : {"Add desktop shortcut (Launcher)", "Pin Launcher to taskbar (Windows only)"}) {
        const auto t = std::find_if(labels.begin(), labels.end(), [&](const paintedText& p) { return p.text == text; });
        ASSERT_NE(t, labels.end()) << text;
        EXPECT_EQ(t->px, 13);
        EXPECT_EQ(t->c, rgba(0xFFFFFFFF));
    }
    // A click far right of the label ticks the box; the icon is filled with the accent colour.
    const std::size_t accentBefore = fillsOfColor(rig.h, accent).size();
    clickAt(rig.h, desktop.x1 - 5, (desktop.y0 + desktop.y1) / 2);
    drawRoot(rig);
    EXPECT_TRUE(rig.state->desktopCheck.Value);
    EXPECT_FALSE(rig.state->taskbarCheck.Value);
    EXPECT_EQ(fillsOfColor(rig.h, accent).size(), accentBefore + 1);
    clickAt(rig.h, taskbar.x0 + 2, (taskbar.y0 + taskbar.y1) / 2);
    drawRoot(rig);
    EXPECT_TRUE(rig.state->taskbarCheck.Value);
    clickAt(rig.h, desktop.x0 + 300, (desktop.y0 + desktop.y1) / 2);
    drawRoot(rig);
    EXPECT_FALSE(rig.state->desktopCheck.Value);
}

}  // namespace
}  // namespace quillmar::test
