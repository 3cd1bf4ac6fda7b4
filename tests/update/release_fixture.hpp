// A real release for the update-run scenarios: a client jar, a cache archive whose data file is
// large enough to count as installed, and manifests that name them, plus a launcher home with a
// Java 11 runtime so the Java step has nothing to install.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/status_reporter.hpp"
#include "support/launcher_hosts.hpp"
#include "support/local_https.hpp"
#include "support/temp_dir.hpp"

namespace quillmar::test {

inline constexpr const char* manifestPath = "/quillmar-hub/releases/main/version.json";

// Bytes and digests of one release, built once per test process.
struct release {
    std::string client;        // client.jar content
    std::string clientDigest;  // its SHA-256, lower case
    std::string cacheZipPath;  // cache.zip on disk (50,000,000-byte dat2, small idx255, one extra file)
    std::string cacheDigest;
};
const release& sharedRelease();

// A version.json naming the digests and the primary URLs (empty ones are written as ""), and a
// client fallback URL when one is given.
std::string manifestJSON(const std::string& clientHash, const std::string& cacheHash, const std::string& clientURL = "",
                         const std::string& cacheURL = "", const std::string& clientFallbackURL = "");

// HOME and JAVA_HOME (a fake Java 11) set for the scope; the launcher's hosts point at `server`.
struct launcherHome {
    explicit launcherHome(const httpsServer& server);
    tempDir home;
    scopedEnv homeEnv;
    tempDir javaHome;
    scopedEnv javaHomeEnv;
    scopedLauncherHosts hosts;
};

// Which headless program a child process runs.
enum class headless {
    updateCheck,  // the update run, as quillmar-update-check
    launch,       // one LAUNCH: the game launch with its Java setup, as the window's launch worker
};

// How to start the test build of a headless program in a child process.
struct checkOptions {
    headless program = headless::updateCheck;
    bool instantRetries = false;                // no pauses between download attempts
    std::optional<rlim_t> addressSpaceLimit{};  // RLIMIT_AS of the child, in bytes
};

// Starts the headless program (the update check unless `options` says otherwise) against `host` with this process's
// environment (HOME, JAVA_HOME, SSL_CERT_FILE); its standard output and error are appended to `logPath`. -1 when it
// cannot start.
pid_t startUpdateCheck(const std::string& logPath, const std::string& host, const checkOptions& options = {});

// Waits for the child and returns its raw wait status.
int waitForExit(pid_t pid);

// Waits until the file holds `text` (true), or the limit passes (false).
bool waitForText(const std::string& path, const std::string& text,
                 std::chrono::milliseconds limit = std::chrono::seconds(60));

// The block index that the publisher's tool (tools/make-release --index) writes for `bytes`.
std::string publishedIndex(const std::string& bytes);

// The size of a file, 0 when it does not exist.
std::int64_t sizeOf(const std::string& path);

}  // namespace quillmar::test
