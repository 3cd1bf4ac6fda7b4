// Verified downloads: digests, candidate locations, retries with pauses, and mirrors.
#include "update/verified_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/build_config.hpp"
#include "app/file_digest.hpp"
#include "app/files.hpp"
#include "net/http.hpp"
#include "support/local_https.hpp"
#include "support/net_fixture.hpp"

namespace quillmar {
namespace {

using test::fault;
using test::readFile;
using test::report;
using test::writeFile;

// SHA-256 of "abc" and of nothing.
const std::string abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(fileSHA256, digestsTheWholeFile) {
    test::tempDir dir;
    writeFile(dir / "abc", "abc");
    writeFile(dir / "empty", "");
    EXPECT_EQ(fileSHA256(dir / "abc").value(), abcDigest);
    EXPECT_EQ(fileSHA256(dir / "empty").value(), emptyDigest);
    // Larger than one read buffer, so the streaming loop runs more than once; the expected digests
    // come from a digest computed apart from the launcher's.
    const std::string big = test::patternedBytes(3 * 1048576 + 17, 4);
    writeFile(dir / "big", big);
    EXPECT_EQ(fileSHA256(dir / "big").value(), test::sha256Hex(big));
    writeFile(dir / "big2", big.substr(0, big.size() - 1) + "x");
    EXPECT_EQ(fileSHA256(dir / "big2").value(), test::sha256Hex(big.substr(0, big.size() - 1) + "x"));
    // Three 64 KiB blocks that differ only in the middle one: every block counts.
    const std::string blocks = std::string(65536, 'a') + std::string(65536, 'b') + std::string(65536, 'c');
    std::string middleChanged = blocks;
    middleChanged[65536 + 4000] = 'x';
    writeFile(dir / "blocks", blocks);
    writeFile(dir / "middle-changed", middleChanged);
    EXPECT_EQ(fileSHA256(dir / "blocks").value(), test::sha256Hex(blocks));
    EXPECT_EQ(fileSHA256(dir / "middle-changed").value(), test::sha256Hex(middleChanged));

    EXPECT_EQ(fileSHA256(dir / "absent").error().message, "open " + dir / "absent" + ": no such file or directory");
    // Anything but a regular file is refused before it is read: a named pipe would block for ever.
    EXPECT_EQ(fileSHA256(dir.path).error().message, "open " + dir.path + ": not a regular file");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    EXPECT_EQ(fileSHA256(dir / "pipe").error().message, "open " + dir / "pipe" + ": not a regular file");
}

// The file is read in blocks handed from a reading thread to the hashing one: at every size
// around a block's edge, each block (the last, short or full, included) counts exactly once, and
// so does each block of a file's start fed to a stream, which stops at its byte count.
TEST(fileSHA256, everyReadBlockCountsAtEverySizeAroundABlocksEdge) {
    constexpr size_t block = fileSHA256ReadBytes;
    const struct {
        const char* name;
        size_t size;
    } rows[] = {
        {"one byte short of a block", block - 1},   {"exactly one block", block},
        {"one byte over a block", block + 1},       {"exactly three blocks", 3 * block},
        {"seven blocks and a tail", 7 * block + 5},
    };
    test::tempDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string content = test::patternedBytes(row.size, 7);
        writeFile(dir / "file", content);
        EXPECT_EQ(fileSHA256(dir / "file").value(), test::sha256Hex(content));
        // The same bytes as the start of a longer file, then the rest fed by hand; and a count
        // past the end of the file, which takes what there is.
        const std::string tail = test::patternedBytes(block + 3, 8);
        writeFile(dir / "longer", content + tail);
        sha256Stream stream = startSHA256().value();
        ASSERT_TRUE(addFileStartToSHA256(stream, dir / "longer", static_cast<int64_t>(row.size)).has_value());
        EXPECT_EQ(finishSHA256(stream), test::sha256Hex(content));
        stream = startSHA256().value();
        ASSERT_TRUE(addFileStartToSHA256(stream, dir / "longer", static_cast<int64_t>(row.size)).has_value());
        addToSHA256(stream, tail);
        EXPECT_EQ(finishSHA256(stream), test::sha256Hex(content + tail));
        stream = startSHA256().value();
        ASSERT_TRUE(addFileStartToSHA256(stream, dir / "file", static_cast<int64_t>(row.size) + 10).has_value());
        EXPECT_EQ(finishSHA256(stream), test::sha256Hex(content));
        // A changed byte in the first, a middle and the last block each changes the digest.
        for (const size_t at : {size_t{0}, row.size / 2, row.size - 1}) {
            std::string changed = content;
            changed[at] = static_cast<char>(changed[at] ^ 0x5a);
            writeFile(dir / "changed", changed);
            EXPECT_EQ(fileSHA256(dir / "changed").value(), test::sha256Hex(changed)) << "byte " << at;
        }
    }
}

TEST(verifyFileSHA256, comparesWithoutRegardToLetterCase) {
    test::tempDir dir;
    writeFile(dir / "client.jar", "abc");
    EXPECT_TRUE(verifyFileSHA256(dir / "client.jar", abcDigest).has_value());
    EXPECT_TRUE(verifyFileSHA256(dir / "client.jar", upper(abcDigest)).has_value());
    EXPECT_TRUE(verifyFileSHA256(dir / "absent.jar", "").has_value());  // not read at all

    auto mismatch = verifyFileSHA256(dir / "client.jar", upper(emptyDigest));
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error().message,
              "hash mismatch for client.jar (expected " + upper(emptyDigest) + ", got " + abcDigest + ")");
    EXPECT_FALSE(verifyFileSHA256(dir / "client.jar", " " + abcDigest).has_value());  // not trimmed

