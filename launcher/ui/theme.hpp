// The theme: one record made at start and handed to every layout function.
//
// Index:
//   theme        colours and text size every region draws with
//   makeTheme    the launcher's theme
#pragma once

#include "gui/color.hpp"

namespace quillmar {

struct theme {
    color Bg = rgba(0x0F0F14FF);          // window background (no picture)
    color Fg = rgba(0xFFFFFFFF);          // foreground text
    color ContrastBg = rgba(0x3C82B4FF);  // accent
    color ContrastFg = rgba(0xFFFFFFFF);  // text on the accent
    float TextSize = 16;                  // base text size, sp
    float FingerSize = 38;                // minimum touch target, dp
};

inline theme makeTheme() { return theme{}; }

}  // namespace quillmar
