// HTTPS transfers and the resumable download, against the HTTPS test server.
#include "net/http.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include "app/files.hpp"
#include "plain_tcp_peer.hpp"
#include "support/archive_builders.hpp"
#include "support/local_https.hpp"
#include "support/net_fixture.hpp"

namespace quillmar {
namespace {

using test::fault;
using test::patternedBytes;
using test::readFile;
using test::writeFile;

class downloadFileTest : public test::netTest {
protected:
    std::string dest = dir / "Launcher/client.jar";
    std::string part = dest + ".part";
    std::string body = patternedBytes(5000);
    std::string url = server.url("/downloads/client.jar");

    void SetUp() override { server.serveBytes("/downloads/client.jar", body); }

    result<> download(int from = 20, int to = 40) {
        return downloadFile(url, dest, "Downloading client", from, to, reporter);
    }
};

// What a partFileWatcher was told, put together: the kept bytes as the partial file held them when
// it was told of them, then every piece written after them.
struct watchedBytes {
    std::string seen;
    int keptCalls = 0;

    partFileWatcher watcher() {
        return {.kept =
                    [this](const std::string& partPath, int64_t keptBytes) {
                        ++keptCalls;
                        seen = keptBytes > 0 ? readFile(partPath).substr(0, static_cast<size_t>(keptBytes)) : "";
                    },
                .wrote = [this](std::string_view bytes) { seen.append(bytes); }};
    }
};

// The partial file decides the first request: no range without bytes, else the range from its
// end. When the server will not continue it there (416: the file is no longer than the partial
// file; or a 206 that starts at another byte), the partial file goes and the whole file is asked
// for once more, in the same call. Whichever way it went, a watcher has been told of exactly the
// bytes that end up at the destination, each once and in order.
TEST_F(downloadFileTest, resumesWhereThePartialFileEndsOrStartsOverOnce) {
    struct resumeCase {
        const char* name;
        std::optional<std::string> partial;  // nullopt: no partial file
        fault misbehaviour;
        std::vector<std::string> ranges;  // the Range header of each request the server saw
    };
    const resumeCase cases[] = {
        {"no partial file", std::nullopt, {}, {""}},
        {"empty partial file", "", {}, {""}},
        {"3000-byte partial file", body.substr(0, 3000), {}, {"bytes=3000-"}},
        // A kill in the last moment, before the partial file was moved into place.
        {"partial file as long as the file (416)", body, {}, {"bytes=5000-", ""}},
        // A newer, smaller build than the one the partial file was part of.
        {"partial file longer than the file (416)", patternedBytes(6000, 2), {}, {"bytes=6000-", ""}},
        {"206 from byte 0 instead of 3000",
         body.substr(0, 3000),
         fault{.contentRange = "bytes 0-4999/5000"},
         {"bytes=3000-", ""}},
        {"206 from one byte before the partial file's end",
         body.substr(0, 3000),
         fault{.contentRange = "bytes 2999-4999/5000"},
         {"bytes=3000-", ""}},
        {"206 from one byte after the partial file's end",
         body.substr(0, 3000),
         fault{.contentRange = "bytes 3001-4999/5000"},
         {"bytes=3000-", ""}},
        {"the whole file (200) to a ranged request",
         std::string(3000, 'x'),
         fault{.ignoreRange = true},
         {"bytes=3000-"}},
    };
    for (const resumeCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.setFault("/downloads/client.jar", c.misbehaviour);
        reports.clear();
        writeFile(dest, "an older client");
        if (c.partial) writeFile(part, *c.partial);
        watchedBytes watched;
        auto result = downloadFile(url, dest, "Downloading client", 20, 40, reporter, watched.watcher());
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_EQ(readFile(dest), body);
        EXPECT_EQ(watched.seen, body);
        EXPECT_FALSE(fileExists(part));
        auto seen = server.requestsFor("/downloads/client.jar");
        std::vector<std::string> ranges;
        for (const auto& r : seen) {
            ranges.push_back(r.range);
            EXPECT_EQ(r.userAgent, "QuillmarLauncher/1.0.12");
            EXPECT_EQ(r.method, "GET");
        }
        EXPECT_EQ(ranges, c.ranges);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), (test::report{"Downloading client (0MB)...", 40}));
    }
}

// The whole file is asked for once more, never again: an answer that still does not fit fails
// the call, without a partial file and with the destination as it was.
TEST_F(downloadFileTest, startsOverOnlyOnce) {
    struct againCase {
        const char* name;
        fault misbehaviour;
        std::string message;
    };
    const againCase cases[] = {
        {"416 to every request", fault{.status = 416}, "HTTP 416 downloading " + url},
        {"206 from byte 7 to every request",
         fault{.status = 206, .body = body.substr(7), .contentRange = "bytes 7-4999/5000"},
         "HTTP 206 downloading " + url + ": the answer starts at byte 7, not at byte 0"},
    };
    for (const againCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.setFault("/downloads/client.jar", c.misbehaviour);
        writeFile(dest, "old");
        writeFile(part, body.substr(0, 100));
        auto result = download();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, c.message);
        EXPECT_FALSE(isTransientDownloadErr(result.error()));
        EXPECT_FALSE(fileExists(part));
        EXPECT_EQ(readFile(dest), "old");
        auto seen = server.requestsFor("/downloads/client.jar");
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].range, "bytes=100-");
        EXPECT_EQ(seen[1].range, "");
    }
}

TEST_F(downloadFileTest, sendsOnlyTheUserAgentAndRangeHeaders) {
    writeFile(part, body.substr(0, 10));
    ASSERT_TRUE(download().has_value());
    auto seen = server.requestsFor("/downloads/client.jar");
    ASSERT_EQ(seen.size(), 1u);
    std::vector<std::string> names;
    for (auto& [name, value] : seen[0].headers)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "User-Agent", "Range"}));
}

