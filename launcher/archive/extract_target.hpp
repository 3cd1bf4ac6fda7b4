// Where archive extraction writes: below one destination directory, never through a link that
// sits inside it, and one whole file at a time.
//
// Index:
//   copyBlockSize          the block size of every copy loop of the extractors
//   entryPlacer            the caller's naming rule: where an entry goes, or skip, or stop
//   scopedFd               a descriptor that closes itself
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

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "app/error.hpp"

namespace quillmar {

// Large enough for the file system, small enough that no entry is ever held whole.
inline constexpr size_t copyBlockSize = size_t{256} * 1024;

// Where a stored entry goes: its path relative to the destination, cleaned, without ".." ("" is
// the destination itself); nullopt skips the entry silently; an error stops the extraction.
using entryPlacer = std::function<result<std::optional<std::string>>(const std::string& storedName)>;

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

// The directory an archive is unpacked into. `path` is used as given in every message.
struct extractDestination {
    explicit extractDestination(std::string where) : path(where.empty() ? "." : std::move(where)) {}
    std::string path;  // "" given means the working directory, named "."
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
