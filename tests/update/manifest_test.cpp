// The version manifest: decoding, the lenient reader, the remote fetch and the local copy.
#include "update/manifest.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/build_config.hpp"
#include "app/paths.hpp"
#include "support/net_fixture.hpp"

namespace quillmar {

// Readable failure output for records.
void PrintTo(const versionInfo& v, std::ostream* os) {
    *os << "{Version=" << v.Version << " Timestamp=" << v.Timestamp << " ClientHash=" << v.ClientHash
        << " CacheHash=" << v.CacheHash << " ClientURL=" << v.ClientURL << " CacheURL=" << v.CacheURL
        << " ClientURLFallback=" << v.ClientURLFallback << " CacheURLFallback=" << v.CacheURLFallback << "}";
}

namespace {

using test::fault;

// Sixty-four hexadecimal digits in lower case, while the cache digest below is in upper case, so
// the validity test can show that either case passes the digest check.
const std::string clientDigest = "3a7bd3e2360a3d29eea436fcfb7e44c735d117c42d1c1835420b6b9942dd4f1b";
const std::string cacheDigest = "B5BB9D8014A0F9B1D61E21E796D78DCCDF1352F23CD32812F4850B878AE4944C";

// The record that allEightJSON must decode to, built by position, so the eight strings follow the
// member order Version, Timestamp, ClientHash, CacheHash, ClientURL, CacheURL, ClientURLFallback,
// CacheURLFallback, the same order PrintTo uses.
versionInfo allEight() {
    return versionInfo{"1.4.2",
                       "2024-05-01T10:00:00Z",
                       clientDigest,
                       cacheDigest,
                       "https://cdn.example/client.jar",
                       "https://cdn.example/cache.zip",
                       "https://mirror.example/client.jar",
                       "https://mirror.example/cache.zip"};
}

// Strict JSON with all eight keys plus members of nested, numeric and boolean type that decoding
// must skip. No value holds a space, so this document gives the same record whichever reader
// handles it.
const std::string allEightJSON = R"({
  "version": "1.4.2", "timestamp": "2024-05-01T10:00:00Z",
  "client_hash": ")" + clientDigest +
                                 R"(", "cache_hash": ")" + cacheDigest + R"(",
  "client_url": "https://cdn.example/client.jar", "cache_url": "https://cdn.example/cache.zip",
  "client_url_fallback": "https://mirror.example/client.jar",
  "cache_url_fallback": "https://mirror.example/cache.zip",
  "notes": {"list": [1, 2, {"x": null}]}, "size": 12, "beta": false
})";

