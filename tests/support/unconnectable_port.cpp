/*
 * Makes a loopback port whose connects hang. It opens a listener, then takes its single
 * accept-queue slot with a connection of its own that is never accepted, so the kernel drops the
 * SYN of any later connect. Both sockets live until the destructor closes them.
 */
#include "support/unconnectable_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

#include "https_server/loopback_listener.hpp"

namespace quillmar::test {

unconnectablePort::unconnectablePort() {
    const localhttps::loopbackListener listener = localhttps::listenOnLoopback(0, 0);
    listenFd = listener.fd;
    portNumber = listener.port;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(portNumber));
    // A backlog of 0 still queues one connection; this one fills the queue.
    fillerFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fillerFd < 0 || ::connect(fillerFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // The destructor does not run when a constructor throws, so both sockets are closed here
        // by hand.
        if (fillerFd >= 0) ::close(fillerFd);
        ::close(listenFd);
        throw std::runtime_error("cannot fill the listener's queue");
    }
}

unconnectablePort::~unconnectablePort() {
    ::close(fillerFd);
    ::close(listenFd);
}

int unconnectablePort::port() const { return portNumber; }

std::string unconnectablePort::url(const std::string& path) const {
    // Only a URL string: nothing ever completes a connection there, HTTPS or otherwise.
    return "https://127.0.0.1:" + std::to_string(portNumber) + path;
}

}  // namespace quillmar::test
