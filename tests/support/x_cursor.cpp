/*
 * Reads cursor images from an X server through XFixes, each call on a connection of its own that
 * closes when its handle leaves scope. fontCursorImage puts a core font cursor on screen by
 * creating a small override-redirect window that carries it. It then warps the pointer over the
 * window and reads the image the server shows.
 */
#include "support/x_cursor.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <memory>
#include <stdexcept>

namespace quillmar::test {
namespace {

using displayHandle = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

displayHandle openDisplay(const std::string& name) {
    displayHandle d(XOpenDisplay(name.c_str()), &XCloseDisplay);
    if (!d) throw std::runtime_error("cannot open X display " + name);
    int event = 0, error = 0;
    if (!XFixesQueryExtension(d.get(), &event, &error)) throw std::runtime_error("no XFixes on " + name);
    return d;
}

cursorImage currentImage(Display* d) {
    XFixesCursorImage* img = XFixesGetCursorImage(d);
    if (img == nullptr) throw std::runtime_error("XFixesGetCursorImage failed");
    cursorImage out{img->width, img->height, img->xhot, img->yhot, {}};
    // XFixes hands out 32-bit ARGB values in longs.
    const std::size_t n = static_cast<std::size_t>(img->width) * img->height;
    out.argb.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        out.argb.push_back(static_cast<std::uint32_t>(img->pixels[i]));
    // The image is freed only after its pixels have been copied out.
    XFree(img);
    return out;
}

}  // namespace

cursorImage shownCursor(const std::string& display) {
    const displayHandle d = openDisplay(display);
    return currentImage(d.get());
}

cursorImage fontCursorImage(const std::string& display, unsigned shape, int x, int y) {
    const displayHandle d = openDisplay(display);
    Display* dpy = d.get();
    XSetWindowAttributes attrs{};
    // Override-redirect keeps a window manager from moving or decorating the window, so it lands
    // exactly at (x, y).
    attrs.override_redirect = True;
    const Window win = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, 20, 20, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect, &attrs);
    const Cursor cursor = XCreateFontCursor(dpy, shape);
    XDefineCursor(dpy, win, cursor);
    XMapRaised(dpy, win);
    // This sync makes the window mapped with its cursor before the pointer arrives; the one after
    // the warp makes the read see the new cursor.
    XSync(dpy, False);
    // Warps to the centre of the 20x20 window: (x+10, y+10).
    XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, x + 10, y + 10);
    XSync(dpy, False);
    cursorImage img = currentImage(dpy);
    XDestroyWindow(dpy, win);
    XFreeCursor(dpy, cursor);
    // Flushes the destroy and free to the server before the connection closes.
    XSync(dpy, False);
    return img;
}

}  // namespace quillmar::test
