// The HTTPS test server's own promises, which other areas' tests rely on.
#include "support/local_https.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/files.hpp"
#include "net/http.hpp"
#include "support/net_fixture.hpp"

namespace quillmar {
namespace {

using test::fault;
using test::readFile;
using test::writeFile;

// Each test below uses the server and dir members that it inherits from test::netTest, and
// registers its own paths on that server.
class httpsServerTest : public test::netTest {};

TEST_F(httpsServerTest, servesFilesFromDiskWithRanges) {
    const std::string bytes = test::patternedBytes(100000, 2);
    writeFile(dir / "served.bin", bytes);
    server.serveFile("/f.bin", dir / "served.bin");
    const std::string dest = dir / "out.bin";
    // A 40,000-byte partial file makes downloadFile resume from that point, so the server must
    // honour a range request; the request log must show the header "bytes=40000-".
    writeFile(dest + ".part", bytes.substr(0, 40000));
    ASSERT_TRUE(downloadFile(server.url("/f.bin"), dest, "x", 0, 100, nullptr).has_value());
    EXPECT_EQ(readFile(dest), bytes);
    EXPECT_EQ(server.requestsFor("/f.bin")[0].range, "bytes=40000-");
    EXPECT_EQ(server.hostPort(), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(server.baseURL(), "https://" + server.hostPort());
}

TEST_F(httpsServerTest, appliesAFaultForTheGivenNumberOfRequests) {
    server.serveBytes("/f", "content");
    // Here times = 2 limits the fault to the next two requests: the first two gets fail with 500,
    // and the third returns the content.
    server.setFault("/f", fault{.status = 500, .times = 2});
    EXPECT_EQ(httpGetBytes(server.url("/f")).error().message, "HTTP 500 for " + server.url("/f"));
    EXPECT_FALSE(httpGetBytes(server.url("/f")).has_value());
    EXPECT_EQ(httpGetBytes(server.url("/f")).value(), "content");
    // With no times given, the fault stays in force until clearFault, so all three requests fail.
    server.setFault("/f", fault{.status = 503});
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(httpGetBytes(server.url("/f")).has_value());
    server.clearFault("/f");
    EXPECT_TRUE(httpGetBytes(server.url("/f")).has_value());
    server.remove("/f");
    EXPECT_EQ(httpGetBytes(server.url("/f")).error().message, "HTTP 404 for " + server.url("/f"));
}

TEST_F(httpsServerTest, announcesAWrongLengthWhenAsked) {
    server.serveBytes("/f", std::string(1000, 'a'));
    // Announcing 5,000 bytes but sending only 1,000 makes the client meet the end of the stream
    // early, which it reports as an unexpected EOF.
    server.setFault("/f", fault{.contentLength = 5000});
    auto got = httpGetBytes(server.url("/f"));
    ASSERT_FALSE(got.has_value());
    EXPECT_NE(got.error().message.find("unexpected EOF"), std::string::npos) << got.error().message;
}

TEST_F(httpsServerTest, throttlesTheBody) {
    server.serveBytes("/slow", std::string(60000, 's'));
    server.setFault("/slow", fault{.bytesPerSecond = 200000});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(httpGetBytes(server.url("/slow")).has_value());
    // 60,000 bytes at 200,000 bytes a second cannot arrive in less than about 0.3 s.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

TEST_F(httpsServerTest, logsConcurrentRequests) {
    server.serveBytes("/f", std::string(20000, 'c'));
    std::vector<std::thread> clients;
    for (int i = 0; i < 6; ++i) {
        // Each client adds a different query string, yet requestsFor("/f") must still find all
        // six, so the log groups requests by path without the query.
        clients.emplace_back([this, i] { (void)httpGetBytes(server.url("/f?n=" + std::to_string(i))); });
    }
    for (auto& t : clients)
        t.join();
    auto seen = server.requestsFor("/f");
    ASSERT_EQ(seen.size(), 6u);
    for (const auto& r : seen)
        EXPECT_EQ(r.userAgent, "QuillmarLauncher/1.0.12");
    server.clearRequests();
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(httpsServerTest, stopsPromptlyDuringASlowTransfer) {
    using namespace std::chrono_literals;
    struct slowCase {
        const char* name;
        fault misbehaviour;
    };
    const slowCase cases[] = {
        {"a body at 100,000 bytes a second", fault{.bytesPerSecond = 100000}},  // 100 s in all
        {"a body trickling a byte every 100 s", fault{.trickleBytes = 1, .trickleEvery = 100s}},
        {"an interim answer every 100 s, for ever", fault{.interimAnswers = -1, .interimPause = 100s}},
    };
    for (const slowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server, so that destroying it in the middle of a transfer can be
        // timed while the fixture's server stays up.
        auto slow = std::make_unique<test::httpsServer>();
        slow->serveBytes("/slow", std::string(10'000'000, 's'));
        slow->setFault("/slow", c.misbehaviour);
        // Pointing SSL_CERT_FILE at this server's CA lets the client trust its certificate for the
        // length of the case.
        test::scopedEnv trust("SSL_CERT_FILE", slow->caFile());
        std::thread client([&] { (void)downloadFile(slow->url("/slow"), dir / "slow.bin", "x", 0, 100, nullptr); });
        // The loop waits until the server has logged the request, so the reset below cuts a
        // transfer that is under way rather than one that has not started.
        while (slow->requests().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto stopping = std::chrono::steady_clock::now();
        // Destroying the server must close the open connection; the client then fails and leaves
        // no finished file behind.
        slow.reset();
        client.join();
        // Far less than the 100 s the transfer or its next pause would take.
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, 50s);
        EXPECT_FALSE(fileExists(dir / "slow.bin"));
    }
}

}  // namespace
}  // namespace quillmar