TEST_F(downloadFileTest, replacesAnExistingDestination) {
    writeFile(dest, "an older client");
    ASSERT_TRUE(download().has_value());
    EXPECT_EQ(readFile(dest), body);
    EXPECT_FALSE(fileExists(part));
}

TEST_F(downloadFileTest, restartsFromZeroWhenARangedRequestGetsTheWholeBody) {
    test::scopedUmask noMask(0);
    writeFile(part, std::string(3000, 'x'));  // bytes that do not belong to the body
    server.setFault("/downloads/client.jar", fault{.ignoreRange = true});
    ASSERT_TRUE(download().has_value());
    EXPECT_EQ(readFile(dest), body);
    EXPECT_EQ(server.requestsFor("/downloads/client.jar")[0].range, "bytes=3000-");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().second, 40);
    // Started afresh: created with 0666, less the umask (none here), not the mode of the old part.
    EXPECT_EQ(test::fileMode(dest), 0666u);
}

TEST_F(downloadFileTest, takesTheTotalFromLengthOrContentRange) {
    // 1 MiB resumed, 2 MiB to come in many chunks: every report must count the resumed bytes in
    // both the megabytes and the total. Each report is checked against the bytes on disk at
    // that moment.
    const int64_t total = 3 * 1048576;
    const int64_t resumed = 1048576;
    const std::string big = patternedBytes(total, 12);
    server.serveBytes("/downloads/client.jar", big);
    struct totalCase {
        const char* name;
        fault misbehaviour;
        bool reportsProgress;
    };
    // The percent for a count of bytes on disk, 1 MiB to 3 MiB of a 3 MiB body reported within 20..40:
    // the whole percent of the body (rounded down) takes the same share of the 20 points (rounded
    // down). Each row holds up to its last byte count: 1,101,004 bytes are 34% of the body and
    // show 26; one more byte is 35% and shows 27.
    struct percentRow {
        int64_t lastByte;
        int percent;
    };
    const percentRow percentByBytes[] = {
        {1101004, 26}, {1258291, 27}, {1415577, 28}, {1572863, 29}, {1730150, 30},
        {1887436, 31}, {2044723, 32}, {2202009, 33}, {2359295, 34}, {2516582, 35},
        {2673868, 36}, {2831155, 37}, {2988441, 38}, {3145727, 39}, {3145728, 40},
    };
    const totalCase cases[] = {
        {"206 with a length", fault{}, true},
        {"206 without a length, range ending in the total", fault{.omitContentLength = true}, true},
        {"206 without a length, range ending in *",
         fault{.contentRange = "bytes 1048576-3145727/*", .omitContentLength = true}, false},
        {"206 without a length or Content-Range", fault{.contentRange = "", .omitContentLength = true}, false},
    };
    for (const totalCase& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(dest.c_str());
        writeFile(part, big.substr(0, resumed));
        server.setFault("/downloads/client.jar", c.misbehaviour);
        struct seenReport {
            int64_t written;
            test::report shown;
        };
        std::vector<seenReport> seen;
        statusReporter recordWithSize = [&](const std::string& text, int percent) {
            seen.push_back({existingPartSize(part), {text, percent}});
        };
        ASSERT_TRUE(downloadFile(url, dest, "Downloading client", 20, 40, recordWithSize).has_value());
        EXPECT_EQ(readFile(dest), big);
        if (!c.reportsProgress) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        ASSERT_GE(seen.size(), 8u);  // many chunks, so the reports pass through the middle
        for (const seenReport& r : seen) {
            const auto row = std::find_if(std::begin(percentByBytes), std::end(percentByBytes),
                                          [&](const percentRow& p) { return r.written <= p.lastByte; });
            ASSERT_NE(row, std::end(percentByBytes)) << r.written << " bytes";
            const int megabytes = r.written < 2097152 ? 1 : r.written < 3145728 ? 2 : 3;
            const test::report expected{"Downloading client (" + std::to_string(megabytes) + "MB)...", row->percent};
            EXPECT_EQ(r.shown, expected) << r.written << " bytes";
        }
        // Spelled out for the report in the middle: just past 2 MiB of 3 MiB is 66%, so 20 + 13.
        auto middle =
            std::find_if(seen.begin(), seen.end(), [](const seenReport& r) { return r.written >= 2 * 1048576; });
        ASSERT_NE(middle, seen.end());
        EXPECT_EQ(middle->shown, (test::report{"Downloading client (2MB)...", 33}));
        EXPECT_EQ(seen.front().shown.second, 26);  // just past 1 MiB of 3 MiB: 33%
        EXPECT_EQ(seen.back().shown, (test::report{"Downloading client (3MB)...", 40}));
    }
}

