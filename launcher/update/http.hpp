// HTTPS transfers: the GET of a small document and the resumable download of a file.
//
// Index:
//   launcherUserAgent        the User-Agent every request carries
//   transferLimits           the time limits of the phases of one exchange
//   currentTransferLimits    the limits in force (the production values unless a test set others)
//   setTransferLimitsForTesting  replaces the limits (tests only)
//   downloadHTTPClient       one configured libcurl handle and its pool, used for exactly one request
//   newDownloadHTTPClient    builds that client with the launcher's transport settings
//   documentSizeLimit        the largest body httpGetBytes holds in memory (4 MiB)
//   httpGetBytes             GET a URL into memory (any 2xx status)
//   partPathFor              the partial file beside a destination: destination + ".part"
//   existingPartSize         size of a partial file, 0 when absent or unreadable
//   downloadFile             resumable streaming download into a destination, with progress
//   downloadPercent          where a download stands within its percent range
//   atomicReplace            delete the destination, then rename the source onto it
//
// Transport failures are worded by http_errors.hpp so that isTransientDownloadErr can tell a
// resumable failure from its text. Nothing here retries or verifies content.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/error.hpp"
#include "app/status_reporter.hpp"
#include "update/http_errors.hpp"

namespace quillmar {

// "QuillmarLauncher/" followed by the launcher's version.
std::string launcherUserAgent();

// Time limits of the phases of one exchange (see transferPhase). libcurl has no option that
// measures these phases the way they are meant, so the exchange loop enforces them itself.
struct transferLimits {
    std::chrono::milliseconds tcpConnect{30'000};     // lookup and TCP connect ("dial tcp: i/o timeout")
    std::chrono::milliseconds tlsHandshake{20'000};   // established socket to sent request ("TLS handshake timeout")
    std::chrono::milliseconds responseHead{90'000};   // sent request to the end of the response head
    std::chrono::milliseconds bodySilence{60'000};    // no byte received for this long ("i/o timeout")
};

// The limits each new client takes: transferLimits{} unless a test replaced them.
transferLimits currentTransferLimits();

// For tests only: clients built from now on use `limits`; nullopt restores the production
// values. Process-wide and thread-safe.
void setTransferLimitsForTesting(std::optional<transferLimits> limits);

// A libcurl easy handle and the multi handle that runs it (the connection pool), configured for
// one request; never shared between two requests.
struct downloadHTTPClient {
    std::unique_ptr<void, void (*)(void*)> handle{nullptr, nullptr};  // the CURL*
    std::unique_ptr<void, void (*)(void*)> pool{nullptr, nullptr};    // the CURLM* running it
    std::chrono::seconds timeout{0};  // overall limit of the exchange; 0 means none
    transferLimits limits;            // the phase limits the exchange loop enforces
};

// A fresh client: proxy from the environment, TCP connect 30 s, then TLS handshake 20 s,
// response head 90 s after the request, 60 s of body silence, keep-alive probes every 30 s,
// HTTP/1.1 only, TLS 1.2 or newer with certificate and host-name checks, redirects followed
// (never from https to http), `timeout` over the whole exchange (0: no limit).
downloadHTTPClient newDownloadHTTPClient(std::chrono::seconds timeout);

// httpGetBytes refuses a body larger than this, before holding more than this in memory.
inline constexpr int64_t documentSizeLimit = 4 * 1048576;

// The whole body of a GET on a 2xx status; otherwise "HTTP <code> for <url>", the transport
// error, or 'Get "<url>": response body larger than 4 MiB' (after gzip decoding).
result<std::string> httpGetBytes(const std::string& url);

// destination + ".part".
std::string partPathFor(const std::string& destination);

// Size in bytes of the file at `partPath`; 0 when it is absent, unreadable or a directory.
int64_t existingPartSize(const std::string& partPath);

// Downloads `url` to `destination`, resuming from partPathFor(destination) when it holds bytes.
// Reports "<label> (<MB>MB)..." at a percent between `from` and `to` after every chunk when the
// total is known; `reporter` may be empty. On success the destination holds exactly the body
// and no partial file is left; what a failure leaves behind depends on its kind (a transient
// one keeps the partial file for the next call). A status other than 200 or 206, or a 206 whose
// Content-Range starts anywhere but the end of the partial file, leaves the partial file alone.
// An error from a local file operation (directory, partial file, rename) has localFile set.
result<> downloadFile(const std::string& url, const std::string& destination, const std::string& label,
                      int from, int to, const statusReporter& reporter);

// The progress bar position after `written` of `total` bytes (total > 0) for a download that
// occupies from..to: P = written*100/total capped at 100, then from + P*(to-from)/100, in integers.
int downloadPercent(int64_t written, int64_t total, int from, int to);

// Deletes `destination` (ignoring failure) and renames `source` onto it;
// "atomic replace <base name>: <cause>" with localFile set when the rename fails.
result<> atomicReplace(const std::string& source, const std::string& destination);

}  // namespace quillmar
