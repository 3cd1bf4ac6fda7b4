// The status reporter of the window's workers: the update worker's and the launch worker's. It
// stores each (text, percent) pair in the window's record and asks for a frame only when the pair
// changed: whoever reports the same pair twice (a stage text set again, a reporter of its own
// pieces) costs no frame.
//
// Index:
//   windowReporter          stores each pair with setStatus; redraws only when it changed
//   reportObserverOverride  sees every pair a window reporter is handed (test builds of the programs)
#pragma once

#include <functional>

#include "app/status_reporter.hpp"
#include "app/test_override.hpp"
#include "ui/app_state.hpp"

namespace quillmar {

// `redraw` may be empty (nothing is asked) and is called on the reporting thread, so it must be
// thread-safe. The state must outlive the reporter.
statusReporter windowReporter(appState& state, std::function<void()> redraw);

// For the test builds of the programs only: while set, every pair a window reporter is handed is
// passed to it first, equal or not, on the reporting thread. Empty (the launcher's value) calls
// nothing.
extern testOverride<statusReporter> reportObserverOverride;

}  // namespace quillmar
