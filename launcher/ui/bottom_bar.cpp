/*
 * Draws the launcher's bottom bar and decides the LAUNCH button's look. layoutBottomBar takes the
 * frame's snapshot and picks the button's label and enabled flag through launchButtonFor. It then
 * lays out a horizontal row: the left column (status label, progress bar, two checkboxes) takes
 * the free width, and the fixed-size button sits right of a 20 dp gap. While a launch is under way
 * it schedules a frame one dot period later and logs each dot change once. The bar's background is
 * painted beneath the content after it is laid out, so the bar's height follows the content.
 */
#include "ui/bottom_bar.hpp"

#include <algorithm>

#include "app/debug_log.hpp"
#include "gui/frame.hpp"
#include "gui/input.hpp"
#include "gui/paint.hpp"
#include "gui/text.hpp"
#include "gui/widgets.hpp"

namespace quillmar {

namespace {

constexpr color barBackground = rgba(0x0A0F14FF);
constexpr color progressTrack = rgba(0x14141EFF);
constexpr color progressFill = accentColor;
constexpr color buttonDisabled = rgba(0x505050FF);
constexpr color buttonTop = accentColor;
constexpr color buttonBottom = accentDarkColor;
constexpr color buttonTopHovered = accentLightColor;
constexpr color buttonBottomHovered = accentColor;
constexpr color buttonBorder = rgba(0xFFFFFF32);

constexpr float progressHeightDp = 25;
constexpr float progressMaxWidthDp = 600;
constexpr float launchWidthDp = 200;
constexpr float launchHeightDp = 50;
constexpr float launchCornerDp = 10;

// The shared style of the bar's two checkboxes: an 18 dp box in the theme's contrast colours with
// the BarCheckbox label.
checkboxStyle barCheckbox(const theme& th) {
    checkboxStyle s;
    s.iconSizeDp = 18;
    s.iconColor = th.ContrastBg;
    s.checkColor = th.ContrastFg;
    s.label = labelIn(th, th.BarCheckbox, th.Fg);
    return s;
}

// Status line, progress bar and the two checkboxes, each at its natural height, left-aligned.
dimensions layoutLeftColumn(const theme& th, appState& state, const statusLine& status, const layoutContext& ctx) {
    const checkboxStyle box = barCheckbox(th);
    return layoutFlex(
        ctx, flexSpec{axis::vertical, spacing::end, alignment::start},
        {rigid([&](layoutContext c) {
             return layoutInset(c, edgeInsets{0, 0, 5, 0}, [&](layoutContext lc) {
                 return layoutLabel(lc, status.text, labelIn(th, th.StatusLine, th.Fg));
             });
         }),
         rigid([&](layoutContext c) { return layoutProgress(status.percent, c); }),
         rigid([](layoutContext c) { return layoutSpacer(c, 0, 10); }), rigid([&](layoutContext c) {
             return layoutFlex(
                 c, flexSpec{axis::vertical, spacing::end, alignment::start},
                 {rigid([&](layoutContext lc) {
                      return layoutCheckbox(lc, state.desktopCheck, "Add desktop shortcut (Launcher)", box);
                  }),
                  rigid([](layoutContext lc) { return layoutSpacer(lc, 0, 4); }), rigid([&](layoutContext lc) {
                      return layoutCheckbox(lc, state.taskbarCheck, "Pin Launcher to taskbar (Windows only)", box);
                  })});
         })});
}

}  // namespace

int progressFillWidth(int trackWidth, int percent) {
    // Out-of-range percents are clamped first, and the float product is truncated: track 600 with
    // 150 gives 600, with -5 gives 0, and track 333 with 33 gives 109.89, stored as 109.
    const int clamped = std::clamp(percent, 0, 100);
    return static_cast<int>(static_cast<float>(trackWidth) * static_cast<float>(clamped) / 100.0f);
}

dimensions layoutProgress(int percent, const layoutContext& ctx) {
    const int h = dp(ctx, progressHeightDp);
    // The track is the smaller of 600 dp and the available width, and never negative: with dp(ctx,
    // 600) at 900 px and 700 px available, it is 700 px wide.
    const int w = std::max(0, std::min(ctx.limits.max.x, dp(ctx, progressMaxWidthDp)));
    fillRect(ctx, rectOf(0, 0, static_cast<float>(w), static_cast<float>(h)), progressTrack);
    const int fill = progressFillWidth(w, percent);
    // At 0 % no fill is drawn, so only the track shows.
    if (fill > 0) fillRect(ctx, rectOf(0, 0, static_cast<float>(fill), static_cast<float>(h)), progressFill);
    return dimensions{point{w, h}, 0};
}

dimensions layoutLaunchButton(const theme& th, clickState& click, std::string_view label, bool enabled,
                              const layoutContext& ctx) {
    const point size{dp(ctx, launchWidthDp), dp(ctx, launchHeightDp)};
    return layoutFixedSize(ctx, size, [&](layoutContext c) {
        const point s = c.limits.max;
        const rectF box = rectOf(point{}, s);
        const float radius = static_cast<float>(dp(c, launchCornerDp));
        {
            // The clip rounds the fill, the gradient, the border and the label to the button's
            // corner radius; the inner braces end it before the click area is registered.
            clipScope clip(c, box, radius);
            if (!enabled) {
                fillRect(c, box, buttonDisabled);
            } else {
                const bool hovered = click.hovered;
                fillGradient(c, box, 0, hovered ? buttonTopHovered : buttonTop,
                             hovered ? buttonBottomHovered : buttonBottom);
                // The half-pixel inset keeps the 1 px border inside the button, and the radius
                // shrinks by the same half pixel.
                strokeRoundRect(c, rectF{0.5f, 0.5f, static_cast<float>(s.x) - 0.5f, static_cast<float>(s.y) - 0.5f},
                                radius - 0.5f, 1, buttonBorder);
            }
            layoutCentered(c, [&](layoutContext lc) {
                return layoutLabel(lc, label, labelIn(th, th.LaunchLabel, th.ContrastFg, 1, textAlign::middle));
            });
        }
        // Clickable in every state: a disabled look still answers, and the input step decides.
        registerClick(c, click, box);
        return dimensions{s, 0};
    });
}

int launchDots(std::chrono::system_clock::time_point frameTime) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(frameTime.time_since_epoch()).count();
    // Counts whole periods since the epoch: at 1000 ms with 450 ms per period, phase is 2, which
    // gives 2 % 3 + 1 = 3 dots.
    const auto phase = ms / launchDotsPeriod.count();
    // Euclidean remainder, so a clock before the epoch still cycles through 1, 2 and 3.
    return static_cast<int>(((phase % 3) + 3) % 3) + 1;
}

