// Small file-system helpers shared by every area.
//
// Index:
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
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/error.hpp"
#include "app/scoped_fd.hpp"

namespace quillmar {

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

}  // namespace quillmar
