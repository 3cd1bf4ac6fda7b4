#include "update/http.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "app/files.hpp"
#include "app/launcher_version.hpp"
#include "app/paths.hpp"

namespace quillmar {
namespace {

using steadyClock = std::chrono::steady_clock;

// Transport settings of every request.
constexpr long keepAliveSeconds = 30;
constexpr long maxPooledConnections = 4;
constexpr long idleConnectionSeconds = 30;
constexpr long expectContinueMillis = 1000;
constexpr long maxRedirects = 10;
constexpr long copyBufferBytes = 32768;
constexpr std::chrono::seconds getBytesTimeout{120};
// libcurl's own connect limit covers the lookup, the TCP connect and the TLS handshake together.
// The exchange loop ends each of those phases on time itself; libcurl's limit only stands behind
// it, a little later, in case a phase were ever not recognised.
constexpr std::chrono::milliseconds connectBackstopMargin{1000};
// The exchange loop wakes at least this often, even when no phase limit is near.
constexpr std::chrono::milliseconds longestWait{1000};

std::mutex limitsMu;
std::optional<transferLimits> limitsOverride;  // guarded by limitsMu; nullopt: production values

void ensureCurlInitialised() {
    // Function-local static: initialised once, thread-safe, before the first handle exists.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

CURL* curlOf(const downloadHTTPClient& client) { return static_cast<CURL*>(client.handle.get()); }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The final response's head, as the download logic needs it.
struct responseHead {
    long status = 0;
    int64_t contentLength = -1;  // -1: unknown (absent, or the body was decoded)
    std::string contentRange;    // raw header value, "" when absent
};

using headHandler = std::function<std::optional<error>(const responseHead&)>;
using bodyHandler = std::function<std::optional<error>(const char* data, size_t size)>;

// Everything one exchange tracks while libcurl runs it.
struct exchangeState {
    CURL* curl = nullptr;
    bool https = false;
    bool askedForGzip = false;
    headHandler onHead;
    bodyHandler onBody;
    // The response being read; a redirect or an interim answer starts a new one.
    long status = 0;  // 0 until a status line arrives
    std::string contentLength, contentEncoding, contentRange, location;
    // Where the exchange stands, for its phase limits.
    transferLimits limits;
    transferPhase phase = transferPhase::connecting;
    steadyClock::time_point phaseSince{};  // when the phase began; in the body, the last byte received
    bool betweenRequests = false;  // a redirect's head arrived; its next request is not sent yet
    std::vector<int> newSockets;   // open sockets of the connection being set up
    curl_off_t seenRequestTimer = 0;  // CURLINFO_PRETRANSFER_TIME_T when last looked at
    curl_off_t seenReceived = 0;      // CURLINFO_SIZE_DOWNLOAD_T when last looked at
    // Outcome so far.
    bool gotHead = false;                  // the final response's head was handled
    std::optional<error> handlerError;     // a handler asked to stop the exchange
    std::optional<transferPhase> expired;  // this phase outlived its limit and stopped the exchange
    std::string loopError;                 // the multi interface itself failed
    std::string refusedRedirect;           // a redirect's location, kept to explain a refusal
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

long parseStatusLine(std::string_view line) {
    // "HTTP/1.1 206 Partial Content"
    size_t space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    std::string_view rest = line.substr(space + 1);
    long code = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), code);
    (void)end;
    return ec == std::errc() ? code : 0;
}

int64_t parseContentLength(std::string_view value) {
    value = trimmed(value);
    int64_t length = -1;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec != std::errc() || end != value.data() + value.size() || length < 0) return -1;
    return length;
}

void finishHead(exchangeState& st) {
    // A request sent in the same run of libcurl as this head is not a new one.
    st.seenRequestTimer = requestTimer(st.curl);
    const bool interim = st.status >= 100 && st.status < 200;
    const bool redirect = st.status >= 300 && st.status < 400 && !st.location.empty();
    if (interim) {
        // The real head is still due, under the same kind of limit.
        st.status = 0;
        enterPhase(st, transferPhase::awaitingHead);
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
    st.refusedRedirect.clear();
    responseHead head;
    head.status = st.status;
    const bool decoded = st.askedForGzip && !st.contentEncoding.empty() &&
                         !startsWithNoCase(trimmed(st.contentEncoding), "identity");
    head.contentLength = decoded ? -1 : parseContentLength(st.contentLength);
    head.contentRange = std::string(trimmed(st.contentRange));
    if (st.onHead) st.handlerError = st.onHead(head);
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto& st = *static_cast<exchangeState*>(user);
    const size_t n = size * count;
    if (st.gotHead) return n;  // trailers after a chunked body: the head was handled already
    try {
        std::string_view line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (startsWithNoCase(line, "HTTP/")) {
            st.status = parseStatusLine(line);
            st.contentLength.clear();
            st.contentEncoding.clear();
            st.contentRange.clear();
            st.location.clear();
        } else if (line.empty()) {
            finishHead(st);
            if (st.handlerError) return 0;  // stops the exchange
        } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view name = line.substr(0, colon);
            std::string value(trimmed(line.substr(colon + 1)));
            if (name.size() == 14 && startsWithNoCase(name, "content-length")) st.contentLength = value;
            else if (name.size() == 16 && startsWithNoCase(name, "content-encoding")) st.contentEncoding = value;
            else if (name.size() == 13 && startsWithNoCase(name, "content-range")) st.contentRange = value;
            else if (name.size() == 8 && startsWithNoCase(name, "location")) st.location = value;
        }
    } catch (...) {
        st.handlerError = makeError("out of memory while reading the response head");
        return 0;
    }
    return n;
}

size_t onBodyChunk(char* data, size_t size, size_t count, void* user) {
    auto& st = *static_cast<exchangeState*>(user);
    const size_t n = size * count;
    if (st.gotHead) {
        try {
            if (st.onBody) st.handlerError = st.onBody(data, n);
        } catch (...) {
            st.handlerError = makeError("out of memory while reading the response body");
        }
    }
    // Bytes arrived (a redirect's body counts too); the silence limit starts again after them.
    if (st.phase == transferPhase::body) st.phaseSince = steadyClock::now();
    return st.handlerError ? CURL_WRITEFUNC_ERROR : n;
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
// before any decoding) restart its silence limit.
void observeProgress(exchangeState& st) {
    if (st.phase == transferPhase::connecting && std::any_of(st.newSockets.begin(), st.newSockets.end(), tcpEstablished))
        enterPhase(st, transferPhase::handshake);
    if (curl_off_t sent = requestTimer(st.curl); sent != st.seenRequestTimer) {
        st.seenRequestTimer = sent;
        if (st.phase != transferPhase::body || st.betweenRequests) {
            st.betweenRequests = false;
            enterPhase(st, transferPhase::awaitingHead);
        }
    }
    curl_off_t received = 0;
    curl_easy_getinfo(st.curl, CURLINFO_SIZE_DOWNLOAD_T, &received);
    if (received != st.seenReceived) {
        st.seenReceived = received;
        if (st.phase == transferPhase::body) st.phaseSince = steadyClock::now();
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
        const auto wait = std::min(std::chrono::ceil<std::chrono::milliseconds>(due - now), longestWait);
        if (CURLMcode polled = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
            polled != CURLM_OK) {
            st.loopError = curl_multi_strerror(polled);
            break;
        }
    }
    curl_multi_remove_handle(multi, curl);
    return code;
}

// What happened to one exchange.
struct exchangeOutcome {
    bool gotHead = false;          // the final response's head arrived and was handled
    std::optional<error> failure;  // the reason it did not complete, if it did not
};

// libcurl reads only the lower-case http_proxy: in a CGI program HTTP_PROXY can come from a
// request's "Proxy" header. The launcher honours the upper-case name as well, except when
// REQUEST_METHOD says it runs as such a program. Every other proxy variable, and NO_PROXY in
// either case, libcurl reads itself (NO_PROXY also applies to a proxy set here).
std::optional<std::string> upperCaseHTTPProxyFor(const std::string& url) {
    auto present = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0' ? value : nullptr;
    };
    if (!startsWithNoCase(url, "http:") || present("http_proxy") || present("REQUEST_METHOD")) return std::nullopt;
    if (const char* proxy = present("HTTP_PROXY")) return std::string(proxy);
    return std::nullopt;
}

// Runs one GET with a fresh client. `range` is the Range header value, or "" for none.
exchangeOutcome runExchange(const std::string& url, std::chrono::seconds timeout, const std::string& range,
                            headHandler onHead, bodyHandler onBody) {
    // Declared before the client: libcurl calls back into it until the client's pool is gone.
    exchangeState st;
    downloadHTTPClient client = newDownloadHTTPClient(timeout);
    CURL* curl = curlOf(client);
    if (curl == nullptr || client.pool == nullptr) return {false, makeError("cannot create an HTTP client")};

    st.curl = curl;
    st.https = startsWithNoCase(url, "https:");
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
    if (proxy) curl_easy_setopt(curl, CURLOPT_PROXY, proxy->c_str());
    // A client-side gzip request and its transparent decoding, only for whole-body requests.
    if (st.askedForGzip) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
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

    exchangeOutcome outcome;
    outcome.gotHead = st.gotHead;
    const std::string prefix = "Get \"" + url + "\": ";
    if (st.handlerError) {
        outcome.failure = std::move(st.handlerError);
    } else if (st.expired) {
        outcome.failure = makeError(prefix + phaseTimeoutText(*st.expired, limitOf(st.limits, *st.expired)));
    } else if (!st.loopError.empty()) {
        outcome.failure = makeError(prefix + st.loopError);
    } else if (code != CURLE_OK) {
        std::string message = prefix;
        if (code == CURLE_UNSUPPORTED_PROTOCOL && !st.refusedRedirect.empty()) {
            message += "refusing redirect to \"" + st.refusedRedirect + "\": " +
                       (st.https ? "an https download only follows https locations"
                                 : "only http and https locations are followed");
        } else {
            transferFailure failure;
            failure.curlCode = code;
            long osErrno = 0;
            curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
            failure.osErrno = static_cast<int>(osErrno);
            failure.detail = detail[0] != '\0' ? detail : curl_easy_strerror(code);
            message += transferFailureText(failure);
        }
        outcome.failure = makeError(std::move(message));
    } else if (!st.gotHead) {
        outcome.failure = makeError(prefix + "no response");
    }
    return outcome;
}

// An error of a local file operation, as opposed to one of the peer or the network.
error localFileError(std::string message) {
    error e = makeError(std::move(message));
    e.localFile = true;
    return e;
}

// Writes all of `data` to `fd`, retrying short writes.
std::optional<error> writeAll(int fd, const char* data, size_t size, const std::string& path) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return localFileError(pathErrorText("write", path, errno));
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return std::nullopt;
}