// Strict decoding keeps spaces and matches member names in any letter case. Whenever it fails, the
// lenient reader drops spaces, so a value like "t 1" becoming "t1" marks the lenient path.
TEST(decodeVersion, readsStrictJSONOrFallsBackToTheLenientReader) {
    struct decodeCase {
        const char* name;
        std::string document;
        versionInfo expected;
    };
    // Traced through the lenient reader, the top-level array loses quotes, spaces and braces to
    // become [version:1,cache_hash:x]. Its first piece has the key "[version", which matches
    // nothing. The second gives "x]". The object case likewise turns version:{a:b} into the value
    // "a:b".
    const decodeCase cases[] = {
        {"all eight keys, extra members ignored", allEightJSON, allEight()},
        // A space survives strict decoding only: it shows which reader produced the record.
        {"strict keeps spaces",
         R"({"version":"1 beta","client_hash":"a b"})",
         {.Version = "1 beta", .ClientHash = "a b"}},
        {"number for a field: lenient",
         R"({"version": 3, "client_url": "https://h/c.jar", "timestamp": "t 1"})",
         {.Version = "3", .Timestamp = "t1", .ClientURL = "https://h/c.jar"}},
        {"negative number for a field: lenient",
         R"({"version": -3, "timestamp": "t 1"})",
         {.Version = "-3", .Timestamp = "t1"}},
        {"fraction for a field: lenient",
         R"({"version": 1.5, "timestamp": "t 1"})",
         {.Version = "1.5", .Timestamp = "t1"}},
        {"boolean for a field: lenient",
         R"({"version": true, "cache_hash": "x y"})",
         {.Version = "true", .CacheHash = "xy"}},
        {"object for a field: lenient",
         R"({"version": {"a": "b"}, "cache_hash": "x y"})",
         {.Version = "a:b", .CacheHash = "xy"}},
        {"array for a field: lenient",
         R"({"cache_hash": ["c"], "version": "v w"})",
         {.Version = "vw", .CacheHash = "[c]"}},
        {"trailing comma: lenient, same record",
         R"({"version":"2","client_hash":"abc","client_url":"https://h/x",})",
         {.Version = "2", .ClientHash = "abc", .ClientURL = "https://h/x"}},
        {"trailing text: lenient", R"({"version":"1 a"} extra)", {.Version = "1aextra"}},
        {"top-level array: lenient, brackets stay", R"([{"version":"1"}, {"cache_hash": "x"}])", {.CacheHash = "x]"}},
        {"top-level string: lenient", R"("version:1")", {.Version = "1"}},
        {"member name in another case",
         R"({"CLIENT_Hash":"c d","Version":"9 9"})",
         {.Version = "9 9", .ClientHash = "c d"}},
        {"last of repeated members wins", R"({"version":"1 x","Version":"2 x","VERSION":"3 x"})", {.Version = "3 x"}},
        {"null leaves the field", R"({"version":"1 x","version":null,"cache_url":null})", {.Version = "1 x"}},
        {"unknown members of any type",
         R"({"n":1,"b":true,"o":{"version":"no"},"a":["x"],"version":"y z"})",
         {.Version = "y z"}},
        {"empty document", "", {}},
        {"empty object", "{}", {}},
        {"not JSON at all", "hello world", {}},
    };
    for (const decodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing records needs versionInfo's operator==, and PrintTo above makes a mismatch
        // print every field.
        EXPECT_EQ(decodeVersion(c.document), c.expected);
    }
}

// The lenient reader splits on commas, then cuts each piece at its first colon, so a URL's later
// colons stay in the value. It matches keys in exact case, strips spaces, tabs, line breaks and
// double quotes, and keeps brackets, single quotes and backslashes.
TEST(parseSimpleVersion, stripsSplitsAndTakesExactKeys) {
    struct lenientCase {
        const char* name;
        std::string text;
        versionInfo expected;
    };
    const lenientCase cases[] = {
        {"URL keeps its colons", "client_url: https://h:8443/a/b", {.ClientURL = "https://h:8443/a/b"}},
        {"values lose spaces and quotes", "{\"version\" : \" 1 . 2 \"}", {.Version = "1.2"}},
        {"a comma cuts a value", "version:1,2,cache_hash:x", {.Version = "1", .CacheHash = "x"}},
        {"later piece wins", "version:1,version:2", {.Version = "2"}},
        {"empty value is kept", "version:1,version:", {.Version = ""}},
        {"letter case of keys counts", "Version:1,CLIENT_HASH:2,client_hash:3", {.ClientHash = "3"}},
        {"pieces without a colon are skipped", "garbage,version:v,,", {.Version = "v"}},
        {"brackets, single quotes and backslashes stay", "['version':1],version:a\\b'", {.Version = "a\\b'"}},
        {"tabs and line breaks go", "version:\t1\r\n2", {.Version = "12"}},
        {"all eight",
         "version:1,timestamp:2,client_hash:3,cache_hash:4,client_url:5,cache_url:6,"
         "client_url_fallback:7,cache_url_fallback:8",
         {"1", "2", "3", "4", "5", "6", "7", "8"}},
    };
    for (const lenientCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseSimpleVersion(c.text), c.expected);
    }
}

// netTest supplies the local HTTPS server. path is where fetchRemoteVersion asks for the manifest,
// so each test serves or leaves out bytes there.
class fetchRemoteVersionTest : public test::netTest {
protected:
    const std::string path = "/quillmar-hub/releases/main/version.json";
};

