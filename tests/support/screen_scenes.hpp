// The screenshot scenes: the window's record put into one phase of the launcher by name. The
// headless tests and the real-window program both apply them to a record made by newAppState and
// draw it with layoutRoot, so a screenshot shows exactly what the geometry tests measured, and
// both are the launcher's own composition.
//
// Index:
//   applyScene   puts the record into one of the screenshot scenes by name
#pragma once

#include <string_view>

#include "ui/app_state.hpp"

namespace quillmar::test {

// "updating": a download under way at 42 %, only the desktop box ticked; "errors": a failed
// update with the settings overlay open and the error overlay over it; "ready": up to date, LAUNCH
// enabled, only the taskbar box ticked (the hover scene moves the pointer over a card);
// "settings": ready with the settings overlay open and its box ticked; "launching": a launch
// under way. The record gets there through its methods, as the workers and the input step take
// it there; the ready scenes write the client file into the launcher directory of $HOME, so HOME
// must be a private one. False for any other name, or when the client file cannot be written.
bool applyScene(appState& state, std::string_view scene);

}  // namespace quillmar::test
