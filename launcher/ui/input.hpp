// The input step of every frame: asks each control, once and in a fixed order, whether it was
// clicked since the previous frame, and carries out what the click means; then the keys pressed
// since the previous frame, in the order they came, each doing what its click does (Escape the top
// overlay's Close, Enter LAUNCH, Ctrl+C Copy while the error panel shows, Ctrl+Q and Ctrl+W the
// close button; the arrows, Page Up/Down, Home and End scroll the news list). It runs before the
// layout step. Clicks do not look at the overlays: they only paint and declare their own buttons,
// so the controls beneath them stay usable; only Escape asks which overlay is on top.
//
// Index:
//   stillUpdatingBody the error panel's body for LAUNCH while updating
//   updateFailedBody  the error panel's body for LAUNCH after a failed update
//   inputHooks        what the step asks of the outside: the URL opener and the launch worker
//   windowInputHooks  the hooks of a real window (openURL, startLaunchWorker redrawing it)
//   handleClicks      the input step: the clicks, then the keys
//   openURL           starts "xdg-open" with one URL; never waits, never reports
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "gui/layout.hpp"
#include "gui/window.hpp"
#include "ui/app_state.hpp"

namespace quillmar {

inline constexpr std::string_view stillUpdatingBody =
    "The launcher is still updating.\nPlease wait until the button says LAUNCH.";

// The "could not finish updating" text, the last update error when there is one, and the
// launcher version line.
std::string updateFailedBody(const std::string& lastUpdateError);

// The step's own redraws go through its frame (invalidate on the layout context).
struct inputHooks {
    std::function<void(const std::string& url)> openUrl;                                   // a link or news click
    std::function<void(appState& state, bool wantDesktop, bool wantTaskbar)> startLaunch;  // an accepted LAUNCH
};

// Links through openURL, launches through startLaunchWorker with launchGame and std::_Exit, its
// redraws through invalidate(w).
inputHooks windowInputHooks(window& w);

// Acts on the clicks of the areas the previous frame laid out, then on the keys pressed since,
// in the order they came (the frame's keys are taken). Clicks reach every control through the open
// overlays; Enter is the top overlay's Close while one is open, LAUNCH otherwise. Window actions
// (close, minimise) and the clipboard go through the frame of `ctx`; the window carries them out
// after the frame.
void handleClicks(const inputHooks& hooks, appState& state, const layoutContext& ctx);

// Found on PATH and started without a shell; its end is reaped on a detached thread so no zombie
// is left. A missing program or a failing browser has no visible effect.
void openURL(const std::string& url);

}  // namespace quillmar
