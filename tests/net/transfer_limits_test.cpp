// The limits of one exchange: each phase's time limit against a peer that falls silent (or keeps
// a phase open with interim answers) in that phase, the low-speed floor of a body, and the size
// limit of a document read whole.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "app/files.hpp"
#include "net/http.hpp"
#include "support/net_fixture.hpp"
#include "support/unconnectable_port.hpp"

namespace quillmar {
namespace {

using namespace std::chrono_literals;
using test::fault;
using test::readFile;

TEST(transferLimits, productionValuesUnlessATestSetsOthers) {
    const transferLimits production = currentTransferLimits();
    EXPECT_EQ(production.tcpConnect, 30s);
    EXPECT_EQ(production.tlsHandshake, 20s);
    EXPECT_EQ(production.responseHead, 90s);
    EXPECT_EQ(production.bodySilence, 60s);
    EXPECT_EQ(production.lowSpeedWindow, 60s);
    EXPECT_EQ(production.lowSpeedBytes, 1024);
    {
        // What shortened limits do to a transfer is what the phase tests below show; here only
        // that they end with the test that set them.
        const scopedTestOverride shortened(transferLimitsOverride, transferLimits{.tcpConnect = 1ms,
                                                                                  .tlsHandshake = 2ms,
                                                                                  .responseHead = 3ms,
                                                                                  .bodySilence = 4ms,
                                                                                  .lowSpeedWindow = 5ms,
                                                                                  .lowSpeedBytes = 6});
    }
    EXPECT_EQ(currentTransferLimits().responseHead, 90s);
    EXPECT_EQ(currentTransferLimits().lowSpeedBytes, 1024);
}

class phaseLimitTest : public test::netTest {
protected:
    const std::string path = "/downloads/client.jar";
    std::string dest = dir / "client.jar";
    std::string part = dest + ".part";
    std::string body = test::patternedBytes(200000, 6);
    // Short enough for a quick test, long enough that a loaded machine never trips them early.
    // The floor keeps its production byte count; only its window is shortened.
    transferLimits limits{.tcpConnect = 400ms,
                          .tlsHandshake = 400ms,
                          .responseHead = 400ms,
                          .bodySilence = 400ms,
                          .lowSpeedWindow = 400ms,
                          .lowSpeedBytes = 1024};