TEST_F(downloadFileTest, failsOnOtherStatusesLeavingFilesAlone) {
    writeFile(part, body.substr(0, 100));
    writeFile(dest, "old");
    for (int status : {404, 500, 204}) {
        SCOPED_TRACE(status);
        server.setFault("/downloads/client.jar", fault{.status = status, .body = "nope"});
        auto result = download();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, "HTTP " + std::to_string(status) + " downloading " + url);
        EXPECT_FALSE(isTransientDownloadErr(result.error()));
        EXPECT_EQ(readFile(part), body.substr(0, 100));
        EXPECT_EQ(readFile(dest), "old");
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(downloadFileTest, reportsMegabytesAndPercentWithinTheRange) {
    const std::string big = patternedBytes(4 * 1048576, 7);
    server.serveBytes("/downloads/client.jar", big);
    ASSERT_TRUE(download(20, 40).has_value());
    ASSERT_FALSE(reports.empty());
    int previous = 20;
    bool sawHalf = false;
    for (const auto& [text, percent] : reports) {
        EXPECT_GE(percent, previous);
        EXPECT_LE(percent, 40);
        previous = percent;
        // The first report past half of the body (2 MB of 4) sits at 30.
        if (!sawHalf && text == "Downloading client (2MB)...") {
            sawHalf = true;
            EXPECT_EQ(percent, 30);
        }
    }
    EXPECT_TRUE(sawHalf);
    EXPECT_EQ(reports.back(), (test::report{"Downloading client (4MB)...", 40}));
    // A report only when what it shows changes, and none of the steps skipped: every percent of
    // the range and every megabyte appears (the body comes in pieces far smaller than a step).
    std::set<int> percents;
    std::set<std::string> texts;
    for (size_t i = 0; i < reports.size(); ++i) {
        if (i > 0) {
            EXPECT_NE(reports[i], reports[i - 1]) << "report " << i << " repeats the one before";
        }
        percents.insert(reports[i].second);
        texts.insert(reports[i].first);
    }
    EXPECT_EQ(percents.size(), 21u);  // 20 to 40
    EXPECT_EQ(texts.size(), 5u);      // 0 to 4 MB
}

TEST_F(downloadFileTest, staysAtTheTopWhenMoreArrivesThanAnnounced) {
    const std::string big = patternedBytes(3 * 1048576, 3);
    server.serveBytes("/downloads/client.jar", big);
    writeFile(part, big.substr(0, 1000));
    // The answer claims a total of 2,000 bytes but carries the whole rest of the file.
    server.setFault("/downloads/client.jar", fault{.contentRange = "bytes 1000-1999/2000", .omitContentLength = true});
    ASSERT_TRUE(download(20, 40).has_value());
    EXPECT_EQ(readFile(dest), big);
    ASSERT_FALSE(reports.empty());
    for (const auto& r : reports)
        EXPECT_EQ(r.second, 40);
    EXPECT_EQ(reports.back().first, "Downloading client (3MB)...");
}

TEST(downloadPercent, usesIntegerArithmeticWithinTheRange) {
    struct percentCase {
        int64_t written, total;
        int from, to, expected;
    };
    const percentCase cases[] = {
        {0, 1000, 20, 40, 20},    {500, 1000, 20, 40, 30},  {999, 1000, 20, 40, 39},
        {1000, 1000, 20, 40, 40}, {5000, 1000, 20, 40, 40}, {1, 3, 55, 85, 64},
        {2, 3, 55, 85, 74},       {1, 2, 8, 18, 13},        {7, 10, 0, 100, 70},
    };
    for (const percentCase& c : cases) {
        EXPECT_EQ(downloadPercent(c.written, c.total, c.from, c.to), c.expected)
            << c.written << "/" << c.total << " in " << c.from << ".." << c.to;
    }
}

TEST_F(downloadFileTest, keepsThePartialFileAfterAResetAndResumesToTheExactBytes) {
    const std::string big = patternedBytes(200000, 5);
    server.serveBytes("/downloads/client.jar", big);
    for (int64_t offset : {int64_t{0}, int64_t{1}, int64_t{16384}, int64_t{100001}, int64_t{199999}}) {
        SCOPED_TRACE(offset);
        ::unlink(part.c_str());
        writeFile(dest, "old");
        server.clearRequests();
        server.setFault("/downloads/client.jar", fault{.resetAfter = offset, .times = 1});
        auto first = download();
        ASSERT_FALSE(first.has_value());
        EXPECT_TRUE(isTransientDownloadErr(first.error())) << first.error().message;
        EXPECT_NE(first.error().message.find("connection reset"), std::string::npos) << first.error().message;
        EXPECT_EQ(readFile(dest), "old");
        ASSERT_TRUE(fileExists(part));
        const std::string kept = readFile(part);
        EXPECT_EQ(kept.size(), static_cast<size_t>(offset));
        EXPECT_EQ(kept, big.substr(0, kept.size()));

        watchedBytes watched;
        ASSERT_TRUE(downloadFile(url, dest, "Downloading client", 20, 40, reporter, watched.watcher()).has_value());
        EXPECT_EQ(readFile(dest), big);
        EXPECT_EQ(watched.seen, big);  // the kept bytes from the earlier call, then the rest
        EXPECT_EQ(watched.keptCalls, 1);
        EXPECT_FALSE(fileExists(part));
        auto seen = server.requestsFor("/downloads/client.jar");
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].range, kept.empty() ? "" : "bytes=" + std::to_string(kept.size()) + "-");
    }
}

TEST_F(downloadFileTest, keepsThePartialFileWhenTheBodyIsCutShort) {
    server.setFault("/downloads/client.jar", fault{.closeAfter = 1200, .times = 1});
    auto first = download();
    ASSERT_FALSE(first.has_value());
    EXPECT_NE(first.error().message.find("unexpected EOF"), std::string::npos) << first.error().message;
    EXPECT_EQ(readFile(part), body.substr(0, 1200));
    EXPECT_FALSE(fileExists(dest));
    ASSERT_TRUE(download().has_value());
    EXPECT_EQ(readFile(dest), body);
}

TEST_F(downloadFileTest, deletesThePartialFileAfterAWriteFailure) {
    // A file-size limit stands in for a full disk: the write fails with a lasting error.
    const std::string big = patternedBytes(400000, 9);
    server.serveBytes("/downloads/client.jar", big);
    writeFile(dest, "old");
    writeFile(part, big.substr(0, 1000));
    auto result = [&] {
        test::scopedFileSizeLimit fullDisk(100000);
        return download();
    }();

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "write " + part + ": file too large");
    EXPECT_FALSE(fileExists(part));
    EXPECT_EQ(readFile(dest), "old");
}

