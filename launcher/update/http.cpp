#include "update/http.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>

#include "app/files.hpp"
#include "app/launcher_version.hpp"
#include "app/paths.hpp"

namespace quillmar {
namespace {

// Transport settings of every request.
constexpr long connectTimeoutSeconds = 30;
constexpr long keepAliveSeconds = 30;
constexpr long maxPooledConnections = 4;
constexpr long idleConnectionSeconds = 30;
constexpr long expectContinueMillis = 1000;
constexpr long maxRedirects = 10;
constexpr long copyBufferBytes = 32768;
constexpr curl_off_t handshakeTimeoutMicros = 20'000'000;
constexpr curl_off_t responseHeadTimeoutMicros = 90'000'000;
constexpr std::chrono::seconds getBytesTimeout{120};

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
    long status = 0;  // 0 until a status line arrives: the head is awaited
    std::string contentLength, contentEncoding, contentRange, location;
    curl_off_t waitingSince = 0;  // when the wait for the current head began (after a redirect)
    // Outcome so far.
    bool gotHead = false;                 // the final response's head was handled
    std::optional<error> handlerError;    // a handler asked to stop the exchange
    std::optional<std::string> watchdog;  // a phase time-out stopped the exchange
    std::string refusedRedirect;          // a redirect's location, kept to explain a refusal
};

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

// Microseconds since the exchange began.
curl_off_t elapsedMicros(CURL* curl) {
    curl_off_t total = 0;
    curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &total);
    return total;
}

void finishHead(exchangeState& st) {
    const bool interim = st.status >= 100 && st.status < 200;
    const bool redirect = st.status >= 300 && st.status < 400 && !st.location.empty();
    if (interim || redirect) {
        // Another response head is due: the wait for it starts now.
        if (redirect) st.refusedRedirect = st.location;  // kept to explain a refused scheme
        st.status = 0;
        st.waitingSince = elapsedMicros(st.curl);
        return;
    }
    st.gotHead = true;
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
    if (!st.gotHead) return n;  // body of a redirect or an interim answer: not ours
    try {
        if (st.onBody) st.handlerError = st.onBody(data, n);
    } catch (...) {
        st.handlerError = makeError("out of memory while reading the response body");
    }
    return st.handlerError ? CURL_WRITEFUNC_ERROR : n;
}

// Enforces the two phase limits libcurl has no option for: the TLS handshake, and the wait from
// the sent request to the response head.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& st = *static_cast<exchangeState*>(user);
    const curl_off_t total = elapsedMicros(st.curl);
    curl_off_t connected = 0, appConnected = 0, requestSent = 0;
    curl_easy_getinfo(st.curl, CURLINFO_CONNECT_TIME_T, &connected);
    curl_easy_getinfo(st.curl, CURLINFO_APPCONNECT_TIME_T, &appConnected);
    curl_easy_getinfo(st.curl, CURLINFO_PRETRANSFER_TIME_T, &requestSent);
    if (st.https && connected > 0 && appConnected == 0 && total - connected > handshakeTimeoutMicros) {
        st.watchdog = "net/http: TLS handshake timeout";
        return 1;
    }
    const curl_off_t waitStart = std::max(requestSent, st.waitingSince);
    if (requestSent > 0 && st.status == 0 && total - waitStart > responseHeadTimeoutMicros) {
        st.watchdog = "net/http: timeout awaiting response headers";
        return 1;
    }
    return 0;
}

// What happened to one exchange.
struct exchangeOutcome {
    bool gotHead = false;          // the final response's head arrived and was handled
    std::optional<error> failure;  // the reason it did not complete, if it did not
};

// Runs one GET with a fresh client. `range` is the Range header value, or "" for none.
exchangeOutcome runExchange(const std::string& url, std::chrono::seconds timeout, const std::string& range,
                            headHandler onHead, bodyHandler onBody) {
    downloadHTTPClient client = newDownloadHTTPClient(timeout);
    CURL* curl = curlOf(client);
    if (curl == nullptr) return {false, makeError("cannot create an HTTP client")};

    exchangeState st;
    st.curl = curl;
    st.https = startsWithNoCase(url, "https:");
    st.askedForGzip = range.empty();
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
    // A client-side gzip request and its transparent decoding, only for whole-body requests.
    if (st.askedForGzip) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    // Safe form: a redirect may never leave https for plain http.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, st.https ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &st);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBodyChunk);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &st);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &st);

    const CURLcode code = curl_easy_perform(curl);

    exchangeOutcome outcome;
    outcome.gotHead = st.gotHead;
    if (st.handlerError) {
        outcome.failure = std::move(st.handlerError);
    } else if (code != CURLE_OK) {
        std::string message = "Get \"" + url + "\": ";
        if (st.watchdog) {
            message += *st.watchdog;
        } else if (code == CURLE_UNSUPPORTED_PROTOCOL && !st.refusedRedirect.empty()) {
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
        outcome.failure = makeError("Get \"" + url + "\": no response");
    }
    return outcome;
}

// Writes all of `data` to `fd`, retrying short writes.
std::optional<error> writeAll(int fd, const char* data, size_t size, const std::string& path) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return makeError(pathErrorText("write", path, errno));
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

downloadHTTPClient newDownloadHTTPClient(std::chrono::seconds timeout) {
    ensureCurlInitialised();
    downloadHTTPClient client;
    client.timeout = timeout;
    client.handle = std::unique_ptr<void, void (*)(void*)>(curl_easy_init(), [](void* h) {
        curl_easy_cleanup(static_cast<CURL*>(h));
    });
    CURL* curl = curlOf(client);
    if (curl == nullptr) return client;

    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // threads: no alarm() or SIGPIPE games
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, launcherUserAgent().c_str());
    // Proxy: libcurl reads https_proxy/HTTPS_PROXY, http_proxy, all_proxy and no_proxy itself.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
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
    exchangeOutcome outcome = runExchange(
        url, getBytesTimeout, "",
        [&](const responseHead& head) -> std::optional<error> {
            if (head.status >= 200 && head.status <= 299) return std::nullopt;
            return makeError("HTTP " + std::to_string(head.status) + " for " + url);
        },
        [&](const char* data, size_t size) -> std::optional<error> {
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
        if (auto made = makeDirs(dir); !made) return made;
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
            return makeError(pathErrorText("open", partPath, errno));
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
    if (::close(fd) != 0) closeError = makeError(pathErrorText("close", partPath, errno));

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
        error cause = makeError("rename " + source + " " + destination + ": " + errnoText(errno));
        return fail(wrapError("atomic replace " + baseName(destination) + ": ", cause));
    }
    return {};
}

}  // namespace quillmar
