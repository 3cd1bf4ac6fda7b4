// Update runs meeting what a player's machine does to them: a second launcher on the same home,
// a full disk or a directory where the client belongs, a run killed while it unpacks the cache,
// and a manifest host that sends far more than a manifest.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "app/paths.hpp"
#include "release_fixture.hpp"
#include "support/archive_builders.hpp"
#include "support/fake_java.hpp"
#include "update/update_run.hpp"
#include "update/verified_download.hpp"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::sharedRelease;
using test::writeFile;

bool exitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

std::vector<std::string> leftoverPartsAndArchives() {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(launcherDir())) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".part") || name == "cache.zip") found.push_back(name);
    }
    return found;
}

// ---- Two launchers on one home -------------------------------------------------------------

struct secondStart {
    const char* name;
    const char* whenFirstSays;  // the first run's output line after which the second one starts
};

void PrintTo(const secondStart& c, std::ostream* os) { *os << c.name; }

class twoLaunchers : public ::testing::TestWithParam<secondStart> {};

TEST_P(twoLaunchers, bothEndReadyWithWholeFiles) {
    test::tempDir logs;
    test::httpsServer server;
    test::launcherHome home(server);
    const auto& rel = sharedRelease();
    server.serveBytes("/downloads/client.jar", rel.client);
    server.serveFile("/downloads/cache.zip", rel.cacheZipPath);
    server.serveBytes(test::manifestPath, test::manifestJSON(rel.clientDigest, rel.cacheDigest));
    // Slow transfers keep the first run busy at every stage the second one may start in.
    server.setFault("/downloads/cache.zip", {.bytesPerSecond = 64 * 1024});
    server.setFault("/downloads/client.jar", {.bytesPerSecond = 16 * 1024});

    const std::string firstLog = logs / "first.log", secondLog = logs / "second.log";
    const pid_t first = test::startUpdateCheck(firstLog, server.hostPort(), {.instantRetries = true});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(test::waitForText(firstLog, GetParam().whenFirstSays)) << readFile(firstLog);
    const pid_t second = test::startUpdateCheck(secondLog, server.hostPort(), {.instantRetries = true});
    ASSERT_GT(second, 0);
    const int firstStatus = test::waitForExit(first), secondStatus = test::waitForExit(second);

    EXPECT_TRUE(exitedWith(firstStatus, 0)) << readFile(firstLog);
    EXPECT_TRUE(exitedWith(secondStatus, 0)) << readFile(secondLog);
    EXPECT_TRUE(readFile(firstLog).ends_with("ready\n")) << readFile(firstLog);
    EXPECT_TRUE(readFile(secondLog).ends_with("ready\n")) << readFile(secondLog);
    EXPECT_NE(readFile(secondLog).find("0\tWaiting for another Quillmar Launcher (process " + std::to_string(first) +
                                       ") to finish updating...\n"),
              std::string::npos)
        << readFile(secondLog);
    // The second run found the first one's work complete: nothing was fetched twice.
    EXPECT_EQ(server.requestsFor("/downloads/cache.zip").size(), 1u);
    EXPECT_EQ(server.requestsFor("/downloads/client.jar").size(), 1u);

    EXPECT_EQ(readFile(clientJarPath()), rel.client);
    EXPECT_EQ(test::sizeOf(joinPath(cacheDir(), "main_file_cache.dat2")), 50'000'000);
    EXPECT_EQ(readFile(joinPath(cacheDir(), "main_file_cache.idx255")), "index");
    EXPECT_EQ(leftoverPartsAndArchives(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(startedWhileTheFirstIs, twoLaunchers,
                         ::testing::Values(secondStart{"preparingJava", "5\tPreparing Java runtime...\n"},
                                           secondStart{"downloadingTheCache", "25\tDownloading new cache...\n"},
                                           secondStart{"extractingTheCache", "45\tExtracting cache...\n"},
                                           secondStart{"downloadingTheClient", "55\tDownloading new client...\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(updateLock, isReleasedWhenTheHoldingProcessIsKilled) {
    test::tempDir logs;
    test::httpsServer server;
    test::launcherHome home(server);
    const auto& rel = sharedRelease();
    server.serveBytes("/downloads/client.jar", rel.client);
    server.serveBytes(test::manifestPath, test::manifestJSON(rel.clientDigest, ""));
    server.setFault("/downloads/client.jar", {.bytesPerSecond = 4 * 1024});

    const std::string killedLog = logs / "killed.log", nextLog = logs / "next.log";
    const pid_t killed = test::startUpdateCheck(killedLog, server.hostPort());
    ASSERT_TRUE(test::waitForText(killedLog, "55\tDownloading new client...\n")) << readFile(killedLog);
    ::kill(killed, SIGKILL);
    test::waitForExit(killed);

    server.clearFault("/downloads/client.jar");
    const int status = test::waitForExit(test::startUpdateCheck(nextLog, server.hostPort()));
    EXPECT_TRUE(exitedWith(status, 0)) << readFile(nextLog);
    EXPECT_EQ(readFile(nextLog).find("Waiting for another"), std::string::npos) << readFile(nextLog);
    EXPECT_EQ(readFile(clientJarPath()), rel.client);
}

// A launcher waiting for the lock frees at once when the holder is killed, and then does the
// whole run itself.
TEST(updateLock, aWaiterGoesOnAtOnceWhenTheHolderIsKilled) {
    test::tempDir logs;
    test::httpsServer server;
    test::launcherHome home(server);
    const auto& rel = sharedRelease();
    server.serveBytes("/downloads/client.jar", rel.client);
    server.serveBytes(test::manifestPath, test::manifestJSON(rel.clientDigest, ""));
    server.setFault("/downloads/client.jar", {.bytesPerSecond = 4 * 1024});

    const std::string holderLog = logs / "holder.log", waiterLog = logs / "waiter.log";
    const pid_t holder = test::startUpdateCheck(holderLog, server.hostPort());
    ASSERT_TRUE(test::waitForText(holderLog, "55\tDownloading new client...\n")) << readFile(holderLog);
    const pid_t waiter = test::startUpdateCheck(waiterLog, server.hostPort());
    ASSERT_TRUE(test::waitForText(waiterLog, "(process " + std::to_string(holder) + ") to finish updating...\n"))
        << readFile(waiterLog);
    server.clearFault("/downloads/client.jar");
    ::kill(holder, SIGKILL);
    test::waitForExit(holder);

    const int status = test::waitForExit(waiter);
    EXPECT_TRUE(exitedWith(status, 0)) << readFile(waiterLog);
    EXPECT_TRUE(readFile(waiterLog).ends_with("ready\n")) << readFile(waiterLog);
    EXPECT_EQ(readFile(clientJarPath()), rel.client);
}

// What a waiter says depends on what the holder wrote into the lock file: its process id followed
// by a line break, or (an older launcher, a holder that has not written yet, a damaged file) the
// text without one.
TEST(updateLock, theWaitingTextNamesTheHolderWhenTheFileDoes) {
    struct holderFile {
        const char* content;
        const char* expected;
    } cases[] = {
        {"4242\n", "0\tWaiting for another Quillmar Launcher (process 4242) to finish updating...\n"},
        {"", "0\tWaiting for another Quillmar Launcher to finish updating...\n"},
        {"4242", "0\tWaiting for another Quillmar Launcher to finish updating...\n"},
        {"not a pid\n", "0\tWaiting for another Quillmar Launcher to finish updating...\n"},
        {"-7\n", "0\tWaiting for another Quillmar Launcher to finish updating...\n"},
    };
    for (const auto& c : cases) {
        test::tempDir logs;
        test::httpsServer server;
        test::launcherHome home(server);
        const auto& rel = sharedRelease();
        server.serveBytes("/downloads/client.jar", rel.client);
        server.serveBytes(test::manifestPath, test::manifestJSON(rel.clientDigest, ""));
        ASSERT_TRUE(ensureDirs());

        // This process holds the lock the way another launcher would.
        const int fd = ::open(updateLockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        writeFile(updateLockFile(), c.content);

        const std::string log = logs / "waiter.log";
        const pid_t waiter = test::startUpdateCheck(log, server.hostPort());
        EXPECT_TRUE(test::waitForText(log, "finish updating...\n")) << c.content;
        ::close(fd);  // releases the lock
        const int status = test::waitForExit(waiter);

        EXPECT_NE(readFile(log).find(c.expected), std::string::npos) << c.content << "\n" << readFile(log);
        EXPECT_TRUE(exitedWith(status, 0)) << readFile(log);
    }
}

// A LAUNCH that needs the managed runtime while another launcher's update run installs it waits for
// that run, then finds the runtime in place: one download, one whole runtime, and a launch.
TEST(updateLock, aLaunchWaitsForTheRuntimeAnUpdateRunInstalls) {
    test::tempDir logs, home, noJava;
    test::scopedEnv homeEnv("HOME", home.path);
    test::scopedEnv javaHomeEnv("JAVA_HOME", std::nullopt);
    test::scopedEnv pathEnv("PATH", noJava.path);
    test::httpsServer server;
    test::scopedLauncherHosts hosts(server);  // and the test CA for the children
    const auto& rel = sharedRelease();
    server.serveBytes("/downloads/client.jar", rel.client);
    server.serveBytes(test::manifestPath, test::manifestJSON(rel.clientDigest, ""));
    // The runtime answers "-version" as Java 11 and otherwise plays a client that keeps running.
    test::tempDir runtime;
    const std::string java = readFile(test::makeScriptedLaunchRuntime(runtime.path, "exec /bin/sleep 2"));
    std::string padding(256 * 1024, '\0');
    unsigned state = 2463534242u;  // bytes that do not compress, so the download takes a while
    for (auto& c : padding) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
    }
    const std::string archive = logs / "jre.tar.gz";
    test::writeTarGz(archive, {{.name = "jdk-11.0.21+9-jre/bin/java", .content = java, .mode = 0755},
                               {.name = "jdk-11.0.21+9-jre/lib/modules", .content = padding, .mode = 0644}});
    const std::string binaryPath = "/v3/binary/latest/11/ga/linux/x64/jre/hotspot/normal/eclipse";
    server.serveFile(binaryPath, archive);
    server.serveBytes("/v3/assets/latest/11/hotspot",
                      R"([{"binary":{"os":"linux","architecture":"x64","image_type":"jre","package":{"checksum":")" +
                          test::sha256Hex(readFile(archive)) + R"("}}}])");
    server.setFault(binaryPath, {.bytesPerSecond = 128 * 1024});
    // The player had the client already; only the runtime is missing.
    ASSERT_TRUE(ensureDirs());
    writeFile(clientJarPath(), rel.client);

    const std::string updateLog = logs / "update.log", launchLog = logs / "launch.log";
    const pid_t update = test::startUpdateCheck(updateLog, server.hostPort());
    ASSERT_TRUE(test::waitForText(updateLog, "8\tDownloading Java 11 runtime (one-time setup)...\n"))
        << readFile(updateLog);
    const pid_t launch = test::startUpdateCheck(launchLog, server.hostPort(), {.program = test::headless::launch});
    const int updateStatus = test::waitForExit(update), launchStatus = test::waitForExit(launch);

    EXPECT_TRUE(exitedWith(updateStatus, 0)) << readFile(updateLog);
    EXPECT_TRUE(exitedWith(launchStatus, 0)) << readFile(launchLog);
    EXPECT_TRUE(readFile(launchLog).ends_with("launched\n")) << readFile(launchLog);
    EXPECT_NE(readFile(launchLog).find("0\tWaiting for another Quillmar Launcher (process " + std::to_string(update) +
                                       ") to finish updating...\n"),
              std::string::npos)
        << readFile(launchLog);
    EXPECT_EQ(server.requestsFor(binaryPath).size(), 1u);
    EXPECT_EQ(readFile(managedJREDir() + "/bin/java"), java);
    EXPECT_EQ(test::sizeOf(managedJREDir() + "/lib/modules"), static_cast<std::int64_t>(padding.size()));
    EXPECT_FALSE(std::filesystem::exists(launcherDir() + "/jre-download.part"));
    EXPECT_FALSE(std::filesystem::exists(launcherDir() + "/jre-staging"));
}

