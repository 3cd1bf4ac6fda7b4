// The window backend: one SDL2 window without system decorations, an OpenGL ES 3 context over
// EGL, and the frame loop that draws only when something changed. Wayland is used when
// WAYLAND_DISPLAY is set (X11 when Wayland cannot start or its compositor offers no input seat),
// X11 otherwise; an explicit SDL_VIDEODRIVER in the environment wins.
//
// Frames are drawn after input (a press, a release, the wheel, a move that changes hover or a
// drag), after a change of the window (size, exposure, scale), after invalidate() from any
// thread, and at the time of the earliest invalidateAt() of a layout. Nothing is drawn while
// nothing changes. With QUILLMAR_FIRST_FRAME_MARKER=1 in the environment the loop prints the
// line "quillmar: first frame" to standard output after the first frame is presented.
//
// Index:
//   windowOptions      title, initial and minimum size in dp
//   window             opaque: SDL window, GL context, frame state, textures
//   windowDeleter      for std::unique_ptr<window>
//   windowHandle       an open window
//   openWindow         creates the window; errors name what was missing (display, EGL, context)
//   frameFunction      one frame: the input step then the layout step, given the root context
//   runWindow          the frame loop; returns when the window closes (an error when it failed)
//   invalidate         asks for a frame as soon as possible (any thread; coalesces)
//   setWindowIcon      the window's icon from a picture
//   windowFonts        the window's font collection (to prepare the faces in use at start)
//   preservedSwapOverride  a test's choice to paint through the canvas as on drivers without
//                      preserved swaps
//
// The borderless window moves by its move areas and resizes from a 6 dp band along its edges
// (windowZoneAt in gui/input.hpp); the pointer shows the hand over controls that act on a click and
// the system's resize shape over that band.
//
// A frame paints only what changed since the last one: straight into the window's framebuffer
// when EGL keeps its pixels across a swap, else into a canvas that is copied to it
// (gui/damage.hpp, gui/gles_renderer.hpp).
//
// Closing, minimising and the clipboard are asked for by the frame itself (requestClose,
// requestMinimise, writeClipboard in gui/frame.hpp); the loop carries them out after the frame.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/error.hpp"
#include "app/test_override.hpp"
#include "gui/fonts.hpp"
#include "gui/layout.hpp"
#include "gui/picture.hpp"

namespace quillmar {

struct windowOptions {
    std::string title;
    float widthDp = 1000, heightDp = 650;       // initial size
    float minWidthDp = 800, minHeightDp = 500;  // never smaller
};

struct window;
struct windowDeleter {
    void operator()(window* w) const;
};
using windowHandle = std::unique_ptr<window, windowDeleter>;

// Initialises SDL video, creates the window (title, size, no decorations, minimum size, in that
// order; resizable), the GL ES 3 context, the font atlas and the renderer. The density is the
// desktop's (Xft.dpi on X11, the output's scale on Wayland); the window opens inside the usable
// area of its display, centred on X11, and smaller than its preferred size (at a lower density,
// if need be) where that does not fit: see placeWindow in gui/display_fit.hpp. The window stays
// hidden until runWindow starts. Error texts:
//   "no display: <reason>; set DISPLAY (X11) or WAYLAND_DISPLAY (Wayland) to ..."
//                                                video could not start (no X11/Wayland server; a
//                                                Wayland compositor without a seat when no X11 either)
//   "create window: <reason>"                    the window or its EGL surface failed
//   "OpenGL ES 3 context over EGL: <reason>"     no suitable GL context
//   "renderer: <reason>"                         shaders or the font atlas failed
result<windowHandle> openWindow(const windowOptions& options);

using frameFunction = std::function<void(layoutContext)>;

// Shows the window and runs frames until it is closed by the window system or by a close
// request (from a frame, through requestClose). Runs on the thread that opened the window.
// Returns no error for a close; an error when the window can no longer draw.
result<> runWindow(window& w, const frameFunction& frame);

void invalidate(window& w);

// Error text: "window icon: <reason>".
result<> setWindowIcon(window& w, const picture& icon);

fontCollection& windowFonts(window& w);

// For tests: false makes the windows opened while it is set paint through the canvas, as on a
// driver whose swaps do not keep the window's pixels. Empty (the launcher's value): EGL decides.
extern testOverride<bool> preservedSwapOverride;

}  // namespace quillmar