    auto unreadable = verifyFileSHA256(dir / "absent.jar", abcDigest);
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error().message,
              "hash check failed for absent.jar: open " + dir / "absent.jar" + ": no such file or directory");
}

TEST(assetDownloadURLs, listsTheSiteFirstWithoutEmptiesOrRepeats) {
    const scopedTestOverride hosts(launcherHostsOverride, hostOverrides{"", "dl.test", "", ""});
    const std::string site = "https://dl.test/downloads/client.jar";
    EXPECT_EQ(productionAssetURL("client.jar"), site);
    struct urlCase {
        const char* name;
        std::string primary, fallback;
        std::vector<std::string> expected;
    };
    const urlCase cases[] = {
        {"both empty", "", "", {site}},
        {"primary is the site, spaces aside", "  " + site + "\t", "https://m/c.jar", {site, "https://m/c.jar"}},
        {"three distinct", "https://a/c.jar", " https://b/c.jar ", {site, "https://a/c.jar", "https://b/c.jar"}},
        {"fallback repeats primary", "https://a/c.jar", "https://a/c.jar", {site, "https://a/c.jar"}},
        {"white space only", " \n", "\t", {site}},
        {"case differs: not the same text",
         "https://DL.test/downloads/client.jar",
         "",
         {site, "https://DL.test/downloads/client.jar"}},
    };
    for (const urlCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(assetDownloadURLs(c.primary, c.fallback, "client.jar"), c.expected);
    }
}

// Downloads of client.jar with the pauses recorded instead of slept.
class verifiedDownloadTest : public test::netTest {
protected:
    std::string dest = dir / "Launcher/client.jar";
    std::string part = dest + ".part";
    std::string body = test::patternedBytes(70000, 11);
    std::string digest;
    std::vector<int> pauses;
    scopedTestOverride<pauseFunction> recordedPauses{
        retryPauseOverride, [this](std::chrono::seconds s) { pauses.push_back(static_cast<int>(s.count())); }};

    void SetUp() override { digest = test::sha256Hex(body); }

