#include "archive/extract_target.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <utility>

#include "app/files.hpp"
#include "app/paths.hpp"
#include "app/scoped_fd.hpp"

namespace quillmar {

namespace {

// Tries before giving up on finding an unused temporary name; each name is random, so only a
// directory filled with strays on purpose gets near it.
constexpr int temporaryNameAttempts = 100;

// Random letters and digits for temporary names. Seeded from the kernel; the name only needs to be
// unlikely to exist, the exclusive create guarantees the rest.
std::string randomSuffix(size_t length) {
    thread_local std::mt19937_64 generator = [] {
        std::uint64_t seed = 0;
        if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
            seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   std::hash<std::thread::id>{}(std::this_thread::get_id());
        }
        return std::mt19937_64(seed);
    }();
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
    std::string out(length, 'x');
    for (char& c : out)
        c = alphabet[pick(generator)];
    return out;
}

constexpr size_t temporarySuffixLength = 6;

// The part of a leaf that names its temporaries: cut so that ".<cut>.XXXXXX" stays within one
// directory entry's limit.
std::string temporaryStem(const std::string& leaf) { return leaf.substr(0, NAME_MAX - temporarySuffixLength - 2); }

// ".<name>.XXXXXX", the name cut as temporaryStem cuts it.
std::string temporaryNameFor(const std::string& leaf) {
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) of "." + a temporary.
    std::string name = ".";
    name += temporaryStem(leaf);
    name += '.';
    name += randomSuffix(temporarySuffixLength);
    return name;
}

bool isLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The stem of the leaf that `name` would be a temporary of, when it has the form
// ".<stem>.XXXXXX" with six letters or digits; nullopt otherwise.
std::optional<std::string> temporaryStemOf(std::string_view name) {
    if (name.size() < temporarySuffixLength + 3 || name.front() != '.') return std::nullopt;
    const size_t dot = name.size() - temporarySuffixLength - 1;
    if (name[dot] != '.') return std::nullopt;
    for (const char c : name.substr(dot + 1)) {
        if (!isLetterOrDigit(c)) return std::nullopt;
    }
    return std::string(name.substr(1, dot - 1));
}

using temporariesByStem = std::map<std::string, std::vector<std::string>>;

// Every name in the directory that has the form of a temporary, by stem. A directory that cannot
// be listed has none: clearing strays is housekeeping, and writing there fails on its own if the
// directory is unusable.
temporariesByStem listTemporaries(int dirFd) {
    temporariesByStem found;
    scopedFd readable(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.fd < 0) return found;
    DIR* listing = ::fdopendir(readable.fd);
    if (listing == nullptr) return found;
    (void)readable.release();  // the listing owns it now, and closedir closes it
    while (const dirent* entry = ::readdir(listing)) {
        if (auto stem = temporaryStemOf(entry->d_name)) found[*stem].emplace_back(entry->d_name);
    }
    ::closedir(listing);
    return found;
}

// The temporaries found in the directory `dirFd`, listed on its first use in this extraction;
// nullptr when the directory cannot be examined.
temporariesByStem* temporariesIn(extractDestination& dest, int dirFd) {
    struct stat st{};
    if (::fstat(dirFd, &st) != 0) return nullptr;
    const auto key = std::pair(st.st_dev, st.st_ino);
    auto listed = dest.strayTemporaries.find(key);
    if (listed == dest.strayTemporaries.end()) {
        listed = dest.strayTemporaries.emplace(key, listTemporaries(dirFd)).first;
    }
    return &listed->second;
}

// Deletes the regular files named like a temporary of `leaf` that were in the directory when it
// was listed: what a killed extraction left of this very file. Directories and links under such a
// name stay, and a failure to delete one only leaves it where it was.
void removeStrayTemporaries(temporariesByStem& temporaries, int dirFd, const std::string& leaf) {
    const auto strays = temporaries.find(temporaryStem(leaf));
    if (strays == temporaries.end()) return;
    for (const std::string& name : strays->second) {
        struct stat st{};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            ::unlinkat(dirFd, name.c_str(), 0);
        }
    }
    temporaries.erase(strays);
}

// A file this extraction has just written is the archive's own, even when its name has the form
// of a temporary: a later entry of the same directory must not take it for a stray.
void forgetWrittenFile(temporariesByStem& temporaries, const std::string& leaf) {
    const auto stem = temporaryStemOf(leaf);
    if (!stem) return;
    const auto strays = temporaries.find(*stem);
    if (strays == temporaries.end()) return;
    std::erase(strays->second, leaf);
}

// The user the kernel checks this thread's file access and ownership against. setfsuid given an
// invalid id changes nothing and returns the current one.
uid_t fileSystemUid() { return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))); }

