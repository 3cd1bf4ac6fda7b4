// Small file-system helpers shared by every area.
//
// Index:
//   fileExists      the path exists (links followed) and is not a directory
//   errnoText       the system's text for an errno value, in lower case
//   pathErrorText   "OP PATH: errno text", the shape of every file-system error message
//   localFileError  an error of that shape, marked as a failure on a local file
//   writeAll        writes every byte to a descriptor, retrying short and interrupted writes
//   baseName        the last element of a path
//   parentDir       the directory part of a path; "." for a bare name
#pragma once

#include <string>
#include <string_view>

#include "app/error.hpp"

namespace quillmar {

bool fileExists(const std::string& path);  // any error of the examination gives false

std::string errnoText(int err);  // "permission denied", "not a directory"
std::string pathErrorText(const std::string& op, const std::string& path,
                          int err);                                             // "mkdir /h/.quillmar: not a directory"
error localFileError(const std::string& op, const std::string& path, int err);  // pathErrorText, localFile set

// Writes all of `bytes` to `fd`. A failure reads "write PATH: <errno text>" and is a local one.
result<> writeAll(int fd, std::string_view bytes, const std::string& path);

std::string baseName(std::string_view path);   // "/a/b.jar" -> "b.jar", "/a/dir/" -> "dir", "/" -> "/"
std::string parentDir(std::string_view path);  // "/a/b" -> "/a", "/b" -> "/", "b" -> ".", "a/b/" -> "a/b"

}  // namespace quillmar
