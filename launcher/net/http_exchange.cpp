#include "net/http_exchange.hpp"

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/text.hpp"
#include "net/gzip_body.hpp"
#include "net/http_client.hpp"
#include "net/http_errors.hpp"
#include "net/http_head.hpp"

namespace quillmar {
namespace {

using steadyClock = std::chrono::steady_clock;

// The exchange loop wakes at least this often, even when no phase limit is near.
constexpr std::chrono::milliseconds longestWait{1000};

// The low-speed floor of one body: it falls below the floor when fewer than `floorBytes` arrive in
// some `window` that lies wholly inside the body. Bytes are kept as (time seen, count) entries,
// newest last. Of those, only the newest entries that together reach the floor are needed: any
// older one leaves the window before all of them do, so it can never be what keeps the window at
// or over the floor. That bounds the entries by the floor's byte count, whatever the rate.
class lowSpeedFloor {
public:
    void start(steadyClock::time_point now, std::chrono::milliseconds window, int64_t floorBytes) {
        began = now;
        windowLength = window;
        floor = floorBytes;
        recent.clear();
        recentBytes = 0;
    }

    void add(steadyClock::time_point when, int64_t bytes) {
        if (bytes <= 0 || floor <= 0) return;
        recent.push_back({when, bytes});
        recentBytes += bytes;
        while (recentBytes - recent.front().bytes >= floor) {
            recentBytes -= recent.front().bytes;
            recent.pop_front();
        }
    }

    // When the body is below the floor if nothing more arrives: once the oldest kept entry has
    // left the window (the rest hold less than the floor), and never before one whole window.
    steadyClock::time_point due() const {
        if (floor <= 0) return steadyClock::time_point::max();
        if (recentBytes < floor) return began + windowLength;
        return recent.front().when + windowLength;
    }

private:
    struct arrival {
        steadyClock::time_point when;
        int64_t bytes;
    };
    steadyClock::time_point began{};
    std::chrono::milliseconds windowLength{0};
    int64_t floor = 0;
    std::deque<arrival> recent;
    int64_t recentBytes = 0;  // the sum over `recent`
};

// Everything one exchange tracks while libcurl runs it. The small fields stand together at the
// end, so that the record carries no padding between them.
struct exchangeState {
    CURL* curl = nullptr;
    headHandler onHead;
    bodyHandler onBody;
    // The response being read; a redirect or an interim answer starts a new one.
    long status = 0;  // 0 until a status line arrives
    std::string contentLength, contentEncoding, contentRange, location, transferEncoding;
    // Where the exchange stands, for its phase limits.
    transferLimits limits;
    steadyClock::time_point phaseSince{};     // when the phase began; in the body, the last byte received
    std::vector<int> newSockets;              // open sockets of the connection being set up
    curl_off_t seenRequestTimer = 0;          // CURLINFO_PRETRANSFER_TIME_T when last looked at
    curl_off_t seenReceived = 0;              // CURLINFO_SIZE_DOWNLOAD_T when last looked at
    lowSpeedFloor bodyFloor;                  // the final body's bytes, for the low-speed floor
    std::optional<gzipBodyDecoder> gzipBody;  // the final body's gzip stream, when it is gzip-coded
    // Whether the final body's end is proven by the connection's TLS close.
    const void* bodyConnection = nullptr;      // the TLS connection (SSL*) of the final body
    std::vector<const void*> closeNotifyFrom;  // TLS connections whose peer sent close_notify
    // Outcome so far.
    result<> handled;                        // a failure here: a handler asked to stop the exchange
    std::optional<transferFailure> badBody;  // the final body is not what its head announced
    std::optional<transferPhase> expired;    // this phase outlived its limit and stopped the exchange
    std::string loopError;                   // the multi interface itself failed
    std::string refusedRedirect;             // a redirect's location, kept to explain a refusal
    // The small fields of the groups above.
    transferPhase phase = transferPhase::connecting;
    bodyEndProof proof = bodyEndProof::framing;
    bool https = false;
    bool askedForGzip = false;
    bool betweenRequests = false;         // a redirect's head arrived; its next request is not sent yet
    bool bodyEndsWithConnection = false;  // the final head gave neither a length nor chunks
    bool bodyOverTLS = false;             // the final body came over TLS
    bool gotHead = false;                 // the final response's head was handled
    bool belowFloor = false;              // the body fell below the low-speed floor and was stopped
};

void enterPhase(exchangeState& st, transferPhase phase) {
    st.phase = phase;
    st.phaseSince = steadyClock::now();
}

std::chrono::milliseconds limitOf(const transferLimits& limits, transferPhase phase) {
    switch (phase) {
        case transferPhase::connecting: return limits.tcpConnect;
        case transferPhase::handshake: return limits.tlsHandshake;
        case transferPhase::awaitingHead: return limits.responseHead;
        case transferPhase::body: return limits.bodySilence;
    }
    return limits.tcpConnect;
}

// libcurl's pre-transfer timer: it grows each time a request is about to be sent (it adds up
// over redirects), so any change means a new request went out.
curl_off_t requestTimer(CURL* curl) {
    curl_off_t value = 0;
    curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &value);
    return value;
}

// Body bytes of the current request as received, before any decoding (libcurl counts from zero
// for each request).
curl_off_t bodyBytesReceived(CURL* curl) {
    curl_off_t value = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &value);
    return value;
}

