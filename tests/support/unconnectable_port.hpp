// A port on 127.0.0.1 whose TCP connects never complete.
//
// Index:
//   unconnectablePort   a listener with a backlog of one, filled at once and never accepted
//
// Linux drops the SYN of a connect to a listener whose accept queue is full, so the connecting
// socket stays in SYN_SENT and retries until its own time-out: a peer that never answers the
// connect, reliably and without leaving the loopback interface.
#pragma once

#include <string>

namespace quillmar::test {

class unconnectablePort {
public:
    unconnectablePort();  // throws std::runtime_error when the listener cannot be set up
    ~unconnectablePort();
    unconnectablePort(const unconnectablePort&) = delete;
    unconnectablePort& operator=(const unconnectablePort&) = delete;

    int port() const;
    std::string url(const std::string& path) const;  // "https://127.0.0.1:PORT" + path

private:
    int listenFd = -1;
    int fillerFd = -1;  // the one connection the queue holds
    int portNumber = 0;
};

}  // namespace quillmar::test
