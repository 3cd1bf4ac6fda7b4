// The SHA-256 digest of a file, used to check downloads against published digests.
//
// Index:
//   fileSHA256ReadBytes  the size of each read while digesting
//   fileSHA256           streamed digest of a file's whole content, 64 lower-case hexadecimal digits
#pragma once

#include <cstddef>
#include <string>

#include "app/error.hpp"

namespace quillmar {

// Large enough that the per-read cost vanishes beside the hashing, small enough that the three
// blocks in flight stay in the CPU's cache.
inline constexpr size_t fileSHA256ReadBytes = size_t{256} * 1024;

// SHA-256 of the file's whole content as 64 lower-case hexadecimal digits, read in blocks so the
// file is never held in memory; the open or read error otherwise ("open <path>: ...",
// "read <path>: ..."). Anything but a regular file is refused ("open <path>: not a regular file").
result<std::string> fileSHA256(const std::string& path);

}  // namespace quillmar