    // The reports that are not progress lines.
    std::vector<report> milestones() const {
        std::vector<report> out;
        for (const report& r : reports) {
            if (r.first.find("MB)...") == std::string::npos) out.push_back(r);
        }
        return out;
    }
};

TEST_F(verifiedDownloadTest, acceptsAMatchingDigestInAnyCaseOnTheFirstAttempt) {
    server.serveBytes("/downloads/client.jar", body);
    for (const std::string& expected : {digest, upper(digest), std::string()}) {
        SCOPED_TRACE(expected);
        ::unlink(dest.c_str());
        ASSERT_TRUE(downloadFileVerified(server.url("/downloads/client.jar"), dest, expected, "Downloading client", 55,
                                         85, reporter)
                        .has_value());
        EXPECT_EQ(readFile(dest), body);
    }
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(milestones().empty());
}

TEST_F(verifiedDownloadTest, resumesAfterAResetInTheFirstAttempt) {
    server.serveBytes("/downloads/client.jar", body);
    server.setFault("/downloads/client.jar", fault{.resetAfter = 30000, .times = 1});
    ASSERT_TRUE(
        downloadFileVerified(server.url("/downloads/client.jar"), dest, digest, "Downloading client", 55, 85, reporter)
            .has_value());
    EXPECT_EQ(readFile(dest), body);
    EXPECT_FALSE(fileExists(part));
    EXPECT_EQ(pauses, (std::vector<int>{2}));
    EXPECT_EQ(milestones(), (std::vector<report>{{"Retrying download (2/5)...", 55}}));
    auto seen = server.requestsFor("/downloads/client.jar");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].range, "");
    EXPECT_EQ(seen[1].range, "bytes=30000-");
}

TEST_F(verifiedDownloadTest, startsOverAfterANonTransientFailure) {
    server.serveBytes("/downloads/client.jar", body);
    writeFile(part, body.substr(0, 500));
    writeFile(dest, "older client");
    server.setFault("/downloads/client.jar", fault{.status = 503, .times = 1});
    ASSERT_TRUE(
        downloadFileVerified(server.url("/downloads/client.jar"), dest, digest, "Downloading client", 55, 85, reporter)
            .has_value());
    EXPECT_EQ(readFile(dest), body);
    auto seen = server.requestsFor("/downloads/client.jar");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].range, "bytes=500-");
    EXPECT_EQ(seen[1].range, "");  // the partial file went with the failed attempt
}

// A partial file the server will not continue (a 416 to a partial file as long as the file, a
// 206 from another byte) or that it answers with the whole file (200) is the download's own
// business: the first attempt starts over from zero by itself, and the digest with it, so there
// is no retry and no pause.
TEST_F(verifiedDownloadTest, aPartialFileThatCannotBeContinuedCostsNoAttempt) {
    struct restartCase {
        const char* name;
        std::string partial;
        fault misbehaviour;
        std::vector<std::string> ranges;  // the Range header of each request the server saw
    };
    const restartCase cases[] = {
        {"as long as the file (416)", body, {}, {"bytes=70000-", ""}},
        {"206 from byte 0", body.substr(0, 30000), fault{.contentRange = "bytes 0-69999/70000"}, {"bytes=30000-", ""}},
        {"the whole file (200) over foreign bytes",
         std::string(30000, 'x'),
         fault{.ignoreRange = true},
         {"bytes=30000-"}},
    };
    server.serveBytes("/downloads/client.jar", body);
    for (const restartCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.setFault("/downloads/client.jar", c.misbehaviour);
        reports.clear();
        writeFile(part, c.partial);
        ASSERT_TRUE(downloadFileVerified(server.url("/downloads/client.jar"), dest, digest, "Downloading client", 55,
                                         85, reporter)
                        .has_value());
        EXPECT_EQ(readFile(dest), body);
        EXPECT_FALSE(fileExists(part));
        EXPECT_TRUE(pauses.empty());
        EXPECT_TRUE(milestones().empty());
        std::vector<std::string> ranges;
        for (const auto& r : server.requestsFor("/downloads/client.jar"))
            ranges.push_back(r.range);
        EXPECT_EQ(ranges, c.ranges);
    }
}

