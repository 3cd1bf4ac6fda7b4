// One LAUNCH without the window, for tests: the game launch (Java setup included) against a test
// server named by QUILLMAR_TEST_HOST ("127.0.0.1:PORT"). Prints every status as "PERCENT\tTEXT",
// then "launched" (exit 0) or "failed\tTITLE\tBODY" with line breaks as "\n" (exit 1). The client
// counts as launched once it has lived 200 ms, so the test need not wait the full window.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/build_config.hpp"
#include "java/game_launch.hpp"
#include "support/test_host.hpp"

namespace {

std::string oneLine(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

}  // namespace

int main() {
    const quillmar::scopedTestOverride hosts(quillmar::launcherHostsOverride,
                                             quillmar::test::testHostsFromEnvironment());
    const quillmar::statusReporter report = [](const std::string& text, int percent) {
        std::printf("%d\t%s\n", percent, oneLine(text).c_str());
        std::fflush(stdout);
    };
    const auto result = quillmar::launchGame(report, "", std::chrono::milliseconds(200));
    // Ends at once like the launcher: the launch's reader and waiter threads are not joined.
    if (result.launched) {
        std::printf("launched\n");
        std::fflush(stdout);
        std::_Exit(0);
    }
    std::printf("failed\t%s\t%s\n", oneLine(result.title).c_str(), oneLine(result.body).c_str());
    std::fflush(stdout);
    std::_Exit(1);
}
