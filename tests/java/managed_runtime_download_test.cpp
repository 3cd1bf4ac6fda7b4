/*
 * Exercises ensureManagedJRE end to end against a local HTTPS server that answers for the runtime
 * API. Each test shapes what the server publishes: an archive built from entries, raw bytes, a
 * listing carrying a checksum, or faults such as resets and redirects. It then calls
 * ensureManagedJRE once or more and checks the managed jre directory, the leftover download files
 * and the requests the server recorded. The fixture points HOME, the working directory, JAVA_HOME
 * and PATH at scratch locations, so only runtimes a test creates can be found. A test expecting a
 * download must call publish first, because the listing served alongside the archive carries the
 * checksum the download is verified against.
 */
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/paths.hpp"
#include "java/discovery.hpp"
#include "java/managed_runtime.hpp"
#include "support/archive_builders.hpp"
#include "support/fake_java.hpp"
#include "support/launcher_hosts.hpp"
#include "support/local_https.hpp"
#include "support/temp_dir.hpp"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using test::archiveEntry;
using test::entryKind;
using test::fileMode;
using test::readFile;
using test::scopedCwd;
using test::scopedEnv;
using test::tempDir;
using test::writeFile;

// Request path of the binary download; tests serve archives here and filter the server's request
// log by it.
const std::string binaryPath = "/v3/binary/latest/11/ga/linux/x64/jre/hotspot/normal/eclipse";
// Path of the asset listing that supplies the checksum; DownloadsVerifiesAndInstalls checks the
// query string the launcher appends to it.
const std::string assetsPath = "/v3/assets/latest/11/hotspot";

// Bytes that do not compress, so an archive holding them is large on the wire.
std::string noiseBytes(size_t size) {
    std::string out(size, '\0');
    // A fixed seed makes every call with the same size return identical bytes, so a test can
    // compare an installed file with a fresh noiseBytes call of the same size.
    unsigned state = 2463534242u;
    for (auto& c : out) {
        // The shift-and-xor steps scramble the state so consecutive bytes have no pattern a
        // compressor could exploit.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
    }
    return out;
}

// The API's asset listing for one package with the given checksum.
std::string listingFor(const std::string& checksum) {
    // Only the checksum varies between listings. The tests show the binary being fetched at
    // binaryPath, not at the link named here.
    return R"([{"binary":{"architecture":"x64","heap_size":"normal","image_type":"jre","jvm_impl":"hotspot",)"
           R"("os":"linux","package":{"checksum":")" +
           checksum +
           R"(","link":"https://example.invalid/OpenJDK11U-jre.tar.gz","name":"OpenJDK11U-jre.tar.gz"},)"
           R"("project":"jdk"},"release_name":"jdk-11.0.21+9","vendor":"eclipse"}])";
}

// A player's home with no Java anywhere (JAVA_HOME unset, PATH empty of java) and the Adoptium
// API answered by a local HTTPS server.
struct managedJREInstall : ::testing::Test {
    tempDir dir;
    scopedCwd cwd{dir.path};
    scopedEnv home{"HOME", dir / "home"};
    // With JAVA_HOME unset and PATH pointing at a directory that is never created, discovery can
    // find nothing outside the managed directory.
    scopedEnv javaHome{"JAVA_HOME", std::nullopt};
    scopedEnv path{"PATH", dir / "no-java-here"};
    test::httpsServer server;
    // Routes the launcher's API host to the local server. It is declared after server, so it is
    // destroyed before the server stops.
    test::scopedLauncherHosts hosts{server};
    // Every status line and percent passed to report, in call order; tests inspect the first, the
    // last and the band between them.
    std::vector<std::pair<std::string, int>> reports;
    statusReporter report = [this](const std::string& text, int percent) { reports.emplace_back(text, percent); };

    std::string jre() const { return launcherDir() + "/jre"; }
    // The finished archive path; while a download is incomplete the bytes sit in this path plus
    // ".part".
    std::string download() const { return launcherDir() + "/jre-download"; }

