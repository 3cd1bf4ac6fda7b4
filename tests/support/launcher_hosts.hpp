// Where a test points the launcher: a local HTTPS server, or a port nothing listens on.
//
// Index:
//   scopedLauncherHosts   points every launcher host at a server and trusts its CA for a scope
//   closedLoopbackPort    a port on 127.0.0.1 that nothing listens on: connections are refused
#pragma once

#include "app/build_config.hpp"
#include "app/test_override.hpp"
#include "support/local_https.hpp"
#include "support/temp_dir.hpp"

namespace quillmar::test {

// For a scope: SSL_CERT_FILE names the server's CA, and every launcher host (website, download,
// manifest, Adoptium API) is the server's "127.0.0.1:PORT". Both are restored at the end.
struct scopedLauncherHosts {
    explicit scopedLauncherHosts(const httpsServer& server);
    scopedEnv certFile;                       // SSL_CERT_FILE: the server's CA
    scopedTestOverride<hostOverrides> hosts;  // every launcher host: the server
};

// A port on 127.0.0.1 that a socket of ours held a moment ago and nothing listens on now, so a
// connection there is refused at once. Throws when no port can be had.
int closedLoopbackPort();

}  // namespace quillmar::test
