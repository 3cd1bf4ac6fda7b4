#include "update/update_run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

}  // namespace

result<> runUpdates(const statusReporter& report) {
    if (auto made = ensureDirs(); !made) return made;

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

}  // namespace quillmar