TEST_F(fetchRemoteVersionTest, returnsTheRecordAndTheExactBody) {
    server.serveBytes(path, allEightJSON);
    // The clock is read before and after the fetch so the timestamp in the query can be bounded
    // without knowing exactly when the request was made.
    const auto before =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    auto fetched = fetchRemoteVersion();
    const auto after =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    ASSERT_TRUE(fetched.has_value()) << fetched.error().message;
    EXPECT_EQ(fetched->info, allEight());
    // raw must be the body byte for byte, not a re-encoding of the record.
    EXPECT_EQ(fetched->raw, allEightJSON);

    auto seen = server.requestsFor(path);
    ASSERT_EQ(seen.size(), 1u);
    // rfind with a start of 0 can only match at position 0, so this is a prefix test for path
    // followed by "?t=".
    ASSERT_EQ(seen[0].target.rfind(path + "?t=", 0), 0u) << seen[0].target;
    // Adding 3 skips "?t=" and leaves the milliseconds.
    const long long stamp = std::stoll(seen[0].target.substr(path.size() + 3));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(seen[0].userAgent, "QuillmarLauncher/1.0.12");
}

// A record needs a client URL, client digest or version; a digest it names must be a SHA-256 in
// hexadecimal (either case), or empty for no check.
TEST_F(fetchRemoteVersionTest, needsAClientURLClientDigestOrVersionAndWellFormedDigests) {
    const std::string invalid = "remote version.json is empty or invalid";
    const std::string badClient = "remote version.json has a malformed client_hash";
    const std::string badCache = "remote version.json has a malformed cache_hash";
    // Each body carries version "1", so the rule about a client URL, digest or version is met and
    // only the two digests decide the outcome.
    auto withDigests = [](const std::string& client, const std::string& cache) {
        return R"({"version":"1","client_hash":")" + client + R"(","cache_hash":")" + cache + R"("})";
    };
    const std::string hex64 = clientDigest;
    struct validityCase {
        const char* name;
        std::string body;
        std::string failure;  // "" when the fetch succeeds
    };
    // In the line-break case, the C++ text "\\n" becomes the JSON escape \n, which decodes to a
    // real line break. That makes the cache digest 65 characters long. In the cut case, strict
    // parsing fails and the lenient reader still finds client_hash "cecc21c", which is seven
    // digits.
    const validityCase cases[] = {
        {"empty body", "", invalid},
        {"empty object", "{}", invalid},
        {"no client or version", R"({"timestamp":"t","cache_hash":"c","cache_url":"u"})", invalid},
        {"version only", R"({"version":"1"})", ""},
        {"client digest only", R"({"client_hash":")" + hex64 + R"("})", ""},
        {"client URL only", R"({"client_url":"https://h/c.jar"})", ""},
        {"both digests empty", withDigests("", ""), ""},
        {"lower case", withDigests(hex64, hex64), ""},
        {"upper case", withDigests(cacheDigest, cacheDigest), ""},
        {"mixed case", withDigests("aBcDeF" + hex64.substr(6), ""), ""},
        {"client digest of 7 digits", withDigests("cecc21c", hex64), badClient},
        {"client digest of 63 digits", withDigests(hex64.substr(1), ""), badClient},
        {"client digest of 65 digits", withDigests(hex64 + "0", ""), badClient},
        {"client digest with a non-digit", withDigests("g" + hex64.substr(1), ""), badClient},
        {"client digest with a space", withDigests(" " + hex64.substr(1), ""), badClient},
        {"cache digest of 3 letters", withDigests(hex64, "cac"), badCache},
        {"cache digest of 64 digits and a line break", withDigests("", hex64 + "\\n"), badCache},
        {"both malformed: the client's is named", withDigests("c", "c"), badClient},
        // A document cut inside its client digest reaches the lenient reader whole but for that.
        {"cut inside the client digest", R"({"version":"1.4.0","client_hash":"cecc21c)", badClient},
    };
    for (const validityCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.serveBytes(path, c.body);
        auto fetched = fetchRemoteVersion();
        if (c.failure.empty()) {
            EXPECT_TRUE(fetched.has_value()) << fetched.error().message;
        } else {
            EXPECT_FALSE(fetched.has_value());
            // EXPECT_FALSE does not stop the test, so this check keeps error() from being read on
            // a success.
            if (!fetched) {
                EXPECT_EQ(fetched.error().message, c.failure);
            }
        }
    }
}

// A manifest whose end is not proven never reaches a reader: the fetch fails as a transfer.
TEST_F(fetchRemoteVersionTest, failsOnAManifestWhoseEndIsNotProven) {
    server.serveBytes(path, allEightJSON);
    struct cutCase {
        const char* name;
        fault misbehaviour;
    };
    // Each fault ends the body early, either by cutting gzip data or by closing without
    // close_notify. The client cannot tell a cut-off document from a complete one, so it must
    // report the transfer as failed.
    const cutCase cases[] = {
        {"gzip cut inside a chunked body", fault{.gzip = true, .chunked = true, .cutShortBy = 40}},
        {"gzip cut, up to close_notify", fault{.omitContentLength = true, .gzip = true, .cutShortBy = 40}},
        {"plain, up to a close without close_notify", fault{.omitContentLength = true, .withoutCloseNotify = true}},
    };
    for (const cutCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.setFault(path, c.misbehaviour);
        auto fetched = fetchRemoteVersion();
        ASSERT_FALSE(fetched.has_value());
        EXPECT_NE(fetched.error().message.find("unexpected EOF"), std::string::npos) << fetched.error().message;
    }
}

// Nothing is served at path, so the server answers 404. The message names the full URL that was
// requested, including its ?t= query.
TEST_F(fetchRemoteVersionTest, passesAnHTTPFailureOnWithTheRequestedURL) {
    auto fetched = fetchRemoteVersion();
    ASSERT_FALSE(fetched.has_value());
    auto seen = server.requestsFor(path);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(fetched.error().message, "HTTP 404 for " + server.url(seen[0].target));
}

TEST(remoteVersionURL, carriesTheEpochMilliseconds) {
    // This override makes static.test:8443 the host of the manifest URL.
    const scopedTestOverride hosts(launcherHostsOverride, hostOverrides{"", "", "static.test:8443", ""});
    // 1704067200 seconds since the epoch, multiplied by 1000, gives the query value 1704067200000.
    // Adding 42 ms gives 1704067200042.
    const auto newYear2024 = std::chrono::system_clock::time_point(std::chrono::seconds(1704067200));
    EXPECT_EQ(remoteVersionURL(newYear2024),
              "https://static.test:8443/quillmar-hub/releases/main/version.json?t=1704067200000");
    EXPECT_EQ(remoteVersionURL(newYear2024 + std::chrono::milliseconds(42)),
              "https://static.test:8443/quillmar-hub/releases/main/version.json?t=1704067200042");
}

TEST(loadLocalVersion, readsTheKeptCopyAndNeverFails) {
    // localVersionFile is found through HOME, so pointing HOME at a fresh directory keeps the test
    // away from a real kept copy.
    test::tempDir home;
    test::scopedEnv homeEnv("HOME", home.path);
    const std::string file = localVersionFile();
    EXPECT_EQ(loadLocalVersion(), versionInfo{});  // absent

    struct localCase {
        const char* name;
        std::string content;
        versionInfo expected;
    };
    std::string atTheLimit = allEightJSON;
    // size_t{4} << 20 is 4194304 bytes. The document is padded with spaces to exactly that size,
    // and one byte more must give an empty record, not a partial read.
    atTheLimit.resize(size_t{4} << 20, ' ');  // trailing white space is still one JSON document
    const localCase cases[] = {
        {"empty", "", {}},
        {"4 MiB, the most that is read", atTheLimit, allEight()},
        {"one byte more", atTheLimit + " ", {}},
        {"not JSON", "\x01\x02 garbage", {}},
        {"strict", allEightJSON, allEight()},
        {"lenient", "{version:7,client_hash:abc}", {.Version = "7", .ClientHash = "abc"}},
    };
    for (const localCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(file, c.content);
        EXPECT_EQ(loadLocalVersion(), c.expected);
    }
    ::unlink(file.c_str());
    test::writeFile(file + "/inner", "x");  // a directory where the file should be
    EXPECT_EQ(loadLocalVersion(), versionInfo{});
    std::filesystem::remove_all(file);
    // loadLocalVersion must return the empty record here without waiting for a writer on the pipe.
    ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);  // a named pipe would block a plain open for ever
    EXPECT_EQ(loadLocalVersion(), versionInfo{});
}

}  // namespace
}  // namespace quillmar
