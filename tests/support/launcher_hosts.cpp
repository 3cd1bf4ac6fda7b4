#include "support/launcher_hosts.hpp"

#include <unistd.h>

#include "app/build_config.hpp"
#include "support/local_https.hpp"

namespace quillmar::test {

scopedLauncherHosts::scopedLauncherHosts(const httpsServer& server) : certFile("SSL_CERT_FILE", server.caFile()) {
    const std::string host = server.hostPort();
    overrideHostsForTesting(hostOverrides{host, host, host, host});
}

scopedLauncherHosts::~scopedLauncherHosts() { overrideHostsForTesting(hostOverrides{}); }

int closedLoopbackPort() {
    // Taken from the system, then given back: nothing listens there afterwards.
    const loopbackListener listener = listenOnLoopback(0, 1);
    ::close(listener.fd);
    return listener.port;
}

}  // namespace quillmar::test