    // Serves an archive of `entries` at the binary request and its checksum in the listing.
    void publish(const std::vector<archiveEntry>& entries, bool zip = false) {
        const std::string file = dir / "published-archive";
        // Removed first so that nothing from an earlier publish in the same test can remain in the
        // file.
        fs::remove(file);
        if (zip)
            test::writeZip(file, entries);
        else
            test::writeTarGz(file, entries);
        publishBytes(readFile(file));
    }
    void publishBytes(const std::string& bytes) {
        // Kept on disk so tests can read back the exact served bytes and hash them.
        writeFile(dir / "published-bytes", bytes);
        server.serveBytes(binaryPath, bytes);
        // Serving the listing together with the bytes keeps the checksum consistent; a later
        // publish replaces both at once.
        server.serveBytes(assetsPath, listingFor(test::fileSHA256Hex(dir / "published-bytes")));
    }
    // The full URL, query included, that the launcher names in download errors.
    std::string binaryURL() const { return server.url(binaryPath) + "?project=jdk"; }
};

// A JAVA_HOME that fits ends the call early: no reports, no requests, and no managed directory is
// created.
TEST_F(managedJREInstall, NothingToDoWhenAnotherRuntimeFits) {
    test::makeFakeRuntime(dir / "jdk11", "11.0.21");
    scopedEnv javaHome11("JAVA_HOME", dir / "jdk11");
    ASSERT_TRUE(ensureManagedJRE(report));
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(jre()));
}

// A managed runtime reporting 17 is removed even though JAVA_HOME already fits, and nothing is
// downloaded.
TEST_F(managedJREInstall, ManagedSeventeenIsDeletedEvenWhenJavaHomeFits) {
    test::makeFakeRuntime(jre(), "17.0.9");
    writeFile(jre() + "/lib/modules", "old");
    test::makeFakeRuntime(dir / "jdk11", "11.0.21");
    scopedEnv javaHome11("JAVA_HOME", dir / "jdk11");
    ASSERT_TRUE(ensureManagedJRE(report));
    EXPECT_FALSE(fs::exists(jre()));
    EXPECT_TRUE(server.requests().empty());
}

// A probe that runs out of time learns nothing about the version: the runtime may be fine on a
// machine under load, and installing would delete it. It stays for the next start to probe.
TEST_F(managedJREInstall, ManagedRuntimeWhoseProbeTimedOutIsKeptAndNotReplaced) {
    // Cuts the probe limit to 300 ms so the script, which would sleep for 30 s, times out quickly.
    const scopedTestOverride limit(javaProbeTimeLimitOverride, std::chrono::milliseconds(300));
    writeFile(jre() + "/bin/java", "#!/bin/sh\nexec /bin/sleep 30\n", 0755);
    writeFile(jre() + "/lib/modules", "kept");
    // An installable archive is published, so the empty request log shows the call chose not to
    // download.
    publish({{.name = "jdk/bin/java", .content = test::fakeJavaScript("11.0.21"), .mode = 0755}});

    const auto ensured = ensureManagedJRE(report);

    ASSERT_FALSE(ensured);
    EXPECT_NE(ensured.error().message.find("did not answer \"-version\" in time"), std::string::npos)
        << ensured.error().message;
    EXPECT_EQ(readFile(jre() + "/lib/modules"), "kept");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(managedJREInstall, CompatibleManagedRuntimeIsKept) {
    // The jreBin layout places java under jre/bin; the test shows that a runtime in that layout is
    // found and kept.
    test::makeFakeRuntime(jre(), "11.0.21", test::javaLayout::jreBin);
    ASSERT_TRUE(ensureManagedJRE(report));
    EXPECT_TRUE(fs::exists(jre() + "/jre/bin/java"));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(managedJREInstall, DownloadsVerifiesAndInstalls) {
    // A managed directory with no java counts as having no runtime, and it is replaced along with
    // its leftovers.
    writeFile(jre() + "/lib/leftover", "a managed directory without any java is replaced");
    // Both files are packed as 0644 so the test can see the installer add execute bits. The 3 <<
    // 20 = 3145728 bytes of noise make the transfer long enough for several progress reports.
    publish({{.name = "jdk-11.0.21+9-jre/bin/java", .content = test::fakeJavaScript("11.0.21"), .mode = 0644},
             {.name = "jdk-11.0.21+9-jre/lib/modules", .content = noiseBytes(3 << 20), .mode = 0644}});

    ASSERT_TRUE(ensureManagedJRE(report)) << (reports.empty() ? "" : reports.back().first);

    EXPECT_EQ(fileMode(jre() + "/bin/java"), 0755u);
    EXPECT_EQ(fileMode(jre() + "/lib/modules"), 0644u);
    EXPECT_FALSE(fs::exists(jre() + "/lib/leftover"));
    EXPECT_EQ(getJavaMajorVersion(jre() + "/bin/java"), 11);
    EXPECT_FALSE(fs::exists(download()));
    EXPECT_FALSE(fs::exists(download() + ".part"));
    EXPECT_FALSE(fs::exists(launcherDir() + "/jre-staging"));

    // At least the start line, one progress line and the install line.
    ASSERT_GE(reports.size(), 3u);
    // Reporting starts at 8 percent, download progress stays between 8 and 18, and installing is
    // reported at 20.
    EXPECT_EQ(reports.front(), (std::pair<std::string, int>{"Downloading Java 11 runtime (one-time setup)...", 8}));
    EXPECT_EQ(reports.back(), (std::pair<std::string, int>{"Installing Java runtime...", 20}));
    const auto& lastProgress = reports[reports.size() - 2];
    // An archive slightly over 3 << 20 bytes is shown as 3MB, and the final progress report sits
    // at the top of the band.
    EXPECT_EQ(lastProgress, (std::pair<std::string, int>{"Downloading Java runtime (3MB)...", 18}));
    for (size_t i = 1; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].first.rfind("Downloading Java runtime (", 0), 0u) << reports[i].first;
        EXPECT_GE(reports[i].second, 8);
        EXPECT_LE(reports[i].second, 18);
    }

    const auto requests = server.requests();
    // The listing is requested first and the binary second, so the checksum is known before any
    // archive bytes arrive.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, assetsPath + "?architecture=x64&image_type=jre&os=linux&vendor=eclipse");
    EXPECT_EQ(requests[1].target, binaryPath + "?project=jdk");
    EXPECT_EQ(requests[1].userAgent, "QuillmarLauncher/1.0.12");
}

