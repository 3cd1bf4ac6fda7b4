#include "support/launcher_hosts.hpp"

#include <unistd.h>

#include "support/local_https.hpp"
#include "support/test_host.hpp"

namespace quillmar::test {

scopedLauncherHosts::scopedLauncherHosts(const httpsServer& server)
    : certFile("SSL_CERT_FILE", server.caFile()), hosts(launcherHostsOverride, allHostsAt(server.hostPort())) {}

int closedLoopbackPort() {
    // Taken from the system, then given back: nothing listens there afterwards.
    const loopbackListener listener = listenOnLoopback(0, 1);
    ::close(listener.fd);
    return listener.port;
}

}  // namespace quillmar::test
