#include "update/verified_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/build_config.hpp"
#include "app/files.hpp"
#include "app/player_texts.hpp"
#include "app/text.hpp"
#include "net/http.hpp"
#include "update/patch_attempt.hpp"

namespace quillmar {
namespace {

void pauseFor(std::chrono::seconds duration) {
    if (const std::optional<pauseFunction> pause = retryPauseOverride.current())
        (*pause)(duration);
    else
        std::this_thread::sleep_for(duration);
}

void report(const statusReporter& reporter, const std::string& text, int percent) {
    if (reporter) reporter(text, percent);
}

// Judges a digest taken of the file at `path` against the expected one.
result<> checkDigest(const std::string& path, const std::string& expected, const result<std::string>& digest) {
    if (!digest) return fail(wrapError("hash check failed for " + baseName(path) + ": ", digest.error()));
    if (!equalsIgnoringCase(*digest, expected))
        return fail("hash mismatch for " + baseName(path) + " (expected " + expected + ", got " + *digest + ")");
    return {};
}

// The digest of what one download attempt wrote, taken as it wrote it: the file is not read back
// once its last byte is in. Bytes a resumed attempt keeps are read from the partial file first.
struct writtenDigest {
    result<sha256Stream> stream = fail("the download reported none of its bytes");
};

partFileWatcher digestAsWritten(writtenDigest& digest) {
    return {
        .kept =
            [&digest](const std::string& partPath, int64_t keptBytes) {
                digest.stream = startSHA256();
                if (!digest.stream) return;
                if (auto added = addFileStartToSHA256(*digest.stream, partPath, keptBytes); !added)
                    digest.stream = fail(added.error());
            },
        .wrote =
            [&digest](std::string_view bytes) {
                if (digest.stream) addToSHA256(*digest.stream, bytes);
            },
    };
}

result<std::string> finishedDigest(writtenDigest& digest) {
    if (!digest.stream) return fail(digest.stream.error());
    return finishSHA256(*digest.stream);
}

}  // namespace

constinit testOverride<pauseFunction> retryPauseOverride;

std::chrono::seconds retryPause(int attempt) { return std::chrono::seconds(attempt); }

result<> verifyFileSHA256(const std::string& path, const std::string& expected) {
    if (expected.empty()) return {};
    return checkDigest(path, expected, fileSHA256(path));
}

std::string productionAssetURL(const std::string& fileName) {
    std::string base = "https://" + downloadHost() + "/downloads";
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/" + fileName;
}

std::vector<std::string> assetDownloadURLs(const std::string& primary, const std::string& fallback,
                                           const std::string& fileName) {
    std::vector<std::string> urls;
    for (const std::string& offered : {productionAssetURL(fileName), primary, fallback}) {
        std::string url(trimSpace(offered));
        if (url.empty()) continue;
        bool seen = false;
        for (const std::string& taken : urls)
            seen = seen || taken == url;
        if (!seen) urls.push_back(std::move(url));
    }
    return urls;
}

result<> downloadFileVerified(const std::string& url, const std::string& destination, const std::string& expected,
                              const std::string& label, int from, int to, const statusReporter& reporter) {
    error last;
    // Every failure is retried (a full disk may be freed meanwhile), but a failure on the local file
    // is what the player can act on: it wins over a later peer error in the final message.
    std::vector<error> localFailures;
    for (int attempt = 1; attempt <= downloadAttempts; ++attempt) {
        if (attempt > 1) {
            report(reporter, stages::retryingDownloadText(attempt, downloadAttempts), from);
            pauseFor(retryPause(attempt));
        }
        // Without an expected digest any complete file is accepted, so nothing is digested.
        writtenDigest written;
        const partFileWatcher watcher = expected.empty() ? partFileWatcher{} : digestAsWritten(written);
        auto downloaded = downloadFile(url, destination, label, from, to, reporter, watcher);
        if (!downloaded) {
            // Nothing unverified may stay at the destination; only a resumable failure keeps its bytes.
            ::unlink(destination.c_str());
            discardPartFileUnlessResumable(destination, downloaded.error());
            last = downloaded.error();
            if (last.localFile) localFailures.push_back(last);
            continue;
        }
        auto verified = expected.empty() ? result<>{} : checkDigest(destination, expected, finishedDigest(written));
        if (verified) return {};
        ::unlink(destination.c_str());
        discardPartFile(destination);
        last = verified.error();
    }
    return fail(wrapError("download failed after " + std::to_string(downloadAttempts) + " attempts: ",
                          localFailures.empty() ? last : localFailures.back()));
}

result<> downloadVerifiedFromMirrors(const std::vector<std::string>& urls, const std::string& destination,
                                     const std::string& expected, const std::string& label, int from, int to,
                                     const statusReporter& reporter, const std::string& olderCopy) {
    if (urls.empty()) return fail("no download location for " + baseName(destination));
    error last;
    std::vector<error> localFailures;  // as in downloadFileVerified: a local cause outranks a later peer error
    for (size_t i = 0; i < urls.size(); ++i) {
        if (i > 0) {
            report(reporter, stages::tryingMirrorText(label, i + 1, urls.size()), from);
        }
        if (!olderCopy.empty() && canTryPatch(destination, olderCopy, expected) &&
            patchFromOlderCopy(urls[i], destination, olderCopy, expected, label, from, to, reporter))
            return {};
        auto downloaded = downloadFileVerified(urls[i], destination, expected, label, from, to, reporter);
        if (downloaded) return {};
        last = downloaded.error();
        if (last.localFile) localFailures.push_back(last);
    }
    return fail(localFailures.empty() ? last : localFailures.back());
}

}  // namespace quillmar
