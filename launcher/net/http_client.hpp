// One configured HTTPS client per request: the transport settings, and the phase limits the
// exchange loop enforces.
//
// Index:
//   launcherUserAgent            the User-Agent every request carries
//   transferLimits               the time limits of the phases of one exchange
//   currentTransferLimits        the limits in force (the production values unless a test set others)
//   transferLimitsOverride       other limits, set by a test
//   downloadHTTPClient           one configured libcurl handle and its pool, used for exactly one request
//   newDownloadHTTPClient        builds that client with the launcher's transport settings
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app/test_override.hpp"

namespace quillmar {

// "QuillmarLauncher/" followed by the launcher's version.
std::string launcherUserAgent();

// Time limits of the phases of one exchange (see transferPhase). libcurl has no option that
// measures these phases the way they are meant, so the exchange loop enforces them itself.
struct transferLimits {
    std::chrono::milliseconds tcpConnect{30'000};    // lookup and TCP connect ("dial tcp: i/o timeout")
    std::chrono::milliseconds tlsHandshake{20'000};  // established socket to sent request ("TLS handshake timeout")
    std::chrono::milliseconds responseHead{90'000};  // sent request to the end of the response head
    std::chrono::milliseconds bodySilence{60'000};   // no byte received for this long ("i/o timeout")
    // The low-speed floor of a body: fewer than lowSpeedBytes received in any lowSpeedWindow
    // ends it ("i/o timeout"), so a trickle cannot hold a download (and the update lock) for ever.
    std::chrono::milliseconds lowSpeedWindow{60'000};
    int64_t lowSpeedBytes = 1024;
};

// The limits each new client takes: transferLimits{} unless a test replaced them.
transferLimits currentTransferLimits();

// For tests only: while a test holds limits here, clients built take them.
extern testOverride<transferLimits> transferLimitsOverride;

// A libcurl easy handle and the multi handle that runs it (the connection pool), configured for
// one request; never shared between two requests.
struct downloadHTTPClient {
    std::unique_ptr<void, void (*)(void*)> handle{nullptr, nullptr};  // the CURL*
    std::unique_ptr<void, void (*)(void*)> pool{nullptr, nullptr};    // the CURLM* running it
    transferLimits limits;                                            // the phase limits the exchange loop enforces
};

// A fresh client: proxy from the environment, TCP connect 30 s, then TLS handshake 20 s,
// response head 90 s after the request (interim 1xx answers do not restart it), 60 s of body
// silence, at least 1 KiB of body in every 60 s, keep-alive probes every 30 s,
// HTTP/1.1 only, TLS 1.2 or newer with certificate and host-name checks, redirects followed
// (never from https to http), `timeout` over the whole exchange (0: no limit).
downloadHTTPClient newDownloadHTTPClient(std::chrono::seconds timeout);

}  // namespace quillmar