TEST_F(downloadFileTest, marksFailuresOfLocalFilesApartFromThoseOfThePeer) {
    const std::string big = patternedBytes(400000, 13);
    server.serveBytes("/downloads/client.jar", big);
    // Each case works on its own destination, so that nothing one leaves behind meets the next.
    struct localCase {
        const char* name;
        std::string destination;
        std::function<void(const std::string& dest)> arrange;
        fault misbehaviour;
        rlim_t fileSizeLimit;  // 0: none
        std::string message;   // the whole message, or the start of it when `prefixOnly`
        bool prefixOnly;
        bool localFile;
    };
    const std::string inBlocked = dir / "blocker/sub/client.jar";
    const std::string partIsDir = dir / "a/client.jar";
    const std::string tooLarge = dir / "b/client.jar";
    const std::string destIsDir = dir / "c/client.jar";
    const std::string peerFails = dir / "d/client.jar";
    const std::string peerResets = dir / "e/client.jar";
    const localCase cases[] = {
        {"the destination's folder cannot be created",
         inBlocked,
         [&](const std::string&) { writeFile(dir / "blocker", "a file where a folder should be"); },
         {},
         0,
         "mkdir " + dir / "blocker" + ": not a directory",
         false,
         true},
        {"the partial path is a directory",
         partIsDir,
         [](const std::string& d) { writeFile(d + ".part/inside", "x"); },
         {},
         0,
         "open " + partIsDir + ".part: is a directory",
         false,
         true},
        {"a write past the file-size limit",
         tooLarge,
         [](const std::string&) {},
         {},
         100000,
         "write " + tooLarge + ".part: file too large",
         false,
         true},
        {"the destination is a folder that is not empty",
         destIsDir,
         [](const std::string& d) { writeFile(d + "/inside", "x"); },
         {},
         0,
         "atomic replace client.jar: rename " + destIsDir + ".part " + destIsDir + ": ",
         true,
         true},
        {"the peer answers 404", peerFails, [](const std::string&) {}, fault{.status = 404}, 0,
         "HTTP 404 downloading " + url, false, false},
        {"the peer resets the connection", peerResets, [](const std::string&) {}, fault{.resetAfter = 1000}, 0,
         "Get \"" + url + "\": connection reset by peer", true, false},
    };
    for (const localCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(c.destination);
        server.setFault("/downloads/client.jar", c.misbehaviour);
        result<> outcome;
        {
            std::optional<test::scopedFileSizeLimit> limit;
            if (c.fileSizeLimit > 0) limit.emplace(c.fileSizeLimit);
            outcome = downloadFile(url, c.destination, "Downloading client", 20, 40, reporter);
        }
        ASSERT_FALSE(outcome.has_value());
        if (c.prefixOnly) {
            EXPECT_EQ(outcome.error().message.rfind(c.message, 0), 0u) << outcome.error().message;
        } else {
            EXPECT_EQ(outcome.error().message, c.message);
        }
        EXPECT_EQ(outcome.error().localFile, c.localFile);
        EXPECT_FALSE(fileExists(c.destination));
    }
}

// An answer that is not HTTP, or a head too large to hold, is named for what it is, is not worth
// another attempt, and leaves the partial file and the destination as they were.
TEST_F(downloadFileTest, namesAMalformedResponseAsSuch) {
    const std::string hugeLine = "X-Filler: " + std::string(1048576, 'a') + "\r\n";
    std::string manyLines;
    for (int i = 0; i < 4000; ++i)
        manyLines += "X-Filler-" + std::to_string(i) + ": " + std::string(90, 'b') + "\r\n";
    test::plainTCPPeer ssh("SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n");
    struct malformedCase {
        const char* name;
        std::string url;
        fault misbehaviour;  // of the test server's path
        std::string detail;  // libcurl's words in the parentheses (their start when `detailPrefix`)
        bool detailPrefix;
    };
    const malformedCase cases[] = {
        {"a 1 MiB header line", url, fault{.extraHeaderLines = hugeLine}, "header line longer than 100 KiB", false},
        {"360 KiB of header lines", url, fault{.extraHeaderLines = manyLines}, "Too large response headers: ", true},
        {"a port that speaks another protocol", ssh.url("/downloads/client.jar"), fault{},
         "Received HTTP/0.9 when not allowed", false},
    };
    const std::string earlier = body.substr(0, 1000);
    for (const malformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(part, earlier);
        writeFile(dest, "the previous client");
        server.setFault("/downloads/client.jar", c.misbehaviour);
        auto result = downloadFile(c.url, dest, "Downloading client", 20, 40, reporter);
        ASSERT_FALSE(result.has_value());
        const std::string start = "Get \"" + c.url + "\": malformed HTTP response (" + c.detail;
        if (c.detailPrefix) {
            EXPECT_EQ(result.error().message.rfind(start, 0), 0u) << result.error().message;
        } else {
            EXPECT_EQ(result.error().message, start + ")");
        }
        EXPECT_FALSE(isTransientDownloadErr(result.error()));
        EXPECT_FALSE(result.error().localFile);
        EXPECT_EQ(readFile(part), earlier);
        EXPECT_EQ(readFile(dest), "the previous client");
    }
    EXPECT_EQ(ssh.connections(), 1);
}

TEST_F(downloadFileTest, decodesAGzipAnswerToAPlainRequest) {
    const std::string text(300000, 'q');  // compresses well, so the encoding is not a no-op
    server.serveBytes("/downloads/client.jar", text);
    server.setFault("/downloads/client.jar", fault{.gzip = true});
    ASSERT_TRUE(download().has_value());
    EXPECT_EQ(readFile(dest), text);
    auto seen = server.requestsFor("/downloads/client.jar");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].acceptEncoding.find("gzip"), std::string::npos);
    // A decoded body has no known length, so nothing is reported.
    EXPECT_TRUE(reports.empty());

    // A ranged request does not ask for gzip, and the server then sends the plain bytes.
    server.clearRequests();
    ::unlink(dest.c_str());
    writeFile(part, text.substr(0, 1000));
    ASSERT_TRUE(download().has_value());
    EXPECT_EQ(readFile(dest), text);
    EXPECT_EQ(server.requestsFor("/downloads/client.jar")[0].acceptEncoding, "");
}

