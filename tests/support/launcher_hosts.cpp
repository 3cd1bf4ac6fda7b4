#include "support/launcher_hosts.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "app/build_config.hpp"

namespace quillmar::test {

scopedLauncherHosts::scopedLauncherHosts(const httpsServer& server) : certFile("SSL_CERT_FILE", server.caFile()) {
    const std::string host = server.hostPort();
    overrideHostsForTesting(hostOverrides{host, host, host, host});
}

scopedLauncherHosts::~scopedLauncherHosts() { overrideHostsForTesting(hostOverrides{}); }

int closedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    ::close(fd);
    if (!bound) throw std::runtime_error("no loopback port to be had");
    return ntohs(addr.sin_port);
}

}  // namespace quillmar::test
