// Where archive extraction writes: below one destination directory, never through a link that
// sits inside it, and one whole file at a time.
//
// Index:
//   scopedFd               a descriptor that closes itself
//   localFileError         an error about a file on this machine (not about the archive or a peer)
//   extractDestination     the destination directory, created and opened on first use
//   makeDirsBelow          creates a relative directory path below the destination, links refused
//   fileWriter             the caller's copy step: writes an entry's bytes into an open file
//   closeErrors            whether a failed close of a written file counts
//   replaceFileBelow       writes a file to a temporary beside its place, renames it there
//
// The destination itself may be a symbolic link (players move their cache to another disk) and
// is followed once, when it is opened. Below it, every directory is walked by descriptor without
// following links: a link where a directory is needed stops the extraction with an error naming
// it, because following it would write outside and replacing it would hide from the game what the
// player keeps behind it. A link, file or anything else that is not a directory where a file goes
// is replaced by the new file, as an unpacker replaces whatever non-directory is in the way;
// what such a link points to is never touched.
//
// A file is written to ".<name>.XXXXXX" in its own directory (created exclusively, so the name
// never follows a link), checked by the caller's copy step, and renamed over its place only when
// complete: an interrupted extraction leaves the old file or the new one, never half of one. A
// failed file's temporary is removed; one left by a killed process is an ordinary dot file that no
// later run reads or trips over.
#pragma once

#include <functional>
#include <string>

#include "app/error.hpp"

namespace quillmar {

// Owns one file descriptor; -1 means none.
struct scopedFd {
    int fd = -1;
    scopedFd() = default;
    explicit scopedFd(int f) : fd(f) {}
    scopedFd(scopedFd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    scopedFd& operator=(scopedFd&& other) noexcept;
    scopedFd(const scopedFd&) = delete;
    scopedFd& operator=(const scopedFd&) = delete;
    ~scopedFd();
};

// An error about a local file, e.g. localFileError("mkdir", "/x/y", ENOTDIR).
error localFileError(const std::string& op, const std::string& path, int err);

// The directory an archive is unpacked into. `path` is used as given in every message.
struct extractDestination {
    explicit extractDestination(std::string where) : path(std::move(where)) {}
    std::string path;  // "" is not allowed; use "." for the working directory
    scopedFd dir;      // opened on first use, links followed for this one directory only
};

// Creates `relative` (cleaned, no "..", "" for the destination itself) and its missing parents
// below the destination with mode 0755, the destination itself included. Returns the last
// directory, opened for use as a base of *at calls. Errors: "mkdir PATH: not a directory" and the
// like, "mkdir PATH: symbolic link inside the destination, not followed".
result<scopedFd> makeDirsBelow(extractDestination& dest, const std::string& relative);

// Writes an entry's bytes into `fd`; `shownPath` names the final file in messages.
using fileWriter = std::function<result<>(int fd, const std::string& shownPath)>;

enum class closeErrors { ignored, reported };

// Writes the file `relative` below the destination: parents made as by makeDirsBelow, a
// temporary created beside it with `perm` (umask applies), filled by `write`, given the mode of the
// regular file it replaces when there is one, closed and renamed over the place. On any failure the
// temporary is removed and the old file, if any, is untouched. A directory at the place fails with
// "open PATH: is a directory".
result<> replaceFileBelow(extractDestination& dest, const std::string& relative, unsigned perm, const fileWriter& write,
                          closeErrors onClose);

}  // namespace quillmar
