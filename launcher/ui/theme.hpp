// The theme: one record made at start and handed to every layout function, and the palette it is
// made of.
//
// Index:
//   backgroundColor, whiteColor, accentColor   the theme's colours: Bg; Fg and ContrastFg; ContrastBg
//   accentLightColor, accentDarkColor          the accent lit and in shadow
//   mutedTextColor                             secondary text and glyphs
//   theme        colours and text size every region draws with
//   makeTheme    the launcher's theme
//   textSp       a text size given at the base size of 16 sp, at the theme's base size
//
// A colour that several regions share is named here once; a colour only one region uses is a
// named constant in that region's file. Layouts that are handed the theme draw its four colours
// from it; the few that are not (the progress bar, the background, the window buttons, the
// news list's scrollbar) use the palette names.
#pragma once

#include "gui/color.hpp"

namespace quillmar {

inline constexpr color backgroundColor = rgba(0x0F0F14FF);  // the window where it shows no picture
inline constexpr color whiteColor = rgba(0xFFFFFFFF);       // text, and glyphs on a coloured fill
inline constexpr color accentColor = rgba(0x3C82B4FF);      // buttons, outlines, the progress fill
// The accent lit (a hovered launch button's top, a hovered scrollbar thumb) and in shadow (the
// launch button's bottom, a news card without its picture).
inline constexpr color accentLightColor = rgba(0x5AA0D2FF);
inline constexpr color accentDarkColor = rgba(0x1E5078FF);
// Text and glyphs that stand back: window button glyphs, news dates, the error body.
inline constexpr color mutedTextColor = rgba(0xC0C0C0FF);

struct theme {
    color Bg = backgroundColor;      // window background (no picture)
    color Fg = whiteColor;           // foreground text
    color ContrastBg = accentColor;  // accent
    color ContrastFg = whiteColor;   // text on the accent
    float TextSize = 16;             // base text size, sp
    float FingerSize = 38;           // minimum touch target, dp
};

inline theme makeTheme() { return theme{}; }

// Text sizes are written at the base size of 16 sp and follow the theme's base size, so a larger
// base scales every label alike: textSp(th, 14) is 14 sp at the default base.
inline float textSp(const theme& th, float sizeAtBase16) { return th.TextSize * sizeAtBase16 / 16; }

}  // namespace quillmar
