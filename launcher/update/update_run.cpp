#include "update/update_run.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "app/files.hpp"
#include "app/paths.hpp"
#include "java/managed_runtime.hpp"
#include "update/cache_archive.hpp"
#include "update/manifest.hpp"
#include "update/verified_download.hpp"

namespace quillmar {
namespace {

// Writes the manifest's raw bytes beside the destination and renames them into place, so a crash
// never leaves a half-written local manifest that would hide a pending update.
result<> writeLocalManifest(const std::string& path, const std::string& bytes) {
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(pathErrorText("open", temp, errno));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return fail(pathErrorText("write", temp, err));
        }
        done += static_cast<size_t>(n);
    }
    // An existing file may carry other permission bits; the stored copy is always 0644 less umask.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(pathErrorText("close", temp, err));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(pathErrorText("rename", path, err));
    }
    return {};
}

// Downloads and unpacks the cache archive; the archive never outlives the extraction.
result<> updateCache(const versionInfo& remote, const statusReporter& report) {
    const std::string archive = joinPath(launcherDir(), "cache.zip");
    const auto urls = assetDownloadURLs(remote.CacheURL, remote.CacheURLFallback, "cache.zip");
    report("Downloading new cache...", 25);
    if (auto got = downloadVerifiedFromMirrors(urls, archive, remote.CacheHash, "Downloading cache", 20, 40, report);
        !got) {
        return got;
    }
    report("Extracting cache...", 45);
    const std::string dest = cacheDir();
    if (auto made = makeDirs(dest); !made) return made;
    auto extracted = extractCacheZip(archive, dest);
    ::unlink(archive.c_str());
    return extracted;
}

// Holds the update lock of this home for its lifetime. Two launchers started on one home would
// otherwise delete each other's partial files, archives and clients. flock is released by the
// kernel when the process ends, so a killed run never leaves it held, and O_CLOEXEC keeps the
// Java probes and the game from inheriting it (a running game would block every later start).
struct updateLock {
    int fd = -1;
    updateLock() = default;
    updateLock(const updateLock&) = delete;
    updateLock& operator=(const updateLock&) = delete;
    ~updateLock() {
        if (fd >= 0) ::close(fd);  // closing the only descriptor releases the lock
    }
};

// Takes the update lock, waiting (and saying so) while another launcher holds it. A lock file that
// cannot be created (a read-only launcher directory) is no reason to stop: such a run cannot
// write anything another run could break, and its own failure will name the real cause.
void acquireUpdateLock(updateLock& lock, const statusReporter& report) {
    lock.fd = ::open(updateLockFile().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (lock.fd < 0) return;
    if (::flock(lock.fd, LOCK_EX | LOCK_NB) == 0) return;
    report("Waiting for another Quillmar Launcher to finish updating...", 0);
    while (::flock(lock.fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

result<> runUpdateSteps(const statusReporter& report) {
    if (auto made = ensureDirs(); !made) return made;
    updateLock lock;
    acquireUpdateLock(lock, report);

    report("Preparing Java runtime...", 5);
    // A missing runtime is not an update failure: the launch resolves Java again and says why.
    (void)ensureManagedJRE(report);

    report("Fetching remote version info...", 10);
    const std::string client = clientJarPath();
    auto fetched = fetchRemoteVersion();
    if (!fetched) {
        if (!fileExists(client)) {
            return fail(wrapError("could not fetch updates and client.jar is missing: ", fetched.error()));
        }
        report("Could not check for updates. Using installed client.", 100);
        return {};
    }
    const versionInfo& remote = fetched->info;
    const versionInfo local = loadLocalVersion();

    // Digests are compared as exact text here; only the file check ignores letter case.
    const bool cacheNeeded =
        !remote.CacheHash.empty() && (remote.CacheHash != local.CacheHash || !isCacheInstalled());
    if (cacheNeeded) {
        if (auto cached = updateCache(remote, report); !cached) return cached;
    }

    bool clientNeeded = !remote.ClientHash.empty() && (remote.ClientHash != local.ClientHash || !fileExists(client));
    if (!clientNeeded && !remote.ClientHash.empty() && fileExists(client)) {
        if (!verifyFileSHA256(client, remote.ClientHash)) {
            ::unlink(client.c_str());
            clientNeeded = true;
        }
    }
    if (clientNeeded) {
        report("Downloading new client...", 55);
        const auto urls = assetDownloadURLs(remote.ClientURL, remote.ClientURLFallback, "client.jar");
        if (auto got = downloadVerifiedFromMirrors(urls, client, remote.ClientHash, "Downloading client", 55, 85, report);
            !got) {
            return got;
        }
    }

    if (!fileExists(client)) return fail("client.jar is missing after update check (" + client + ")");
    if (!remote.ClientHash.empty()) {
        if (auto verified = verifyFileSHA256(client, remote.ClientHash); !verified) {
            ::unlink(client.c_str());
            return verified;
        }
    }

    if (cacheNeeded || clientNeeded) {
        report("Saving version info...", 95);
        if (auto saved = writeLocalManifest(localVersionFile(), fetched->raw); !saved) return saved;
    }
    report("Quillmar is up to date!", 100);
    return {};
}

}  // namespace

result<> runUpdates(const statusReporter& report) {
    // A hostile or broken peer must never end the process without the failure line; documents read
    // whole are capped, and anything that still runs out of memory fails the run like any error.
    try {
        return runUpdateSteps(report);
    } catch (const std::bad_alloc&) {
        return fail("update run ran out of memory");
    }
}

}  // namespace quillmar
