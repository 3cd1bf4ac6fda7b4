// Small file-system helpers shared by every area.
//
// Index:
//   nonDirectorySize the size of what a path names when it exists and is not a directory
//   fileExists      the path exists (links followed) and is not a directory
//   isRegularFile   the path is a regular file (links followed)
//   isSecurePath    no other user can have put or changed the file the path resolves to
//   openRegularFile opens a file for reading without ever blocking on a pipe or device
//   readRegularFile a regular file's whole content up to a size limit
//   errnoText       the system's text for an errno value, in lower case
//   pathErrorText   "OP PATH: errno text", the shape of every file-system error message
//   localFileError  an error of that shape, marked as a failure on a local file
//   writeAll        writes every byte to a descriptor, retrying short and interrupted writes
//   baseName        the last element of a path
//   parentDir       the directory part of a path; "." for a bare name
//   removeAll       removes a file or a whole tree, links not followed, failures ignored
//   sortedEntries   the names in a directory, in byte order
//   copyFile        copies one file's bytes and permission bits
//   copyDir         copies a tree, keeping permission bits
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.hpp"
#include "app/scoped_fd.hpp"

namespace quillmar {

// The size in bytes of what `path` names (links followed) when it exists and is not a directory;
// nothing when it is a directory or cannot be examined. The one test of "exists and is not a
// directory" that the helpers below and their callers share.
std::optional<std::int64_t> nonDirectorySize(const std::string& path);

bool fileExists(const std::string& path);     // any error of the examination gives false
bool isRegularFile(const std::string& path);  // any error of the examination gives false

// True when `path`, links resolved, names a file that only this process's user or root could have
// put there or changed: the file and every directory above it belong to one of them, and none is
// writable by everyone, except a directory with the sticky bit (as /tmp), whose entries stay with
// their owners. Group write is not judged. Any error of the examination gives false.
bool isSecurePath(const std::string& path);

// A read-only descriptor of `path` when it is a regular file (links followed). The open never
// waits: a named pipe or a device in its place is refused with "open PATH: not a regular file"
// instead of blocking the caller. The descriptor is blocking again when returned.
result<scopedFd> openRegularFile(const std::string& path);

// The whole content of a regular file of at most `limit` bytes; nothing when it cannot be opened
// with openRegularFile, cannot be read, or is larger.
std::optional<std::string> readRegularFile(const std::string& path, size_t limit);

std::string errnoText(int err);  // "permission denied", "not a directory"
std::string pathErrorText(const std::string& op, const std::string& path,
                          int err);                                             // "mkdir /h/.quillmar: not a directory"
error localFileError(const std::string& op, const std::string& path, int err);  // pathErrorText, localFile set

// Writes all of `bytes` to `fd`. A failure reads "write PATH: <errno text>" and is a local one.
result<> writeAll(int fd, std::string_view bytes, const std::string& path);

std::string baseName(std::string_view path);   // "/a/b.jar" -> "b.jar", "/a/dir/" -> "dir", "/" -> "/"
std::string parentDir(std::string_view path);  // "/a/b" -> "/a", "/b" -> "/", "b" -> ".", "a/b/" -> "a/b"

void removeAll(const std::string& path);  // a file or a whole tree, links not followed; failures ignored

// The names in `dir` (without "." and ".."), sorted in byte order. Errors read "open DIR: ..." or
// "readdir DIR: ...".
result<std::vector<std::string>> sortedEntries(const std::string& dir);

// Copies one file's bytes to `target`, created with the permission bits of what `source` names.
result<> copyFile(const std::string& source, const std::string& target);

// Copies the tree `source` into `destination`: directories 0755, files with their permission bits,
// a link copied as the file it points to. The first error stops the copy and is returned.
result<> copyDir(const std::string& source, const std::string& destination);

}  // namespace quillmar
