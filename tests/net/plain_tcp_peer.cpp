#include "plain_tcp_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#include "support/local_https.hpp"

namespace quillmar::test {

plainTCPPeer::plainTCPPeer(std::string greetingBytes) : greeting(std::move(greetingBytes)) {
    const loopbackListener listener = listenOnLoopback(0, 8);
    listenFd = listener.fd;
    portNumber = listener.port;
    thread = std::thread([this] { serve(); });
}

plainTCPPeer::~plainTCPPeer() {
    stopping = true;
    thread.join();
    ::close(listenFd);
}

int plainTCPPeer::port() const { return portNumber; }

std::string plainTCPPeer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(portNumber) + path;
}

int plainTCPPeer::connections() const { return accepted; }

void plainTCPPeer::serve() {
    while (!stopping) {
        pollfd listening{listenFd, POLLIN, 0};
        if (::poll(&listening, 1, 50) <= 0) continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepted;  // before the greeting, so that a client that has read it sees the count
        // Greet first, as such protocols do, then take the whole request so that the close that
        // follows is a clean one rather than a reset for unread bytes.
        (void)::send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL);
        std::string received;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!stopping && received.find("\r\n\r\n") == std::string::npos &&
               std::chrono::steady_clock::now() < giveUp) {
            pollfd peer{fd, POLLIN, 0};
            if (::poll(&peer, 1, 50) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            received.append(buf, static_cast<size_t>(n));
        }
        ::close(fd);
    }
}

}  // namespace quillmar::test
