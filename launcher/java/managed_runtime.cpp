#include "java/managed_runtime.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/build_config.hpp"
#include "app/file_digest.hpp"
#include "app/files.hpp"
#include "app/paths.hpp"
#include "app/player_texts.hpp"
#include "app/text.hpp"
#include "app/update_lock.hpp"
#include "java/discovery.hpp"
#include "java/runtime_archive.hpp"
#include "net/http.hpp"

namespace quillmar {
namespace {

bool isDirectoryNoFollow(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isLowerHex64(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// True when the listing leaves `key` out or gives exactly `want` for it.
bool fieldAbsentOr(const nlohmann::json& object, const char* key, const char* want) {
    const auto it = object.find(key);
    return it == object.end() || (it->is_string() && it->get<std::string>() == want);
}

// The checksum the API publishes for the package it serves for our request.
result<std::string> fetchPublishedChecksum() {
    auto listing = httpGetBytes(buildAdoptiumJREAssetsURL());
    if (!listing) return fail(wrapError("fetch Java runtime checksum: ", listing.error()));
    auto checksum = adoptiumJREChecksum(*listing);
    if (!checksum) return fail(wrapError("read Java runtime checksum: ", checksum.error()));
    return checksum;
}

// Compares the archive with the published checksum; a mismatch deletes the archive.
result<> verifyRuntimeArchive(const std::string& archive, const std::string& expected) {
    auto actual = fileSHA256(archive);
    if (!actual) {
        removeAll(archive);
        return fail(actual.error());
    }
    if (*actual != expected) {
        removeAll(archive);
        return fail("checksum mismatch for jre-download: expected " + expected + ", got " + *actual);
    }
    return {};
}

}  // namespace

result<std::string> buildAdoptiumJREURL() {
    char path[128];
    std::snprintf(path, sizeof path, "/v3/binary/latest/%d/ga/%s/%s/jre/hotspot/normal/eclipse?project=jdk",
                  adoptiumFeatureVersion, "linux", "x64");
    return "https://" + adoptiumApiHost() + path;
}

std::string buildAdoptiumJREAssetsURL() {
    return "https://" + adoptiumApiHost() + "/v3/assets/latest/" + std::to_string(adoptiumFeatureVersion) +
           "/hotspot?architecture=x64&image_type=jre&os=linux&vendor=eclipse";
}

result<std::string> adoptiumJREChecksum(const std::string& listingJson) {
    const auto doc = nlohmann::json::parse(listingJson, nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) return fail("the listing is not a JSON array");
    for (const auto& entry : doc) {
        if (!entry.is_object()) continue;
        const auto binary = entry.find("binary");
        if (binary == entry.end() || !binary->is_object()) continue;
        if (!fieldAbsentOr(*binary, "os", "linux") || !fieldAbsentOr(*binary, "architecture", "x64") ||
            !fieldAbsentOr(*binary, "image_type", "jre") || !fieldAbsentOr(*binary, "jvm_impl", "hotspot") ||
            !fieldAbsentOr(*binary, "heap_size", "normal") || !fieldAbsentOr(*binary, "project", "jdk")) {
            continue;
        }
        const auto package = binary->find("package");
        if (package == binary->end() || !package->is_object()) continue;
        const auto checksum = package->find("checksum");
        if (checksum == package->end() || !checksum->is_string()) return fail("the package has no checksum");
        std::string value = toLowerASCII(checksum->get<std::string>());
        if (!isLowerHex64(value))
            return fail("the package's checksum is not a SHA-256: " + checksum->get<std::string>());
        return value;
    }
    return fail("the listing names no Linux x64 JRE package");
}

result<> ensureManagedJRE(const statusReporter& report) {
    // Another launcher on this home may be installing the runtime right now; its partial download
    // and staging directory are not ours to share. Everything from the first look to the
    // validation happens under the lock, so a call that had to wait looks again first.
    const updateLockHold lock = holdUpdateLock(report);
    if (!resolveBundledJavaExecutable().empty()) return {};

    const std::string managed = managedJREDir();
    bool managedTimedOut = false;
    if (const std::string java = javaExecutableForHome(managed); !java.empty()) {
        const javaVersionProbe probe = probeJavaVersion(java);
        if (isCompatibleClientJava(probe.major)) return {};
        // Out of range: never worth keeping. A probe that ran out of time says nothing about the
        // version (a machine under load, say), so that runtime stays for the next start to probe.
        managedTimedOut = probe.timedOut;
        if (!managedTimedOut) removeAll(managed);
    }
    if (!resolveClientJavaExecutable().empty()) return {};
    if (managedTimedOut) {
        // Installing would delete it after all.
        return fail("the Java runtime in " + managed + " did not answer \"-version\" in time; it is kept and " +
                    "probed again at the next start");
    }

    if (report) report(stages::downloadingJavaRuntime.text, stages::downloadingJavaRuntime.percent);
    auto url = buildAdoptiumJREURL();
    if (!url) return fail(url.error());

    // The archive is code we are about to run: check it against the checksum the API publishes
    // for the same build before anything of it is unpacked.
    auto expected = fetchPublishedChecksum();
    if (!expected) return fail(expected.error());
    const std::string archive = joinPath(launcherDir(), "jre-download");
    if (auto downloaded = downloadFile(*url, archive, stages::javaRuntimeTransfer.label,
                                       stages::javaRuntimeTransfer.from, stages::javaRuntimeTransfer.to, report);
        !downloaded) {
        return fail(downloaded.error());
    }
    if (auto verified = verifyRuntimeArchive(archive, *expected); !verified) return fail(verified.error());

    if (report) report(stages::installingJavaRuntime.text, stages::installingJavaRuntime.percent);
    if (auto installed = installJREFromArchive(archive, managed); !installed) return fail(installed.error());
    removeAll(archive);

    const std::string java = javaExecutableForHome(managed);
    const int major = java.empty() ? 0 : getJavaMajorVersion(java);
    if (!isCompatibleClientJava(major)) {
        return fail("installed Java runtime is invalid (got major=" + std::to_string(major) + ", need " +
                    std::to_string(clientJavaMin) + "-" + std::to_string(clientJavaMax) + ")");
    }
    return {};
}

result<> installJREFromArchive(const std::string& archive, const std::string& target) {
    const std::string staging = joinPath(launcherDir(), "jre-staging");
    removeAll(staging);
    removeAll(target);  // from here on any earlier runtime is gone, whatever happens next
    if (auto made = makeDirs(staging); !made) return fail(made.error());
    if (auto extracted = extractJREArchive(archive, staging); !extracted) {
        removeAll(staging);
        return fail(extracted.error());
    }
    const std::string root = findJRERoot(staging);
    if (root.empty()) {
        removeAll(staging);
        return fail("downloaded Java runtime is missing java executable");
    }
    ensureUnixExecuteBits(root);
    if (::rename(root.c_str(), target.c_str()) != 0) {
        // Another file system, for example: copying costs a second write of the runtime.
        if (auto copied = copyDir(root, target); !copied) {
            removeAll(staging);
            return fail(copied.error());
        }
    }
    removeAll(staging);
    return {};
}

std::string findJRERoot(const std::string& dir) {
    if (!javaExecutableForHome(dir).empty()) return dir;
    auto names = sortedEntries(dir);
    if (!names) return {};
    for (const auto& name : *names) {
        const std::string child = joinPath(dir, name);
        if (!isDirectoryNoFollow(child)) continue;
        if (std::string root = findJRERoot(child); !root.empty()) return root;
    }
    return {};
}

void ensureUnixExecuteBits(const std::string& root) {
    for (const char* binDir : {"bin", "jre/bin", "Contents/Home/bin"}) {
        const std::string dir = joinPath(root, binDir);
        auto names = sortedEntries(dir);
        if (!names) continue;
        for (const auto& name : *names) {
            const std::string path = joinPath(dir, name);
            if (!fileExists(path)) continue;
            ::chmod(path.c_str(), 0755);
        }
    }
}

}  // namespace quillmar
