// Redraw requests that may come from any thread and coalesce: however many arrive, at most one
// redraw event waits in the SDL queue. The frame loop clears the flag when it takes the event,
// before drawing, so a request made during a frame always gets a frame after it.
//
// Index:
//   redrawSignal       the pending flag and the SDL event type it posts
//   initRedrawSignal   registers the event type (SDL must be initialised)
//   requestRedraw      posts the event unless one is already pending (any thread)
//   takeRedraw         the loop saw the event: clears the flag; false for other event types
#pragma once

#include <atomic>
#include <cstdint>

#include "app/error.hpp"

namespace quillmar {

struct redrawSignal {
    std::atomic<bool> pending{false};
    std::uint32_t eventType = 0;  // an SDL user event type
};

// Error text: "register redraw event: <SDL's reason>".
result<> initRedrawSignal(redrawSignal& signal);

void requestRedraw(redrawSignal& signal);

bool takeRedraw(redrawSignal& signal, std::uint32_t eventType);

}  // namespace quillmar
