/*
 * Serves HTTPS on loopback for tests. start loads a certificate issued by the shared test CA into
 * a TLS context, binds a listener and starts an accept thread, which spawns one thread per
 * connection. Each connection thread does the handshake, parses request heads, logs each request
 * and calls respond. respond looks up the path's content and any fault under the mutex, builds the
 * status and headers, and hands the body to sendBody. A fault can change status, range handling,
 * encoding, framing, pacing and how the connection ends, reported back through an ending value,
 * and stop uses the atomic stopping flag and socket shutdowns to end and join all threads.
 */
#include "https_server/https_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "https_server/loopback_listener.hpp"
#include "https_server/test_ca.hpp"

namespace quillmar::localhttps {
namespace {

using clock = std::chrono::steady_clock;

// Where a path's bytes come from.
struct content {
    std::shared_ptr<const std::string> bytes;  // in memory, or
    std::string diskPath;                      // read from disk on each request
};

// A body to send: a slice of a content, or a literal text.
struct bodySource {
    // bytes, when set, wins over diskPath. offset and length select the slice sent, so a 206 sends
    // bytes [offset, offset + length).
    std::shared_ptr<const std::string> bytes;
    std::string diskPath;
    int64_t offset = 0;
    int64_t length = 0;
};

// The unsigned char parameter keeps tolower defined for bytes above 0x7f.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Any status not listed, such as 418, gets the generic phrase "Status".
std::string reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 307: return "Temporary Redirect";
        case 404: return "Not Found";
        case 416: return "Requested Range Not Satisfiable";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// A single byte range "bytes=A-", "bytes=A-B" or "bytes=-N"; false for anything else.
bool parseRange(const std::string& value, int64_t& first, int64_t& last, int64_t size) {
    // A value with a comma (several ranges) is refused, so the caller serves the whole body with
    // 200.
    if (value.rfind("bytes=", 0) != 0 || value.find(',') != std::string::npos) return false;
    std::string rangeText = value.substr(6);
    size_t dash = rangeText.find('-');
    if (dash == std::string::npos) return false;
    auto number = [](const std::string& text, int64_t& out) {
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        return ec == std::errc() && end == text.data() + text.size();
    };
    std::string a = rangeText.substr(0, dash), b = rangeText.substr(dash + 1);
    // Suffix form: "bytes=-100" on a 1000-byte body gives 900-999; a suffix longer than the body
    // starts at 0.
    if (a.empty()) {
        int64_t suffix = 0;
        if (!number(b, suffix)) return false;
        first = std::max<int64_t>(0, size - suffix);
        last = size - 1;
        return true;
    }
    // first is not compared with size here, because respond turns first >= size into 416. An end
    // past the body is clamped: "bytes=10-5000" on 1000 bytes gives 10-999.
    if (!number(a, first)) return false;
    last = size - 1;
    if (!b.empty()) {
        if (!number(b, last)) return false;
        last = std::min(last, size - 1);
    }
    return true;
}

// One chunk of a chunked body: its length in hexadecimal, the bytes, and a line end.
std::string chunkFramed(std::string_view data) {
    char size[32];
    // Example: a 26-byte piece is framed as "1a\r\n", the bytes, then "\r\n".
    const int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    std::string out(size, static_cast<size_t>(n));
    out.append(data);
    out += "\r\n";
    return out;
}

// Writes all of `bytes` to the TLS connection; false when the peer is gone.
bool writeAll(SSL* ssl, std::string_view bytes) {
    // Without partial-write mode, SSL_write_ex succeeds only once every byte is written, so one
    // call suffices; an empty view counts as success without writing.
    size_t written = 0;
    return bytes.empty() || SSL_write_ex(ssl, bytes.data(), bytes.size(), &written) == 1;
}

// windowBits 15 + 16 asks zlib for a gzip wrapper. The output buffer is deflateBound plus slack,
// so the single Z_FINISH call must reach Z_STREAM_END or the function throws.
std::string gzipped(const std::string& data) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&zs, data.size()) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

}  // namespace

struct httpsServer::impl {
    serverOptions options;
    std::string caFile;
    SSL_CTX* ctx = nullptr;
    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptThread;

    mutable std::mutex mu;  // guards everything below
    std::map<std::string, content> contents;
    std::map<std::string, fault> faults;
    std::vector<requestRecord> log;
    // Counters for the public accessors; stallingHandshakes makes newly served connections go
    // silent before any TLS.
    int failedHandshakes = 0;
    int silentConnections = 0;
    int acceptedConnections = 0;
    bool stallingHandshakes = false;

