// The wording of transfer failures and the transient test that reads it; the texts that real
// failed transfers leave, against the HTTPS test server.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "net/http.hpp"
#include "net/http_errors.hpp"
#include "support/net_fixture.hpp"

namespace quillmar {
namespace {

using test::fault;

struct wordingCase {
    const char* name;
    transferFailure failure;
    const char* words;
    bool transient;
};

const wordingCase wordingCases[] = {
    {"reset while reading",
     {CURLE_RECV_ERROR, ECONNRESET, "Recv failure: Connection reset by peer"},
     "connection reset by peer",
     true},
    {"reset during the handshake",
     {CURLE_SSL_CONNECT_ERROR, ECONNRESET, "OpenSSL SSL_connect: Connection reset by peer"},
     "connection reset by peer",
     true},
    {"reset named only in the detail",
     {CURLE_RECV_ERROR, 0, "OpenSSL SSL_read: Connection reset by peer, errno 104"},
     "connection reset by peer",
     true},
    {"refused",
     {CURLE_COULDNT_CONNECT, ECONNREFUSED, "Failed to connect to 127.0.0.1 port 9: Couldn't connect to server"},
     "connection refused",
     true},
    {"connect time-out",
     {CURLE_OPERATION_TIMEDOUT, 0, "Connection timed out after 30001 milliseconds"},
     "i/o timeout",
     true},
    {"socket time-out", {CURLE_COULDNT_CONNECT, ETIMEDOUT, "Failed to connect"}, "i/o timeout", true},
    {"body cut short",
     {CURLE_PARTIAL_FILE, 0, "transfer closed with 1000 bytes remaining to read"},
     "unexpected EOF",
     true},
    {"TLS stream cut short",
     {CURLE_RECV_ERROR, 0, "OpenSSL SSL_read: error:0A000126:SSL routines::unexpected eof while reading, errno 0"},
     "unexpected EOF",
     true},
    {"gzip stream without its end and trailer",
     {CURLE_PARTIAL_FILE, 0, "gzip stream ends before its end and trailer"},
     "unexpected EOF",
     true},
    {"body up to a close without close_notify",
     {CURLE_PARTIAL_FILE, 0, "the connection closed without TLS close_notify"},
     "unexpected EOF",
     true},
    {"damaged gzip stream",
     {CURLE_BAD_CONTENT_ENCODING, 0, "incorrect data check"},
     "gzip: invalid compressed body",
     false},
    {"bytes after the gzip stream",
     {CURLE_BAD_CONTENT_ENCODING, 0, "data after the end of the gzip stream"},
     "gzip: invalid compressed body",
     false},
    {"a content coding that was not offered",
     {CURLE_BAD_CONTENT_ENCODING, 0, "Content-Encoding \"br\" was not asked for"},
     "gzip: invalid compressed body",
     false},
    {"reset, with a stale errno",
     {CURLE_RECV_ERROR, EPIPE, "Recv failure: Connection reset by peer"},
     "connection reset by peer",
     true},
    {"write to a closed peer", {CURLE_SEND_ERROR, EPIPE, "Send failure: Broken pipe"}, "broken pipe", true},
    {"damaged TLS record",
     {CURLE_RECV_ERROR, 0,
      "OpenSSL SSL_read: error:0A000119:SSL routines::decryption failed or bad record mac, errno 0"},
     "tls: bad record mac",
     true},
    {"HTTP/2 stream", {CURLE_HTTP2_STREAM, 0, ""}, "http2: stream error", true},
    {"untrusted certificate",
     {CURLE_PEER_FAILED_VERIFICATION, 0, "SSL certificate problem: unable to get local issuer certificate"},
     "tls: failed to verify certificate",
     false},
    {"handshake refused",
     {CURLE_SSL_CONNECT_ERROR, 0, "OpenSSL/3.0.19: error:0A00042E:SSL routines::tlsv1 alert protocol version"},
     "tls: handshake failure",
     false},
    {"unknown host", {CURLE_COULDNT_RESOLVE_HOST, 0, "Could not resolve host: nowhere.invalid"}, "no such host", false},
    {"redirect loop",
     {CURLE_TOO_MANY_REDIRECTS, 0, "Maximum (10) redirects followed"},
     "stopped after 10 redirects",
     false},
    {"bad URL", {CURLE_URL_MALFORMAT, 0, "URL using bad/illegal format or missing URL"}, "invalid URL", false},
    {"server sent nothing", {CURLE_GOT_NOTHING, 0, "Empty reply from server"}, "server sent no response: EOF", false},
    {"a peer that does not speak HTTP",
     {CURLE_UNSUPPORTED_PROTOCOL, 0, "Received HTTP/0.9 when not allowed"},
     "malformed HTTP response",
     false},
    {"a header line over libcurl's limit",
     {CURLE_OUT_OF_MEMORY, 0, "header line longer than 100 KiB"},
     "malformed HTTP response",
     false},
    {"too many header lines",
     {CURLE_RECV_ERROR, 0, "Too large response headers: 307217 > 307200"},
     "malformed HTTP response",
     false},
    {"an unreadable status line",
     {CURLE_WEIRD_SERVER_REPLY, 0, "Unsupported HTTP version in response"},
     "malformed HTTP response",
     false},
    {"a scheme the client does not speak",
     {CURLE_UNSUPPORTED_PROTOCOL, 0, "Protocol \"file\" not supported or disabled in libcurl"},
     "unsupported protocol scheme",
     false},
    {"memory running out", {CURLE_OUT_OF_MEMORY, 0, "Out of memory"}, "out of memory", false},
    // libcurl quotes a proxy setting it cannot use as it was set, password and all, and the value
    // holds words of other rows; neither the words nor the detail may come from it.
    {"a proxy setting that is not a URL",
     {CURLE_COULDNT_RESOLVE_PROXY, 0, "Unsupported proxy syntax in 'http://alice:s3cr3tPW@127.0.0.1:notaport'"},
     "bad proxy setting",
     false},
    {"a proxy setting without a scheme that mentions a reset",
     {CURLE_COULDNT_RESOLVE_PROXY, 0, "Unsupported proxy syntax in 'alice:connection reset@127.0.0.1:notaport'"},
     "bad proxy setting",
     false},
    {"a proxy scheme no proxy speaks",
     {CURLE_COULDNT_CONNECT, 0, "Unsupported proxy scheme for 'ftp://alice:s3cr3tPW@127.0.0.1:21'"},
     "bad proxy setting",
     false},
    {"a proxy host that does not resolve",
     {CURLE_COULDNT_RESOLVE_PROXY, 0, "Could not resolve proxy: nowhere.invalid"},
     "proxy: no such host",
     false},
    {"a URL with user information in the detail",
     {CURLE_URL_MALFORMAT, 0, "Port number was not a decimal number in 'https://alice:s3cr3tPW@host:x/'"},
     "invalid URL",
     false},
};

TEST(transferFailureWords, namesEachConditionWithItsWords) {
    for (const wordingCase& c : wordingCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(transferFailureWords(c.failure), c.words);
        const std::string text = transferFailureText(c.failure);
        EXPECT_EQ(text.rfind(c.words, 0), 0u) << text;
        EXPECT_EQ(isTransientDownloadErr(makeError("Get \"https://h/x\": " + text)), c.transient) << text;
        EXPECT_EQ(text.find("s3cr3tPW"), std::string::npos) << text;
    }
}

TEST(transferFailureWords, namesAProxySettingByItsVariableAndLeavesTheValueOut) {
    const transferFailure syntax{CURLE_COULDNT_RESOLVE_PROXY, 0,
                                 "Unsupported proxy syntax in 'alice:s3cr3tPW@127.0.0.1:notaport'"};
    const transferFailure scheme{CURLE_COULDNT_CONNECT, 0, "Unsupported proxy scheme for 'ftp://alice:pw@h:21'"};
    EXPECT_EQ(transferFailureText(syntax, "HTTPS_PROXY"), "bad proxy setting in HTTPS_PROXY (cannot be read as a URL)");
    EXPECT_EQ(transferFailureText(scheme, "all_proxy"),
              "bad proxy setting in all_proxy (not a proxy this client can use)");
    // Other failures of a proxied request do not name the variable.
    EXPECT_EQ(transferFailureWords({CURLE_COULDNT_RESOLVE_PROXY, 0, "Could not resolve proxy: nowhere.invalid"},
                                   "https_proxy"),
              "proxy: no such host");
}

TEST(transferFailureWords, fallsBackToTheSystemTextForAnUnlistedErrno) {
    EXPECT_EQ(transferFailureWords({CURLE_RECV_ERROR, ENETUNREACH, ""}), "network is unreachable");
}

// What a failed transfer says, from the environment and URL it was given to the message: a proxy
// setting is named by its variable as it was set, and no password of a URL or a proxy setting
// shows.
class failureTextTest : public test::netTest {};

TEST_F(failureTextTest, namesBadProxySettingsAndShowsNoUserInformation) {
    const std::string password = "s3cr3tPW";
    const std::string port = std::to_string(server.port());
    const std::string refusedPort = std::to_string(test::closedLoopbackPort());
    server.serveBytes("/downloads/client.jar", "payload");
    server.setFault("/away", fault{.redirectTo = "http://bob:" + password + "@127.0.0.1:" + port + "/x"});
    const std::string fileURL = server.url("/downloads/client.jar");
    const std::string plainURL = "http://127.0.0.1:" + refusedPort + "/client.jar";
    struct textCase {
        const char* name;
        std::vector<std::pair<std::string, std::string>> environment;  // the other proxy variables are unset
        std::string url;
        bool getBytes;        // httpGetBytes instead of downloadFile
        std::string message;  // the whole message, or its start when `prefixOnly`
        bool prefixOnly;
        bool transient;
    };
    const textCase cases[] = {
        {"https_proxy that is not a URL",
         {{"https_proxy", "http://alice:" + password + "@127.0.0.1:notaport"}},
         fileURL,
         false,
         "Get \"" + fileURL + "\": bad proxy setting in https_proxy (cannot be read as a URL)",
         false,
         false},
        {"HTTPS_PROXY without a scheme, that is not a URL",
         {{"HTTPS_PROXY", "alice:" + password + "@127.0.0.1:notaport"}},
         fileURL,
         true,
         "Get \"" + fileURL + "\": bad proxy setting in HTTPS_PROXY (cannot be read as a URL)",
         false,
         false},
        {"all_proxy with a scheme no proxy speaks",
         {{"all_proxy", "ftp://alice:" + password + "@127.0.0.1:21"}},
         fileURL,
         false,
         "Get \"" + fileURL + "\": bad proxy setting in all_proxy (not a proxy this client can use)",
         false,
         false},
        {"ALL_PROXY that is not a URL",
         {{"ALL_PROXY", "http://alice:" + password + "@[::1"}},
         fileURL,
         false,
         "Get \"" + fileURL + "\": bad proxy setting in ALL_PROXY (cannot be read as a URL)",
         false,
         false},
        {"an empty https_proxy is no setting: all_proxy applies",
         {{"https_proxy", ""}, {"all_proxy", "http://alice:" + password + "@[::1"}},
         fileURL,
         false,
         "Get \"" + fileURL + "\": bad proxy setting in all_proxy (cannot be read as a URL)",
         false,
         false},
        {"https_proxy comes before HTTPS_PROXY and all_proxy",
         {{"https_proxy", "alice:" + password + "@127.0.0.1:notaport"},
          {"HTTPS_PROXY", "http://127.0.0.1:1"},
          {"all_proxy", "http://127.0.0.1:1"}},
         fileURL,
         false,
         "Get \"" + fileURL + "\": bad proxy setting in https_proxy (cannot be read as a URL)",
         false,
         false},
        {"http_proxy for an http URL",
         {{"http_proxy", "http://alice:" + password + "@127.0.0.1:notaport"}},
         plainURL,
         false,
         "Get \"" + plainURL + "\": bad proxy setting in http_proxy (cannot be read as a URL)",
         false,
         false},
        {"HTTP_PROXY for an http URL",
         {{"HTTP_PROXY", "http://alice:" + password + "@127.0.0.1:notaport"}},
         plainURL,
         true,
         "Get \"" + plainURL + "\": bad proxy setting in HTTP_PROXY (cannot be read as a URL)",
         false,
         false},
        {"a URL with user information answered 404 (download)",
         {},
         "https://alice:" + password + "@127.0.0.1:" + port + "/missing",
         false,
         "HTTP 404 downloading https://***@127.0.0.1:" + port + "/missing",
         false,
         false},
        {"a URL with user information answered 404 (document)",
         {},
         "https://alice:" + password + "@127.0.0.1:" + port + "/missing?t=1",
         true,
         "HTTP 404 for https://***@127.0.0.1:" + port + "/missing?t=1",
         false,
         false},
        {"a refused redirect to a location with user information",
         {},
         server.url("/away"),
         false,
         "Get \"" + server.url("/away") + "\": refusing redirect to \"http://***@127.0.0.1:" + port +
             "/x\": an https download only follows https locations",
         false,
         false},
        {"a refused connection to a URL with user information",
         {},
         "https://alice:" + password + "@127.0.0.1:" + refusedPort + "/client.jar",
         false,
         "Get \"https://***@127.0.0.1:" + refusedPort + "/client.jar\": connection refused (",
         true,
         true},
    };
    const char* variables[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",   "NO_PROXY",
                               "no_proxy",   "ALL_PROXY",  "all_proxy",   "REQUEST_METHOD"};
    for (const textCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<test::scopedEnv>> environment;
        for (const char* name : variables) {
            std::optional<std::string> value;
            for (const auto& [setName, setValue] : c.environment) {
                if (setName == name) value = setValue;
            }
            environment.push_back(std::make_unique<test::scopedEnv>(name, value));
        }
        const result<> outcome = [&]() -> result<> {
            if (!c.getBytes) return downloadFile(c.url, dir / "client.jar", "Downloading client", 20, 40, reporter);
            auto got = httpGetBytes(c.url);
            if (!got) return fail(got.error());
            return {};
        }();
        ASSERT_FALSE(outcome.has_value());
        const std::string& message = outcome.error().message;
        if (c.prefixOnly) {
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        } else {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_EQ(message.find(password), std::string::npos) << message;
        EXPECT_EQ(message.find("alice"), std::string::npos) << message;
        EXPECT_EQ(isTransientDownloadErr(outcome.error()), c.transient) << message;
    }
}

TEST(phaseTimeoutText, namesEachPhaseAndWhetherALaterAttemptHelps) {
    using namespace std::chrono_literals;
    struct phaseCase {
        transferPhase phase;
        std::chrono::milliseconds limit;
        const char* text;
        bool transient;
    };
    const phaseCase cases[] = {
        {transferPhase::connecting, 30s, "dial tcp: i/o timeout (no connection after 30 s)", true},
        {transferPhase::connecting, 250ms, "dial tcp: i/o timeout (no connection after 250 ms)", true},
        {transferPhase::handshake, 20s, "net/http: TLS handshake timeout", false},
        {transferPhase::awaitingHead, 90s, "net/http: timeout awaiting response headers", false},
        {transferPhase::body, 60s, "read: i/o timeout (nothing received for 60 s)", true},
    };
    for (const phaseCase& c : cases) {
        EXPECT_EQ(phaseTimeoutText(c.phase, c.limit), c.text);
        EXPECT_EQ(isTransientDownloadErr(makeError(std::string("Get \"https://h/x\": ") + c.text)), c.transient)
            << c.text;
    }
}

TEST(lowSpeedTimeoutText, namesTheFloorAndItsWindowAndResumes) {
    using namespace std::chrono_literals;
    struct floorCase {
        int64_t floorBytes;
        std::chrono::milliseconds window;
        const char* text;
    };
    const floorCase cases[] = {
        {1024, 60s, "read: i/o timeout (less than 1 KiB received in 60 s)"},
        {1024, 400ms, "read: i/o timeout (less than 1 KiB received in 400 ms)"},
        {1500, 250ms, "read: i/o timeout (less than 1500 bytes received in 250 ms)"},
    };
    for (const floorCase& c : cases) {
        EXPECT_EQ(lowSpeedTimeoutText(c.floorBytes, c.window), c.text);
        EXPECT_TRUE(isTransientDownloadErr(makeError(std::string("Get \"https://h/x\": ") + c.text))) << c.text;
    }
}

TEST(isTransientDownloadErr, findsEachWordInAnyLetterCase) {
    const char* words[] = {"tls: bad record mac",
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
                           "use of closed network connection"};
    for (const char* word : words) {
        std::string upper = word;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(isTransientDownloadErr(makeError(std::string("read: ") + word + " here"))) << word;
        EXPECT_TRUE(isTransientDownloadErr(makeError(upper))) << upper;
    }
    EXPECT_TRUE(isTransientDownloadErr(makeError("read tcp: Connection RESET by peer")));
}

TEST(isTransientDownloadErr, rejectsOtherFailuresAndNoFailure) {
    EXPECT_FALSE(isTransientDownloadErr(makeError("HTTP 503 downloading https://h/client.jar")));
    EXPECT_FALSE(isTransientDownloadErr(makeError("write /x/client.jar.part: no space left on device")));
    EXPECT_FALSE(isTransientDownloadErr(makeError("")));
    EXPECT_FALSE(isTransientDownloadErr(result<>{}));
    EXPECT_TRUE(isTransientDownloadErr(result<>{fail("unexpected EOF")}));
}

}  // namespace
}  // namespace quillmar