// Whether the transfer's current request went over TLS.
bool overTLS(CURL* curl) {
    const char* scheme = nullptr;
    return curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme) == CURLE_OK && scheme != nullptr &&
           equalsIgnoringCase(scheme, "https");
}

// The TLS connection a transfer is using now, nullptr when there is none.
const void* currentTLSConnection(CURL* curl) {
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr) return nullptr;
    return info->backend == CURLSSLBACKEND_OPENSSL ? info->internals : nullptr;
}

void finishHead(exchangeState& st) {
    // A request sent in the same run of libcurl as this head is not a new one.
    st.seenRequestTimer = requestTimer(st.curl);
    const bool interim = st.status >= 100 && st.status < 200;
    const bool redirect = st.status >= 300 && st.status < 400 && !st.location.empty();
    if (interim) {
        // The real head is still due, and its limit keeps running from when the request was sent:
        // interim answers must not hold a request open for ever. The phase only changes here when
        // the request went out in the same run of libcurl as this answer.
        st.status = 0;
        if (st.phase != transferPhase::awaitingHead) {
            st.betweenRequests = false;
            enterPhase(st, transferPhase::awaitingHead);
        }
        return;
    }
    if (redirect) {
        // The redirect's own body comes first; then the next request opens a connection (a new
        // socket starts the connect phase) or reuses this one (its sending starts the head wait).
        st.refusedRedirect = st.location;  // kept to explain a refused scheme
        st.status = 0;
        st.newSockets.clear();
        st.betweenRequests = true;
        enterPhase(st, transferPhase::body);
        return;
    }
    st.gotHead = true;
    enterPhase(st, transferPhase::body);
    st.seenReceived = bodyBytesReceived(st.curl);
    st.bodyFloor.start(st.phaseSince, st.limits.lowSpeedWindow, st.limits.lowSpeedBytes);
    st.refusedRedirect.clear();
    // Neither a length nor chunks: the body runs until the connection closes. (A close_notify
    // noted before this head came from a connection that is gone.)
    const bool bodiless = st.status == 204 || st.status == 304;
    st.bodyEndsWithConnection = !bodiless && parseContentLength(st.contentLength) < 0 &&
                                toLowerASCII(st.transferEncoding).find("chunked") == std::string::npos;
    st.bodyOverTLS = overTLS(st.curl);
    st.bodyConnection = currentTLSConnection(st.curl);
    st.closeNotifyFrom.clear();
    const contentCoding coding = st.askedForGzip ? contentCodingOf(st.contentEncoding) : contentCoding::none;
    responseHead head;
    head.status = st.status;
    head.contentLength = coding == contentCoding::none ? parseContentLength(st.contentLength) : -1;
    head.contentRange = std::string(trimSpace(st.contentRange));
    if (st.onHead) st.handled = st.onHead(head);
    if (!st.handled) return;
    // Only gzip was offered, so only gzip is decoded; libcurl passes the bytes on as they were sent.
    if (coding == contentCoding::gzip) st.gzipBody.emplace();
    if (coding == contentCoding::unsupported)
        st.badBody = transferFailure{CURLE_BAD_CONTENT_ENCODING, 0,
                                     "Content-Encoding \"" + st.contentEncoding + "\" was not asked for"};
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto& st = *static_cast<exchangeState*>(user);
    const size_t n = size * count;
    if (st.gotHead) return n;  // trailers after a chunked body: the head was handled already
    try {
        std::string_view line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        if (startsWithIgnoringCase(line, "HTTP/")) {
            st.status = parseStatusLine(line);
            st.contentLength.clear();
            st.contentEncoding.clear();
            st.contentRange.clear();
            st.location.clear();
            st.transferEncoding.clear();
        } else if (line.empty()) {
            finishHead(st);
            if (!st.handled || st.badBody) return 0;  // stops the exchange
        } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view name = line.substr(0, colon);
            std::string value(trimSpace(line.substr(colon + 1)));
            if (name.size() == 14 && startsWithIgnoringCase(name, "content-length"))
                st.contentLength = value;
            else if (name.size() == 16 && startsWithIgnoringCase(name, "content-encoding"))
                st.contentEncoding = value;
            else if (name.size() == 13 && startsWithIgnoringCase(name, "content-range"))
                st.contentRange = value;
            else if (name.size() == 8 && startsWithIgnoringCase(name, "location"))
                st.location = value;
            else if (name.size() == 17 && startsWithIgnoringCase(name, "transfer-encoding"))
                st.transferEncoding = value;
        }
    } catch (...) {
        st.handled = fail("out of memory while reading the response head");
        return 0;
    }
    return n;
}

