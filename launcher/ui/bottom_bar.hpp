// The bottom bar, hosted by the root below the centre: the status line, the progress bar, the
// shortcut and taskbar checkboxes and the LAUNCH button, with the button's state. Its parts are
// declared too, so tests can lay out one alone.
//
// Index:
//   layoutBottomBar       the bar: status, progress and checkboxes on the left, LAUNCH on the right
//   layoutProgress        the progress bar: clamped percent, at most 600 dp wide, 25 dp tall
//   progressFillWidth     the fill's width in px for a track width and a percent
//   layoutLaunchButton    the 200 x 50 dp button: disabled grey or the blue gradients, 22 sp label
//   launchButtonState     the label and enabled look the flags give, and the dot count
//   launchDots            1 to 3 dots from the frame time, 450 ms per phase
//   launchButtonFor       the state table: busy, then failed, then ready, else updating
//   launchDotsPeriod      the length of one dot phase (the busy button's redraw interval)
//   noteLaunchDots        logs a change of the dot count once ("B" event), remembering it in state
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "gui/layout.hpp"
#include "ui/app_state.hpp"
#include "ui/theme.hpp"

namespace quillmar {

// Lays out the bar across the context at the height its content needs, from the frame's snapshot
// `now` (status, percent and phase); while a launch is under way it asks for the next dot's frame.
dimensions layoutBottomBar(const theme& th, appState& state, const stateSnapshot& now, const layoutContext& ctx);

dimensions layoutProgress(int percent, const layoutContext& ctx);

// Clamps `percent` to 0..100, then truncates trackWidth x percent / 100 computed in floats.
int progressFillWidth(int trackWidth, int percent);

dimensions layoutLaunchButton(const theme& th, clickState& click, std::string_view label, bool enabled,
                              const layoutContext& ctx);

struct launchButtonState {
    std::string label;
    bool enabled = false;
    int dots = 0;  // 1 to 3 while a launch is under way, else 0
};

inline constexpr std::chrono::milliseconds launchDotsPeriod{450};

int launchDots(std::chrono::system_clock::time_point frameTime);

launchButtonState launchButtonFor(bool busyLaunch, bool updateFailed, bool ready,
                                  std::chrono::system_clock::time_point frameTime);

// When `dots` differs from state.lastLaunchDots: stores it and writes one diagnostic event with
// the dot count and the whole label. Returns whether an event was written.
bool noteLaunchDots(appState& state, int dots, const std::string& label);

}  // namespace quillmar
