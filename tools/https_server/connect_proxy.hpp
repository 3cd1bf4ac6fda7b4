// A minimal HTTP proxy on 127.0.0.1 for the proxy tests, which is also a plain-HTTP origin.
//
// Index:
//   connectProxy   tunnels "CONNECT host:port", forwards "GET http://host:port/path" to that
//                  host, and answers "GET /path" itself with 200 and the body "origin /path"
//
// Two of them make a plain-HTTP test: one as the proxy, one as the origin behind it. Each
// forwarded or answered request uses its own connection, closed after the answer.
//
// Given a fixed tunnel target, every CONNECT goes there whatever host it names: a program built
// for the production hosts then reaches a local server through its ordinary proxy settings
// (https_proxy), with nothing in the program changed. The local server's certificate must carry
// the production names for TLS to accept it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quillmar::localhttps {

// Listens on an ephemeral port from construction to destruction.
class connectProxy {
public:
    // tunnelTarget: "host:port" that every CONNECT is sent to; empty: the host the CONNECT names.
    explicit connectProxy(std::string tunnelTarget = {}, int port = 0);
    ~connectProxy();
    connectProxy(const connectProxy&) = delete;
    connectProxy& operator=(const connectProxy&) = delete;

    std::string url() const;  // "http://127.0.0.1:PORT"
    int port() const;
    // The target of every request seen, in order: "host:port" of a CONNECT, the absolute URL of
    // a forwarded GET, the path of a GET answered here.
    std::vector<std::string> targets() const;

private:
    struct impl;
    std::unique_ptr<impl> d;
};

}  // namespace quillmar::localhttps
