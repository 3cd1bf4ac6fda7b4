#include "update/update_run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "app/files.hpp"
#include "app/paths.hpp"
#include "app/player_texts.hpp"
#include "app/replace_file.hpp"
#include "app/scoped_fd.hpp"
#include "app/update_lock.hpp"
#include "java/managed_runtime.hpp"
#include "update/cache_archive.hpp"
#include "update/kept_archive.hpp"
#include "update/manifest.hpp"
#include "update/manifest_signature.hpp"
#include "update/verified_download.hpp"

namespace quillmar {
namespace {

// Writes the manifest's raw bytes beside the destination and renames them into place, so a crash
// never leaves a half-written local manifest that would hide a pending update. The temporary has a
// fixed name, so one left by a crash is simply reused by the next run.
result<> writeLocalManifest(const std::string& path, const std::string& bytes) {
    const std::string temp = path + ".tmp";
    // An existing file may carry other permission bits; the stored copy is always 0644 less umask.
    scopedFd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.fd < 0) return fail(pathErrorText("open", temp, errno));
    const auto write = [&bytes](int fd, const std::string& shown) { return writeAll(fd, bytes, shown); };
    return renameIntoPlace({.name = temp, .file = std::move(file)}, path, write, closeErrors::reported,
                           {.temporary = temp, .target = path});
}

void report(const statusReporter& reporter, const stages::statusStage& stage) { reporter(stage.text, stage.percent); }

// `olderCopy` is an earlier version of the file that a patch may take known blocks from.
result<> download(const std::vector<std::string>& urls, const std::string& destination, const std::string& digest,
                  const stages::transferRange& range, const statusReporter& reporter, const std::string& olderCopy) {
    return downloadVerifiedFromMirrors(urls, destination, digest, range.label, range.from, range.to, reporter,
                                       olderCopy);
}

// Only a regular file counts as the installed client: a named pipe in its place would block the
// digest and then the game, so it is replaced like a missing client.
bool clientPresent(const std::string& client) { return isRegularFile(client); }

// The cache is needed when the manifest names one and it changed or is not fully installed; the
// installation is only examined when the digests agree.
bool cacheNeeded(const versionInfo& remote, const versionInfo& local) {
    return !remote.CacheHash.empty() && (remote.CacheHash != local.CacheHash || !isCacheInstalled());
}

// Downloads (or patches from the kept archive) and unpacks the cache archive; after a successful
// extraction the archive is kept for the next patch when the disk can spare it.
result<> updateCache(const versionInfo& remote, const statusReporter& reporter) {
    const std::string archive = joinPath(launcherDir(), "cache.zip");
    const auto urls = assetDownloadURLs(remote.CacheURL, remote.CacheURLFallback, "cache.zip");
    report(reporter, stages::downloadingCache);
    if (auto got = download(urls, archive, remote.CacheHash, stages::cacheTransfer, reporter, keptCacheArchivePath());
        !got)
        return fail(got.error());
    report(reporter, stages::extractingCache);
    const std::string dest = cacheDir();
    if (auto made = makeDirs(dest); !made) return fail(made.error());
    auto extracted = extractCacheZip(archive, dest);
    if (extracted)
        keepCacheArchive(archive);
    else
        ::unlink(archive.c_str());
    return extracted;
}

// The client is needed when the manifest names one and it changed or is missing, or when the
// installed file no longer matches (then it is deleted first).
bool clientNeeded(const versionInfo& remote, const versionInfo& local, const std::string& client) {
    if (remote.ClientHash.empty()) return false;
    if (remote.ClientHash != local.ClientHash || !clientPresent(client)) return true;
    if (verifyFileSHA256(client, remote.ClientHash)) return false;
    ::unlink(client.c_str());
    return true;
}

result<> updateClient(const versionInfo& remote, const std::string& client, const statusReporter& reporter) {
    report(reporter, stages::downloadingClient);
    const auto urls = assetDownloadURLs(remote.ClientURL, remote.ClientURLFallback, "client.jar");
    // The installed client, when there is one, is the older copy a patch starts from.
    return download(urls, client, remote.ClientHash, stages::clientTransfer, reporter, client);
}

// The last word on the client, whatever path led here. It hashes the file again even right after
// a verified download or the check in clientNeeded: this is the check that guards what LAUNCH
// will run, and it must not depend on how the earlier steps went.
result<> checkInstalledClient(const versionInfo& remote, const std::string& client) {
    if (!clientPresent(client)) return fail("client.jar is missing after update check (" + client + ")");
    if (remote.ClientHash.empty()) return {};
    auto verified = verifyFileSHA256(client, remote.ClientHash);
    if (!verified) ::unlink(client.c_str());
    return verified;
}

result<> runUpdateSteps(const statusReporter& reporter) {
    if (auto made = ensureDirs(); !made) return fail(made.error());
    // Two launchers on one home would otherwise delete each other's partial files, archives and
    // clients.
    const updateLockHold lock = holdUpdateLock(reporter);

    report(reporter, stages::preparingJava);
    // A missing runtime is not an update failure: the launch resolves Java again and says why.
    (void)ensureManagedJRE(reporter);

    report(reporter, stages::fetchingManifest);
    const std::string client = clientJarPath();
    auto fetched = fetchPublishedVersion();
    if (!fetched) {
        if (!clientPresent(client)) {
            return fail(wrapError("could not fetch updates and client.jar is missing: ", fetched.error()));
        }
        report(reporter, stages::offline);  // the installed files are used as they are, unchecked
        return {};
    }
    const versionInfo& remote = fetched->info;
    const versionInfo local = loadLocalVersion();

    const bool cacheChanged = cacheNeeded(remote, local);
    if (cacheChanged) {
        if (auto updated = updateCache(remote, reporter); !updated) return fail(updated.error());
    }
    const bool clientChanged = clientNeeded(remote, local, client);
    if (clientChanged) {
        if (auto updated = updateClient(remote, client, reporter); !updated) return fail(updated.error());
    }
    if (auto checked = checkInstalledClient(remote, client); !checked) return fail(checked.error());

    if (cacheChanged || clientChanged) {
        report(reporter, stages::savingManifest);
        if (auto saved = writeLocalManifest(localVersionFile(), fetched->raw); !saved) return fail(saved.error());
    }
    // Only a run that ends ready raises the floor against replayed releases.
    if (auto kept = keepAcceptedSequence(*fetched); !kept) return fail(kept.error());
    report(reporter, stages::upToDate);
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