bool hasDotDotElement(const std::string& relative) {
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        if (relative.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

// "OP DEST/RELATIVE: name leaves the destination", for a name the caller should never have given.
error leavesDestination(const std::string& op, const extractDestination& dest, const std::string& relative) {
    error e = makeError(op + " " + dest.path + "/" + relative + ": name leaves the destination");
    e.localFile = true;
    return e;
}

// Splits a cleaned relative path into its directory part ("" for none) and its last element.
std::pair<std::string, std::string> splitLast(const std::string& relative) {
    const size_t slash = relative.rfind('/');
    if (slash == std::string::npos) return {"", relative};
    return {relative.substr(0, slash), relative.substr(slash + 1)};
}

// The destination's descriptor; the directory and its parents are made first when missing. The
// destination may be a link: it is followed here, once.
result<int> destinationFd(extractDestination& dest) {
    if (dest.dir.fd >= 0) return dest.dir.fd;
    if (auto made = makeDirs(dest.path); !made) {
        error e = made.error();
        e.localFile = true;
        return std::unexpected(std::move(e));
    }
    dest.dir = scopedFd(::open(dest.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dest.dir.fd < 0) return fail(localFileError("open", dest.path, errno));
    return dest.dir.fd;
}

// Opens the directory `name` in `parent`, following a link to a directory there; creates the
// directory (0755) when nothing is there.
result<scopedFd> openOrMakeDir(int parent, const std::string& name, const std::string& shownPath) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) return scopedFd(fd);
        const int openErr = errno;
        struct stat st{};
        const bool present = ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (openErr == ENOENT && !present) {
            // Another process may create it between the two calls; the next open then finds it.
            if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) {
                return fail(localFileError("mkdir", shownPath, errno));
            }
            continue;
        }
        if (present && S_ISLNK(st.st_mode) && openErr == ENOENT) {
            // Creating what the link points to would make a directory wherever it leads.
            error e = makeError("mkdir " + shownPath + ": dangling symbolic link inside the destination");
            e.localFile = true;
            return std::unexpected(std::move(e));
        }
        return fail(localFileError("mkdir", shownPath, openErr));
    }
    return fail(localFileError("mkdir", shownPath, ENOENT));
}

}  // namespace

result<scopedFd> makeDirsBelow(extractDestination& dest, const std::string& relative) {
    // Each element is opened from the one before: ".." after a followed link would reach the
    // parent of the link's target, which is not below the destination.
    if (hasDotDotElement(relative)) return fail(leavesDestination("mkdir", dest, relative));
    auto root = destinationFd(dest);
    if (!root) return fail(root.error());
    const int copy = ::fcntl(*root, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return fail(localFileError("open", dest.path, errno));
    scopedFd current(copy);
    std::string walked;
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string name = relative.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".") continue;
        walked = walked.empty() ? name : walked + "/" + name;
        auto next = openOrMakeDir(current.fd, name, joinPath(dest.path, walked));
        if (!next) return fail(next.error());
        current = std::move(*next);
    }
    return current;
}

result<> replaceFileBelow(extractDestination& dest, const std::string& relative, unsigned perm, const fileWriter& write,
                          closeErrors onClose) {
    const auto [dirPart, leaf] = splitLast(relative);
    const std::string shown = joinPath(dest.path, relative);
    if (leaf.empty() || leaf == ".") {
        // The destination itself: a directory, never a file.
        if (auto root = destinationFd(dest); !root) return fail(root.error());
        return fail(localFileError("open", shown, EISDIR));
    }
    if (leaf == "..") return fail(leavesDestination("open", dest, relative));
    auto dir = makeDirsBelow(dest, dirPart);
    if (!dir) return fail(dir.error());
    const int parent = dir->fd;

    const bool ownerReadWrite = dest.access == ownerAccess::readAndWrite;
    if (ownerReadWrite) perm |= 0600;

    // A regular file that is replaced passes its mode on, as if it had been rewritten in place.
    std::optional<mode_t> keptMode;
    struct stat existing{};
    if (::fstatat(parent, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(existing.st_mode)) return fail(localFileError("open", shown, EISDIR));
        if (S_ISREG(existing.st_mode)) {
            // Replacing must not do what rewriting in place could not: a file the player may not
            // write (made read-only, or someone else's) stops the extraction and stays as it is.
            // Where the player always keeps read and write, their own file is one they could
            // have made writable again, so its mode does not matter.
            const bool playersOwn = ownerReadWrite && existing.st_uid == fileSystemUid();
            if (!playersOwn) {
                const scopedFd probe(::openat(parent, leaf.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
                if (probe.fd < 0) return fail(localFileError("open", shown, errno));
            }
            keptMode = existing.st_mode & 07777;
            if (ownerReadWrite) *keptMode |= 0600;
        }
    }

    temporariesByStem* temporaries = temporariesIn(dest, parent);
    if (temporaries != nullptr) removeStrayTemporaries(*temporaries, parent, leaf);

    temporaryFile temp{.dirFd = parent};
    for (int attempt = 0; temp.file.fd < 0; ++attempt) {
        temp.name = temporaryNameFor(leaf);
        temp.file = scopedFd(::openat(parent, temp.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                      static_cast<mode_t>(perm)));
        if (temp.file.fd < 0 && (errno != EEXIST || attempt + 1 >= temporaryNameAttempts)) {
            return fail(localFileError("open", shown, errno));
        }
    }

    const fileWriter writeWithMode = [&](int fd, const std::string& path) -> result<> {
        if (auto written = write(fd, path); !written) return fail(written.error());
        if (keptMode && ::fchmod(fd, *keptMode) != 0) return fail(localFileError("chmod", path, errno));
        return {};
    };
    if (auto done = renameIntoPlace(std::move(temp), leaf, writeWithMode, onClose, {shown, shown}); !done)
        return fail(done.error());
    if (temporaries != nullptr) forgetWrittenFile(*temporaries, leaf);
    return {};
}

}  // namespace quillmar
