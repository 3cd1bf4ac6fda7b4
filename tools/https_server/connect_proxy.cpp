#include "https_server/connect_proxy.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "https_server/loopback_listener.hpp"

namespace quillmar::localhttps {

struct connectProxy::impl {
    int listenFd = -1;
    int port = 0;
    std::string tunnelTarget;  // fixed CONNECT target, or empty
    std::atomic<bool> stopping{false};
    std::thread acceptThread;
    mutable std::mutex mu;
    std::vector<std::string> targets;  // guarded by mu
    std::vector<std::thread> relays;   // touched by the accept thread only, then by the destructor

    void acceptLoop() {
        while (!stopping) {
            pollfd pfd{listenFd, POLLIN, 0};
            // The 50 ms poll timeout lets the loop see stopping instead of blocking in accept.
            if (::poll(&pfd, 1, 50) <= 0) continue;
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            // The relay thread owns the accepted descriptor and closes it; a failed accept is
            // ignored and polling goes on.
            if (fd >= 0) relays.emplace_back([this, fd] { relay(fd); });
        }
    }

    static int connectTo(const std::string& hostPort) {
        size_t colon = hostPort.rfind(':');
        if (colon == std::string::npos) return -1;
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(hostPort.substr(0, colon).c_str(), hostPort.substr(colon + 1).c_str(), &hints, &found) != 0)
            return -1;
        int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
        ::freeaddrinfo(found);
        return fd;
    }

    void relay(int client) {
        std::string head;
        char buf[16384];
        // Reading stops at the blank line ending the head, when the peer closes or fails, or once
        // at least 8192 bytes have arrived.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
            ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) break;
            head.append(buf, static_cast<size_t>(n));
        }
        const size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        // The method ends at the first space, and the target lies between the first and last
        // spaces; with fewer than two spaces the target is empty. Example: "CONNECT
        // example.test:443 HTTP/1.1" gives target "example.test:443".
        const size_t sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
        const std::string method = requestLine.substr(0, sp1);
        const std::string target = sp1 < sp2 ? requestLine.substr(sp1 + 1, sp2 - sp1 - 1) : "";
        if (!target.empty()) {
            std::lock_guard lock(mu);
            targets.push_back(target);
        }
        int upstream = -1;
        if (method == "CONNECT") {
            // A fixed tunnelTarget overrides the named host, while targets still records the host
            // the client named.
            upstream = connectTo(tunnelTarget.empty() ? target : tunnelTarget);
            const std::string answer =
                upstream >= 0 ? "HTTP/1.1 200 Connection established\r\n\r\n" : "HTTP/1.1 502 Bad Gateway\r\n\r\n";
            ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        } else if (target.rfind("http://", 0) == 0) {
            // Forward: the origin gets the path alone, then both directions are relayed.
            const size_t pathStart = target.find('/', 7);
            const std::string hostPort =
                target.substr(7, pathStart == std::string::npos ? std::string::npos : pathStart - 7);
            const std::string path = pathStart == std::string::npos ? "/" : target.substr(pathStart);
            upstream = connectTo(hostPort);
            if (upstream >= 0) {
                // sp2 indexes head as well, since the request line starts it, so substr(sp2) keeps
                // the space before the version, the original headers and any bytes already read
                // after them.
                const std::string forwarded = method + " " + path + head.substr(sp2);
                ::send(upstream, forwarded.data(), forwarded.size(), MSG_NOSIGNAL);
            } else {
                const std::string answer = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
        } else if (!target.empty()) {
            // Answered here, as an origin.
            const std::string body = "origin " + target;
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                       "\r\nConnection: close\r\n\r\n" + body;
            ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        // Only tunnels and successfully connected forwards get here. Each readable side is copied
        // to the other, and a zero or failed recv, or a short send, ends both directions.
        while (upstream >= 0 && !stopping) {
            pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
            if (::poll(fds, 2, 50) <= 0) continue;
            bool closed = false;
            for (int i = 0; i < 2 && !closed; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                closed = n <= 0 || ::send(fds[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n;
            }
            if (closed) break;
        }
        if (upstream >= 0) ::close(upstream);
        ::shutdown(client, SHUT_WR);
        ::close(client);
    }
};

// The listener is bound before the accept thread starts, so port() and url() give the bound port
// as soon as the constructor returns.
connectProxy::connectProxy(std::string tunnelTarget, int port) : d(std::make_unique<impl>()) {
    d->tunnelTarget = std::move(tunnelTarget);
    const loopbackListener listener = listenOnLoopback(port, 16);
    d->listenFd = listener.fd;
    d->port = listener.port;
    d->acceptThread = std::thread([this] { d->acceptLoop(); });
}

// Joins the accept thread first, so relays no longer grows while it is walked, then joins each
// relay, and closes the listening socket last.
connectProxy::~connectProxy() {
    d->stopping = true;
    d->acceptThread.join();
    for (std::thread& t : d->relays)
        t.join();
    ::close(d->listenFd);
}

std::string connectProxy::url() const { return "http://127.0.0.1:" + std::to_string(d->port); }

int connectProxy::port() const { return d->port; }

// Returns a copy taken under the lock, so callers can read it while relays still append.
std::vector<std::string> connectProxy::targets() const {
    std::lock_guard lock(d->mu);
    return d->targets;
}

}  // namespace quillmar::localhttps
