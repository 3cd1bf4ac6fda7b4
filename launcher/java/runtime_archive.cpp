#include "java/runtime_archive.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "app/files.hpp"
#include "app/paths.hpp"
#include "app/scoped_fd.hpp"
#include "archive/tar_gz.hpp"
#include "archive/zip_extract.hpp"

namespace quillmar {
namespace {

// The name rule of both runtime extractors: empty names and names holding ".." anywhere are
// skipped; every other name is placed below the destination (a leading "/" does not escape).
// The result is relative to the destination, "" for the destination itself.
std::optional<std::string> runtimeRelative(const std::string& name) {
    if (name.empty() || name.find("..") != std::string::npos) return std::nullopt;
    // Cleaned as an absolute path, so nothing can climb; then the leading "/" goes.
    return cleanPath("/" + name).substr(1);
}

result<std::optional<std::string>> placeRuntimeEntry(const std::string& name) { return runtimeRelative(name); }

}  // namespace

result<std::string> detectArchiveKind(const std::string& archivePath) {
    const scopedFd archive(::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (archive.fd < 0) return fail(pathErrorText("open", archivePath, errno));
    unsigned char head[4];
    size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(archive.fd, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(pathErrorText("read", archivePath, errno));
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    if (got == 0) return fail("read " + archivePath + ": EOF");
    if (got >= 2 && head[0] == 0x1F && head[1] == 0x8B) return std::string("targz");
    if (got >= 2 && head[0] == 'P' && head[1] == 'K') return std::string("zip");
    return fail("unrecognized Java runtime archive (not zip or gzip)");
}

result<> extractJREArchive(const std::string& archivePath, const std::string& destDir) {
    auto kind = detectArchiveKind(archivePath);
    if (!kind) return fail(kind.error());
    if (*kind == "zip") return extractZipPreserve(archivePath, destDir);
    if (*kind == "targz") return extractTarGzPreserve(archivePath, destDir);
    return fail("unsupported Java runtime archive format (expected zip or tar.gz)");
}

result<> extractZipPreserve(const std::string& archivePath, const std::string& destDir) {
    auto archive = openZipReader(archivePath);
    if (!archive) return fail(archive.error());
    return extractZipEntries(archive->get(), destDir, placeRuntimeEntry, ownerAccess::asRecorded);
}

result<> extractTarGzPreserve(const std::string& archivePath, const std::string& destDir) {
    return extractTarGzEntries(archivePath, destDir, placeRuntimeEntry);
}

}  // namespace quillmar