TEST_F(managedJREInstall, ArchiveForms) {
    // Each case sets whether to build a zip, the archive entries, where java should end up
    // relative to the jre directory, and the version its script reports.
    struct {
        std::string name;
        bool zip;
        std::vector<archiveEntry> entries;
        std::string javaRel;
        std::string version;
    } cases[] = {
        {"runtime-11 directory, tar.gz",
         false,
         {{.name = "runtime-11/bin/java", .content = test::fakeJavaScript("11.0.21"), .mode = 0644},
          {.name = "runtime-11/lib/modules", .content = "m", .mode = 0644}},
         "bin/java",
         "11.0.21"},
        {"bin at the top level, zip",
         true,
         {{.name = "bin/java", .content = test::fakeJavaScript("11.0.20"), .mode = 0644},
          {.name = "lib/modules", .content = "m", .mode = 0644}},
         "bin/java",
         "11.0.20"},
        {"two runtimes, zip",
         true,
         {{.name = "b/bin/java", .content = test::fakeJavaScript("11.0.19"), .mode = 0755},
          {.name = "a/bin/java", .content = test::fakeJavaScript("11.0.18"), .mode = 0644},
          {.name = "a/lib/modules", .content = "m", .mode = 0644}},
         "bin/java",
         "11.0.18"},
        {"Contents/Home, tar.gz",
         false,
         {{.name = "x/Contents/Home/bin/java", .content = test::fakeJavaScript("11.0.17"), .mode = 0644},
          {.name = "x/Contents/Home/bin/keytool", .content = "k", .mode = 0600},
          {.name = "x/Contents/Home/lib/modules", .content = "m", .mode = 0644}},
         "Contents/Home/bin/java",
         "11.0.17"},
    };
    // All cases share one fixture, so the jre directory is wiped before each one. In the
    // two-runtime case, b comes first in the archive yet a wins, because the root search follows
    // byte order on disk.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(jre(), ec);
        publish(c.entries, c.zip);
        ASSERT_TRUE(ensureManagedJRE(report));
        const std::string java = jre() + "/" + c.javaRel;
        EXPECT_NE(readFile(java).find(c.version), std::string::npos);
        EXPECT_EQ(fileMode(java), 0755u);
        // Two parent_path steps climb from bin/java to the runtime home, for example
        // jre/Contents/Home in the mac-style case.
        const std::string home = fs::path(java).parent_path().parent_path().string();
        EXPECT_EQ(fileMode(home + "/lib/modules"), 0644u);
        EXPECT_EQ(javaExecutableForHome(jre()), java);
    }
    // Left over from the final case: keytool was packed as 0600 and ends up 0755, like the other
    // files in bin.
    EXPECT_EQ(fileMode(jre() + "/Contents/Home/bin/keytool"), 0755u);
}

