// quillmar-update-check for tests: the same headless run, pointed at a test server. The shipped
// tool has no switch for its hosts; this build takes one from QUILLMAR_TEST_HOST ("127.0.0.1:PORT").
#include <cstdio>
#include <cstdlib>

#include "app/build_config.hpp"
#include "update/update_check.hpp"

int main() {
    if (const char* host = std::getenv("QUILLMAR_TEST_HOST")) {
        quillmar::overrideHostsForTesting({.website = host, .download = host, .manifest = host, .adoptiumApi = host});
    }
    return quillmar::runUpdateCheck(stdout);
}