size_t onBodyChunk(char* data, size_t size, size_t count, void* user) {
    auto& st = *static_cast<exchangeState*>(user);
    const size_t n = size * count;
    if (st.gotHead) {
        try {
            if (st.gzipBody) {
                static const bodyHandler discard = [](const char*, size_t) -> result<> { return {}; };
                const bodyHandler& deliver = st.onBody ? st.onBody : discard;
                if (auto decoded = inflateBodyPiece(*st.gzipBody, std::string_view(data, n), deliver); !decoded) {
                    if (st.gzipBody->damage.empty())
                        st.handled = std::move(decoded);
                    else
                        st.badBody = transferFailure{CURLE_BAD_CONTENT_ENCODING, 0, st.gzipBody->damage};
                }
            } else if (st.onBody) {
                st.handled = st.onBody(data, n);
            }
        } catch (...) {
            st.handled = fail("out of memory while reading the response body");
        }
    }
    // Bytes arrived (a redirect's body counts too); the silence limit starts again after them.
    if (st.phase == transferPhase::body) st.phaseSince = steadyClock::now();
    return st.handled && !st.badBody ? n : CURL_WRITEFUNC_ERROR;
}

// A socket was opened for a connection. After a redirect this starts the next connect phase.
int onSocketOpened(void* user, curl_socket_t fd, curlsocktype purpose) {
    auto& st = *static_cast<exchangeState*>(user);
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKOPT_OK;
    try {
        st.newSockets.push_back(fd);
    } catch (...) {
        return CURL_SOCKOPT_ERROR;
    }
    if (st.betweenRequests) {
        st.betweenRequests = false;
        enterPhase(st, transferPhase::connecting);
    }
    return CURL_SOCKOPT_OK;
}

// libcurl closes every socket through here, so a closed descriptor is never asked about again.
int onSocketClosed(void* user, curl_socket_t fd) {
    auto& st = *static_cast<exchangeState*>(user);
    std::erase(st.newSockets, fd);
    return ::close(fd);
}

// True once the kernel has finished the TCP handshake of `fd`. libcurl 7.88 records no connect
// time until the TLS handshake is over as well, so the socket itself is asked.
bool tcpEstablished(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return true;  // not TCP: no connect to wait for
    return info.tcpi_state != TCP_SYN_SENT && info.tcpi_state != TCP_CLOSE;
}