TEST_F(downloadFileTest, followsRedirectsWithTheSameHeaders) {
    server.setFault("/a", fault{.redirectTo = "/b"});
    server.setFault("/b", fault{.redirectTo = server.url("/downloads/client.jar")});
    writeFile(part, body.substr(0, 3000));
    ASSERT_TRUE(downloadFile(server.url("/a"), dest, "Downloading client", 20, 40, reporter).has_value());
    EXPECT_EQ(readFile(dest), body);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& r : seen) {
        EXPECT_EQ(r.range, "bytes=3000-") << r.path;
        EXPECT_EQ(r.userAgent, "QuillmarLauncher/1.0.12") << r.path;
    }
}

TEST_F(downloadFileTest, refusesARedirectFromHttpsToHttp) {
    server.setFault("/a",
                    fault{.redirectTo = "http://127.0.0.1:" + std::to_string(server.port()) + "/downloads/client.jar"});
    writeFile(part, body.substr(0, 10));
    auto result = downloadFile(server.url("/a"), dest, "Downloading client", 20, 40, reporter);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find("refusing redirect"), std::string::npos) << result.error().message;
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(readFile(part), body.substr(0, 10));
    EXPECT_FALSE(fileExists(dest));
}

TEST_F(downloadFileTest, stopsARedirectLoop) {
    server.setFault("/loop", fault{.redirectTo = "/loop"});
    auto result = downloadFile(server.url("/loop"), dest, "Downloading client", 20, 40, reporter);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find("stopped after 10 redirects"), std::string::npos) << result.error().message;
    EXPECT_FALSE(fileExists(dest));
    EXPECT_FALSE(fileExists(part));
    // The first request and the 10 redirects it was allowed to follow; the 11th is not followed.
    EXPECT_EQ(server.requestsFor("/loop").size(), 11u);
}

// The limit itself, counted in the requests the server saw: a chain of 10 redirects ends at the
// file, one of 11 stops where its last redirect would have been followed.
TEST_F(downloadFileTest, followsTenRedirectsAndNoMore) {
    struct chainCase {
        int redirects;
        bool reachesTheFile;
    };
    for (const chainCase c : {chainCase{10, true}, chainCase{11, false}}) {
        SCOPED_TRACE(std::to_string(c.redirects) + " redirects");
        server.clearRequests();
        ::unlink(dest.c_str());
        const std::string chain = "/chain" + std::to_string(c.redirects) + "/";
        for (int hop = 1; hop <= c.redirects; ++hop) {
            const std::string next = hop == c.redirects ? "/downloads/client.jar" : chain + std::to_string(hop + 1);
            server.setFault(chain + std::to_string(hop), fault{.redirectTo = next});
        }
        auto result = downloadFile(server.url(chain + "1"), dest, "Downloading client", 20, 40, reporter);
        EXPECT_EQ(result.has_value(), c.reachesTheFile);
        EXPECT_EQ(server.requests().size(), 11u);
        EXPECT_EQ(server.requestsFor("/downloads/client.jar").size(), c.reachesTheFile ? 1u : 0u);
        if (result.has_value()) {
            EXPECT_EQ(readFile(dest), body);
        } else {
            EXPECT_NE(result.error().message.find("stopped after 10 redirects"), std::string::npos)
                << result.error().message;
            EXPECT_FALSE(fileExists(dest));
        }
    }
}

TEST_F(downloadFileTest, reportsAFailedDirectoryCreation) {
    writeFile(dir / "blocker", "a file where a directory should be");
    auto result = downloadFile(url, dir / "blocker/sub/client.jar", "Downloading client", 20, 40, reporter);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find("not a directory"), std::string::npos) << result.error().message;
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(downloadFileTest, deletesThePartialFileWhenTheFinalRenameFails) {
    writeFile(dest + "/inside", "the destination is a directory that is not empty");
    auto result = download();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message.rfind("atomic replace client.jar: rename " + part + " " + dest + ": ", 0), 0u)
        << result.error().message;
    EXPECT_FALSE(fileExists(part));
}

TEST_F(downloadFileTest, worksWithoutAReporter) {
    ASSERT_TRUE(downloadFile(url, dest, "Downloading client", 20, 40, nullptr).has_value());
    EXPECT_EQ(readFile(dest), body);
}

TEST_F(downloadFileTest, goesThroughAConnectProxyFromTheEnvironment) {
    test::connectProxy proxy;
    test::scopedEnv upper("HTTPS_PROXY", proxy.url());
    test::scopedEnv lower("https_proxy", proxy.url());
    test::scopedEnv noProxyUpper("NO_PROXY", std::nullopt);
    test::scopedEnv noProxyLower("no_proxy", std::nullopt);
    ASSERT_TRUE(download().has_value());
    EXPECT_EQ(readFile(dest), body);
    EXPECT_EQ(proxy.targets(), (std::vector<std::string>{server.hostPort()}));
}

