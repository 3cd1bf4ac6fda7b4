#include "net/http_client.hpp"

#include <curl/curl.h>

#include <cstdlib>

#include "app/launcher_version.hpp"

namespace quillmar {
namespace {

// Transport settings of every request.
constexpr long keepAliveSeconds = 30;
constexpr long maxPooledConnections = 4;
constexpr long idleConnectionSeconds = 30;
constexpr long expectContinueMillis = 1000;
constexpr long maxRedirects = 10;
// libcurl's receive buffer, at its largest: fewer, larger reads from the socket cost less CPU.
constexpr long copyBufferBytes = 524288;
// libcurl's own connect limit covers the lookup, the TCP connect and the TLS handshake together.
// The exchange loop ends each of those phases on time itself; libcurl's limit only stands behind
// it, a little later, in case a phase were ever not recognised.
constexpr std::chrono::milliseconds connectBackstopMargin{1000};

void ensureCurlInitialised() {
    // Function-local static: initialised once, thread-safe, before the first handle exists.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

}  // namespace

std::string launcherUserAgent() { return "QuillmarLauncher/" + std::string(launcherVersion); }

constinit testOverride<transferLimits> transferLimitsOverride;

transferLimits currentTransferLimits() { return transferLimitsOverride.current().value_or(transferLimits{}); }

downloadHTTPClient newDownloadHTTPClient(std::chrono::seconds timeout) {
    ensureCurlInitialised();
    downloadHTTPClient client;
    client.limits = currentTransferLimits();
    client.handle = std::unique_ptr<void, void (*)(void*)>(curl_easy_init(),
                                                           [](void* h) { curl_easy_cleanup(static_cast<CURL*>(h)); });
    client.pool = std::unique_ptr<void, void (*)(void*)>(curl_multi_init(),
                                                         [](void* m) { curl_multi_cleanup(static_cast<CURLM*>(m)); });
    CURL* curl = static_cast<CURL*>(client.handle.get());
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

}  // namespace quillmar
