// Whole update runs against the HTTPS test server: what is reported, in which order, and what is
// left on disk.
#include "update/update_run.hpp"

#include <signal.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/build_config.hpp"
#include "app/paths.hpp"
#include "release_fixture.hpp"
#include "support/archive_builders.hpp"
#include "support/test_host.hpp"
#include "update/cache_archive.hpp"
#include "update/verified_download.hpp"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using test::fault;
using test::manifestJSON;
using test::manifestPath;
using test::readFile;
using test::sharedRelease;
using test::writeFile;

using report = std::pair<std::string, int>;

// Progress lines ("<label> (NMB)...") vary with read sizes; the scenario checks them apart.
bool isProgress(const report& r) { return r.first.find("MB)...") != std::string::npos; }

// Each test gets its own server, home and zero-length retry pauses. SetUp serves the shared
// release at the default routes, with a manifest naming both digests. server is declared before
// home because home is built from it.
class updateRun : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& rel = sharedRelease();
        server.serveBytes("/downloads/client.jar", rel.client);
        server.serveFile("/downloads/cache.zip", rel.cacheZipPath);
        manifest = manifestJSON(rel.clientDigest, rel.cacheDigest);
        server.serveBytes(manifestPath, manifest);
    }

    // Reports and the server's request log are cleared first, so downloadsOf and milestones
    // describe only this run.
    result<> run() {
        reports.clear();
        server.clearRequests();
        return runUpdates([this](const std::string& text, int percent) { reports.emplace_back(text, percent); });
    }
    // Keeps only the fixed milestone lines. Progress lines, whose number and percent depend on
    // read sizes, are dropped.
    std::vector<report> milestones() const {
        std::vector<report> out;
        for (const auto& r : reports) {
            if (!isProgress(r)) out.push_back(r);
        }
        return out;
    }
    size_t downloadsOf(const std::string& name) const { return server.requestsFor("/downloads/" + name).size(); }
    std::string cacheFile(const std::string& name) const { return joinPath(cacheDir(), name); }

    // Retries happen without pauses, so the five-attempt failures below finish quickly.
    scopedTestOverride<pauseFunction> instantRetries{retryPauseOverride, [](std::chrono::seconds) {}};
    test::httpsServer server;
    test::launcherHome home{server};
    std::string manifest;
    std::vector<report> reports;
};

// The milestones of a first start, in order, each with the percent it is reported at.
const std::vector<report> fullRun = {
    {"Preparing Java runtime...", 5}, {"Fetching remote version info...", 10}, {"Downloading new cache...", 25},
    {"Extracting cache...", 45},      {"Downloading new client...", 55},       {"Saving version info...", 95},
    {"Quillmar is up to date!", 100},
};

TEST_F(updateRun, firstStartDownloadsExtractsAndRecordsTheManifest) {
    {
        // The umask applies only to the run, so the 0644 check on version.json describes a file
        // the run created under umask 022.
        test::scopedUmask mask(022);
        ASSERT_TRUE(run()) << reports.back().first;
    }
    EXPECT_EQ(milestones(), fullRun);

    // Progress of each transfer stays inside its range and ends at its top.
    int lastCache = -1, lastClient = -1;
    // The cache transfer must stay within 20–40 percent and the client within 55–85, and each must
    // end exactly at the top of its range.
    for (const auto& [text, percent] : reports) {
        if (text.starts_with("Downloading cache (")) {
            EXPECT_GE(percent, 20);
            EXPECT_LE(percent, 40);
            lastCache = percent;
        } else if (text.starts_with("Downloading client (")) {
            EXPECT_GE(percent, 55);
            EXPECT_LE(percent, 85);
            lastClient = percent;
        }
    }
    EXPECT_EQ(lastCache, 40);
    EXPECT_EQ(lastClient, 85);

    EXPECT_EQ(readFile(clientJarPath()), sharedRelease().client);
    // The recorded version.json is the served manifest byte for byte, not a file rebuilt from it.
    EXPECT_EQ(readFile(localVersionFile()), manifest);
    EXPECT_EQ(test::fileMode(localVersionFile()), 0644u);
    EXPECT_FALSE(fs::exists(joinPath(launcherDir(), "cache.zip")));
    EXPECT_EQ(fs::file_size(cacheFile("main_file_cache.dat2")), 50'000'000u);
    EXPECT_EQ(readFile(cacheFile("main_file_cache.idx255")), "index");
    EXPECT_EQ(readFile(cacheFile("maps/region.dat")), "region");
    // Only the top of the launcher directory is checked for .part leftovers.
    for (const auto& entry : fs::directory_iterator(launcherDir())) {
        EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
    }
}

