// The error overlay's hook is declared in ui/screens.hpp; this header names its fixed sizes and
// the rule for the panel's width, for the tests and anyone placing things against it.
//
// Index:
//   errorPanelWidthDp, errorPanelHeightDp   the panel's size at a roomy window
//   errorPanelWidth                         560 dp, but never more than the window less 40 px
#pragma once

#include "gui/layout.hpp"

namespace quillmar {

inline constexpr float errorPanelWidthDp = 560;
inline constexpr float errorPanelHeightDp = 360;

// The panel's width in px for a window `windowWidth` px wide (0 when the window is that narrow).
int errorPanelWidth(const layoutContext& ctx, int windowWidth);

}  // namespace quillmar
