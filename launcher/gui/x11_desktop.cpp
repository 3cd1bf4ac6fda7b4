// Kept apart from the rest of the window code: Xlib's headers define macros (None, Status, Bool)
// that must not leak into it.
#include "gui/x11_desktop.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

namespace quillmar {

std::optional<std::string> x11RootResources(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
    Display* display = info.info.x11.display;
    const Atom property = XInternAtom(display, "RESOURCE_MANAGER", True);
    if (property == None) return std::nullopt;  // never set on this server
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The whole property (its length is counted in 32-bit units), as text.
    const int rc = XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1L << 24, False, XA_STRING,
                                      &type, &format, &items, &after, &data);
    std::optional<std::string> text;
    if (rc == Success && data != nullptr && type == XA_STRING && format == 8)
        text.emplace(reinterpret_cast<const char*>(data), items);
    if (data != nullptr) XFree(data);
    return text;
}

}  // namespace quillmar
