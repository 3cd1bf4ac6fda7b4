#include "gui/redraw.hpp"

#include <SDL2/SDL.h>

#include <string>

namespace quillmar {

result<> initRedrawSignal(redrawSignal& signal) {
    const Uint32 type = SDL_RegisterEvents(1);
    if (type == static_cast<Uint32>(-1)) return fail(std::string("register redraw event: ") + SDL_GetError());
    signal.eventType = type;
    return {};
}

void requestRedraw(redrawSignal& signal) {
    if (signal.eventType == 0 || signal.pending.exchange(true)) return;
    SDL_Event e{};
    e.type = signal.eventType;
    // A full queue or a filtered event leaves nothing pending: let the next request try again.
    if (SDL_PushEvent(&e) != 1) signal.pending.store(false);
}

bool takeRedraw(redrawSignal& signal, std::uint32_t eventType) {
    if (signal.eventType == 0 || eventType != signal.eventType) return false;
    signal.pending.store(false);
    return true;
}

}  // namespace quillmar
