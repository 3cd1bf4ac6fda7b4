// Headless frames for every window test: the gui layer's frame state over a font collection
// shared per density by the whole test program (opening fonts and rasterising glyphs is the slow
// part), frames run as the window runs them, synthetic pointer input in window px, and readers for
// what the last frame painted and registered.
//
// Index:
//   testFonts          one font collection per density for the whole test program
//   headless           a frame state with a window size, a density and a frame time
//   makeHeadless       creates one (1000 x 650 px at density 1 unless told otherwise)
//   frameResult        what a frame asked of the window, and whether another frame is due
//   drawFrame          begin, the layout, end; returns the frame's result
//   pointerAt, pressAt, releaseAt, clickAt, wheelAt   pointer events in window px
//   clickAreaOf        the area a click state registered in the last frame (the topmost)
//   areasOf            every area of a kind (scroll, thumb, track) one state registered
//   clickOwnerAt       the click state a press at a point would go to (none: nothing or a move area)
//   moveAreaAt         whether a press at a point lands on a move area of some areas
//   moveAreaUnder      whether a press at a point would move the window
//   paintedOfKind      the last frame's painting ops of one kind, in painting order
//   fillsOfColor       the last frame's fills of one colour
//   paintedText        one painted line of text: its text, line box, clips, colour and face
//   textOps            the last frame's text lines in painting order, optionally of one colour
//   findText           the first painted line that equals a text
//   dpRect             a rectangle given in dp, in px at the frame's density
//   expectRectNear     compares rectangles within a pixel tolerance (layout rounds per dp value)
//   box                a widget that fills its size with a colour and reports it
//   glyphIndexOf       the font's glyph index of a shaped glyph (0: the font's missing glyph)
//   fontSourceOf       which font file a glyph comes from ("" for the compiled-in Inter)
//   fallbackFontsOpened, fontconfigStarted   what the text machinery has opened so far
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "gui/input.hpp"
#include "gui/layout.hpp"
#include "gui/ops.hpp"

namespace quillmar::test {

std::shared_ptr<fontCollection> testFonts(float density = 1);

struct headless {
    std::unique_ptr<frameState> frame;
    point size;
    metric metrics;
    std::chrono::system_clock::time_point now;  // the frame time handed to layouts
};

headless makeHeadless(point size = point{1000, 650}, float density = 1);

// What a frame asked of the window (close, minimise, clipboard, redraws), plus whether the gui
// wants another frame at once (hover changed, a click still pending, invalidate).
struct frameResult {
    frameRequests requests;
    bool again = false;
};

frameResult drawFrame(headless& h, const std::function<void(layoutContext)>& layout);

bool pointerAt(headless& h, float x, float y);
bool pressAt(headless& h, float x, float y);
bool releaseAt(headless& h, float x, float y);
void clickAt(headless& h, float x, float y);
bool wheelAt(headless& h, float x, float y, float notches);

std::optional<rectF> clickAreaOf(const headless& h, const void* owner);
std::vector<rectF> areasOf(const headless& h, areaKind kind, const void* owner);
const void* clickOwnerAt(const headless& h, float x, float y);
// True when a press at `p` lands on a move area (no control above it takes the press).
bool moveAreaAt(const std::vector<hitArea>& areas, pointF p);
bool moveAreaUnder(const headless& h, float x, float y);

std::vector<paintedOp> paintedOfKind(const headless& h, paintKind kind);
std::vector<rectF> fillsOfColor(const headless& h, color c);

struct paintedText {
    std::string text;
    rectF box;   // the line box
    rectF clip;  // the rectangle clips in effect
    color c;
    int px = 0;  // the face's size
    fontWeight weight = fontWeight::regular;
};
std::vector<paintedText> textOps(const headless& h, std::optional<color> only = std::nullopt);
std::optional<paintedText> findText(const headless& h, std::string_view text);

rectF dpRect(const headless& h, float x, float y, float w, float height);

void expectRectNear(const rectF& actual, const rectF& expected, float tolerance, const std::string& what);

// Fills (0, 0)-(size) with `c` and reports `size` clamped to the constraints.
widget box(point size, color c);

// The font's glyph index of a shaped glyph (0: the font's missing glyph).
std::uint32_t glyphIndexOf(const shapedGlyph& g);
// The file a glyph's font was read from; empty for the compiled-in Inter.
std::string fontSourceOf(const fontCollection& fonts, const shapedGlyph& g);
// Fallback font files opened so far, and whether fontconfig was started: both stay 0/false
// while every character drawn is one Inter has.
int fallbackFontsOpened(const fontCollection& fonts);
bool fontconfigStarted(const fontCollection& fonts);

}  // namespace quillmar::test
