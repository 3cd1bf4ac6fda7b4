#include "net/http_errors.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

#include "app/files.hpp"
#include "app/text.hpp"

namespace quillmar {
namespace {

constexpr int anyCode = -1;

// One row: a failure matches when its code, errno and detail fit; the first match wins, so the
// specific rows (a known errno, a known OpenSSL reason) come before the general ones.
struct failureRow {
    int curlCode;                  // a CURLcode, or anyCode
    int osErrno;                   // an errno value, or 0 for any
    std::string_view inDetail;     // lower-case text the detail must contain, or "" for any
    std::string_view words;        // what the launcher says
    bool errnoFirst = false;       // the socket's own text, when it recorded one, says more than `words`
    std::string_view ownDetail{};  // said instead of libcurl's detail, which quotes a proxy setting as set;
                                   // the words then name the proxy's variable
};

constexpr std::array failureTable{
    // A proxy setting libcurl cannot use. Its detail quotes the raw value, password and all, and
    // the value may be anything, so these rows come first: no word inside it can match a later row.
    failureRow{anyCode, 0, "unsupported proxy syntax", "bad proxy setting", false, "cannot be read as a URL"},
    failureRow{anyCode, 0, "unsupported proxy", "bad proxy setting", false, "not a proxy this client can use"},
    // TLS record damage is reported by OpenSSL through the detail only.
    failureRow{anyCode, 0, "bad record mac", "tls: bad record mac"},
    // Socket conditions, whatever phase of the exchange they hit. libcurl's detail describes the
    // failing call itself, while the recorded errno may be left over from an earlier call, so
    // the detail is read first.
    failureRow{anyCode, 0, "connection reset", "connection reset by peer"},
    failureRow{anyCode, 0, "broken pipe", "broken pipe"},
    failureRow{anyCode, 0, "connection refused", "connection refused"},
    failureRow{anyCode, ECONNRESET, "", "connection reset by peer"},
    failureRow{anyCode, ECONNREFUSED, "", "connection refused"},
    failureRow{anyCode, EPIPE, "", "broken pipe"},
    failureRow{anyCode, ETIMEDOUT, "", "i/o timeout"},
    failureRow{CURLE_OPERATION_TIMEDOUT, 0, "", "i/o timeout"},
    // A body that ends before its announced length, in plain HTTP or below TLS.
    failureRow{CURLE_PARTIAL_FILE, 0, "", "unexpected EOF"},
    failureRow{anyCode, 0, "unexpected eof", "unexpected EOF"},
    failureRow{CURLE_GOT_NOTHING, 0, "", "server sent no response: EOF"},
    // Conditions that another attempt will not cure.
    failureRow{CURLE_PEER_FAILED_VERIFICATION, 0, "", "tls: failed to verify certificate"},
    failureRow{CURLE_SSL_CACERT_BADFILE, 0, "", "tls: cannot read trusted certificates"},
    failureRow{CURLE_SSL_CONNECT_ERROR, 0, "", "tls: handshake failure"},
    failureRow{CURLE_COULDNT_RESOLVE_HOST, 0, "", "no such host"},
    failureRow{CURLE_COULDNT_RESOLVE_PROXY, 0, "", "proxy: no such host"},
    failureRow{CURLE_COULDNT_CONNECT, 0, "", "connect failed", true},
    failureRow{CURLE_TOO_MANY_REDIRECTS, 0, "", "stopped after 10 redirects"},
    // Answers that are not HTTP, or a head libcurl will not hold: a peer speaking some other
    // protocol (libcurl takes it for HTTP/0.9), a header line over libcurl's 100 KiB limit (which
    // it reports as out of memory without a word; the exchange supplies the detail), more than
    // 300 KiB of header lines in all, or a status line libcurl cannot read.
    failureRow{CURLE_UNSUPPORTED_PROTOCOL, 0, "http/0.9", "malformed HTTP response"},
    failureRow{CURLE_OUT_OF_MEMORY, 0, "header line longer than", "malformed HTTP response"},
    failureRow{anyCode, 0, "too large response headers", "malformed HTTP response"},
    failureRow{CURLE_WEIRD_SERVER_REPLY, 0, "", "malformed HTTP response"},
    failureRow{CURLE_UNSUPPORTED_PROTOCOL, 0, "", "unsupported protocol scheme"},
    failureRow{CURLE_URL_MALFORMAT, 0, "", "invalid URL"},
    failureRow{CURLE_BAD_CONTENT_ENCODING, 0, "", "gzip: invalid compressed body"},
    // Only reachable if HTTP/2 were ever used; worded so that a retry follows.
    failureRow{CURLE_HTTP2_STREAM, 0, "", "http2: stream error"},
    failureRow{CURLE_HTTP2, 0, "", "http2: protocol error"},
    failureRow{CURLE_SEND_ERROR, 0, "", "write failed", true},
    failureRow{CURLE_RECV_ERROR, 0, "", "read failed", true},
};

bool matches(const failureRow& row, const transferFailure& failure, const std::string& detail) {
    if (row.curlCode != anyCode && row.curlCode != failure.curlCode) return false;
    if (row.osErrno != 0 && row.osErrno != failure.osErrno) return false;
    return row.inDetail.empty() || detail.find(row.inDetail) != std::string::npos;
}

// The first row that fits the failure, or none.
const failureRow* matchingRow(const transferFailure& failure) {
    const std::string detail = toLowerASCII(failure.detail);
    for (const failureRow& row : failureTable) {
        if (matches(row, failure, detail)) return &row;
    }
    return nullptr;
}

// The words a transient failure may carry, looked for in the lower-cased message. The Windows
// socket words ("wsarecv", "wsasend") never come out of this program's own texts on Linux; they
// stay because this list is the one definition of a resumable failure on every platform the
// launcher's messages come from, and on Linux they simply never match.
constexpr std::array<std::string_view, 12> transientWords{
    "tls: bad record mac",
    "connection reset",
    "connection refused",
    "i/o timeout",
    "unexpected eof",
    "wsarecv",
    "wsasend",
    "broken pipe",
    "http2:",
    "stream error",
    "server closed idle connection",
    "use of closed network connection",
};

// "30 s", or "250 ms" for a limit that is not a whole number of seconds (tests shorten them).
std::string durationText(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

// "1 KiB" for whole kibibytes, "1500 bytes" otherwise (tests may choose any floor).
std::string byteCountText(int64_t bytes) {
    if (bytes > 0 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// One row per phase, in the order of transferPhase. `detail` is followed by the limit.
struct phaseTimeoutRow {
    transferPhase phase;
    std::string_view words;
    std::string_view detail;  // "" when the words say enough
};

constexpr std::array phaseTimeoutTable{
    phaseTimeoutRow{transferPhase::connecting, "dial tcp: i/o timeout", "no connection after "},
    phaseTimeoutRow{transferPhase::handshake, "net/http: TLS handshake timeout", ""},
    phaseTimeoutRow{transferPhase::awaitingHead, "net/http: timeout awaiting response headers", ""},
    phaseTimeoutRow{transferPhase::body, "read: i/o timeout", "nothing received for "},
};

}  // namespace

std::string phaseTimeoutText(transferPhase phase, std::chrono::milliseconds limit) {
    for (const phaseTimeoutRow& row : phaseTimeoutTable) {
        if (row.phase != phase) continue;
        std::string text(row.words);
        if (!row.detail.empty()) text += " (" + std::string(row.detail) + durationText(limit) + ")";
        return text;
    }
    return "timeout";
}

std::string lowSpeedTimeoutText(int64_t floorBytes, std::chrono::milliseconds window) {
    return "read: i/o timeout (less than " + byteCountText(floorBytes) + " received in " + durationText(window) + ")";
}

std::string transferFailureWords(const transferFailure& failure, const std::string& proxyVariable) {
    if (const failureRow* row = matchingRow(failure)) {
        if (row->errnoFirst && failure.osErrno != 0) return errnoText(failure.osErrno);
        std::string words(row->words);
        if (!row->ownDetail.empty() && !proxyVariable.empty()) words += " in " + proxyVariable;
        return words;
    }
    if (failure.osErrno != 0) return errnoText(failure.osErrno);
    return toLowerASCII(curl_easy_strerror(static_cast<CURLcode>(failure.curlCode)));
}

std::string transferFailureText(const transferFailure& failure, const std::string& proxyVariable) {
    std::string text = transferFailureWords(failure, proxyVariable);
    const failureRow* row = matchingRow(failure);
    std::string detail =
        row != nullptr && !row->ownDetail.empty() ? std::string(row->ownDetail) : redactURLUserInfo(failure.detail);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' '))
        detail.pop_back();
    if (!detail.empty()) text += " (" + detail + ")";
    return text;
}

bool isTransientDownloadErr(const error& e) {
    const std::string text = toLowerASCII(e.message);
    return std::any_of(transientWords.begin(), transientWords.end(),
                       [&](std::string_view word) { return text.find(word) != std::string::npos; });
}

bool isTransientDownloadErr(const result<>& outcome) {
    return !outcome.has_value() && isTransientDownloadErr(outcome.error());
}

}  // namespace quillmar