TEST_F(downloadFileTest, takesTheProxyOfTheURLsSchemeFromEitherCaseOfItsVariable) {
    // "https" rows fetch from the HTTPS server, through a CONNECT tunnel when proxied; "http" rows
    // fetch from a plain-HTTP origin, which a proxy forwards to. NO_PROXY names the loopback host.
    server.serveBytes("/doc", "served over https");
    struct proxyCase {
        const char* name;
        bool https;
        std::vector<std::pair<std::string, std::string>> environment;  // the rest are unset
        bool viaProxy;
    };
    const std::string proxyURL = "PROXY";  // replaced by the proxy's URL in each row
    const proxyCase cases[] = {
        {"HTTP_PROXY for http", false, {{"HTTP_PROXY", proxyURL}}, true},
        {"http_proxy for http", false, {{"http_proxy", proxyURL}}, true},
        {"HTTP_PROXY for http, NO_PROXY names the host",
         false,
         {{"HTTP_PROXY", proxyURL}, {"NO_PROXY", "127.0.0.1"}},
         false},
        {"HTTP_PROXY for http, no_proxy names the host",
         false,
         {{"HTTP_PROXY", proxyURL}, {"no_proxy", "127.0.0.1"}},
         false},
        {"HTTP_PROXY for http, NO_PROXY names another host",
         false,
         {{"HTTP_PROXY", proxyURL}, {"NO_PROXY", "example.org"}},
         true},
        {"only HTTPS_PROXY, for http", false, {{"HTTPS_PROXY", proxyURL}}, false},
        {"HTTP_PROXY in a CGI program (from a request header there)",
         false,
         {{"HTTP_PROXY", proxyURL}, {"REQUEST_METHOD", "GET"}},
         false},
        {"HTTPS_PROXY for https", true, {{"HTTPS_PROXY", proxyURL}}, true},
        {"https_proxy for https", true, {{"https_proxy", proxyURL}}, true},
        {"HTTPS_PROXY for https, NO_PROXY names the host",
         true,
         {{"HTTPS_PROXY", proxyURL}, {"NO_PROXY", "127.0.0.1"}},
         false},
        {"HTTPS_PROXY for https, no_proxy names the host",
         true,
         {{"HTTPS_PROXY", proxyURL}, {"no_proxy", "127.0.0.1"}},
         false},
        {"only HTTP_PROXY, for https", true, {{"HTTP_PROXY", proxyURL}}, false},
        {"only http_proxy, for https", true, {{"http_proxy", proxyURL}}, false},
    };
    const char* variables[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",   "NO_PROXY",
                               "no_proxy",   "ALL_PROXY",  "all_proxy",   "REQUEST_METHOD"};
    for (const proxyCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::connectProxy proxy;
        test::connectProxy origin;  // the plain-HTTP origin
        std::vector<std::unique_ptr<test::scopedEnv>> environment;
        for (const char* name : variables) {
            std::optional<std::string> value;
            for (const auto& [setName, setValue] : c.environment) {
                if (setName == name) value = setValue == proxyURL ? proxy.url() : setValue;
            }
            environment.push_back(std::make_unique<test::scopedEnv>(name, value));
        }
        const std::string target = c.https ? server.url("/doc") : origin.url() + "/doc";
        auto got = httpGetBytes(target);
        ASSERT_TRUE(got.has_value()) << got.error().message;
        EXPECT_EQ(*got, c.https ? "served over https" : "origin /doc");
        std::vector<std::string> proxied;
        if (c.viaProxy) proxied.push_back(c.https ? server.hostPort() : target);
        EXPECT_EQ(proxy.targets(), proxied);
        if (!c.https) {
            EXPECT_EQ(origin.targets(), (std::vector<std::string>{"/doc"}));
        }
    }
}

// Certificates and TLS versions the launcher must refuse.
class tlsRefusalTest : public ::testing::Test {
protected:
    test::tempDir dir;
    std::string dest = dir / "client.jar";

    void expectRefused(test::httpsServer& server, const char* words) {
        server.clearRequests();
        auto result = downloadFile(server.url("/f"), dest, "Downloading client", 20, 40, nullptr);
        ASSERT_FALSE(result.has_value());
        EXPECT_NE(result.error().message.find(words), std::string::npos) << result.error().message;
        EXPECT_FALSE(isTransientDownloadErr(result.error())) << result.error().message;
        EXPECT_FALSE(fileExists(dest));
        EXPECT_FALSE(fileExists(dest + ".part"));
        EXPECT_TRUE(server.requests().empty());
    }
};

TEST_F(tlsRefusalTest, refusesACertificateFromAnUntrustedAuthority) {
    test::httpsServer server;
    server.serveBytes("/f", "payload");
    {
        test::scopedEnv file("SSL_CERT_FILE", std::nullopt);
        test::scopedEnv certDir("SSL_CERT_DIR", std::nullopt);
        expectRefused(server, "tls: failed to verify certificate");
    }
    test::testCA other = test::makeTestCA("Another CA", dir.path);
    test::scopedEnv file("SSL_CERT_FILE", other.certFile);
    expectRefused(server, "tls: failed to verify certificate");
}

TEST_F(tlsRefusalTest, refusesACertificateForAnotherHost) {
    test::httpsServer server(test::serverOptions{.certHosts = {"elsewhere.example"}});
    server.serveBytes("/f", "payload");
    test::scopedEnv file("SSL_CERT_FILE", server.caFile());
    expectRefused(server, "tls: failed to verify certificate");
}

TEST_F(tlsRefusalTest, refusesAServerBelowTLS12) {
    test::httpsServer server(test::serverOptions{.onlyOldTLS = true});
    server.serveBytes("/f", "payload");
    test::scopedEnv file("SSL_CERT_FILE", server.caFile());
    expectRefused(server, "tls: handshake failure");
    // The client gives up first; the server's thread notes its side of the failure just after.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (server.failedHandshakes() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(server.failedHandshakes(), 1);
}

class httpGetBytesTest : public test::netTest {};

TEST_F(httpGetBytesTest, returnsTheBodyOfEverySuccessStatus) {
    server.serveBytes("/doc", "{\"version\":\"1\"}");
    auto got = httpGetBytes(server.url("/doc?t=1"));
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, "{\"version\":\"1\"}");
    auto seen = server.requestsFor("/doc");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/doc?t=1");
    EXPECT_EQ(seen[0].userAgent, "QuillmarLauncher/1.0.12");
    EXPECT_EQ(seen[0].range, "");

    for (int status : {201, 202, 203, 299}) {
        server.setFault("/doc", fault{.status = status, .body = "accepted"});
        auto other = httpGetBytes(server.url("/doc"));
        ASSERT_TRUE(other.has_value()) << status;
        EXPECT_EQ(*other, "accepted");
    }
    server.setFault("/doc", fault{.status = 204});
    auto empty = httpGetBytes(server.url("/doc"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, "");
}

