// The wording of transfer failures and the transient test that reads it.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "net/http_errors.hpp"

namespace quillmar {
namespace {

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
};

TEST(transferFailureWords, namesEachConditionWithItsWords) {
    for (const wordingCase& c : wordingCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(transferFailureWords(c.failure), c.words);
        const std::string text = transferFailureText(c.failure);
        EXPECT_EQ(text.rfind(c.words, 0), 0u) << text;
        EXPECT_EQ(isTransientDownloadErr(makeError("Get \"https://h/x\": " + text)), c.transient) << text;
    }
}

TEST(transferFailureWords, fallsBackToTheSystemTextForAnUnlistedErrno) {
    EXPECT_EQ(transferFailureWords({CURLE_RECV_ERROR, ENETUNREACH, ""}), "network is unreachable");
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