// The kept bytes of a resumed attempt count in its digest, read from the partial file as they are
// there: a partial file whose bytes were damaged since they arrived fails the check, and the next
// attempt starts from zero.
TEST_F(verifiedDownloadTest, catchesADamagedPartialFileThatWasResumed) {
    server.serveBytes("/downloads/client.jar", body);
    std::string damaged = body.substr(0, 30000);
    damaged[12345] = static_cast<char>(damaged[12345] ^ 0x01);
    writeFile(part, damaged);
    ASSERT_TRUE(
        downloadFileVerified(server.url("/downloads/client.jar"), dest, digest, "Downloading client", 55, 85, reporter)
            .has_value());
    EXPECT_EQ(readFile(dest), body);
    EXPECT_FALSE(fileExists(part));
    EXPECT_EQ(pauses, (std::vector<int>{2}));
    EXPECT_EQ(milestones(), (std::vector<report>{{"Retrying download (2/5)...", 55}}));
    auto seen = server.requestsFor("/downloads/client.jar");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].range, "bytes=30000-");
    EXPECT_EQ(seen[1].range, "");

    // Damaged again before every attempt: each one resumes it and fails, and the last one's
    // mismatch names the digest of the file the damaged bytes made.
    server.clearRequests();
    pauses.clear();
    writeFile(part, damaged);
    const statusReporter damageBeforeRetry = [&](const std::string& text, int) {
        if (text.rfind("Retrying download", 0) == 0) writeFile(part, damaged);
    };
    auto result = downloadFileVerified(server.url("/downloads/client.jar"), dest, digest, "Downloading client", 55, 85,
                                       damageBeforeRetry);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "download failed after 5 attempts: hash mismatch for client.jar (expected " +
                                          digest + ", got " + test::sha256Hex(damaged + body.substr(30000)) + ")");
    EXPECT_EQ(pauses, (std::vector<int>{2, 3, 4, 5}));
    for (const auto& r : server.requestsFor("/downloads/client.jar"))
        EXPECT_EQ(r.range, "bytes=30000-");
    EXPECT_FALSE(fileExists(dest));
    EXPECT_FALSE(fileExists(part));
}

// The digest is taken as the bytes are written, so the finished file is not read again: a byte
// changed on disk after the last one was written (by the last progress report, which follows the
// last write and comes before the file is moved into place) does not reach the check. Reading the
// file, as verifyFileSHA256 does for the update run's own checks of the client, sees it.
TEST_F(verifiedDownloadTest, doesNotReadTheFileBackAfterItsLastByte) {
    server.serveBytes("/downloads/client.jar", body);
    ASSERT_NE(body[100], '!');
    int changes = 0;
    const statusReporter changeAfterTheLastByte = [&](const std::string& text, int percent) {
        reporter(text, percent);
        if (percent != 85 || text.find("MB)...") == std::string::npos) return;
        const int fd = ::open(part.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::pwrite(fd, "!", 1, 100), 1);
        ::close(fd);
        ++changes;
    };
    ASSERT_TRUE(downloadFileVerified(server.url("/downloads/client.jar"), dest, digest, "Downloading client", 55, 85,
                                     changeAfterTheLastByte)
                    .has_value());
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(milestones().empty());
    std::string changed = body;
    changed[100] = '!';
    EXPECT_EQ(readFile(dest), changed);
    auto reread = verifyFileSHA256(dest, digest);
    ASSERT_FALSE(reread.has_value());
    EXPECT_EQ(reread.error().message,
              "hash mismatch for client.jar (expected " + digest + ", got " + test::sha256Hex(changed) + ")");
}