TEST_F(httpGetBytesTest, failsOnOtherStatusesWithTheRequestedURL) {
    const std::string url = server.url("/missing?t=1704067200000");
    auto got = httpGetBytes(url);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, "HTTP 404 for " + url);
    server.setFault("/gone", fault{.status = 503});
    EXPECT_EQ(httpGetBytes(server.url("/gone")).error().message, "HTTP 503 for " + server.url("/gone"));
}

TEST_F(httpGetBytesTest, decodesGzip) {
    const std::string doc(5000, 'v');
    server.serveBytes("/doc", doc);
    server.setFault("/doc", fault{.gzip = true});
    auto got = httpGetBytes(server.url("/doc"));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, doc);
}

// A body counts only when its end is proven. A gzip stream needs its end and its trailer, in
// every transfer. A body that runs until the connection closes needs TLS close_notify in a
// document, which is used as it arrives; a download takes the close as its end, as its content is
// checked against a digest afterwards. Each refusal is a transient "unexpected EOF", and a
// download keeps what it has for the next attempt.
TEST_F(httpGetBytesTest, takesOnlyABodyWhoseEndIsProven) {
    const std::string body = test::patternedBytes(5000, 21);  // gzip cannot shrink it
    server.serveBytes("/f", body);
    const std::string dest = dir / "f.bin";
    struct endCase {
        const char* name;
        fault misbehaviour;
        bool documentWhole;      // httpGetBytes returns the body
        int64_t downloadedSize;  // what downloadFile leaves at the destination; -1: it fails
    };
    const endCase cases[] = {
        {"gzip with a length", fault{.gzip = true}, true, 5000},
        {"gzip, chunked", fault{.gzip = true, .chunked = true}, true, 5000},
        {"gzip up to close_notify", fault{.omitContentLength = true, .gzip = true}, true, 5000},
        {"gzip without its trailer, chunked", fault{.gzip = true, .chunked = true, .cutShortBy = 8}, false, -1},
        {"gzip cut in its data, chunked", fault{.gzip = true, .chunked = true, .cutShortBy = 2000}, false, -1},
        {"gzip cut in its data, with a length", fault{.gzip = true, .cutShortBy = 2000}, false, -1},
        {"gzip cut in its data, up to close_notify", fault{.omitContentLength = true, .gzip = true, .cutShortBy = 2000},
         false, -1},
        {"plain up to close_notify", fault{.omitContentLength = true}, true, 5000},
        {"plain with a length, closed without close_notify", fault{.withoutCloseNotify = true}, true, 5000},
        {"plain, chunked, closed without close_notify", fault{.chunked = true, .withoutCloseNotify = true}, true, 5000},
        {"plain up to a close without close_notify", fault{.omitContentLength = true, .withoutCloseNotify = true},
         false, 5000},
        // Cut, and no way to tell: the download's digest check is what refuses it.
        {"plain cut, up to a close without close_notify",
         fault{.omitContentLength = true, .cutShortBy = 2000, .withoutCloseNotify = true}, false, 3000},
    };
    for (const endCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.setFault("/f", c.misbehaviour);
        auto document = httpGetBytes(server.url("/f"));
        if (c.documentWhole) {
            ASSERT_TRUE(document.has_value()) << document.error().message;
            EXPECT_EQ(*document, body);
        } else {
            ASSERT_FALSE(document.has_value()) << document->size() << " bytes taken";
            EXPECT_NE(document.error().message.find("unexpected EOF"), std::string::npos) << document.error().message;
            EXPECT_TRUE(isTransientDownloadErr(document.error()));
        }

        ::unlink(dest.c_str());
        auto downloaded = downloadFile(server.url("/f"), dest, "x", 0, 100, nullptr);
        if (c.downloadedSize >= 0) {
            ASSERT_TRUE(downloaded.has_value()) << downloaded.error().message;
            EXPECT_EQ(readFile(dest), body.substr(0, static_cast<size_t>(c.downloadedSize)));
            continue;
        }
        ASSERT_FALSE(downloaded.has_value());
        EXPECT_NE(downloaded.error().message.find("unexpected EOF"), std::string::npos) << downloaded.error().message;
        EXPECT_TRUE(isTransientDownloadErr(downloaded.error()));
        EXPECT_FALSE(fileExists(dest));
        // What was decoded before the cut is the start of the file, and the next attempt resumes.
        const std::string kept = readFile(dest + ".part");
        EXPECT_EQ(kept, body.substr(0, kept.size()));
        if (kept.size() == body.size()) {
            ::unlink((dest + ".part").c_str());  // only the trailer was missing: nothing left to resume
            continue;
        }
        server.clearFault("/f");
        ASSERT_TRUE(downloadFile(server.url("/f"), dest, "x", 0, 100, nullptr).has_value());
        EXPECT_EQ(readFile(dest), body);
        EXPECT_EQ(server.requestsFor("/f").back().range, "bytes=" + std::to_string(kept.size()) + "-");
    }
}

