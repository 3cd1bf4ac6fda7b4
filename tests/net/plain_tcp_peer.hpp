// A port on 127.0.0.1 that speaks some protocol other than HTTP.
//
// Index:
//   plainTCPPeer   answers every connection with fixed bytes at once, as a greeting, reads what
//                  the client sends until its request head ends, then closes
//
// Usage:
//   plainTCPPeer ssh("SSH-2.0-OpenSSH_9.2p1\r\n");
//   downloadFile(ssh.url("/client.jar"), ...);   // "http://127.0.0.1:PORT/client.jar"
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace quillmar::test {

class plainTCPPeer {
public:
    explicit plainTCPPeer(std::string greeting);  // throws std::runtime_error when it cannot listen
    ~plainTCPPeer();
    plainTCPPeer(const plainTCPPeer&) = delete;
    plainTCPPeer& operator=(const plainTCPPeer&) = delete;

    int port() const;
    std::string url(const std::string& path) const;  // "http://127.0.0.1:PORT" + path
    int connections() const;                         // connections accepted so far

private:
    void serve();

    std::string greeting;
    int listenFd = -1;
    int portNumber = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> accepted{0};
    std::thread thread;
};

}  // namespace quillmar::test
