// An HTTPS server on 127.0.0.1 with files, byte ranges and injected faults: the tests' stand-in
// for the production hosts, and the engine of the local release server (tools/release-server).
//
// Index:
//   fault                 what to do wrong for one path (reset, cut, ignore Range, wrong lengths,
//                         a status, a redirect, gzip, a chunked body, a body cut but framed as
//                         whole, a close without close_notify, a rate limit, a trickle, interim
//                         answers, oversized header lines, fall silent at some point), optionally
//                         for N requests only
//   requestRecord         one request as the server saw it
//   serverOptions         certificate names and the TLS versions offered
//   httpsServer           the server: start on construction, stop on destruction
//
// Usage:
//   httpsServer server;                                   // 127.0.0.1, ephemeral port
//   server.serveBytes("/downloads/client.jar", bytes);    // or serveFile(path, diskPath)
//   server.setFault("/downloads/client.jar", {.resetAfter = 3000, .times = 1});
//   scopedLauncherHosts hosts(server);                    // tests: tests/support/launcher_hosts.hpp
//   ... downloadFile(server.url("/downloads/client.jar"), ...) ...
//   server.requestsFor("/downloads/client.jar")[0].range  // "" or "bytes=3000-"
//
// The certificate is issued at start by the process's test CA (sharedTestCA()), for 127.0.0.1
// and localhost unless serverOptions says otherwise; caFile() is the file to trust. Each
// connection carries one request and is closed after the answer ("Connection: close"), with a
// TLS close_notify before the TCP close, unless serverOptions.keepAlive keeps it for the next
// request (after an answer that went out whole, with "Connection: keep-alive"). A body is served with its exact length
// unless a fault says otherwise; a single "bytes=A-", "bytes=A-B" or "bytes=-N" range is answered with 206 and
// Content-Range, a range starting at or past the end with 416. Every member function is thread-safe; the server runs on
// its own threads. Starting a server sets SIGPIPE to be ignored in the whole process, so a client that vanishes
// mid-body (a killed child process, say) cannot end the test.
//
// For a separate process (a child that downloads while the test kills it), pass caFile() in its
// SSL_CERT_FILE and server.url(path) as the URL; serveFile plus fault{.bytesPerSecond = N} gives
// a large, slow download. tests/programs/https_server_cli.cpp runs the same server as a program.
//
// A connection that falls silent (stallHandshakes, or a fault's silentBeforeHead,
// stallAfterStatusLine or stallAfter) stays open, sending nothing, until the client closes it or
// the server stops. Pauses (interim answers, a trickle) end early when the server stops.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmar::localhttps {

// Misbehaviour for one path. The zero value serves the path normally.
struct fault {
    int status = 0;                             // answer this status with `body` instead of the content
    std::string body{};                         // body of a `status` answer
    std::string redirectTo{};                   // answer 302 with this Location (a path or a full URL)
    int64_t resetAfter = -1;                    // send the head and this many body bytes, then reset (RST)
    int64_t closeAfter = -1;                    // send the head and this many body bytes, then close cleanly
    bool ignoreRange = false;                   // answer 200 with the whole body even to a ranged request
    std::optional<std::string> contentRange{};  // send this Content-Range value instead of the true one
    std::optional<int64_t> contentLength{};     // announce this Content-Length instead of the true one
    bool omitContentLength = false;             // send no Content-Length; the body ends at the close
    bool gzip = false;                          // gzip the body when the request accepts gzip
    bool chunked = false;                       // send the body chunked (no Content-Length), ended by its last chunk
    int64_t cutShortBy = 0;                     // leave off this many last bytes of the body (after gzip) and
                                                // frame the rest as all of it: its length, or its last chunk
    bool withoutCloseNotify = false;            // end the connection with a TCP close but no TLS close_notify
    int64_t bytesPerSecond = 0;                 // send the body no faster than this (0: no limit)
    bool silentBeforeHead = false;              // read the request, then send nothing at all
    bool stallAfterStatusLine = false;          // send the status line only, then nothing more
    int64_t stallAfter = -1;                    // send the head and this many body bytes, then nothing more
    int interimAnswers = 0;                     // first send this many "102 Processing" answers (-1: for ever)
    std::chrono::milliseconds interimPause{0};  // the pause after each interim answer
    int64_t trickleBytes = 0;                   // after `trickleAfter` body bytes, send this many at a time...
    std::chrono::milliseconds trickleEvery{0};  // ...one piece every this long (0: no trickle)
    int64_t trickleAfter = 0;                   // body bytes sent at full speed before the trickle
    std::string extraHeaderLines{};             // sent as is after the other header lines ("Name: value\r\n")
    int times = -1;                             // apply to the next N requests of the path only (-1: all)
};

// One request as the server received it.
struct requestRecord {
    std::string method;          // "GET"
    std::string target;          // path and query as sent, e.g. "/version.json?t=1704067200000"
    std::string path;            // target without the query
    std::string range;           // Range header value, "" when absent
    std::string userAgent;       // User-Agent header value
    std::string acceptEncoding;  // Accept-Encoding header value
    std::vector<std::pair<std::string, std::string>> headers;  // every header, names as sent
};

// How the server presents itself.
struct serverOptions {
    std::vector<std::string> certHosts{"127.0.0.1", "localhost"};  // names on the certificate
    bool onlyOldTLS = false;  // offer TLS 1.0 and 1.1 only (a server the launcher must refuse)
    int port = 0;             // port on 127.0.0.1; 0: an ephemeral one
    bool keepAlive = false;   // keep a connection for the next request after an answer sent whole
};

// The server. Starts listening in the constructor and stops (closing every connection) in the
// destructor.
class httpsServer {
public:
    explicit httpsServer(serverOptions options = {});
    ~httpsServer();
    httpsServer(const httpsServer&) = delete;
    httpsServer& operator=(const httpsServer&) = delete;

    int port() const;                                // the ephemeral port
    std::string hostPort() const;                    // "127.0.0.1:PORT", for the launcher's host override
    std::string baseURL() const;                     // "https://127.0.0.1:PORT"
    std::string url(const std::string& path) const;  // baseURL() + path
    std::string caFile() const;                      // PEM file of the CA that issued the certificate

    void serveBytes(const std::string& path, std::string content);         // serve bytes held in memory
    void serveFile(const std::string& path, const std::string& diskPath);  // serve a file read on each request
    void remove(const std::string& path);                                  // stop serving the path (404)
    void setFault(const std::string& path, const fault& misbehaviour);     // replaces the path's fault
    void clearFault(const std::string& path);                              // serve the path normally again
    void stallHandshakes(bool stall);  // while set, accept connections but never answer their TLS handshake

    std::vector<requestRecord> requests() const;                            // every request so far, in order
    std::vector<requestRecord> requestsFor(const std::string& path) const;  // those for one path
    void clearRequests();                                                   // forget the log
    int failedHandshakes() const;                                           // TLS handshakes that failed
    int acceptedConnections() const;                                        // TCP connections accepted so far
    int silentConnections() const;  // connections that fell silent (handshake or answer) so far

private:
    struct impl;
    std::unique_ptr<impl> d;
};

}  // namespace quillmar::localhttps