// On a second start with nothing changed, only three reports appear and nothing is downloaded. The
// unchanged modification time shows that version.json is not even rewritten.
TEST_F(updateRun, nothingChangedDownloadsAndWritesNothing) {
    ASSERT_TRUE(run());
    const auto before = fs::last_write_time(localVersionFile());
    ASSERT_TRUE(run());
    EXPECT_EQ(reports, (std::vector<report>{
                           {"Preparing Java runtime...", 5},
                           {"Fetching remote version info...", 10},
                           {"Quillmar is up to date!", 100},
                       }));
    EXPECT_EQ(downloadsOf("client.jar") + downloadsOf("cache.zip"), 0u);
    EXPECT_EQ(fs::last_write_time(localVersionFile()), before);
}

// A copy of the release's cache archive with `extra` entries after its own: another release
// whose data file is still big enough to count as installed.
std::string cacheReleaseWith(const std::string& path, const std::vector<test::archiveEntry>& extra) {
    // overwrite_existing lets a path be reused. The copy keeps the release's 50,000,000-byte data
    // file, so the result still counts as an installed cache.
    fs::copy_file(sharedRelease().cacheZipPath, path, fs::copy_options::overwrite_existing);
    test::appendZip(path, extra);
    return path;
}

// After a complete first start one thing changes; the next start fetches what that change calls
// for, and nothing else, and leaves the installation whole.
TEST_F(updateRun, whatChangedIsWhatTheNextStartFetches) {
    test::tempDir build;
    const std::string nextCache = cacheReleaseWith(
        build / "cache-2.zip", {{.name = "Cache/LIVE/main_file_cache.idx1", .content = "index 1 of release 2"}});
    // Only the cache digest changes, so a run against nextManifest has no reason to fetch the
    // client.
    const std::string nextManifest = manifestJSON(sharedRelease().clientDigest, test::fileSHA256Hex(nextCache));

    struct changeCase {
        const char* what;
        std::function<void()> change;  // made after the first start
        std::vector<report> milestones;
        size_t cacheDownloads;
        size_t clientDownloads;
        std::string recorded;                                           // version.json afterwards
        std::vector<std::pair<std::string, std::string>> cacheFiles{};  // in the cache afterwards: name, content
    };
    const std::vector<report> cacheRun = {
        {"Preparing Java runtime...", 5}, {"Fetching remote version info...", 10}, {"Downloading new cache...", 25},
        {"Extracting cache...", 45},      {"Saving version info...", 95},          {"Quillmar is up to date!", 100},
    };
    // Each row is judged by its milestones, the number of downloads per file, the recorded
    // manifest and the cache files it names.
    const changeCase cases[] = {
        {"cache data deleted by the player, same release",
         [&] {
             // The digest is unchanged, so only the missing data file can call for the cache. The
             // extra space makes the local record differ from the manifest, and the expectation
             // recorded == manifest shows that the run rewrites it after the download.
             fs::remove(cacheFile("main_file_cache.dat2"));
             // A different, equally valid local copy shows whether the run rewrites it.
             writeFile(localVersionFile(), manifest + " ");
         },
         cacheRun, 1, 0, manifest},
        {"client modified by the player, same release",
         [&] { writeFile(clientJarPath(), "tampered"); },
         {
             {"Preparing Java runtime...", 5},
             {"Fetching remote version info...", 10},
             {"Downloading new client...", 55},
             {"Saving version info...", 95},
             {"Quillmar is up to date!", 100},
         },
         0,
         1,
         manifest},
        // The installed cache is complete, so only the changed digest can call for the new one.
        {"new cache released over a complete installed cache",
         [&] {
             // This only holds because the row's first start installed the whole cache; it checks
             // that premise.
             EXPECT_TRUE(isCacheInstalled()) << "the first start left a complete cache";
             server.serveFile("/downloads/cache.zip", nextCache);
             server.serveBytes(manifestPath, nextManifest);
         },
         cacheRun,
         1,
         0,
         nextManifest,
         {{"main_file_cache.idx1", "index 1 of release 2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a fresh HOME and starts again from the first release's routes, because the
        // third row replaces both the cache and the manifest on the shared server.
        test::tempDir rowHome;
        test::scopedEnv homeEnv("HOME", rowHome.path);
        server.serveFile("/downloads/cache.zip", sharedRelease().cacheZipPath);
        server.serveBytes(manifestPath, manifest);
        ASSERT_TRUE(run()) << reports.back().first;

        c.change();
        auto outcome = run();
        ASSERT_TRUE(outcome) << outcome.error().message;
        EXPECT_EQ(milestones(), c.milestones);
        EXPECT_EQ(downloadsOf("cache.zip"), c.cacheDownloads);
        EXPECT_EQ(downloadsOf("client.jar"), c.clientDownloads);
        EXPECT_EQ(readFile(localVersionFile()), c.recorded);
        EXPECT_EQ(readFile(clientJarPath()), sharedRelease().client);
        // Whatever changed, the client and the cache data must end up whole.
        EXPECT_EQ(fs::file_size(cacheFile("main_file_cache.dat2")), 50'000'000u);
        EXPECT_EQ(readFile(cacheFile("main_file_cache.idx255")), "index");
        for (const auto& [name, content] : c.cacheFiles)
            EXPECT_EQ(test::readFileOrEmpty(cacheFile(name)), content) << name;
        EXPECT_FALSE(fs::exists(joinPath(launcherDir(), "cache.zip")));
    }
}

// Runs the update as the player would: not as root, who may write a read-only file and so
// would hide a cache that locks the player out. Under root the thread takes the file-system
// identity "nobody".
result<> runAsPlayer(const std::function<result<>()>& runIt) {
    result<> outcome;
    std::thread player([&] {
        // The file-system identity is changed only on this thread, which ends after the run, so
        // the test thread keeps its own. Without root nothing changes. outcome is read only after
        // join.
        if (::geteuid() == 0) ::setfsuid(65534);
        outcome = runIt();
    });
    player.join();
    return outcome;
}

TEST_F(updateRun, nextCacheReleaseReplacesFilesRecordedWithoutOwnerWrite) {
    // Nobody owns the home and reads the runtime and the CA that the client trusts.
    test::scopedUmask mask(022);
    test::tempDir build;
    // The directory and the CA copy are opened to others so that the player identity can reach the
    // trusted CA when the test runs as root.
    ASSERT_EQ(::chmod(build.path.c_str(), 0755), 0);
    const std::string caCopy = build / "ca.pem";
    fs::copy_file(server.caFile(), caCopy);
    ASSERT_EQ(::chmod(caCopy.c_str(), 0644), 0);
    test::scopedEnv trust("SSL_CERT_FILE", caCopy);
    ASSERT_EQ(::chmod(home.javaHome.path.c_str(), 0755), 0);
    // Under root the home is handed to the player identity, so the run can create its directories
    // there.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(home.home.path.c_str(), 65534, 65534), 0);
    }

    // One entry marked read-only on MS-DOS, one from a host system that records no bits at all.
    const auto release = [&](const std::string& name, const std::string& tag) {
        const std::string zip = cacheReleaseWith(
            build / name,
            {{.name = "Cache/LIVE/config/settings.ini", .content = "settings of " + tag, .mode = 0444, .madeByHost = 0},
             {.name = "Cache/LIVE/maps/legacy.dat", .content = "legacy of " + tag, .madeByHost = 10}});
        server.serveFile("/downloads/cache.zip", zip);
        server.serveBytes(manifestPath, manifestJSON(sharedRelease().clientDigest, test::fileSHA256Hex(zip)));
    };
    const std::string settings = cacheFile("config/settings.ini"), legacy = cacheFile("maps/legacy.dat");

    release("cache-1.zip", "release 1");
    auto first = runAsPlayer([&] { return run(); });
    ASSERT_TRUE(first) << first.error().message;
    // The game, run by the player, reads both; the launcher may rewrite both.
    EXPECT_EQ(test::fileMode(settings), 0644u);
    EXPECT_EQ(test::fileMode(legacy), 0644u);

    // As an earlier launcher left them: still the player's own, but read-only and without any bits.
    ASSERT_EQ(::chmod(settings.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(legacy.c_str(), 0), 0);

    release("cache-2.zip", "release 2");
    // Run as the player, these files cannot simply be opened for writing. A success with release
    // 2's contents shows that the run gets past both modes.
    auto second = runAsPlayer([&] { return run(); });
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(readFile(settings), "settings of release 2");
    EXPECT_EQ(readFile(legacy), "legacy of release 2");
    EXPECT_EQ(test::fileMode(settings), 0644u);
    // The entry that records no bits ends at 0600 here, while after the first run it was 0644; the
    // test expects both.
    EXPECT_EQ(test::fileMode(legacy), 0600u);
    EXPECT_EQ(downloadsOf("cache.zip"), 1u);

    // A third start downloads nothing. The replaced files and the new record count as a complete
    // installation.
    auto third = runAsPlayer([&] { return run(); });
    ASSERT_TRUE(third) << third.error().message;
    EXPECT_EQ(downloadsOf("cache.zip"), 0u) << "the cache is installed for good";
}

// Only a regular file counts as the installed client: a named pipe in its place would block the
// digest (and then the game) for ever. Online it is replaced; offline it is no client at all.
TEST_F(updateRun, namedPipeAtTheClientIsNoClient) {
    ASSERT_TRUE(run());
    fs::remove(clientJarPath());
    // A named pipe where the client belongs. The run downloads the client once and leaves a
    // regular file with the release's bytes.
    ASSERT_EQ(::mkfifo(clientJarPath().c_str(), 0644), 0);
    ASSERT_TRUE(run());
    EXPECT_EQ(downloadsOf("client.jar"), 1u);
    EXPECT_EQ(readFile(clientJarPath()), sharedRelease().client);

    fs::remove(clientJarPath());
    ASSERT_EQ(::mkfifo(clientJarPath().c_str(), 0644), 0);
    // Without a manifest the run is offline, and a pipe in the client's place gives the error for
    // a missing client.
    server.remove(manifestPath);
    auto offline = run();
    ASSERT_FALSE(offline);
    EXPECT_TRUE(offline.error().message.starts_with("could not fetch updates and client.jar is missing: "))
        << offline.error().message;
}

TEST_F(updateRun, manifestUnavailable) {
    struct unavailable {
        const char* name;
        std::function<void(test::httpsServer&)> breakIt;
        std::string manifestHost;  // where the launcher asks for the manifest; "": the server
        std::string cause;
    };
    // A manifest that arrives but cannot be trusted is no manifest: its end is not proven, or it
    // names a digest no file can have.
    auto serveCut = [this](const fault& cut) {
        return [this, cut](test::httpsServer& s) {
            s.serveBytes(manifestPath, manifest);
            s.setFault(manifestPath, cut);
        };
    };
    auto serveDigests = [](const std::string& client, const std::string& cache) {
        return [client, cache](test::httpsServer& s) {
            // Clears any fault left by an earlier row. Rows run in order on one server and share
            // its state.
            s.clearFault(manifestPath);
            s.serveBytes(manifestPath, manifestJSON(client, cache));
        };
    };
    const auto& rel = sharedRelease();
    const unavailable cases[] = {
        {"404", [](test::httpsServer& s) { s.remove(manifestPath); }, "", "HTTP 404 for https://"},
        {"gzip without its trailer, chunked", serveCut({.gzip = true, .chunked = true, .cutShortBy = 8}), "",
         "unexpected EOF"},
        {"gzip cut in its data, chunked", serveCut({.gzip = true, .chunked = true, .cutShortBy = 60}), "",
         "unexpected EOF"},
        {"plain, up to a close without close_notify", serveCut({.omitContentLength = true, .withoutCloseNotify = true}),
         "", "unexpected EOF"},
        {"client digest cut short", serveDigests(rel.clientDigest.substr(0, 7), rel.cacheDigest), "",
         "remote version.json has a malformed client_hash"},
        {"cache digest cut short", serveDigests(rel.clientDigest, "cac"), "",
         "remote version.json has a malformed cache_hash"},
        {"refused", [](test::httpsServer&) {}, "127.0.0.1:1", "connection refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakIt(server);
        // Hosts are rebuilt for each row. The refused row points only the manifest at port 1,
        // where nothing answers, and the override is undone at the end of the iteration.
        hostOverrides hosts = test::allHostsAt(server.hostPort());
        if (!c.manifestHost.empty()) hosts.manifest = c.manifestHost;
        const scopedTestOverride pointed(launcherHostsOverride, hosts);
        // Without a client, each kind of unavailable manifest must end in a failure that names
        // both the missing client and the cause.
        fs::remove(clientJarPath());
        auto missing = run();
        ASSERT_FALSE(missing);
        EXPECT_TRUE(missing.error().message.starts_with("could not fetch updates and client.jar is missing: "))
            << missing.error().message;
        EXPECT_NE(missing.error().message.find(c.cause), std::string::npos) << missing.error().message;
        EXPECT_FALSE(fs::exists(localVersionFile()));

        // With any client file present, the same broken manifest ends in success, and the
        // installed bytes and the download counts stay untouched.
        writeFile(clientJarPath(), "installed client");
        ASSERT_TRUE(run());
        EXPECT_EQ(reports.back(), (report{"Could not check for updates. Using installed client.", 100}));
        EXPECT_EQ(readFile(clientJarPath()), "installed client");
        EXPECT_EQ(downloadsOf("client.jar") + downloadsOf("cache.zip"), 0u);
    }
}

// With an empty client digest and no client, the run fails with the expected path and asks for no
// download.
TEST_F(updateRun, emptyClientDigestNeedsAnInstalledClient) {
    server.serveBytes(manifestPath, manifestJSON("", ""));
    auto outcome = run();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "client.jar is missing after update check (" + clientJarPath() + ")");
    EXPECT_EQ(downloadsOf("client.jar"), 0u);

    writeFile(clientJarPath(), "any client at all");
    EXPECT_TRUE(run()) << "an empty digest switches the check off";
    EXPECT_FALSE(fs::exists(localVersionFile())) << "nothing was downloaded, so nothing is recorded";
}

TEST_F(updateRun, failedClientDownloadLosesTheOldClient) {
    ASSERT_TRUE(run());
    const std::string next = "release 2 client";
    server.serveBytes(manifestPath, manifestJSON(test::sha256Hex(next), sharedRelease().cacheDigest));
    // Every attempt gets HTTP 500. The five requests match the count in the message.
    server.setFault("/downloads/client.jar", {.status = 500});
    auto outcome = run();
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().message.starts_with("download failed after 5 attempts: HTTP 500 downloading https://"))
        << outcome.error().message;
    EXPECT_EQ(downloadsOf("client.jar"), 5u);
    // The old client is gone after the failed replacement, while the old record stays.
    EXPECT_FALSE(fs::exists(clientJarPath()));
    EXPECT_EQ(readFile(localVersionFile()), manifest) << "the old record stays";
}

TEST_F(updateRun, clientFromAMirrorWhenTheSiteFails) {
    server.serveBytes("/mirror/client.jar", sharedRelease().client);
    server.setFault("/downloads/client.jar", {.status = 404});
    // The manifest's client URL points at the mirror while the site's route answers 404. The
    // milestone "trying mirror 2/2" shows the mirror being used.
    server.serveBytes(manifestPath, manifestJSON(sharedRelease().clientDigest, sharedRelease().cacheDigest,
                                                 server.url("/mirror/client.jar")));
    ASSERT_TRUE(run());
    EXPECT_EQ(readFile(clientJarPath()), sharedRelease().client);
    const auto all = milestones();
    EXPECT_NE(std::find(all.begin(), all.end(), report{"Downloading client (trying mirror 2/2)...", 55}), all.end());
}

TEST_F(updateRun, wrongDigestFailsAndLeavesNoClient) {
    // A digest of valid form that the served client does not match. The exact message names both
    // values. No client and no .part may remain.
    server.serveBytes(manifestPath, manifestJSON(std::string(64, 'a'), ""));
    auto outcome = run();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "download failed after 5 attempts: hash mismatch for client.jar (expected " +
                                           std::string(64, 'a') + ", got " + sharedRelease().clientDigest + ")");
    EXPECT_FALSE(fs::exists(clientJarPath()));
    EXPECT_FALSE(fs::exists(clientJarPath() + ".part"));
}

TEST_F(updateRun, hostileCacheEntriesStayInsideTheCache) {
    test::tempDir build;
    const std::string zip = build / "cache.zip";
    // Names that climb out of the cache with "..", including with backslashes, and an absolute
    // path. The absolute one must land under the cache directory, as etc/quillmar-test.txt.
    test::writeZip(zip, {
                            {.name = "../escaped.txt", .content = "out"},
                            {.name = "Cache/LIVE/../../../escaped2.txt", .content = "out"},
                            {.name = "LIVE\\..\\..\\escaped3.txt", .content = "out"},
                            {.name = "/etc/quillmar-test.txt", .content = "in"},
                            {.name = "Cache/LIVE/main_file_cache.idx255", .content = "index"},
                        });
    server.serveFile("/downloads/cache.zip", zip);
    server.serveBytes(manifestPath, manifestJSON(sharedRelease().clientDigest, test::fileSHA256Hex(zip)));
    ASSERT_TRUE(run());
    EXPECT_EQ(readFile(cacheFile("etc/quillmar-test.txt")), "in");
    EXPECT_EQ(readFile(cacheFile("main_file_cache.idx255")), "index");
    // No file named like the escaping entries may exist anywhere under the home.
    for (const auto& entry : fs::recursive_directory_iterator(home.home.path)) {
        EXPECT_EQ(entry.path().filename().string().find("escaped"), std::string::npos) << entry.path();
    }
    EXPECT_FALSE(fs::exists("/etc/quillmar-test.txt"));
}

TEST_F(updateRun, corruptCacheArchiveFailsAndIsDeleted) {
    test::tempDir build;
    const std::string zip = build / "cache.zip";
    test::writeZip(zip, {{.name = "Cache/LIVE/first.dat", .content = "first"},
                         {.name = "Cache/LIVE/second.dat", .content = std::string(4096, 'x'), .stored = true}});
    // The digest is taken after the byte is changed, so the download verifies and the failure
    // comes from extraction, after first.dat is already written.
    test::flipByteAfter(zip, std::string(64, 'x'), 0);
    server.serveFile("/downloads/cache.zip", zip);
    server.serveBytes(manifestPath, manifestJSON(sharedRelease().clientDigest, test::fileSHA256Hex(zip)));
    auto outcome = run();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(readFile(cacheFile("first.dat")), "first") << "entries before the failure stay";
    EXPECT_FALSE(fs::exists(joinPath(launcherDir(), "cache.zip")));
    EXPECT_FALSE(fs::exists(clientJarPath())) << "the run stops before the client";
    EXPECT_FALSE(fs::exists(localVersionFile()));
}

TEST_F(updateRun, garbageManifestIsAClearError) {
    server.serveBytes(manifestPath, "<html>maintenance</html>");
    auto outcome = run();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message,
              "could not fetch updates and client.jar is missing: remote version.json is empty or invalid");
}

