#include "ui/window_reporter.hpp"

#include <optional>
#include <string>
#include <utility>

namespace quillmar {

constinit testOverride<statusReporter> reportObserverOverride;

statusReporter windowReporter(appState& state, std::function<void()> redraw) {
    return [&state, redraw = std::move(redraw)](const std::string& text, int percent) {
        if (const std::optional<statusReporter> observe = reportObserverOverride.current(); observe && *observe)
            (*observe)(text, percent);
        // A download reports every body chunk; most leave the text and the percent as they were,
        // and a frame for them would repaint the same pixels.
        if (state.setStatus(text, percent) && redraw) redraw();
    };
}

}  // namespace quillmar
