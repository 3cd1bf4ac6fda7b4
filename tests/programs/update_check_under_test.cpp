// quillmar-update-check for tests: the same headless run, pointed at a test server. The shipped
// tool has no switch for its hosts; this build takes one from QUILLMAR_TEST_HOST ("127.0.0.1:PORT"),
// and QUILLMAR_TEST_INSTANT_RETRIES=1 skips the pauses between download attempts.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "app/build_config.hpp"
#include "support/test_host.hpp"
#include "update/update_check.hpp"
#include "update/verified_download.hpp"

int main() {
    const quillmar::scopedTestOverride hosts(quillmar::launcherHostsOverride,
                                             quillmar::test::testHostsFromEnvironment());
    std::optional<quillmar::pauseFunction> noPauses;
    if (const char* instant = std::getenv("QUILLMAR_TEST_INSTANT_RETRIES");
        instant && std::string_view(instant) == "1") {
        noPauses = [](std::chrono::seconds) {};
    }
    const quillmar::scopedTestOverride instantRetries(quillmar::retryPauseOverride, noPauses);
    return quillmar::runUpdateCheck(stdout);
}
