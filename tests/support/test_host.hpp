// The launcher's hosts pointed at one test host: by a test, and by the test builds of the programs.
//
// Index:
//   allHostsAt                every launcher host (website, download, manifest, Adoptium API) at one host
//   testHostsFromEnvironment  the hosts QUILLMAR_TEST_HOST names, for the programs tests start
//
// This part stands alone (the launcher's core library only), so the programs built for tests link
// it without the servers and fixtures of the test support library.
#pragma once

#include <optional>
#include <string>

#include "app/build_config.hpp"

namespace quillmar::test {

// Every field `host` ("127.0.0.1:PORT"); an empty host keeps the compiled-in hosts.
hostOverrides allHostsAt(const std::string& host);

// allHostsAt the value of QUILLMAR_TEST_HOST; nullopt when it is not set, so the compiled-in hosts stay.
std::optional<hostOverrides> testHostsFromEnvironment();

}  // namespace quillmar::test