// Moves the exchange to the phase that libcurl's progress shows: an established socket ends the
// connect phase, a sent request starts the wait for the head, and bytes in the body (counted
// before any decoding) restart its silence limit and count towards its low-speed floor.
void observeProgress(exchangeState& st) {
    if (st.phase == transferPhase::connecting &&
        std::any_of(st.newSockets.begin(), st.newSockets.end(), tcpEstablished))
        enterPhase(st, transferPhase::handshake);
    if (curl_off_t sent = requestTimer(st.curl); sent != st.seenRequestTimer) {
        st.seenRequestTimer = sent;
        if (st.phase != transferPhase::body || st.betweenRequests) {
            st.betweenRequests = false;
            enterPhase(st, transferPhase::awaitingHead);
        }
    }
    if (curl_off_t received = bodyBytesReceived(st.curl); received != st.seenReceived) {
        const auto now = steadyClock::now();
        if (st.gotHead && received > st.seenReceived) st.bodyFloor.add(now, received - st.seenReceived);
        st.seenReceived = received;
        if (st.phase == transferPhase::body) st.phaseSince = now;
    }
}

// Runs the client's one transfer to its end, or until a phase outlives its limit. Returns
// libcurl's result (CURLE_OK also when the loop stopped it; `st` then says why).
CURLcode runTransfer(const downloadHTTPClient& client, exchangeState& st) {
    CURL* curl = static_cast<CURL*>(client.handle.get());
    CURLM* multi = static_cast<CURLM*>(client.pool.get());
    if (CURLMcode added = curl_multi_add_handle(multi, curl); added != CURLM_OK) {
        st.loopError = curl_multi_strerror(added);
        return CURLE_OK;
    }
    CURLcode code = CURLE_OK;
    enterPhase(st, transferPhase::connecting);
    for (;;) {
        int running = 0;
        if (CURLMcode performed = curl_multi_perform(multi, &running); performed != CURLM_OK) {
            st.loopError = curl_multi_strerror(performed);
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) code = msg->data.result;
            }
            break;
        }
        observeProgress(st);
        const auto now = steadyClock::now();
        const auto due = st.phaseSince + limitOf(st.limits, st.phase);
        if (now >= due) {
            st.expired = st.phase;
            break;
        }
        const bool inFinalBody = st.gotHead && st.phase == transferPhase::body;
        const auto floorDue = inFinalBody ? st.bodyFloor.due() : steadyClock::time_point::max();
        if (now >= floorDue) {
            st.belowFloor = true;
            break;
        }
        const auto wait =
            std::min(std::chrono::ceil<std::chrono::milliseconds>(std::min(due, floorDue) - now), longestWait);
        if (CURLMcode polled = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
            polled != CURLM_OK) {
            st.loopError = curl_multi_strerror(polled);
            break;
        }
    }
    curl_multi_remove_handle(multi, curl);
    return code;
}

// libcurl reads only the lower-case http_proxy: in a CGI program HTTP_PROXY can come from a
// request's "Proxy" header. The launcher honours the upper-case name as well, except when
// REQUEST_METHOD says it runs as such a program. Every other proxy variable, and NO_PROXY in
// either case, libcurl reads itself (NO_PROXY also applies to a proxy set here).
std::optional<std::string> upperCaseHTTPProxyFor(const std::string& url) {
    auto present = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0' ? value : nullptr;
    };
    if (!startsWithIgnoringCase(url, "http:") || present("http_proxy") || present("REQUEST_METHOD"))
        return std::nullopt;
    if (const char* proxy = present("HTTP_PROXY")) return std::string(proxy);
    return std::nullopt;
}

// Notes each TLS connection whose peer sent close_notify. libcurl ends a body that runs to the
// end of the connection at a plain TCP close just as at close_notify, and tells neither apart,
// so the alert itself is watched for.
void onTLSMessage(int sent, int, int contentType, const void* bytes, size_t length, SSL* ssl, void* user) {
    if (sent != 0 || contentType != SSL3_RT_ALERT || length < 2) return;
    if (static_cast<const unsigned char*>(bytes)[1] != SSL_AD_CLOSE_NOTIFY) return;
    auto& st = *static_cast<exchangeState*>(user);
    try {
        st.closeNotifyFrom.push_back(ssl);
    } catch (...) {
        // Not noted: the body then counts as cut, which is the safe side.
        return;
    }
}

