/*
 * Keeps an extracted cache archive as the older copy when the archive's file system has room; if
 * the space cannot be measured, is short, or the rename fails, both the archive and any kept copy
 * are deleted.
 */
#include "update/kept_archive.hpp"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <optional>

#include "app/files.hpp"
#include "app/paths.hpp"

namespace quillmar {

std::string keptCacheArchivePath() { return joinPath(launcherDir(), "cache-previous.zip"); }

void keepCacheArchive(const std::string& archive) {
    const std::string kept = keptCacheArchivePath();
    const std::optional<int64_t> size = nonDirectorySize(archive);
    const int64_t replaced = nonDirectorySize(kept).value_or(0);
    struct statvfs disk{};
    const bool measured = size && ::statvfs(parentDir(archive).c_str(), &disk) == 0;
    const auto freeBytes = measured ? static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(disk.f_frsize) : 0;
    // The kept copy counts as free because rename replaces it: 100 bytes free plus a 50-byte kept
    // copy admits a 120-byte archive.
    if (measured && freeBytes + replaced >= *size && ::rename(archive.c_str(), kept.c_str()) == 0) return;
    ::unlink(archive.c_str());
    ::unlink(kept.c_str());
}

}  // namespace quillmar