    // Kept in a std::list so the element address given to its thread stays valid while other
    // entries are added or erased.
    struct connection {
        std::thread thread;
        int fd = -1;  // -1 once the connection closed its socket
        // Set under mu as the thread's last act, telling acceptLoop the thread can be joined
        // without blocking.
        bool done = false;
    };
    std::list<connection> connections;  // guarded by mu

    // How a connection ends once the answer (or as much of it as a fault allows) is sent: a TLS
    // close_notify and a TCP close, a TCP close alone, a reset, or silence.
    enum class ending { close, closeWithoutNotify, reset, holdSilently };

    void start();
    void acceptLoop();
    void serve(connection* conn);
    bool respond(SSL* ssl, const requestRecord& request, ending& end);
    bool sendBody(SSL* ssl, const bodySource& body, const fault& f, ending& end);
    void pause(clock::duration length) const;
    void holdSilently(int fd);
    void stop();
};

void httpsServer::impl::start() {
    // A client that goes away mid-body must not kill the test process.
    ::signal(SIGPIPE, SIG_IGN);
    const testCA& ca = sharedTestCA();
    caFile = ca.certFile;
    // The certificate names options.certHosts; the CA file path is kept for caFile().
    testCertificate cert = issueServerCertificate(ca, options.certHosts);

    ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr) throw std::runtime_error("SSL_CTX_new");
    // onlyOldTLS confines the server to TLS 1.0 and 1.1 at security level 0 so legacy ciphers are
    // accepted; otherwise TLS 1.2 is the minimum.
    if (options.onlyOldTLS) {
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(ctx, TLS1_1_VERSION);
        SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
    } else {
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    }
    // The PEM texts are parsed from memory, and the SSL_CTX_use calls take their own references.
    // The local certificate and key are therefore freed whether or not loading succeeded.
    BIO* certBio = BIO_new_mem_buf(cert.certPem.data(), static_cast<int>(cert.certPem.size()));
    X509* x509 = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO* keyBio = BIO_new_mem_buf(cert.keyPem.data(), static_cast<int>(cert.keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    bool loaded = x509 != nullptr && key != nullptr && SSL_CTX_use_certificate(ctx, x509) == 1 &&
                  SSL_CTX_use_PrivateKey(ctx, key) == 1;
    X509_free(x509);
    EVP_PKEY_free(key);
    if (!loaded) throw std::runtime_error("loading the server certificate");

    // Bound before the accept thread starts, so port is set when the constructor returns.
    const loopbackListener listener = listenOnLoopback(options.port, 64);
    listenFd = listener.fd;
    port = listener.port;
    acceptThread = std::thread([this] { acceptLoop(); });
}

void httpsServer::impl::acceptLoop() {
    while (!stopping) {
        pollfd pfd{listenFd, POLLIN, 0};
        if (::poll(&pfd, 1, 50) <= 0) continue;
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mu);
        // Join the connections that have finished, so the list stays short.
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->done) {
                it->thread.join();
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
        ++acceptedConnections;
        // The entry is created and given its fd under the lock before its thread starts, and the
        // thread receives the element's address.
        connection& conn = connections.emplace_back();
        conn.fd = fd;
        conn.thread = std::thread([this, c = &conn] { serve(c); });
    }
}

