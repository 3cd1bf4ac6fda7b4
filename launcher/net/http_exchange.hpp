// One GET exchange on a fresh client, with its phase limits, for the transfers built on it
// (httpGetBytes, downloadFile). Internal to the network layer.
//
// Index:
//   responseHead     the final response's head, as the transfers need it
//   headHandler      called once with the final head; an error stops the exchange
//   bodyHandler      called with each piece of the body; an error stops the exchange
//   exchangeOutcome  whether the final head arrived, and why the exchange failed
//   bodyEndProof     what shows that a body arrived whole
//   runExchange      runs one GET to its end on a fresh client
//   exchangeSession  a client kept across exchanges, so that they can share one connection
//   openExchangeSession  a fresh session
//   runExchangeIn    runs one GET to its end on a session's client
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/error.hpp"

namespace quillmar {

// The final response's head, as the download logic needs it.
struct responseHead {
    long status = 0;
    int64_t contentLength = -1;  // -1: unknown (absent, or the body was decoded)
    std::string contentRange;    // raw header value, "" when absent
};

using headHandler = std::function<result<>(const responseHead&)>;
using bodyHandler = std::function<result<>(const char* data, size_t size)>;

// What happened to one exchange.
struct exchangeOutcome {
    bool gotHead = false;  // the final response's head arrived and was handled
    result<> completed;    // success, or the reason it did not complete
};

// What shows that a body arrived whole. A gzip body always needs the end of its compressed
// stream and its trailer; a body without a length or chunks ends where the connection does.
enum class bodyEndProof {
    framing,         // that close suffices: a file's content is proven later by its digest
    tlsCloseNotify,  // over TLS that close must carry close_notify: a document is used as it is
};

// Runs one GET with a fresh client. `range` is the Range header value, or "" for none (only then
// is gzip offered and decoded); `timeout` limits the whole exchange (0: no limit). Redirects are
// followed, never from https to http. A body whose end is not proven fails with "unexpected EOF".
// Failures read 'Get "URL": <words>'.
exchangeOutcome runExchange(const std::string& url, std::chrono::seconds timeout, const std::string& range,
                            headHandler onHead, bodyHandler onBody, bodyEndProof proof = bodyEndProof::framing);

// A client and its connection pool kept for several exchanges one after the other, so that a
// kept-alive connection carries them all. Opaque; closed when its handle goes.
struct exchangeSession;

// Closes a session: its pool and every connection in it.
struct exchangeSessionClose {
    void operator()(exchangeSession* session) const;
};

// Owns one session.
using sessionHandle = std::unique_ptr<exchangeSession, exchangeSessionClose>;

// A session whose client has newDownloadHTTPClient's settings with `timeout` per exchange.
sessionHandle openExchangeSession(std::chrono::seconds timeout);

// runExchange on the session's client: the connection of an earlier exchange is reused when the
// server kept it open. Only one exchange runs on a session at a time.
exchangeOutcome runExchangeIn(exchangeSession& session, const std::string& url, const std::string& range,
                              headHandler onHead, bodyHandler onBody, bodyEndProof proof = bodyEndProof::framing);

}  // namespace quillmar