TEST_F(managedJREInstall, RedirectedDownloadIsFollowed) {
    publish({{.name = "jdk/bin/java", .content = test::fakeJavaScript("11.0.21"), .mode = 0755}});
    // The same archive bytes are served at the redirect target so the followed request can pass
    // checksum verification.
    server.serveBytes("/github/OpenJDK11U-jre.tar.gz", readFile(dir / "published-bytes"));
    server.setFault(binaryPath, {.redirectTo = "/github/OpenJDK11U-jre.tar.gz"});
    ASSERT_TRUE(ensureManagedJRE(report));
    EXPECT_TRUE(fs::exists(jre() + "/bin/java"));
}

TEST_F(managedJREInstall, RuntimeReportingSeventeenIsRejectedThenReplaced) {
    publish({{.name = "jdk-17/bin/java", .content = test::fakeJavaScript("17.0.9"), .mode = 0755}});
    const auto first = ensureManagedJRE(report);
    ASSERT_FALSE(first);
    // Majors 11 through 16 are accepted; 17 falls outside that range.
    EXPECT_EQ(first.error().message, "installed Java runtime is invalid (got major=17, need 11-16)");
    // The rejected runtime stays installed, and the downloaded archive is still removed.
    EXPECT_NE(readFile(jre() + "/bin/java").find("17.0.9"), std::string::npos) << "left in place";
    EXPECT_FALSE(fs::exists(download()));

    publish({{.name = "jdk-11/bin/java", .content = test::fakeJavaScript("11.0.21"), .mode = 0755}});
    ASSERT_TRUE(ensureManagedJRE(report));
    EXPECT_NE(readFile(jre() + "/bin/java").find("11.0.21"), std::string::npos);
}

TEST_F(managedJREInstall, ResetDownloadIsResumedByTheNextCall) {
    publish({{.name = "jdk/bin/java", .content = test::fakeJavaScript("11.0.21"), .mode = 0755},
             {.name = "jdk/lib/modules", .content = noiseBytes(400000)}});
    // The first transfer is cut after 150000 bytes; because of times = 1, the retry is served in
    // full.
    server.setFault(binaryPath, {.resetAfter = 150000, .times = 1});

    const auto first = ensureManagedJRE(report);
    ASSERT_FALSE(first);
    EXPECT_NE(first.error().message.find("connection reset"), std::string::npos) << first.error().message;
    // The partial file holds exactly the bytes received before the reset.
    EXPECT_EQ(fs::file_size(download() + ".part"), 150000u);
    EXPECT_FALSE(fs::exists(jre()));

    ASSERT_TRUE(ensureManagedJRE(report));
    const auto downloads = server.requestsFor(binaryPath);
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_EQ(downloads[0].range, "");
    // The second call resumes from the end of the .part file instead of starting over.
    EXPECT_EQ(downloads[1].range, "bytes=150000-");
    EXPECT_EQ(readFile(jre() + "/lib/modules"), noiseBytes(400000));
    EXPECT_FALSE(fs::exists(download() + ".part"));
}

// A leftover partial download the server cannot continue (416) is fetched anew in the same
// call: a kill in the last moment leaves one as long as the archive, and a newer, smaller build
// makes an older partial download longer than the archive.
TEST_F(managedJREInstall, LeftoverPartialDownloadAtOrPastTheArchivesEndIsFetchedAnew) {
    publish({{.name = "jdk/bin/java", .content = test::fakeJavaScript("11.0.21"), .mode = 0755},
             {.name = "jdk/lib/modules", .content = noiseBytes(200000)}});
    const std::string archive = readFile(dir / "published-bytes");
    struct leftoverCase {
        const char* name;
        std::string partial;
    };
    const leftoverCase cases[] = {
        {"as long as the archive", archive},
        {"longer than the archive", noiseBytes(archive.size() + 4096)},
    };
    for (const leftoverCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(jre(), ec);
        server.clearRequests();
        // A partial file is planted as if an earlier run had left it.
        writeFile(download() + ".part", c.partial);

        const auto installed = ensureManagedJRE(report);
        ASSERT_TRUE(installed) << installed.error().message;
        EXPECT_EQ(getJavaMajorVersion(jre() + "/bin/java"), 11);
        EXPECT_EQ(readFile(jre() + "/lib/modules"), noiseBytes(200000));
        EXPECT_FALSE(fs::exists(download() + ".part"));
        EXPECT_FALSE(fs::exists(download()));
        const auto downloads = server.requestsFor(binaryPath);
        ASSERT_EQ(downloads.size(), 2u);
        // The first request tries to resume at the planted length; when that fails, the second
        // request starts over with no Range header.
        EXPECT_EQ(downloads[0].range, "bytes=" + std::to_string(c.partial.size()) + "-");
        EXPECT_EQ(downloads[1].range, "");
    }
}

