/*
 * Wraps POSIX file calls in the launcher's error conventions. Examination helpers report any
 * failure as false or nothing, while opening, writing, listing and copying return result values
 * whose messages mostly take the "OP PATH: errno text" shape from pathErrorText. nonDirectorySize
 * is the shared existence test under fileExists, and readRegularFile builds on openRegularFile,
 * the entry point that refuses non-regular files. copyDir walks the tree through copyTree, which
 * makes parent directories with makeDirs and hands each non-directory to copyFile, whose bytes go
 * through writeAll.
 */
#include "app/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/paths.hpp"

namespace quillmar {

namespace {

// One element of a resolved path, judged on its own: whether another user could replace it.
bool guardedFromOtherUsers(const struct stat& st) {
    // A file owned by any user other than this one or root fails at once, whatever its mode bits.
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
    if ((st.st_mode & S_IWOTH) == 0) return true;
    // The sticky bit keeps a shared directory's entries with their owners; on a file it guards nothing.
    return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
}

}  // namespace

// stat follows links, so a link to a directory and a dangling link both give nothing, the same as
// a missing path.
std::optional<std::int64_t> nonDirectorySize(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

bool fileExists(const std::string& path) { return nonDirectorySize(path).has_value(); }

bool isRegularFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isSecurePath(const std::string& path) {
    // With a null buffer realpath allocates its result, which is released with std::free; a
    // missing path or dangling link makes it fail, giving false.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return false;
    std::string element = resolved.get();
    // Climbs from the resolved file to the root, e.g. "/home/u/x.jar", then "/home/u", "/home",
    // "/"; the root itself is judged before the loop ends.
    for (;;) {
        struct stat st{};
        // A link that appeared here since the resolution is refused, not followed.
        if (::lstat(element.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || !guardedFromOtherUsers(st)) return false;
        if (element == "/") return true;
        element = parentDir(element);
    }
}

result<scopedFd> openRegularFile(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the fstat below then judges
    // the object actually opened, so what is checked is what gets read.
    scopedFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0) return fail(localFileError("open", path, errno));
    struct stat st{};
    if (::fstat(file.fd, &st) != 0) return fail(localFileError("stat", path, errno));
    if (!S_ISREG(st.st_mode)) {
        error e = makeError("open " + path + ": not a regular file");
        e.localFile = true;
        return fail(e);
    }
    ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
    return file;
}

std::optional<std::string> readRegularFile(const std::string& path, size_t limit) {
    auto opened = openRegularFile(path);
    if (!opened) return std::nullopt;
    const int fd = opened->fd;
    std::string content;
    char buf[65536];
    // One byte past the limit tells a file that is too large from one that is exactly as large.
    while (content.size() <= limit) {
        // With limit 10 each read asks for at most 11 minus what is held: a 10-byte file ends at
        // EOF with 10 bytes, an 11-byte file reaches 11 and gives nothing.
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit + 1 - content.size()));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            // Any read error other than EINTR gives nothing rather than a partial content.
            return std::nullopt;
        }
        content.append(buf, static_cast<size_t>(n));
    }
    if (content.size() > limit) return std::nullopt;
    return content;
}

std::string errnoText(int err) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    std::string text = ::strerror_r(err, buf, sizeof buf);
    // Only the first letter is lowered: "Permission denied" becomes "permission denied".
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

std::string pathErrorText(const std::string& op, const std::string& path, int err) {
    return op + " " + path + ": " + errnoText(err);
}

error localFileError(const std::string& op, const std::string& path, int err) {
    error e = makeError(pathErrorText(op, path, err));
    e.localFile = true;
    return e;
}

result<> writeAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(localFileError("write", path, errno));
        }
        // A short write drops only what was written, so the loop sends the rest.
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

std::string baseName(std::string_view path) {
    // Trailing slashes are stripped, except from a lone "/", so "/a/dir/" yields "dir".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
    return std::string(path.substr(slash + 1));
}

std::string parentDir(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // The slash stays with the prefix, so "/b" passes "/" on rather than an empty string.
    return cleanPath(std::string(path.substr(0, slash + 1)));
}

void removeAll(const std::string& path) {
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing, and ec is discarded.
    std::filesystem::remove_all(path, ec);
}

result<std::vector<std::string>> sortedEntries(const std::string& dir) {
    std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), &::closedir);
    if (!handle) return fail(pathErrorText("open", dir, errno));
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error; clearing errno before each call makes
    // a nonzero errno afterwards mean a failure.
    errno = 0;
    while (const dirent* entry = ::readdir(handle.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    if (errno != 0) return fail(pathErrorText("readdir", dir, errno));
    std::sort(names.begin(), names.end());
    return names;
}

result<> copyFile(const std::string& source, const std::string& target) {
    const scopedFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return fail(pathErrorText("open", source, errno));
    struct stat st{};
    if (::fstat(in.fd, &st) != 0) return fail(pathErrorText("stat", source, errno));

    // Only the permission bits are taken (setuid, setgid and sticky masked off), still subject to
    // the umask; an existing target is truncated.
    scopedFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777));
    if (out.fd < 0) return fail(pathErrorText("open", target, errno));
    // A default result<> is a success, so an empty source ends the loop still successful.
    result<> copied;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            copied = fail(pathErrorText("read", source, errno));
            break;
        }
        if (n == 0) break;
        copied = writeAll(out.fd, std::string_view(buf, static_cast<size_t>(n)), target);
        if (!copied) break;
    }
    // The target is closed before any return; a read or write error is reported ahead of a close
    // error.
    const int closeErr = out.close();
    if (!copied) return fail(copied.error());
    if (closeErr != 0) return fail(pathErrorText("close", target, closeErr));
    return {};
}

namespace {

// copyDir's walk: `rel` is the item's path relative to the source root ("" for the root).
result<> copyTree(const std::string& source, const std::string& destination, const std::string& rel) {
    const std::string from = rel.empty() ? source : joinPath(source, rel);
    const std::string to = rel.empty() ? destination : joinPath(destination, rel);
    struct stat st{};
    if (::lstat(from.c_str(), &st) != 0) return fail(pathErrorText("lstat", from, errno));
    // lstat does not follow a link, so a link counts as a non-directory, and copyFile's open
    // follows it, copying the target's bytes.
    if (!S_ISDIR(st.st_mode)) {
        const size_t slash = to.rfind('/');
        // slash > 0 skips making a parent for a target directly under "/".
        if (slash != std::string::npos && slash > 0) {
            if (auto made = makeDirs(to.substr(0, slash)); !made) return fail(made.error());
        }
        return copyFile(from, to);
    }
    if (auto made = makeDirs(to); !made) return fail(made.error());
    auto names = sortedEntries(from);
    if (!names) return fail(names.error());
    for (const auto& name : *names) {
        // Each level rebuilds both paths from the roots with rel such as "a/b", and entries come
        // in sorted order, so the first error met is the same on every run.
        if (auto copied = copyTree(source, destination, rel.empty() ? name : rel + "/" + name); !copied)
            return fail(copied.error());
    }
    return {};
}

}  // namespace

result<> copyDir(const std::string& source, const std::string& destination) {
    return copyTree(source, destination, "");
}

}  // namespace quillmar