// Through a tunnel the TLS connection is still the origin's: its close_notify is what counts.
TEST_F(httpGetBytesTest, looksForCloseNotifyThroughAProxyTunnel) {
    test::connectProxy proxy;
    test::scopedEnv upper("HTTPS_PROXY", proxy.url());
    test::scopedEnv lower("https_proxy", proxy.url());
    test::scopedEnv noProxyUpper("NO_PROXY", std::nullopt);
    test::scopedEnv noProxyLower("no_proxy", std::nullopt);
    server.serveBytes("/doc", "{\"version\":\"1\"}");
    server.setFault("/doc", fault{.omitContentLength = true});
    auto whole = httpGetBytes(server.url("/doc"));
    ASSERT_TRUE(whole.has_value()) << whole.error().message;
    EXPECT_EQ(*whole, "{\"version\":\"1\"}");
    server.setFault("/doc", fault{.omitContentLength = true, .withoutCloseNotify = true});
    auto cut = httpGetBytes(server.url("/doc"));
    ASSERT_FALSE(cut.has_value());
    EXPECT_NE(cut.error().message.find("unexpected EOF"), std::string::npos) << cut.error().message;
    EXPECT_EQ(proxy.targets().size(), 2u);
}

// The launcher offers gzip alone and decodes it itself: a whole member is the body; a damaged
// one, bytes after it or another coding are refused for good, a member cut short for now.
TEST_F(httpGetBytesTest, decodesOneWholeGzipMemberAndNothingElse) {
    const std::string doc = "{\"version\": \"1.4.0\", \"client_hash\": \"" + std::string(64, 'c') + "\"}";
    const std::string member = test::gzipBytes(doc);
    const std::string damaged = "gzip: invalid compressed body";
    struct codingCase {
        const char* name;
        std::string sent;    // the body as sent
        std::string coding;  // its Content-Encoding
        std::string words;   // the words after 'Get "URL": ', "" when doc is returned
        std::string detail;  // what the message says after them
    };
    const codingCase cases[] = {
        {"gzip", member, "gzip", "", ""},
        {"x-gzip in capitals, after identity", member, "identity, X-GZIP", "", ""},
        {"identity", doc, "identity", "", ""},
        {"wrong CRC-32", test::gzipMember(doc, test::rawDeflate(doc), 0, 1), "gzip", damaged, "incorrect data check"},
        {"wrong length", test::gzipMember(doc, test::rawDeflate(doc), 0, 0, 1), "gzip", damaged,
         "incorrect length check"},
        {"not gzip at all", doc, "gzip", damaged, "incorrect header check"},
        {"a second member", member + member, "gzip", damaged, "data after the end of the gzip stream"},
        {"a coding not asked for", doc, "br", damaged, "Content-Encoding \"br\" was not asked for"},
        {"gzip twice", member, "gzip, gzip", damaged, "Content-Encoding \"gzip, gzip\" was not asked for"},
        {"a member without its last 4 bytes", member.substr(0, member.size() - 4), "gzip", "unexpected EOF",
         "gzip stream ends before its end and trailer"},
    };
    for (const codingCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.serveBytes("/doc", c.sent);
        server.setFault("/doc", fault{.extraHeaderLines = "Content-Encoding: " + c.coding + "\r\n"});
        auto got = httpGetBytes(server.url("/doc"));
        if (c.words.empty()) {
            ASSERT_TRUE(got.has_value()) << got.error().message;
            EXPECT_EQ(*got, doc);
            continue;
        }
        EXPECT_FALSE(got.has_value()) << *got;
        if (got.has_value()) continue;
        const std::string& message = got.error().message;
        EXPECT_EQ(message.rfind("Get \"" + server.url("/doc") + "\": " + c.words + " (", 0), 0u) << message;
        EXPECT_NE(message.find(c.detail), std::string::npos) << message;
        EXPECT_EQ(isTransientDownloadErr(got.error()), c.words == "unexpected EOF") << message;
    }
}

TEST_F(httpGetBytesTest, namesARefusedConnection) {
    auto got = httpGetBytes("https://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/doc");
    ASSERT_FALSE(got.has_value());
    EXPECT_NE(got.error().message.find("connection refused"), std::string::npos) << got.error().message;
    EXPECT_TRUE(isTransientDownloadErr(got.error()));
}

TEST_F(httpGetBytesTest, rejectsAMalformedURL) {
    auto got = httpGetBytes("https://[not a url");
    ASSERT_FALSE(got.has_value());
    EXPECT_FALSE(got.error().message.empty());
    auto file = httpGetBytes("file:///etc/passwd");
    ASSERT_FALSE(file.has_value());
    EXPECT_NE(file.error().message.find("unsupported protocol"), std::string::npos) << file.error().message;
}

TEST(partialFile, nameAndSize) {
    test::tempDir dir;
    EXPECT_EQ(partPathFor("/a/b/client.jar"), "/a/b/client.jar.part");
    EXPECT_EQ(existingPartSize(dir / "absent.part"), 0);
    test::writeFile(dir / "x.part", std::string(1234, 'x'));
    EXPECT_EQ(existingPartSize(dir / "x.part"), 1234);
    test::writeFile(dir / "d.part/inner", "x");
    EXPECT_EQ(existingPartSize(dir / "d.part"), 0);
}

TEST(atomicReplace, replacesOrExplainsWhyNot) {
    test::tempDir dir;
    test::writeFile(dir / "new", "new");
    test::writeFile(dir / "dest", "old");
    ASSERT_TRUE(atomicReplace(dir / "new", dir / "dest").has_value());
    EXPECT_EQ(readFile(dir / "dest"), "new");
    EXPECT_FALSE(fileExists(dir / "new"));

    auto missing = atomicReplace(dir / "absent", dir / "dest");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message,
              "atomic replace dest: rename " + dir / "absent" + " " + dir / "dest" + ": no such file or directory");
    EXPECT_EQ(missing.error().cause, "rename " + dir / "absent" + " " + dir / "dest" + ": no such file or directory");
    EXPECT_TRUE(missing.error().localFile);
    EXPECT_FALSE(fileExists(dir / "dest"));  // removed before the rename, as intended
}

}  // namespace
}  // namespace quillmar
