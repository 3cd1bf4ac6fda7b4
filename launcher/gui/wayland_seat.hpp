// Whether the Wayland compositor the environment announces can take the launcher's window.
//
// SDL 2.26 reads the first seat's input state unguarded while it starts its Wayland video driver,
// so a compositor that advertises no wl_seat (weston's headless backend is one) makes SDL_Init
// dereference a null pointer and the process dies. The window asks here first and, when the
// answer is no, goes to X11 instead; a window nobody can point at would be of no use anyway.
//
// Index:
//   checkWaylandSeat   connects as SDL will (WAYLAND_DISPLAY, XDG_RUNTIME_DIR) and looks for a wl_seat
#pragma once

#include "app/error.hpp"

namespace quillmar {

// Succeeds when the compositor advertises a wl_seat. Error texts:
//   "cannot connect to the Wayland compositor <name>"
//   "the Wayland compositor <name> did not answer"
//   "the Wayland compositor <name> offers no input seat (wl_seat)"
result<> checkWaylandSeat();

}  // namespace quillmar