// libcurl hands over each TLS context before the connection is made: watch its alerts.
CURLcode watchTLSAlerts(CURL*, void* sslContext, void* user) {
    SSL_CTX_set_msg_callback(static_cast<SSL_CTX*>(sslContext), onTLSMessage);
    SSL_CTX_set_msg_callback_arg(static_cast<SSL_CTX*>(sslContext), user);
    return CURLE_OK;
}

// After a transfer that libcurl saw through: a gzip body must have reached the end of its stream,
// and a body that ended with its TLS connection, where that is asked for, with close_notify.
void checkBodyEnded(exchangeState& st) {
    if (!st.handled || st.badBody || !st.gotHead) return;
    if (st.gzipBody) {
        if (std::string why = gzipBodyUnfinished(*st.gzipBody); !why.empty()) {
            st.badBody = transferFailure{CURLE_PARTIAL_FILE, 0, std::move(why)};
            return;
        }
    }
    // Over plain HTTP the TCP close is the only end there is. Over TLS an unknown connection
    // counts as one that closed without close_notify.
    const bool closedCleanly =
        st.bodyConnection != nullptr &&
        std::find(st.closeNotifyFrom.begin(), st.closeNotifyFrom.end(), st.bodyConnection) != st.closeNotifyFrom.end();
    if (st.proof == bodyEndProof::tlsCloseNotify && st.bodyEndsWithConnection && st.bodyOverTLS && !closedCleanly)
        st.badBody = transferFailure{CURLE_PARTIAL_FILE, 0, "the connection closed without TLS close_notify"};
}

// The environment variable, named as it was set, whose proxy a request for `url` goes through;
// "" when none does. The order is libcurl's own: "<scheme>_proxy", then its upper-case form
// (never HTTP_PROXY, which upperCaseHTTPProxyFor adds), then all_proxy and ALL_PROXY; the first
// that is set to something decides (libcurl takes an empty one for an absent one). NO_PROXY is
// not looked at: this only names the setting of a proxy that was used.
std::string proxyVariableFor(const std::string& url) {
    if (upperCaseHTTPProxyFor(url)) return "HTTP_PROXY";
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return "";
    const std::string lower = toLowerASCII(url.substr(0, schemeEnd)) + "_proxy";
    std::string upper = lower;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    std::vector<std::string> names{lower};
    if (lower != "http_proxy") names.push_back(upper);
    names.insert(names.end(), {"all_proxy", "ALL_PROXY"});
    for (const std::string& name : names) {
        if (const char* value = std::getenv(name.c_str()); value != nullptr && *value != '\0') return name;
    }
    return "";
}

}  // namespace

// The client of several exchanges and the state its callbacks see. The state is declared before
// the client: libcurl calls back into it (closing a socket) until the client's pool is gone, and
// a connection kept for the next exchange calls back into the same object.
struct exchangeSession {
    std::optional<exchangeState> st;
    downloadHTTPClient client;
};

void exchangeSessionClose::operator()(exchangeSession* session) const { delete session; }

sessionHandle openExchangeSession(std::chrono::seconds timeout) {
    sessionHandle session(new exchangeSession);
    session->st.emplace();
    session->client = newDownloadHTTPClient(timeout);
    return session;
}

exchangeOutcome runExchange(const std::string& url, std::chrono::seconds timeout, const std::string& range,
                            headHandler onHead, bodyHandler onBody, bodyEndProof proof) {
    sessionHandle session = openExchangeSession(timeout);
    return runExchangeIn(*session, url, range, std::move(onHead), std::move(onBody), proof);
}