// ---- A start without HOME ------------------------------------------------------------------

// Without HOME the launcher keeps its files below the directory it was started in. A LAUNCH there
// installs the managed runtime and starts the client with it, although the client starts in the
// launcher directory, below which the relative paths name nothing.
TEST(noHome, aLaunchInstallsTheRuntimeBelowTheStartingDirectoryAndStartsTheClient) {
    test::tempDir logs, work, noJava;
    const test::scopedCwd cwd(work.path);
    test::scopedEnv homeEnv("HOME", std::nullopt);
    test::scopedEnv javaHomeEnv("JAVA_HOME", std::nullopt);
    test::scopedEnv pathEnv("PATH", noJava.path);
    test::httpsServer server;
    test::scopedLauncherHosts hosts(server);  // and the test CA for the child
    // The runtime answers "-version" as Java 11 and otherwise plays a client that notes where it
    // runs and keeps running.
    test::tempDir runtime;
    const std::string java =
        readFile(test::makeScriptedLaunchRuntime(runtime.path, "pwd -P > client.cwd\nexec /bin/sleep 2"));
    const std::string archive = logs / "jre.tar.gz";
    test::writeTarGz(archive, {{.name = "jdk-11.0.21+9-jre/bin/java", .content = java, .mode = 0755}});
    server.serveFile("/v3/binary/latest/11/ga/linux/x64/jre/hotspot/normal/eclipse", archive);
    server.serveBytes("/v3/assets/latest/11/hotspot",
                      R"([{"binary":{"os":"linux","architecture":"x64","image_type":"jre","package":{"checksum":")" +
                          test::sha256Hex(readFile(archive)) + R"("}}}])");
    ASSERT_EQ(launcherDir(), ".quillmar/Launcher");
    ASSERT_TRUE(makeDirs(launcherDir()));
    writeFile(clientJarPath(), "a client");

    const std::string log = logs / "launch.log";
    const pid_t launch = test::startUpdateCheck(log, server.hostPort(), {.program = test::headless::launch});
    const int status = test::waitForExit(launch);

    EXPECT_EQ(readFile(work / ".quillmar/Launcher/jre/bin/java"), java);
    ASSERT_TRUE(exitedWith(status, 0)) << readFile(log);
    EXPECT_TRUE(readFile(log).ends_with("launched\n")) << readFile(log);
    const std::string launcherDirHere = fs::canonical(work / ".quillmar/Launcher").string();
    EXPECT_TRUE(test::waitForText(work / ".quillmar/Launcher/client.cwd", launcherDirHere + "\n"));
    // The event log, in the starting directory, names the paths as they were found.
    EXPECT_NE(readFile(work / "debug-b34efe.log")
                  .find("{\"data\":{\"launchJava\":\".quillmar/Launcher/jre/bin/java\",\"resolvedJava\":\".quillmar/"
                        "Launcher/jre/bin/java\",\"workDir\":\".quillmar/Launcher\"},\"hypothesisId\":\"H4\""),
              std::string::npos)
        << readFile(work / "debug-b34efe.log");
}