void httpsServer::impl::serve(connection* conn) {
    int fd;
    {
        std::lock_guard lock(mu);
        fd = conn->fd;
    }
    bool silentHandshake;
    {
        std::lock_guard lock(mu);
        silentHandshake = stallingHandshakes;
    }
    // A stalled handshake accepts TCP but never runs TLS, so the client's handshake waits until it
    // gives up or the server stops. Closing and marking done under mu keeps stop from shutting
    // down a closed descriptor.
    if (silentHandshake) {
        holdSilently(fd);
        std::lock_guard lock(mu);
        ::close(fd);
        conn->fd = -1;
        conn->done = true;
        return;
    }
    // The 10-second receive timeout bounds how long SSL_read waits on an idle or slow client.
    timeval receiveLimit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveLimit, sizeof receiveLimit);
    // A response is written as a head and then its body: with Nagle's algorithm a short body
    // waits for the client's delayed acknowledgement of the head, 40 ms a response on Linux,
    // which no production web server adds.
    const int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    ending end = ending::close;
    // A failed handshake is only counted; because handshaken is false, no close_notify is sent
    // later.
    bool handshaken = SSL_accept(ssl) == 1;
    if (!handshaken) {
        std::lock_guard lock(mu);
        ++failedHandshakes;
    } else {
        // Read the request head; with keep-alive, one request after the other while every
        // answer goes out whole.
        std::string head;
        char buf[4096];
        for (bool another = true; another;) {
            another = false;
            // Bytes left from the previous request stay in head, so pipelined requests are parsed
            // without another read. Reading stops at 64 KiB, on error or timeout, or on stop.
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && !stopping) {
                int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0) break;
                head.append(buf, static_cast<size_t>(n));
            }
            // An incomplete head (peer closed, timeout, or over the limit) ends the loop with no
            // answer.
            if (head.find("\r\n\r\n") != std::string::npos) {
                requestRecord request;
                size_t lineEnd = head.find("\r\n");
                std::string requestLine = head.substr(0, lineEnd);
                size_t sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
                request.method = requestLine.substr(0, sp1);
                // Example: "GET /file.bin?x=1 HTTP/1.1" gives target "/file.bin?x=1" and path
                // "/file.bin"; faults and contents are keyed by path.
                request.target = sp1 < sp2 ? requestLine.substr(sp1 + 1, sp2 - sp1 - 1) : "";
                request.path = request.target.substr(0, request.target.find('?'));
                size_t pos = lineEnd + 2;
                while (pos < head.size()) {
                    size_t end = head.find("\r\n", pos);
                    // Parsing stops at the empty line. Lines without a colon are skipped and
                    // leading spaces and tabs are trimmed from values, so a repeated Range header
                    // leaves its last value in request.range.
                    if (end == pos || end == std::string::npos) break;
                    std::string line = head.substr(pos, end - pos);
                    pos = end + 2;
                    size_t colon = line.find(':');
                    if (colon == std::string::npos) continue;
                    std::string name = line.substr(0, colon);
                    std::string value = line.substr(colon + 1);
                    value.erase(0, value.find_first_not_of(" \t"));
                    request.headers.emplace_back(name, value);
                    // Header names are matched case-insensitively, while headers keeps them as
                    // sent.
                    std::string key = lower(name);
                    if (key == "range")
                        request.range = value;
                    else if (key == "user-agent")
                        request.userAgent = value;
                    else if (key == "accept-encoding")
                        request.acceptEncoding = value;
                }
                {
                    std::lock_guard lock(mu);
                    log.push_back(request);
                }
                // Everything after the blank line is kept as the start of the next request.
                head.erase(0, head.find("\r\n\r\n") + 4);
                // Another request is read only when respond sent a whole answer, keep-alive is on,
                // no fault changed the ending and the server is not stopping.
                another = respond(ssl, request, end) && options.keepAlive && end == ending::close && !stopping;
            }
        }
    }
    if (end == ending::holdSilently) {
        holdSilently(fd);
    } else if (end == ending::reset) {
        // Wait (briefly) until the peer has every byte sent, then abort the connection with RST.
        for (int i = 0; i < 200; ++i) {
            int unsent = 0;
            if (::ioctl(fd, SIOCOUTQ, &unsent) != 0 || unsent == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        linger abortive{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    } else if (handshaken && end == ending::close) {
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    // Closing under mu and setting fd to -1 keeps stop from shutting down a descriptor number the
    // system may have reused.
    std::lock_guard lock(mu);
    ::close(fd);
    conn->fd = -1;
    conn->done = true;
}

// Sends nothing more, and discards what arrives, until the peer closes or the server stops.
void httpsServer::impl::holdSilently(int fd) {
    {
        std::lock_guard lock(mu);
        ++silentConnections;
    }
    char discard[4096];
    // Polls in 50 ms steps to notice stopping; a zero or failed recv means the peer closed or the
    // socket was shut down, which ends the hold.
    while (!stopping) {
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, 50);
        if (ready < 0) break;
        if (ready == 0) continue;
        if (::recv(fd, discard, sizeof discard, MSG_DONTWAIT) <= 0) break;
    }
}

// Returns true only when the whole answer went out and no fault cut it short; serve needs that
// before it reads another request on the connection.
bool httpsServer::impl::respond(SSL* ssl, const requestRecord& request, ending& end) {
    fault f;
    std::optional<content> found;
    {
        std::lock_guard lock(mu);
        if (auto it = faults.find(request.path); it != faults.end()) {
            f = it->second;
            // times counts remaining uses. A positive count is spent per request and the fault is
            // erased at zero, while a negative count never runs out. Example: times 2 affects two
            // requests and the third is normal.
            if (it->second.times > 0 && --it->second.times == 0) faults.erase(it);
        }
        // The content is copied under the lock, so the shared bytes pointer keeps the body alive
        // even if remove or serveBytes runs meanwhile.
        if (auto it = contents.find(request.path); it != contents.end()) found = it->second;
    }

    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    bodySource body;
    // Precedence: a fault status with its body, then a fault redirect as a 302 with an empty body,
    // then 404, then the stored content.
    if (f.status != 0) {
        status = f.status;
        body.bytes = std::make_shared<const std::string>(f.body);
        body.length = static_cast<int64_t>(f.body.size());
    } else if (!f.redirectTo.empty()) {
        status = 302;
        headers.emplace_back("Location", f.redirectTo);
        body.bytes = std::make_shared<const std::string>();
    } else if (!found) {
        status = 404;
        body.bytes = std::make_shared<const std::string>("404 page not found\n");
        body.length = static_cast<int64_t>(body.bytes->size());
    } else {
        body.bytes = found->bytes;
        body.diskPath = found->diskPath;
        int64_t size = 0;
        if (body.bytes) {
            size = static_cast<int64_t>(body.bytes->size());
        } else {
            // A file is sized with lseek at each request, so edits show in later answers; a file
            // that cannot be opened gives size 0.
            int probe = ::open(body.diskPath.c_str(), O_RDONLY | O_CLOEXEC);
            if (probe >= 0) {
                size = ::lseek(probe, 0, SEEK_END);
                ::close(probe);
            }
        }
        body.length = size;
        int64_t first = 0, last = 0;
        // ignoreRange answers 200 with the full body even when a valid Range arrived.
        if (!request.range.empty() && !f.ignoreRange && parseRange(request.range, first, last, size)) {
            if (first >= size) {
                status = 416;
                headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
                body.length = 0;
            } else {
                status = 206;
                headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                                          "/" + std::to_string(size));
                body.offset = first;
                body.length = last - first + 1;
            }
        }
        headers.emplace_back("Content-Type", "application/octet-stream");
    }

    // Compresses only the selected slice, so a Content-Range keeps describing uncompressed offsets
    // while the body becomes the compressed bytes from offset 0.
    if (f.gzip && request.acceptEncoding.find("gzip") != std::string::npos && status != 416) {
        std::string plain;
        if (body.bytes) {
            plain = body.bytes->substr(static_cast<size_t>(body.offset), static_cast<size_t>(body.length));
        } else {
            int in = ::open(body.diskPath.c_str(), O_RDONLY | O_CLOEXEC);
            plain.resize(static_cast<size_t>(body.length));
            ssize_t got = in >= 0 ? ::pread(in, plain.data(), plain.size(), body.offset) : -1;
            if (in >= 0) ::close(in);
            plain.resize(got > 0 ? static_cast<size_t>(got) : 0);
        }
        body = bodySource{std::make_shared<const std::string>(gzipped(plain)), "", 0, 0};
        body.length = static_cast<int64_t>(body.bytes->size());
        headers.emplace_back("Content-Encoding", "gzip");
    }
    // Applied before Content-Length is computed, so the declared length matches the shortened body
    // unless contentLength overrides it; Content-Range still names the original span.
    body.length = std::max<int64_t>(0, body.length - f.cutShortBy);
    // contentRange replaces any computed Content-Range or adds one, even to a 200.
    if (f.contentRange) {
        auto it = std::find_if(headers.begin(), headers.end(), [](auto& h) { return h.first == "Content-Range"; });
        if (it != headers.end())
            it->second = *f.contentRange;
        else
            headers.emplace_back("Content-Range", *f.contentRange);
    }
    // chunked replaces Content-Length. omitContentLength sends neither header, so only the
    // connection's end marks the end of the body, and contentLength declares a chosen number
    // whatever is sent.
    if (f.chunked) {
        headers.emplace_back("Transfer-Encoding", "chunked");
    } else if (!f.omitContentLength) {
        const bool bodiless = status == 204 || status == 304;
        if (!bodiless)
            headers.emplace_back("Content-Length", std::to_string(f.contentLength ? *f.contentLength : body.length));
    }
    if (status == 204 || status == 304) body.length = 0;

    // silentBeforeHead writes nothing and hands the connection to holdSilently.
    if (f.silentBeforeHead) {
        end = ending::holdSilently;
        return false;
    }
    // A negative interimAnswers repeats 102 answers until a write fails or the server stops, with
    // interimPause between them.
    if (f.interimAnswers != 0) {
        static constexpr std::string_view interim = "HTTP/1.1 102 Processing\r\n\r\n";
        for (int i = 0; f.interimAnswers < 0 || i < f.interimAnswers; ++i) {
            size_t sent = 0;
            if (stopping || SSL_write_ex(ssl, interim.data(), interim.size(), &sent) != 1) return false;
            pause(f.interimPause);
        }
    }
    const std::string statusLine = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    std::string head = statusLine;
    for (auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    // extraHeaderLines is inserted raw, so it must end each line with its own CRLF.
    head += f.extraHeaderLines;
    head += options.keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    // stallAfterStatusLine sends only the status line and then goes silent, leaving the head
    // unfinished.
    if (f.stallAfterStatusLine) head = statusLine;
    size_t written = 0;
    if (SSL_write_ex(ssl, head.data(), head.size(), &written) != 1) return false;
    if (f.stallAfterStatusLine) {
        end = ending::holdSilently;
        return false;
    }
    if (f.withoutCloseNotify) end = ending::closeWithoutNotify;
    // A body cut short by a fault ends the connection, whatever the options.
    const bool whole = f.resetAfter < 0 && f.closeAfter < 0 && f.stallAfter < 0 && f.cutShortBy == 0 &&
                       !f.omitContentLength && !f.contentLength;
    // sendBody runs even when whole is false, so a faulted body still goes out before the
    // connection ends.
    return sendBody(ssl, body, f, end) && whole;
}

// At most one of resetAfter, closeAfter and stallAfter applies, checked in that order; closeAfter
// leaves end unchanged, so the connection closes normally after the limit.
bool httpsServer::impl::sendBody(SSL* ssl, const bodySource& body, const fault& f, ending& end) {
    int64_t limit = body.length;
    if (f.resetAfter >= 0) {
        limit = std::min(limit, f.resetAfter);
        end = ending::reset;
    } else if (f.closeAfter >= 0) {
        limit = std::min(limit, f.closeAfter);
    } else if (f.stallAfter >= 0) {
        limit = std::min(limit, f.stallAfter);
        end = ending::holdSilently;
    }
    int in = -1;
    if (!body.bytes) {
        in = ::open(body.diskPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return false;
    }
    // Throttled bodies go out in pieces of one twentieth of bytesPerSecond, kept between 1 byte
    // and 256 KiB: 100000 B/s gives 5000-byte pieces.
    const int64_t chunk = f.bytesPerSecond > 0 ? std::clamp<int64_t>(f.bytesPerSecond / 20, 1, 256 * 1024) : 256 * 1024;
    const bool trickle = f.trickleEvery.count() > 0;
    std::string buffer(static_cast<size_t>(chunk), '\0');
    const auto started = clock::now();
    int64_t sent = 0;
    bool ok = true;
    while (sent < limit && !stopping) {
        // Before trickleAfter bytes, pieces are cut to end exactly at trickleAfter; after it, each
        // piece is at most trickleBytes, and at least 1.
        const bool trickling = trickle && sent >= f.trickleAfter;
        int64_t want = std::min(chunk, limit - sent);
        if (trickling)
            want = std::min(want, std::max<int64_t>(f.trickleBytes, 1));
        else if (trickle)
            want = std::min(want, f.trickleAfter - sent);
        const char* data;
        if (body.bytes) {
            // In-memory bodies are sent in place; file bodies are read with pread into buffer,
            // which holds a full chunk, so want always fits.
            data = body.bytes->data() + body.offset + sent;
        } else {
            ssize_t got = ::pread(in, buffer.data(), static_cast<size_t>(want), body.offset + sent);
            // A file that ends early or fails to read stops the body and reports failure.
            if (got <= 0) {
                ok = false;
                break;
            }
            data = buffer.data();
        }
        const std::string_view piece(data, static_cast<size_t>(want));
        if (!(f.chunked ? writeAll(ssl, chunkFramed(piece)) : writeAll(ssl, piece))) {
            ok = false;
            break;
        }
        sent += want;
        if (trickling && sent < limit) {
            pause(f.trickleEvery);
        } else if (f.bytesPerSecond > 0) {
            // Pacing follows the overall schedule since started, not each piece: after 50000 bytes
            // at 100000 B/s the loop waits until 0.5 s has passed. A negative duration makes pause
            // return at once.
            pause(started + std::chrono::microseconds(sent * 1'000'000 / f.bytesPerSecond) - clock::now());
        }
    }
    if (in >= 0) ::close(in);
    // The last chunk ends a chunked body only when all of it went out.
    if (ok && f.chunked && sent == body.length && !stopping) ok = writeAll(ssl, "0\r\n\r\n");
    return ok;
}

// Sleeps for `length`, or until the server stops.
void httpsServer::impl::pause(clock::duration length) const {
    // Sleeps in slices of at most 20 ms so a stop is noticed quickly.
    const auto until = clock::now() + length;
    while (!stopping && clock::now() < until) {
        std::this_thread::sleep_for(std::min<clock::duration>(until - clock::now(), std::chrono::milliseconds(20)));
    }
}

// Order matters. Setting stopping ends the wait loops, and joining the accept thread means
// connections stops growing. Shutting down each open socket wakes threads blocked in SSL_read or
// poll.
void httpsServer::impl::stop() {
    stopping = true;
    if (acceptThread.joinable()) acceptThread.join();
    {
        std::lock_guard lock(mu);
        for (connection& conn : connections) {
            if (conn.fd >= 0) ::shutdown(conn.fd, SHUT_RDWR);
        }
    }
    // No new connections can appear now; join outside the lock the threads need to finish.
    for (connection& conn : connections)
        conn.thread.join();
    connections.clear();
    if (listenFd >= 0) ::close(listenFd);
    // Freed only after every connection thread, and so every SSL object, is gone.
    if (ctx != nullptr) SSL_CTX_free(ctx);
}

// Options are stored before start because start reads them for certificate names, TLS versions and
// the port.
httpsServer::httpsServer(serverOptions options) : d(std::make_unique<impl>()) {
    d->options = std::move(options);
    d->start();
}

httpsServer::~httpsServer() { d->stop(); }

int httpsServer::port() const { return d->port; }
std::string httpsServer::hostPort() const { return "127.0.0.1:" + std::to_string(d->port); }
std::string httpsServer::baseURL() const { return "https://" + hostPort(); }
std::string httpsServer::url(const std::string& path) const { return baseURL() + path; }
std::string httpsServer::caFile() const { return d->caFile; }

// Replacing a path affects later requests only; answers in progress keep the old shared bytes.
void httpsServer::serveBytes(const std::string& path, std::string bytes) {
    std::lock_guard lock(d->mu);
    d->contents[path] = content{std::make_shared<const std::string>(std::move(bytes)), ""};
}

// The file is opened at each request, not here, so it may be created or changed later.
void httpsServer::serveFile(const std::string& path, const std::string& diskPath) {
    std::lock_guard lock(d->mu);
    d->contents[path] = content{nullptr, diskPath};
}

void httpsServer::remove(const std::string& path) {
    std::lock_guard lock(d->mu);
    d->contents.erase(path);
}

// times 0 erases instead of storing, so respond never sees a fault with zero uses left.
void httpsServer::setFault(const std::string& path, const fault& misbehaviour) {
    std::lock_guard lock(d->mu);
    if (misbehaviour.times == 0)
        d->faults.erase(path);
    else
        d->faults[path] = misbehaviour;
}

void httpsServer::clearFault(const std::string& path) {
    std::lock_guard lock(d->mu);
    d->faults.erase(path);
}

std::vector<requestRecord> httpsServer::requests() const {
    std::lock_guard lock(d->mu);
    return d->log;
}

// Matches the path with its query already removed, so "/a?x=1" is listed under "/a".
std::vector<requestRecord> httpsServer::requestsFor(const std::string& path) const {
    std::lock_guard lock(d->mu);
    std::vector<requestRecord> out;
    for (const requestRecord& r : d->log) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

void httpsServer::clearRequests() {
    std::lock_guard lock(d->mu);
    d->log.clear();
}

int httpsServer::acceptedConnections() const {
    std::lock_guard lock(d->mu);
    return d->acceptedConnections;
}

int httpsServer::failedHandshakes() const {
    std::lock_guard lock(d->mu);
    return d->failedHandshakes;
}

// Only connections whose thread starts after the change are affected, since serve reads the flag
// once.
void httpsServer::stallHandshakes(bool stall) {
    std::lock_guard lock(d->mu);
    d->stallingHandshakes = stall;
}

int httpsServer::silentConnections() const {
    std::lock_guard lock(d->mu);
    return d->silentConnections;
}

}  // namespace quillmar::localhttps
