// Where archive extraction writes: below one destination directory, through the links to
// directories that the player keeps there, and one whole file at a time.
//
// Index:
//   copyBlockSize          the block size of every copy loop of the extractors
//   entryPlacer            the caller's naming rule: where an entry goes, or skip, or stop
//   ownerAccess            what the player may always do with the files an extraction writes
//   extractDestination     the destination directory, created and opened on first use
//   makeDirsBelow          creates a relative directory path below the destination
//   replaceFileBelow       writes a file to a temporary beside its place, renames it there
//
// No entry can make a link: the extractors write link entries as regular files or skip them. So
// a link found inside the destination was placed there by the player (a big cache kept on
// another disk, a directory shared between installs), and where a directory is needed it is
// followed, as the destination itself may be a link. Entry names still never leave the
// destination: the path is walked one element at a time by descriptor, so a followed link's
// parent is never reached through its target, and an element ".." is refused. A link that leads
// nowhere, or to something that is not a directory, stops the extraction with an error naming it.
// A link, file or anything else that is not a directory where a file goes is replaced by the new
// file, as an unpacker replaces whatever non-directory is in the way; what such a link points to
// is never touched.
//
// A file is written to ".<name>.XXXXXX" in its own directory (created exclusively, so the name
// never follows a link), checked by the caller's copy step, and renamed over its place only when
// complete: an interrupted extraction leaves the old file or the new one, never half of one. A
// failed file's temporary is removed. A killed process leaves its temporary behind, and the cache
// data file's is over 100 MB: before a file is written, the regular files in its directory that
// carry the name of one of its own temporaries are deleted. The caller makes sure no other
// extraction writes there at the same time (the update runs under one lock); nothing else is
// deleted, neither directories nor links under such a name, nor the temporaries of other names.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/error.hpp"
#include "app/replace_file.hpp"
#include "app/scoped_fd.hpp"

namespace quillmar {

// Large enough for the file system, small enough that no entry is ever held whole.
inline constexpr size_t copyBlockSize = size_t{256} * 1024;

// Where a stored entry goes: its path relative to the destination, cleaned, without ".." ("" is
// the destination itself); nullopt skips the entry silently; an error stops the extraction.
using entryPlacer = std::function<result<std::optional<std::string>>(const std::string& storedName)>;

// What the player may always do with the files an extraction writes. A Java runtime's files are
// made exactly as recorded. The game cache is the launcher's own data, rewritten by every later
// release: a file it wrote read-only, or without any bits, would stop every later update and could
// not be read by the game.
enum class ownerAccess {
    asRecorded,    // the recorded bits as they are; an existing file the player may not write stops it
    readAndWrite,  // owner read and write added to every file; the player's own files replaced whatever their mode
};

// The directory an archive is unpacked into. `path` is used as given in every message.
struct extractDestination {
    explicit extractDestination(std::string where, ownerAccess files = ownerAccess::asRecorded)
        : path(where.empty() ? "." : std::move(where)), access(files) {}
    std::string path;    // "" given means the working directory, named "."
    ownerAccess access;  // what every file written here gets
    scopedFd dir;        // opened on first use, links followed

    // Temporaries left by an earlier, killed extraction, listed once per directory written to
    // (by device and inode, so a directory reached through a link counts once): the cut leaf name
    // they were made for -> their names.
    std::map<std::pair<dev_t, ino_t>, std::map<std::string, std::vector<std::string>>> strayTemporaries;
};

// Creates `relative` (cleaned, "" for the destination itself) and its missing parents below the
// destination with mode 0755, the destination itself included; links to directories on the way
// are followed. Returns the last directory, opened for use as a base of *at calls. Errors:
// "mkdir PATH: not a directory" (a link to a non-directory too) and the like, "mkdir PATH:
// dangling symbolic link inside the destination", "mkdir PATH: name leaves the destination" for
// an element "..".
result<scopedFd> makeDirsBelow(extractDestination& dest, const std::string& relative);

// Writes the file `relative` below the destination: parents made as by makeDirsBelow, the strays
// of earlier temporaries of the same name deleted, a temporary created beside it with `perm`
// (umask applies), filled by `write` (told the final file's path for its messages), given the
// mode of the regular file it replaces when there is one, closed and renamed over the place. On
// any failure the temporary is removed and the old file, if any, is untouched. A directory at the
// place fails with "open PATH: is a directory". A regular file in the place that the player may
// not write fails with "open PATH: permission denied", unless the destination adds owner read and
// write and the file is the player's own; there `perm` and the mode passed on gain 0600 too.
result<> replaceFileBelow(extractDestination& dest, const std::string& relative, unsigned perm, const fileWriter& write,
                          closeErrors onClose);

}  // namespace quillmar