exchangeOutcome runExchangeIn(exchangeSession& session, const std::string& url, const std::string& range,
                              headHandler onHead, bodyHandler onBody, bodyEndProof proof) {
    // The same object for every exchange of the session (see exchangeSession).
    exchangeState& st = session.st.emplace();
    const downloadHTTPClient& client = session.client;
    CURL* curl = static_cast<CURL*>(client.handle.get());
    if (curl == nullptr || client.pool == nullptr) return {false, fail("cannot create an HTTP client")};

    st.curl = curl;
    st.https = startsWithIgnoringCase(url, "https:");
    st.askedForGzip = range.empty();
    st.limits = client.limits;
    st.onHead = std::move(onHead);
    st.onBody = std::move(onBody);

    // Only the headers a request must carry: the user agent (set on the client) and the range.
    curl_slist* headers = curl_slist_append(nullptr, "Accept:");
    std::string rangeHeader = "Range: " + range;
    if (!range.empty()) headers = curl_slist_append(headers, rangeHeader.c_str());
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(headers, curl_slist_free_all);

    char detail[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const std::optional<std::string> proxy = upperCaseHTTPProxyFor(url);
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy ? proxy->c_str() : nullptr);
    // A client-side gzip request, only for whole-body requests. The body is decoded here, not by
    // libcurl, which does not notice a gzip stream that stops before its end.
    if (st.askedForGzip) {
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
        curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    } else {
        // A client that ran a whole-body exchange before: back to a fresh client's settings.
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);
        curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 1L);
    }
    // The URL as it may be shown: a password in it must not reach a message.
    const std::string prefix = "Get \"" + redactURLUserInfo(url) + "\": ";
    st.proof = proof;
    if (proof == bodyEndProof::tlsCloseNotify) {
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &st);
        if (curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, watchTLSAlerts) != CURLE_OK)
            return {false, fail(prefix + "cannot watch for TLS close_notify with this libcurl")};
    }
    // Safe form: a redirect may never leave https for plain http.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, st.https ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &st);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBodyChunk);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &st);
    // The sockets, so that the end of the TCP connect can be seen apart from the TLS handshake.
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, onSocketOpened);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, &st);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, onSocketClosed);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &st);

    const CURLcode code = runTransfer(client, st);
    if (code == CURLE_OK && !st.expired && !st.belowFloor && st.loopError.empty()) checkBodyEnded(st);

    exchangeOutcome outcome;
    outcome.gotHead = st.gotHead;
    if (!st.handled) {
        outcome.completed = std::move(st.handled);
    } else if (st.badBody) {
        outcome.completed = fail(prefix + transferFailureText(*st.badBody));
    } else if (st.expired) {
        outcome.completed = fail(prefix + phaseTimeoutText(*st.expired, limitOf(st.limits, *st.expired)));
    } else if (st.belowFloor) {
        outcome.completed = fail(prefix + lowSpeedTimeoutText(st.limits.lowSpeedBytes, st.limits.lowSpeedWindow));
    } else if (!st.loopError.empty()) {
        outcome.completed = fail(prefix + st.loopError);
    } else if (code != CURLE_OK) {
        std::string message = prefix;
        if (code == CURLE_UNSUPPORTED_PROTOCOL && !st.refusedRedirect.empty()) {
            message += "refusing redirect to \"" + redactURLUserInfo(st.refusedRedirect) + "\": " +
                       (st.https ? "an https download only follows https locations"
                                 : "only http and https locations are followed");
        } else {
            transferFailure failure;
            failure.curlCode = code;
            long osErrno = 0;
            curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
            failure.osErrno = static_cast<int>(osErrno);
            failure.detail = detail[0] != '\0' ? detail : curl_easy_strerror(code);
            // After a redirect the failing request is the one to the new location.
            const char* effectiveURL = nullptr;
            curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effectiveURL);
            const std::string proxyVariable = proxyVariableFor(effectiveURL != nullptr ? effectiveURL : url);
            // libcurl refuses a response header line over its limit with an out-of-memory code
            // and no text; between a sent request and the final head, that is what it means.
            if (code == CURLE_OUT_OF_MEMORY && detail[0] == '\0' && !st.gotHead && requestTimer(curl) != 0)
                failure.detail = "header line longer than " + std::to_string(CURL_MAX_HTTP_HEADER / 1024) + " KiB";
            message += transferFailureText(failure, proxyVariable);
        }
        outcome.completed = fail(std::move(message));
    } else if (!st.gotHead) {
        outcome.completed = fail(prefix + "no response");
    }
    // The error buffer is this call's: a kept client must not write into it after the return.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    return outcome;
}

}  // namespace quillmar
