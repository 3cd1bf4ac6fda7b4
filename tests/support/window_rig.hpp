// The launcher's window run headless: its record made by the launcher's own newAppState in a
// private home, its theme, and one headless frame (support/gui_fixture.hpp) of the window's size,
// drawn by the launcher's own layout step.
//
// Index:
//   isolatedHome   a fresh directory as HOME and as the working directory (the event log's), for a scope
//   windowRig      a private home, the record as the launcher builds it there, the theme and a frame
//   drawRoot       one frame of layoutRoot, the window's layout step, in the rig's frame or another
//   drawWith       one frame of any layout over the rig's theme and record
#pragma once

#include <functional>
#include <memory>

#include "support/gui_fixture.hpp"
#include "support/temp_dir.hpp"
#include "ui/app_state.hpp"
#include "ui/theme.hpp"

namespace quillmar::test {

struct isolatedHome {
    tempDir dir;
    scopedEnv home{"HOME", dir / "home"};
    scopedCwd cwd{dir.path};
};

// The home starts empty, as on a first start: no settings file (so the desktop and taskbar boxes
// start ticked), no client. The rig stays where it is made: HOME and the working directory are
// its own until it ends.
struct windowRig {
    isolatedHome home;
    std::unique_ptr<appState> state;
    theme th;
    headless h;

    explicit windowRig(point sizePx = point{1000, 650}, float density = 1);
};

frameResult drawRoot(windowRig& rig);
frameResult drawRoot(windowRig& rig, headless& frame);
frameResult drawWith(windowRig& rig, const std::function<void(const theme&, appState&, layoutContext)>& layout);

}  // namespace quillmar::test