launchButtonState launchButtonFor(bool busyLaunch, bool updateFailed, bool ready,
                                  std::chrono::system_clock::time_point frameTime) {
    // Order matters: busyLaunch wins over updateFailed and updateFailed over ready, so the button
    // is enabled only when ready is set and the other two flags are clear.
    if (busyLaunch) {
        const int dots = launchDots(frameTime);
        // For example, dots = 2 gives "LAUNCHING..".
        return launchButtonState{"LAUNCHING" + std::string(static_cast<std::size_t>(dots), '.'), false, dots};
    }
    if (updateFailed) return launchButtonState{"UPDATE FAILED", false, 0};
    if (ready) return launchButtonState{"LAUNCH", true, 0};
    return launchButtonState{"UPDATING...", false, 0};
}

bool noteLaunchDots(appState& state, int dots, const std::string& label) {
    // While the count is unchanged nothing is logged, so a busy button redrawn many times within
    // one phase writes one event per dot change.
    if (dots == state.lastLaunchDots) return false;
    state.lastLaunchDots = dots;
    agentDebugLog("B", "ui:launchButtonLayout", "busy button label tick",
                  debugData{{"dots", std::int64_t{dots}}, {"label", label}});
    return true;
}

dimensions layoutBottomBar(const theme& th, appState& state, const stateSnapshot& now, const layoutContext& ctx) {
    const statusLine& status = now.status;
    const launchButtonState button = launchButtonFor(now.busyLaunch, now.updateFailed, now.ready, ctx.now);
    if (now.busyLaunch) {
        // Asks for a frame one period ahead, so the dots advance even when there is no input.
        invalidateAt(ctx, ctx.now + launchDotsPeriod);
        noteLaunchDots(state, button.dots, button.label);
    }

    // The content is laid out first and the background slid beneath it afterwards, so the bar is
    // always exactly as tall as its content (a wrapped status line makes it grow).
    const std::size_t mark = opsMark(ctx);
    layoutContext content = ctx;
    // The minimum height is cleared so the context cannot stretch the bar; its height comes from
    // the content alone.
    content.limits.min.y = 0;
    const dimensions used = layoutInset(content, edgeInsets{20, 40, 20, 40}, [&](layoutContext c) {
        // The row takes the full inner width, so the flexed left column absorbs all the space the
        // gap and the button leave.
        c.limits.min.x = c.limits.max.x;
        return layoutFlex(
            c, flexSpec{axis::horizontal, spacing::end, alignment::middle},
            {flexed(1, [&](layoutContext lc) { return layoutLeftColumn(th, state, status, lc); }),
             rigid([](layoutContext gc) { return layoutSpacer(gc, 20, 0); }), rigid([&](layoutContext bc) {
                 return layoutLaunchButton(th, state.launchBtn, button.label, button.enabled, bc);
             })});
    });
    const int width = ctx.limits.max.x;
    paintBeneath(ctx, mark, [&] {
        fillRect(ctx, rectOf(0, 0, static_cast<float>(width), static_cast<float>(used.size.y)), barBackground);
    });
    return dimensions{point{width, used.size.y}, used.baseline};
}

}  // namespace quillmar