TEST_F(managedJREInstall, NotFoundIsTheDownloadError) {
    publish({{.name = "jdk/bin/java", .content = test::fakeJavaScript("11.0.21"), .mode = 0755}});
    server.remove(binaryPath);
    const auto result = ensureManagedJRE(report);
    ASSERT_FALSE(result);
    // The 404 itself is the reported error, and no archive or runtime is left behind.
    EXPECT_EQ(result.error().message, "HTTP 404 downloading " + binaryURL());
    EXPECT_FALSE(fs::exists(jre()));
    EXPECT_FALSE(fs::exists(download()));
}

TEST_F(managedJREInstall, ChecksumMismatchDeletesTheArchiveAndInstallsNothing) {
    publish({{.name = "jdk/bin/java", .content = test::fakeJavaScript("11.0.21"), .mode = 0755}});
    const std::string published = test::fileSHA256Hex(dir / "published-bytes");
    // A well-formed 64-digit hex checksum that differs from the hash of the published bytes.
    const std::string wrong(64, '0');
    server.serveBytes(assetsPath, listingFor(wrong));

    const auto result = ensureManagedJRE(report);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "checksum mismatch for jre-download: expected " + wrong + ", got " + published);
    EXPECT_FALSE(fs::exists(download()));
    EXPECT_FALSE(fs::exists(download() + ".part"));
    EXPECT_FALSE(fs::exists(jre()));
    EXPECT_FALSE(fs::exists(launcherDir() + "/jre-staging"));
    // The last status line is still a download line, which shows installation never began.
    EXPECT_EQ(reports.back().first.rfind("Downloading Java runtime", 0), 0u) << "never reached installing";
}

TEST_F(managedJREInstall, UnusableListingStopsBeforeTheDownload) {
    publish({{.name = "jdk/bin/java", .content = test::fakeJavaScript("11.0.21"), .mode = 0755}});
    struct {
        std::optional<std::string> listing;  // nullopt: the listing answers 404
        std::string error;
    } cases[] = {
        {std::nullopt, "fetch Java runtime checksum: HTTP 404 for " + server.url(assetsPath) +
                           "?architecture=x64&image_type=jre&os=linux&vendor=eclipse"},
        {"not json", "read Java runtime checksum: the listing is not a JSON array"},
        {R"([{"binary":{"os":"linux","architecture":"x64","package":{"name":"x.tar.gz"}}}])",
         "read Java runtime checksum: the package has no checksum"},
    };
    // Each case leaves the listing unusable in a different way, and the error text names the step
    // that failed.
    for (const auto& c : cases) {
        if (c.listing)
            server.serveBytes(assetsPath, *c.listing);
        else
            server.remove(assetsPath);
        const auto result = ensureManagedJRE(report);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.error);
    }
    // Across all three cases the binary is never requested.
    EXPECT_TRUE(server.requestsFor(binaryPath).empty());
    EXPECT_FALSE(fs::exists(jre()));
}

TEST_F(managedJREInstall, FailedInstallKeepsTheArchiveUntilAFreshDownloadReplacesIt) {
    // The listing carries this HTML's real checksum, so verification passes and the failure comes
    // only at unpacking.
    publishBytes("<html>this is not an archive</html>");
    const auto first = ensureManagedJRE(report);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message, "unrecognized Java runtime archive (not zip or gzip)");
    // The verified archive is kept on disk after the failed install.
    EXPECT_TRUE(fs::exists(download()));
    EXPECT_FALSE(fs::exists(launcherDir() + "/jre-staging"));

    // Publishing a real archive also changes the checksum in the listing.
    publish({{.name = "jdk/bin/java", .content = test::fakeJavaScript("11.0.21"), .mode = 0755}});
    ASSERT_TRUE(ensureManagedJRE(report));
    const auto downloads = server.requestsFor(binaryPath);
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_EQ(downloads[1].range, "") << "a finished archive is never resumed";
    EXPECT_FALSE(fs::exists(download()));
}

}  // namespace
}  // namespace quillmar
