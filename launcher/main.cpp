// Program entry: builds the shared state from the settings file and brings the installation up
// to date. The window and its frame loop join here with the gui layer.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/app_state.hpp"
#include "app/paths.hpp"
#include "app/settings.hpp"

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
    appState state;
    state.openOnStartup = loadSettings().OpenOnStartup;
    if (auto made = ensureDirs(); !made) {
        reportFatal(made.error().message);
        std::_Exit(1);
    }
    std::_Exit(0);
}