// The total length announced after the last "/" of a Content-Range value; -1 when there is none
// (no header, no "/", nothing after it, or "*" for an unknown length).
int64_t contentRangeTotal(std::string_view value) {
    size_t slash = value.rfind('/');
    if (slash == std::string_view::npos) return -1;
    std::string_view rest = value.substr(slash + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    int64_t total = -1;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), total);
    (void)end;
    return ec == std::errc() ? total : -1;
}

// The first byte position of a Content-Range value "bytes A-B/T"; -1 when the value has no such
// position (absent, "bytes */T", or malformed).
int64_t contentRangeStart(std::string_view value) {
    value = trimmed(value);
    if (!startsWithNoCase(value, "bytes ")) return -1;
    value = trimmed(value.substr(6));
    int64_t start = -1;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), start);
    if (ec != std::errc() || end == value.data() + value.size() || *end != '-') return -1;
    return start;
}

std::string baseName(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.rfind('/');
    return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

std::string parentDir(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Progress of one download: "<label> (<MB>MB)..." at a percent between from and to.
void reportProgress(const statusReporter& reporter, const std::string& label, int from, int to, int64_t written,
                    int64_t total) {
    reporter(label + " (" + std::to_string(written / 1048576) + "MB)...", downloadPercent(written, total, from, to));
}

}  // namespace

std::string launcherUserAgent() { return "QuillmarLauncher/" + std::string(launcherVersion); }

transferLimits currentTransferLimits() {
    std::lock_guard lock(limitsMu);
    return limitsOverride.value_or(transferLimits{});
}

void setTransferLimitsForTesting(std::optional<transferLimits> limits) {
    std::lock_guard lock(limitsMu);
    limitsOverride = limits;
}

downloadHTTPClient newDownloadHTTPClient(std::chrono::seconds timeout) {
    ensureCurlInitialised();
    downloadHTTPClient client;
    client.timeout = timeout;
    client.limits = currentTransferLimits();
    client.handle = std::unique_ptr<void, void (*)(void*)>(curl_easy_init(), [](void* h) {
        curl_easy_cleanup(static_cast<CURL*>(h));
    });
    client.pool = std::unique_ptr<void, void (*)(void*)>(curl_multi_init(), [](void* m) {
        curl_multi_cleanup(static_cast<CURLM*>(m));
    });
    CURL* curl = curlOf(client);
    if (curl == nullptr || client.pool == nullptr) return client;
    curl_multi_setopt(static_cast<CURLM*>(client.pool.get()), CURLMOPT_MAXCONNECTS, maxPooledConnections);

    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // threads: no alarm() or SIGPIPE games
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, launcherUserAgent().c_str());
    // Proxy: libcurl reads https_proxy/HTTPS_PROXY, http_proxy, all_proxy and no_proxy itself;
    // runExchange adds HTTP_PROXY. The phase limits are enforced by the exchange loop.
    const auto backstop = client.limits.tcpConnect + client.limits.tlsHandshake + connectBackstopMargin;
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(backstop.count()));
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, keepAliveSeconds);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, keepAliveSeconds);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, maxPooledConnections);
    curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, idleConnectionSeconds);
    curl_easy_setopt(curl, CURLOPT_EXPECT_100_TIMEOUT_MS, expectContinueMillis);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Trusted roots are the system's; SSL_CERT_FILE and SSL_CERT_DIR replace them as in OpenSSL.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0')
        curl_easy_setopt(curl, CURLOPT_CAINFO, file);
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0')
        curl_easy_setopt(curl, CURLOPT_CAPATH, dir);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, maxRedirects);
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, copyBufferBytes);
    if (timeout.count() > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count() * 1000));
    return client;
}

