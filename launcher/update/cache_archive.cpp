#include "update/cache_archive.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <optional>
#include <string_view>

#include "app/files.hpp"
#include "app/paths.hpp"
#include "archive/zip_extract.hpp"

namespace quillmar {

namespace {

// Roots under which packers have stored the cache, in the order they are tried.
constexpr std::array<std::string_view, 4> knownRoots = {
    "Cache/LIVE/",
    "Cache/",
    "LIVE/",
    ".quillmar_live/cache/LIVE/",
};

result<std::string> absoluteDir(const std::string& dir) {
    if (!dir.empty() && dir.front() == '/') return cleanPath(dir);
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return fail(std::string("getwd: ") + errnoText(errno));
    return joinPath(cwd, dir);
}

// The target's path relative to `root`, or nullopt when it is not below it.
std::optional<std::string> relativeBelow(const std::string& root, const std::string& target) {
    if (target == root) return std::string(".");
    const std::string prefix = root == "/" ? root : root + "/";
    if (target.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return target.substr(prefix.size());
}

// A file that exists and is not a directory (links followed), of at least `minSize` bytes.
bool fileAtLeast(const std::string& path, std::uint64_t minSize) {
    const std::optional<std::int64_t> size = nonDirectorySize(path);
    return size && static_cast<std::uint64_t>(*size) >= minSize;
}

}  // namespace

std::string normalizeZipEntryName(const std::string& name) {
    std::string slashed = name;
    for (char& c : slashed) {
        if (c == '\\') c = '/';
    }
    for (std::string_view root : knownRoots) {
        if (slashed.compare(0, root.size(), root) == 0) return slashed.substr(root.size());
    }
    return slashed;
}

result<> extractCacheZip(const std::string& archivePath, const std::string& destDir) {
    auto archive = openZipReader(archivePath);
    if (!archive) return fail(archive.error());
    auto root = absoluteDir(destDir);
    if (!root) return fail(root.error());

    return extractZipEntries(
        archive->get(), *root,
        [&](const std::string& stored) -> result<std::optional<std::string>> {
            const std::string name = normalizeZipEntryName(stored);
            if (name.empty() || name.find("..") != std::string::npos) return std::nullopt;
            // Prefixing "/" keeps an absolute name such as /etc/x below the destination.
            const std::string target = joinPath(*root, "/" + name);
            const auto relative = relativeBelow(*root, target);
            if (!relative || relative->starts_with("..")) return fail("bad zip entry: " + stored);
            return std::optional<std::string>(*relative == "." ? std::string() : *relative);
        },
        ownerAccess::readAndWrite);
}

bool isCacheInstalled() {
    const std::string dir = cacheDir();
    return fileAtLeast(joinPath(dir, "main_file_cache.dat2"), minimumCacheDataSize) &&
           fileAtLeast(joinPath(dir, "main_file_cache.idx255"), 1);
}

}  // namespace quillmar
