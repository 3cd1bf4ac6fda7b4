#include "update/update_check.hpp"

#include <string>

#include "app/app_state.hpp"
#include "update/update_run.hpp"

namespace quillmar {
namespace {

std::string oneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

}  // namespace

int runUpdateCheck(std::FILE* out) {
    appState state;
    const statusReporter report = [&](const std::string& text, int percent) {
        state.setStatus(text, percent);
        std::fprintf(out, "%d\t%s\n", percent, oneLine(text).c_str());
        std::fflush(out);
    };
    state.finishUpdates(runUpdates(report));
    if (state.isReady()) {
        std::fprintf(out, "ready\n");
        std::fflush(out);
        return 0;
    }
    std::string title;
    {
        std::lock_guard lock(state.mu);
        title = state.errorTitle;
    }
    std::fprintf(out, "failed\t%s\t%s\n", oneLine(title).c_str(), oneLine(state.getLastUpdateErr()).c_str());
    std::fflush(out);
    return 1;
}

}  // namespace quillmar