    void SetUp() override { server.serveBytes(path, body); }
};

// Each row makes the peer fall silent in one phase, or hold it open with interim answers, or
// trickle its body below the floor, and expects that limit's error; the rows without words are
// slow (but each request gets its head in time, and each body moves faster than the floor), and
// must finish.
TEST_F(phaseLimitTest, endsEachPhaseThatFallsSilentWithItsOwnError) {
    enum class peer { server, unconnectable };
    struct limitCase {
        const char* name;
        peer target;
        bool silentHandshake;    // the server accepts TCP and never answers TLS
        std::string redirectTo;  // the URL's path redirects here first ("" for none)
        fault misbehaviour;      // of the download's path
        std::string words;       // after 'Get "<url>": '; "" when the download must succeed
        bool transient;
        size_t partialBytes;          // what the partial file holds afterwards (when it is kept)
        bool partialAtLeast = false;  // partialBytes is a lower bound: a trickle is cut wherever it got to
        size_t bodySize = 200000;     // how much of the test body the path serves
        fault hop = {};               // the redirect's own misbehaviour, besides redirecting
    };
    const fault interimsPastTheLimit{.interimAnswers = 10, .interimPause = 100ms};
    const fault interimsWithinTheLimit{.interimAnswers = 2, .interimPause = 120ms};
    const fault belowTheFloor{.trickleBytes = 50, .trickleEvery = 50ms};  // 400 bytes a window
    const limitCase cases[] = {
        {"the TCP connect never completes",
         peer::unconnectable,
         false,
         "",
         {},
         "dial tcp: i/o timeout (no connection after 400 ms)",
         true,
         0},
        {"TCP accepted, the TLS handshake never answered",
         peer::server,
         true,
         "",
         {},
         "net/http: TLS handshake timeout",
         false,
         0},
        {"silent after the request", peer::server, false, "", fault{.silentBeforeHead = true},
         "net/http: timeout awaiting response headers", false, 0},
        {"the status line, then silence", peer::server, false, "", fault{.stallAfterStatusLine = true},
         "net/http: timeout awaiting response headers", false, 0},
        {"a redirect, then the status line and silence", peer::server, false, "/moved",
         fault{.stallAfterStatusLine = true}, "net/http: timeout awaiting response headers", false, 0},
        {"the body stops after 100,000 bytes", peer::server, false, "", fault{.stallAfter = 100000},
         "read: i/o timeout (nothing received for 400 ms)", true, 100000},
        {"a slow body that keeps moving", peer::server, false, "", fault{.bytesPerSecond = 150000}, "", false, 0},
        {"interim answers, and no head within the limit", peer::server, false, "", interimsPastTheLimit,
         "net/http: timeout awaiting response headers", false, 0},
        {"a redirect, then interim answers, and no head within the limit", peer::server, false, "/moved",
         interimsPastTheLimit, "net/http: timeout awaiting response headers", false, 0},
        {.name = "interim answers to both requests, each head within its own limit",
         .target = peer::server,
         .silentHandshake = false,
         .redirectTo = "/moved",
         .misbehaviour = interimsWithinTheLimit,
         .words = "",
         .transient = false,
         .partialBytes = 0,
         .hop = interimsWithinTheLimit},
        {.name = "a body trickling below the floor",
         .target = peer::server,
         .silentHandshake = false,
         .redirectTo = "",
         .misbehaviour = belowTheFloor,
         .words = "read: i/o timeout (less than 1 KiB received in 400 ms)",
         .transient = true,
         .partialBytes = 50,
         .partialAtLeast = true,
         .bodySize = 3000},
        {.name = "100,000 bytes at once, then a trickle below the floor",
         .target = peer::server,
         .silentHandshake = false,
         .redirectTo = "",
         .misbehaviour = fault{.trickleBytes = 50, .trickleEvery = 50ms, .trickleAfter = 100000},
         .words = "read: i/o timeout (less than 1 KiB received in 400 ms)",
         .transient = true,
         .partialBytes = 100000,
         .partialAtLeast = true,
         .bodySize = 103000},
        {.name = "a body trickling above the floor",
         .target = peer::server,
         .silentHandshake = false,
         .redirectTo = "",
         .misbehaviour = fault{.trickleBytes = 500, .trickleEvery = 50ms},  // 4,000 bytes a window
         .words = "",
         .transient = false,
         .partialBytes = 0,
         .bodySize = 15000},
    };
    const scopedTestOverride shortened(transferLimitsOverride, limits);
    for (const limitCase& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(part.c_str());
        ::unlink(dest.c_str());
        const std::string served = body.substr(0, c.bodySize);
        server.serveBytes(path, served);
        server.stallHandshakes(c.silentHandshake);
        server.setFault(path, c.misbehaviour);
        server.clearFault("/moved");
        if (!c.redirectTo.empty()) {
            fault hop = c.hop;
            hop.redirectTo = path;
            server.setFault(c.redirectTo, hop);
        }
        std::unique_ptr<test::unconnectablePort> blackHole;
        if (c.target == peer::unconnectable) blackHole = std::make_unique<test::unconnectablePort>();
        const std::string url =
            blackHole ? blackHole->url(path) : server.url(c.redirectTo.empty() ? path : c.redirectTo);

        const auto started = std::chrono::steady_clock::now();
        auto result = downloadFile(url, dest, "Downloading client", 20, 40, reporter);
        const auto elapsed = std::chrono::steady_clock::now() - started;

        if (c.words.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error().message;
            EXPECT_EQ(readFile(dest), served);
            // The whole exchange took longer than any one limit, and was not cut.
            EXPECT_GT(elapsed, limits.bodySilence);
            continue;
        }
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, "Get \"" + url + "\": " + c.words);
        EXPECT_EQ(isTransientDownloadErr(result.error()), c.transient);
        EXPECT_FALSE(result.error().localFile);
        EXPECT_GE(elapsed, limits.tcpConnect);  // every limit here is the same length
        EXPECT_FALSE(fileExists(dest));
        if (c.partialAtLeast) {
            // Kept for the next attempt, which resumes after the bytes that did arrive.
            const std::string kept = readFile(part);
            EXPECT_GE(kept.size(), c.partialBytes);
            EXPECT_LT(kept.size(), served.size());
            EXPECT_EQ(kept, served.substr(0, kept.size()));
        } else if (c.partialBytes > 0) {
            EXPECT_EQ(readFile(part), served.substr(0, c.partialBytes));
        } else {
            EXPECT_FALSE(fileExists(part));
        }
    }
    server.stallHandshakes(false);
}

class documentLimitTest : public test::netTest {};

TEST_F(documentLimitTest, refusesABodyLargerThanFourMebibytes) {
    const std::string atLimit = test::patternedBytes(documentSizeLimit, 8);
    const std::string overLimit = atLimit + "x";
    const std::string expands(16 * 1048576, '{');  // a small gzip body that decodes to 16 MiB
    struct sizeCase {
        const char* name;
        const std::string& content;
        fault misbehaviour;
        bool accepted;
    };
    const sizeCase cases[] = {
        {"exactly 4 MiB", atLimit, fault{}, true},
        {"4 MiB and a byte, announced", overLimit, fault{}, false},
        {"4 MiB and a byte, length not announced", overLimit, fault{.omitContentLength = true}, false},
        {"gzip that decodes to 16 MiB", expands, fault{.gzip = true}, false},
    };
    for (const sizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.serveBytes("/version.json", c.content);
        server.setFault("/version.json", c.misbehaviour);
        const std::string url = server.url("/version.json?t=1");
        auto got = httpGetBytes(url);
        if (c.accepted) {
            ASSERT_TRUE(got.has_value()) << got.error().message;
            EXPECT_EQ(got->size(), c.content.size());
            continue;
        }
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().message, "Get \"" + url + "\": response body larger than 4 MiB");
        EXPECT_FALSE(isTransientDownloadErr(got.error()));
    }
}

}  // namespace
}  // namespace quillmar
