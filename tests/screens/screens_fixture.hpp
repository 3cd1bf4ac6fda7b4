// Headless frames of the screens: a window of a chosen size and density, the shared state made
// as the launcher makes it, and readers for where the controls landed.
//
// Index:
//   screenRig       a headless window, its state and theme
//   makeRig         one of a size in px at a density (px per dp and per sp)
//   drawScreens     one frame of the screens (the plain frame of screen_harness)
//   drawWith        one frame of any layout over the rig's state
//   areaOf          the window rectangle of the topmost area a state registered this frame
//   areasOf         every area of a kind (scroll, thumb, track) one state registered
//   textOps         the text painted, in painting order, optionally of one colour
//   dpRect          a rectangle given in dp, in px for the rig's density
//   expectRectNear  compares rectangles within a pixel tolerance (layout rounds per dp value)
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/gui_fixture.hpp"
#include "ui/app_state.hpp"
#include "ui/theme.hpp"

namespace quillmar::test {

struct screenRig {
    headless h;
    std::unique_ptr<appState> state;
    theme th;
    float scale = 1;
};

screenRig makeRig(point sizePx, float scale = 1);

void drawScreens(screenRig& rig);
void drawWith(screenRig& rig, const std::function<void(const theme&, appState&, layoutContext)>& layout);

std::optional<rectF> areaOf(const screenRig& rig, const void* owner);
std::vector<rectF> areasOf(const screenRig& rig, areaKind kind, const void* owner);

struct paintedText {
    std::string text;
    rectF box;   // the line box
    rectF clip;  // the rectangle clips in effect
    color c;
    int px = 0;  // the face's size
};
std::vector<paintedText> textOps(const screenRig& rig, std::optional<color> only = std::nullopt);

rectF dpRect(const screenRig& rig, float x, float y, float w, float h);

void expectRectNear(const rectF& actual, const rectF& expected, float tolerance, const std::string& what);

}  // namespace quillmar::test