TEST_F(updateRun, unwritableLauncherDirectoryStopsBeforeAnyReport) {
    // A regular file where ~/.quillmar belongs. The run fails with "not a directory" before it
    // reports anything or sends a single request.
    writeFile(joinPath(home.home.path, ".quillmar"), "a file where the directory belongs");
    auto outcome = run();
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().message.find("not a directory"), std::string::npos);
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(updateRun, hostGoingAwayMidTransferLeavesAResumablePart) {
    // Each attempt resumes and gains 1,000 bytes, so five attempts fall short of the client.
    server.setFault("/downloads/client.jar", {.resetAfter = 1000});
    auto outcome = run();
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().message.starts_with("download failed after 5 attempts: "));
    EXPECT_NE(outcome.error().message.find("connection reset"), std::string::npos) << outcome.error().message;
    EXPECT_FALSE(fs::exists(clientJarPath()));
    EXPECT_FALSE(fs::exists(localVersionFile()));
    // The kept part must hold at least one attempt's bytes and less than the whole client.
    const auto kept = fs::file_size(clientJarPath() + ".part");
    EXPECT_GE(kept, 1000u);
    EXPECT_LT(kept, sharedRelease().client.size());

    server.clearFault("/downloads/client.jar");
    ASSERT_TRUE(run());
    EXPECT_EQ(readFile(clientJarPath()), sharedRelease().client);
    // The next run's first client request resumes from exactly the kept size.
    EXPECT_EQ(server.requestsFor("/downloads/client.jar").at(0).range, "bytes=" + std::to_string(kept) + "-");
}

TEST_F(updateRun, refusedWriteDuringExtractionFailsAndCleansUp) {
    {
        // 1<<20 is 1,048,576 bytes. Writing the 50,000,000-byte data file during extraction is
        // refused, which gives "file too large". The limit ends with this block, before the checks
        // and the next run.
        test::scopedFileSizeLimit limit(1 << 20);
        auto outcome = run();
        ASSERT_FALSE(outcome);
        EXPECT_NE(outcome.error().message.find("file too large"), std::string::npos) << outcome.error().message;
    }
    // The last milestone shows that the failure came during extraction, before the client step.
    EXPECT_EQ(milestones().back(), (report{"Extracting cache...", 45}));
    EXPECT_FALSE(fs::exists(joinPath(launcherDir(), "cache.zip"))) << "the archive never outlives the extraction";
    EXPECT_FALSE(fs::exists(clientJarPath()));
    EXPECT_FALSE(fs::exists(localVersionFile()));

    // Nothing was recorded, so the next start downloads and extracts the cache again and completes
    // it.
    ASSERT_TRUE(run()) << "the next start repeats the cache";
    EXPECT_EQ(fs::file_size(cacheFile("main_file_cache.dat2")), 50'000'000u);
}

}  // namespace
}  // namespace quillmar
