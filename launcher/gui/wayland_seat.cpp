/*
 * Connects to the compositor that libwayland picks from the environment, gets its registry, and in
 * one round trip lets a listener set a flag when a wl_seat global is announced. The two closers
 * hand the connection and the registry to unique_ptr, so every early return releases both. The
 * registry is declared later, so it is destroyed before the display is disconnected.
 */
#include "gui/wayland_seat.hpp"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace quillmar {

namespace {

struct displayCloser {
    void operator()(wl_display* d) const { wl_display_disconnect(d); }
};
struct registryCloser {
    void operator()(wl_registry* r) const { wl_registry_destroy(r); }
};

// Sets the bool passed as listener data when an announced interface is wl_seat; every other global
// is ignored.
void noteGlobal(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool*>(data) = true;
}

void forgetGlobal(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener globalsListener{noteGlobal, forgetGlobal};

// The name libwayland connects to when given none.
std::string compositorName() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name != nullptr && *name != '\0' ? name : "wayland-0";
}

}  // namespace

result<> checkWaylandSeat() {
    const std::string name = compositorName();
    std::unique_ptr<wl_display, displayCloser> display(wl_display_connect(nullptr));
    if (!display) return fail("cannot connect to the Wayland compositor " + name);
    std::unique_ptr<wl_registry, registryCloser> registry(wl_display_get_registry(display.get()));
    if (!registry) return fail("the Wayland compositor " + name + " did not answer");
    bool seat = false;
    wl_registry_add_listener(registry.get(), &globalsListener, &seat);
    // One round trip delivers every global the compositor has at this moment.
    if (wl_display_roundtrip(display.get()) < 0) return fail("the Wayland compositor " + name + " did not answer");
    if (!seat) return fail("the Wayland compositor " + name + " offers no input seat (wl_seat)");
    return {};
}

}  // namespace quillmar
