// The theme: one record made at start and handed to every layout function, the palette it is made
// of, and the label faces the regions draw their texts with.
//
// Index:
//   backgroundColor, whiteColor, accentColor   the theme's colours: Bg; Fg and ContrastFg; ContrastBg
//   accentLightColor, accentDarkColor          the accent lit and in shadow
//   mutedTextColor                             secondary text and glyphs
//   textFace       a label's weight and size (written at the base text size)
//   theme          colours, text size and the named label faces every region draws with
//   makeTheme      the launcher's theme
//   textSp         a text size given at the base size of 16 sp, at the theme's base size
//   labelIn        a label style of one of the theme's faces, in a colour
//   launcherFaces  every face of the theme, once each: what the window bakes before its first frame
//
// A colour that several regions share is named here once; a colour only one region uses is a
// named constant in that region's file. Layouts that are handed the theme draw its four colours
// from it; the few that are not (the progress bar, the background, the window buttons, the
// news list's scrollbar) use the palette names. Every label a region draws takes its face from
// the theme by name, so the faces baked at start are exactly the faces drawn.
#pragma once

#include <vector>

#include "gui/color.hpp"
#include "gui/fonts.hpp"
#include "gui/text.hpp"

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

// One kind of label: its weight, and its size in sp at the base text size of 16 sp (a larger base
// scales every face alike, see textSp).
struct textFace {
    fontWeight weight = fontWeight::regular;
    float sizeAtBase16 = 16;
};

struct theme {
    color Bg = backgroundColor;      // window background (no picture)
    color Fg = whiteColor;           // foreground text
    color ContrastBg = accentColor;  // accent
    color ContrastFg = whiteColor;   // text on the accent
    float TextSize = 16;             // base text size, sp
    float FingerSize = 38;           // minimum touch target, dp

    // The label faces, named by what they label; launcherFaces lists each of them.
    textFace Caption{fontWeight::bold, 18};           // the title bar's "QUILLMAR"
    textFace LinkLabel{fontWeight::bold, 14};         // the centre's website link buttons
    textFace NewsTitle{fontWeight::bold, 13};         // a news card's headline
    textFace NewsDate{fontWeight::regular, 11};       // a news card's date
    textFace StatusLine{fontWeight::bold, 14};        // the bottom bar's status line
    textFace BarCheckbox{fontWeight::regular, 13};    // the bottom bar's two checkbox labels
    textFace LaunchLabel{fontWeight::bold, 22};       // the LAUNCH button's label
    textFace OverlayTitle{fontWeight::bold, 16};      // the settings and error panels' titles
    textFace OverlayText{fontWeight::regular, 14};    // the settings checkbox's label, the error body
    textFace OverlayButton{fontWeight::regular, 14};  // the panels' Close and Copy buttons
};

inline theme makeTheme() { return theme{}; }

// Text sizes are written at the base size of 16 sp and follow the theme's base size, so a larger
// base scales every label alike: textSp(th, 14) is 14 sp at the default base.
inline float textSp(const theme& th, float sizeAtBase16) { return th.TextSize * sizeAtBase16 / 16; }

// The style of a label in `face` of `th`, drawn in `c`, with the given line limit and alignment.
inline labelStyle labelIn(const theme& th, const textFace& face, color c, int maxLines = 0,
                          textAlign align = textAlign::start) {
    return labelStyle{textSp(th, face.sizeAtBase16), face.weight, c, maxLines, align};
}

// Every face of `th` at its size for the theme, once each: baked together (prepareFaces) before
// the first frame, one atlas build instead of one per size as the regions first appear.
std::vector<faceRequest> launcherFaces(const theme& th);

}  // namespace quillmar
