// Program entry. Builds the shared state from the settings file, runs the update worker and
// records its outcome. The window and its frame loop join here with the gui layer; until then
// the launcher ends once the update has finished: status 0 when the client is ready, 1 with one
// line on standard error otherwise.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "app/app_state.hpp"
#include "app/settings.hpp"
#include "update/update_run.hpp"

namespace {

// The one console line the launcher ever writes: local date and time, then the error text.
void reportFatal(const std::string& text) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    std::fprintf(stderr, "%s %s\n", stamp, text.c_str());
}

}  // namespace

int main() {
    using namespace quillmar;
    static appState state;  // lives until the process ends; workers may still hold it then
    state.openOnStartup = loadSettings().OpenOnStartup;

    std::thread updateWorker([] {
        const statusReporter report = [](const std::string& text, int percent) { state.setStatus(text, percent); };
        state.finishUpdates(runUpdates(report));
    });
    updateWorker.join();

    if (!state.isReady()) {
        reportFatal(state.getLastUpdateErr());
        std::_Exit(1);
    }
    std::_Exit(0);
}
