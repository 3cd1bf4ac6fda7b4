// A minimal HTTP CONNECT proxy on 127.0.0.1 for the proxy test.
//
// Index:
//   connectProxy   accepts "CONNECT host:port", connects, answers 200 and relays both ways
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quillmar::test {

// Listens on an ephemeral port from construction to destruction.
class connectProxy {
public:
    connectProxy();
    ~connectProxy();
    connectProxy(const connectProxy&) = delete;
    connectProxy& operator=(const connectProxy&) = delete;

    std::string url() const;                   // "http://127.0.0.1:PORT"
    std::vector<std::string> targets() const;  // "host:port" of every CONNECT seen, in order

private:
    struct impl;
    std::unique_ptr<impl> d;
};

}  // namespace quillmar::test
