// The local HTTPS server of tools/https_server as the tests use it: the server with its fault
// injection, the test CA, the tunnelling proxy, the loopback listener and the independent SHA-256.
// The library keeps its names in namespace quillmar::localhttps (the release server uses it too);
// the tests find them from quillmar::test as well, beside their own helpers.
//
// Index:
//   quillmar::test   sees every name of quillmar::localhttps
#pragma once

#include "https_server/connect_proxy.hpp"
#include "https_server/digest.hpp"
#include "https_server/https_server.hpp"
#include "https_server/loopback_listener.hpp"
#include "https_server/test_ca.hpp"

namespace quillmar::test {

using namespace quillmar::localhttps;  // NOLINT(google-build-using-namespace): one bridge for every test

}  // namespace quillmar::test
