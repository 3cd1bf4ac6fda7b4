/*
 * Points every launcher host at one address, either given by a test or taken from
 * QUILLMAR_TEST_HOST.
 */
#include "support/test_host.hpp"

#include <cstdlib>

namespace quillmar::test {

hostOverrides allHostsAt(const std::string& host) {
    return {.website = host, .download = host, .manifest = host, .adoptiumApi = host};
}

std::optional<hostOverrides> testHostsFromEnvironment() {
    const char* host = std::getenv("QUILLMAR_TEST_HOST");
    // Only an unset variable keeps the compiled-in hosts; a set but empty one still goes to
    // allHostsAt.
    if (host == nullptr) return std::nullopt;
    return allHostsAt(host);
}

}  // namespace quillmar::test
