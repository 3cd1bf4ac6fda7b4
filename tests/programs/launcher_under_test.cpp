// quillmar-launcher for tests and benchmarks: the same program, pointed at a test server. The
// shipped launcher has no switch for its hosts; this build takes one from QUILLMAR_TEST_HOST
// ("127.0.0.1:PORT"), and the publisher's public keys from QUILLMAR_TEST_MANIFEST_KEYS (base64
// lines separated by ";", as a build takes them; unset: none). Two logs on standard output let a test or a benchmark
// count what happened:
//   QUILLMAR_FRAME_LOG=1   "quillmar: frame N" after every frame it draws;
//   QUILLMAR_STATUS_LOG=1  "quillmar: status P% TEXT (report N)" whenever a worker reports a
//                          (text, percent) pair other than the one it reported before, N counting
//                          every report, equal ones too. Only changes are printed: the log costs
//                          next to nothing per body chunk of a download, and its lines are the
//                          changes the window had to show.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/build_config.hpp"
#include "support/test_host.hpp"
#include "ui/app_shell.hpp"
#include "ui/window_reporter.hpp"

namespace {

bool logWanted(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::string_view(value) == "1";
}

// Prints each change of the reported pair; the update and launch workers may both report.
std::optional<quillmar::statusReporter> statusLog() {
    if (!logWanted("QUILLMAR_STATUS_LOG")) return std::nullopt;
    return [](const std::string& text, int percent) {
        static std::mutex mu;
        static long reports = 0;
        static std::optional<std::pair<std::string, int>> last;
        std::lock_guard lock(mu);
        ++reports;
        if (last && last->first == text && last->second == percent) return;
        last.emplace(text, percent);
        std::printf("quillmar: status %d%% %s (report %ld)\n", percent, text.c_str(), reports);
        std::fflush(stdout);
    };
}

// The keys a test builds in, or nullopt (the build's own, none in a test build).
std::optional<std::vector<std::string>> manifestKeysFromEnvironment() {
    const char* value = std::getenv("QUILLMAR_TEST_MANIFEST_KEYS");
    if (value == nullptr) return std::nullopt;
    std::vector<std::string> keys;
    std::string_view rest(value);
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(';'), rest.size());
        if (end > 0) keys.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return keys;
}

}  // namespace

int main() {
    const quillmar::scopedTestOverride hosts(quillmar::launcherHostsOverride,
                                             quillmar::test::testHostsFromEnvironment());
    const quillmar::scopedTestOverride statuses(quillmar::reportObserverOverride, statusLog());
    const quillmar::scopedTestOverride keys(quillmar::launcherManifestKeysOverride, manifestKeysFromEnvironment());
    quillmar::frameObserver countFrames;
    if (logWanted("QUILLMAR_FRAME_LOG")) {
        countFrames = [] {
            static int frames = 0;
            std::printf("quillmar: frame %d\n", ++frames);
            std::fflush(stdout);
        };
    }
    quillmar::launcherMain(countFrames);
}