TEST_F(verifiedDownloadTest, triesEveryLocationFiveTimesWhenNoDigestMatches) {
    const std::vector<std::string> urls = {server.url("/downloads/client.jar"), server.url("/primary/client.jar"),
                                           server.url("/fallback/client.jar")};
    for (const char* path : {"/downloads/client.jar", "/primary/client.jar", "/fallback/client.jar"})
        server.serveBytes(path, body);
    writeFile(dest, "older client");
    const std::string wrong(64, 'a');

    auto result = downloadVerifiedFromMirrors(urls, dest, wrong, "Downloading client", 55, 85, reporter);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "download failed after 5 attempts: hash mismatch for client.jar (expected " +
                                          wrong + ", got " + digest + ")");
    EXPECT_FALSE(fileExists(dest));
    EXPECT_FALSE(fileExists(part));

    std::vector<report> expected;
    for (int location = 1; location <= 3; ++location) {
        if (location > 1)
            expected.push_back({"Downloading client (trying mirror " + std::to_string(location) + "/3)...", 55});
        for (int attempt = 2; attempt <= 5; ++attempt)
            expected.push_back({"Retrying download (" + std::to_string(attempt) + "/5)...", 55});
    }
    EXPECT_EQ(milestones(), expected);
    EXPECT_EQ(pauses, (std::vector<int>{2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5}));
    for (const char* path : {"/downloads/client.jar", "/primary/client.jar", "/fallback/client.jar"}) {
        auto seen = server.requestsFor(path);
        ASSERT_EQ(seen.size(), 5u) << path;
        for (const auto& r : seen)
            EXPECT_EQ(r.range, "") << path;  // every attempt from zero
    }
}

TEST_F(verifiedDownloadTest, movesOnToTheNextLocationAfterFiveFailures) {
    server.serveBytes("/primary/client.jar", body);
    const std::vector<std::string> urls = {server.url("/downloads/client.jar"), server.url("/primary/client.jar")};
    ASSERT_TRUE(downloadVerifiedFromMirrors(urls, dest, digest, "Downloading client", 55, 85, reporter).has_value());
    EXPECT_EQ(readFile(dest), body);
    EXPECT_EQ(server.requestsFor("/downloads/client.jar").size(), 5u);
    EXPECT_EQ(server.requestsFor("/primary/client.jar").size(), 1u);
    EXPECT_EQ(pauses, (std::vector<int>{2, 3, 4, 5}));
    // The mirror report comes after the first location's retries, and the second location's
    // progress follows it, ending at the top of the range.
    auto mirror = std::find(reports.begin(), reports.end(), report{"Downloading client (trying mirror 2/2)...", 55});
    ASSERT_NE(mirror, reports.end());
    ASSERT_NE(mirror + 1, reports.end());
    EXPECT_EQ(reports.back(), (report{"Downloading client (0MB)...", 85}));
}

TEST_F(verifiedDownloadTest, keepsAResumablePartialFileAfterTheLastFailure) {
    server.serveBytes("/downloads/client.jar", body);
    server.setFault("/downloads/client.jar", fault{.resetAfter = 0});  // every attempt: head, then a reset
    auto result = downloadVerifiedFromMirrors({server.url("/downloads/client.jar")}, dest, digest, "Downloading client",
                                              55, 85, reporter);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message.rfind("download failed after 5 attempts: Get \"", 0), 0u)
        << result.error().message;
    EXPECT_TRUE(isTransientDownloadErr(result.error()));
    EXPECT_TRUE(fileExists(part));  // left for the next run to resume
    EXPECT_FALSE(fileExists(dest));
}

TEST(downloadVerifiedFromMirrors, failsClearlyWithoutLocations) {
    test::tempDir dir;
    auto result = downloadVerifiedFromMirrors({}, dir / "client.jar", "", "Downloading client", 55, 85, nullptr);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "no download location for client.jar");
}

}  // namespace
}  // namespace quillmar