// ---- A local fault names its cause ---------------------------------------------------------

struct localFault {
    const char* name;
    const char* expectedWords;             // what the player must read in the final message
    void (*arrange)();                     // puts the fault in place
    rlim_t fileSizeLimit = RLIM_INFINITY;  // a full disk, as far as the run's writes can tell
};

void PrintTo(const localFault& c, std::ostream* os) { *os << c.name; }

class localFaults : public ::testing::TestWithParam<localFault> {};

TEST_P(localFaults, finalMessageNamesTheLocalCauseNotTheLastMirror) {
    const scopedTestOverride instantRetries(retryPauseOverride, [](std::chrono::seconds) {});
    test::httpsServer server;
    test::launcherHome home(server);
    const auto& rel = sharedRelease();
    // The site serves the client; both manifest locations answer 404, so the last error any
    // location gives is a 404 that says nothing about why the site's copy was not kept.
    server.serveBytes("/downloads/client.jar", rel.client);
    server.serveBytes(test::manifestPath, test::manifestJSON(rel.clientDigest, "", server.url("/primary/client.jar"),
                                                             "", server.url("/fallback/client.jar")));
    ASSERT_TRUE(makeDirs(launcherDir()));
    GetParam().arrange();

    auto outcome = [&] {
        test::scopedFileSizeLimit fullDisk(GetParam().fileSizeLimit);
        return runUpdates([](const std::string&, int) {});
    }();

    ASSERT_FALSE(outcome);
    const std::string& message = outcome.error().message;
    EXPECT_TRUE(message.starts_with("download failed after 5 attempts: ")) << message;
    EXPECT_NE(message.find(GetParam().expectedWords), std::string::npos) << message;
    EXPECT_EQ(message.find("HTTP 404"), std::string::npos) << message;
    // Every location was still tried five times: the retries are kept.
    EXPECT_EQ(server.requestsFor("/fallback/client.jar").size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(
    onTheClientDownload, localFaults,
    ::testing::Values(localFault{"fullDisk", "file too large", [] {}, 8 * 1024},
                      localFault{"clientIsADirectory", "is a directory",
                                 [] { writeFile(joinPath(clientJarPath(), "keeps-it-non-empty"), "x"); }},
                      localFault{"partialFileIsADirectory", "is a directory",
                                 [] { writeFile(joinPath(clientJarPath() + ".part", "keeps-it-non-empty"), "x"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A run killed while it unpacks the cache -----------------------------------------------

TEST(killedExtraction, neverLeavesATruncatedCacheFileBehind) {
    test::tempDir files, logs;
    // Large entries after the data file, so a kill lands while a later file is being rewritten.
    std::vector<test::archiveEntry> entries = {
        {.name = "Cache/LIVE/main_file_cache.dat2", .content = std::string(50'000'000, '\0')},
        {.name = "Cache/LIVE/main_file_cache.idx255", .content = "index"},
    };
    for (int i = 0; i < 4; ++i) {
        entries.push_back({.name = "Cache/LIVE/main_file_cache.idx" + std::to_string(i),
                           .content = std::string(48 << 20, static_cast<char>('a' + i))});
    }
    const std::string zip = files / "cache.zip";
    test::writeZip(zip, entries);

    test::httpsServer server;
    test::launcherHome home(server);
    const auto& rel = sharedRelease();
    server.serveBytes("/downloads/client.jar", rel.client);
    server.serveFile("/downloads/cache.zip", zip);
    server.serveBytes(test::manifestPath, test::manifestJSON(rel.clientDigest, test::fileSHA256Hex(zip)));

    const std::string log = logs / "runs.log";
    ASSERT_TRUE(exitedWith(test::waitForExit(test::startUpdateCheck(log, server.hostPort())), 0)) << readFile(log);

    const std::string dat2 = joinPath(cacheDir(), "main_file_cache.dat2");
    for (int delayMs : {0, 40, 120}) {
        SCOPED_TRACE("killed " + std::to_string(delayMs) + " ms after the data file was complete");
        fs::remove(dat2);  // the player deleted the data file: the next run repairs the cache
        const pid_t repair = test::startUpdateCheck(log, server.hostPort());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (test::sizeOf(dat2) < 50'000'000 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(repair, SIGKILL);
        test::waitForExit(repair);

        // Whatever the kill interrupted, each file is whole, and the next start ends ready.
        for (const auto& entry : entries) {
            const std::string path = joinPath(cacheDir(), entry.name.substr(std::string("Cache/LIVE/").size()));
            if (fs::exists(path)) {
                EXPECT_EQ(test::sizeOf(path), static_cast<std::int64_t>(entry.content.size())) << path;
            }
        }
        ASSERT_TRUE(exitedWith(test::waitForExit(test::startUpdateCheck(log, server.hostPort())), 0)) << readFile(log);
        for (const auto& entry : entries) {
            const std::string path = joinPath(cacheDir(), entry.name.substr(std::string("Cache/LIVE/").size()));
            ASSERT_EQ(test::sizeOf(path), static_cast<std::int64_t>(entry.content.size())) << path;
            EXPECT_EQ(readFile(path) == entry.content, true) << path;
        }
    }
}

// ---- A manifest host that never stops sending ----------------------------------------------

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool addressSpaceLimitWorks = false;  // sanitizers reserve terabytes of address space
#else
constexpr bool addressSpaceLimitWorks = true;
#endif

TEST(boundedDocuments, hugeManifestEndsWithTheFailureLineUnderAMemoryLimit) {
    if (!addressSpaceLimitWorks) GTEST_SKIP() << "an address-space limit cannot be combined with a sanitizer";
    test::tempDir files, logs;
    // A sparse file: 3 GiB of zeros served from disk, costing the test nothing.
    const std::string huge = files / "version.json";
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 3LL << 30), 0);
        ::close(fd);
    }
    test::httpsServer server;
    test::launcherHome home(server);
    server.serveFile(test::manifestPath, huge);

    const std::string log = logs / "run.log";
    const int status =
        test::waitForExit(test::startUpdateCheck(log, server.hostPort(), {.addressSpaceLimit = rlim_t(1) << 30}));
    EXPECT_TRUE(exitedWith(status, 1)) << "wait status " << status << "\n" << readFile(log);
    // The cap ends the fetch with its own words before the body can fill memory.
    EXPECT_NE(readFile(log).find("failed\tUpdate Failed\tcould not fetch updates and client.jar is missing: "),
              std::string::npos)
        << readFile(log);
    EXPECT_NE(readFile(log).find("response body larger than 4 MiB"), std::string::npos) << readFile(log);
}

}  // namespace
}  // namespace quillmar
