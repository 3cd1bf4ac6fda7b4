/*
 * Builds the headless window rig and draws its frames. Each draw hands drawFrame a callback that
 * lays out the rig's theme and record into the frame's layout context.
 */
#include "support/window_rig.hpp"

#include "ui/app_shell.hpp"
#include "ui/root.hpp"

namespace quillmar::test {

windowRig::windowRig(point sizePx, float density)
    : state(newAppState()), th(makeTheme()), h(makeHeadless(sizePx, density)) {}

frameResult drawRoot(windowRig& rig) { return drawRoot(rig, rig.h); }

frameResult drawRoot(windowRig& rig, headless& frame) {
    return drawFrame(frame, [&](layoutContext ctx) { layoutRoot(rig.th, *rig.state, ctx); });
}

frameResult drawWith(windowRig& rig, const std::function<void(const theme&, appState&, layoutContext)>& layout) {
    return drawFrame(rig.h, [&](layoutContext ctx) { layout(rig.th, *rig.state, ctx); });
}

}  // namespace quillmar::test
