// What an X11 desktop tells its programs through the root window, read over the window's own
// connection to the X server. SDL 2 reads the desktop's Xft.dpi only when XRandR is off, so the
// window reads it itself.
//
// Index:
//   x11RootResources   the text of the root window's RESOURCE_MANAGER property
#pragma once

#include <optional>
#include <string>

struct SDL_Window;

namespace quillmar {

// The resource database the desktop published (xrdb), when the window is an X11 window and the
// property is set; nothing otherwise.
std::optional<std::string> x11RootResources(SDL_Window* window);

}  // namespace quillmar