result<std::string> httpGetBytes(const std::string& url) {
    std::string body;
    // A document is small; a larger body (announced, or found while decoding it) is refused
    // before it is held, so that a hostile or broken host cannot exhaust the memory.
    auto tooLarge = [&] {
        return makeError("Get \"" + url + "\": response body larger than " +
                         std::to_string(documentSizeLimit / 1048576) + " MiB");
    };
    exchangeOutcome outcome = runExchange(
        url, getBytesTimeout, "",
        [&](const responseHead& head) -> std::optional<error> {
            if (head.status < 200 || head.status > 299)
                return makeError("HTTP " + std::to_string(head.status) + " for " + url);
            if (head.contentLength > documentSizeLimit) return tooLarge();
            return std::nullopt;
        },
        [&](const char* data, size_t size) -> std::optional<error> {
            if (size > static_cast<size_t>(documentSizeLimit) - body.size()) return tooLarge();
            body.append(data, size);
            return std::nullopt;
        });
    if (outcome.failure) return fail(std::move(*outcome.failure));
    return body;
}

std::string partPathFor(const std::string& destination) { return destination + ".part"; }

int64_t existingPartSize(const std::string& partPath) {
    struct stat st {};
    if (::stat(partPath.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
    return static_cast<int64_t>(st.st_size);
}

result<> downloadFile(const std::string& url, const std::string& destination, const std::string& label, int from,
                      int to, const statusReporter& reporter) {
    if (std::string dir = parentDir(destination); !dir.empty()) {
        if (auto made = makeDirs(dir); !made) {
            error cause = made.error();
            cause.localFile = true;
            return fail(std::move(cause));
        }
    }
    const std::string partPath = partPathFor(destination);
    const int64_t resumeAt = existingPartSize(partPath);

    int fd = -1;
    int64_t written = 0;
    int64_t total = -1;
    bool headRejected = false;  // the head was answered with an error: the partial file stays as the table says

    auto onHead = [&](const responseHead& head) -> std::optional<error> {
        if (head.status == 200) {
            // A full body, even to a ranged request: start the partial file again from zero.
            ::unlink(partPath.c_str());
            fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            total = head.contentLength;
            written = 0;
        } else if (head.status == 206) {
            // Appending a range that starts anywhere but the end of the partial file would
            // corrupt it silently, so such an answer is refused before anything is written.
            if (int64_t start = contentRangeStart(head.contentRange); start >= 0 && start != resumeAt) {
                headRejected = true;
                return makeError("HTTP 206 downloading " + url + ": the answer starts at byte " +
                                 std::to_string(start) + ", not at byte " + std::to_string(resumeAt));
            }
            fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            written = resumeAt;
            total = head.contentLength > 0 ? resumeAt + head.contentLength : contentRangeTotal(head.contentRange);
        } else {
            headRejected = true;
            return makeError("HTTP " + std::to_string(head.status) + " downloading " + url);
        }
        if (fd < 0) {
            headRejected = true;
            return localFileError(pathErrorText("open", partPath, errno));
        }
        return std::nullopt;
    };
    auto onBody = [&](const char* data, size_t size) -> std::optional<error> {
        if (auto failed = writeAll(fd, data, size, partPath)) return failed;
        written += static_cast<int64_t>(size);
        if (total > 0 && reporter) reportProgress(reporter, label, from, to, written, total);
        return std::nullopt;
    };

    exchangeOutcome outcome =
        runExchange(url, std::chrono::seconds{0}, resumeAt > 0 ? "bytes=" + std::to_string(resumeAt) + "-" : "",
                    onHead, onBody);
    if (!outcome.gotHead || headRejected) return fail(std::move(*outcome.failure));

    std::optional<error> closeError;
    if (::close(fd) != 0) closeError = localFileError(pathErrorText("close", partPath, errno));

    if (outcome.failure) {
        if (!isTransientDownloadErr(*outcome.failure)) ::unlink(partPath.c_str());
        return fail(std::move(*outcome.failure));
    }
    if (closeError) {
        ::unlink(partPath.c_str());
        return fail(std::move(*closeError));
    }
    if (auto replaced = atomicReplace(partPath, destination); !replaced) {
        ::unlink(partPath.c_str());
        return replaced;
    }
    return {};
}

int downloadPercent(int64_t written, int64_t total, int from, int to) {
    int64_t share = written * 100 / total;
    if (share > 100) share = 100;
    return static_cast<int>(from + share * (to - from) / 100);
}

result<> atomicReplace(const std::string& source, const std::string& destination) {
    ::unlink(destination.c_str());
    if (::rename(source.c_str(), destination.c_str()) != 0) {
        error cause = localFileError("rename " + source + " " + destination + ": " + errnoText(errno));
        return fail(wrapError("atomic replace " + baseName(destination) + ": ", cause));
    }
    return {};
}

}  // namespace quillmar
