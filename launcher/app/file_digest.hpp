// SHA-256 digests, used to check downloads against published digests: of a whole file, or fed
// piece by piece as the bytes pass by.
//
// Index:
//   fileSHA256ReadBytes   the size of each read while digesting a file
//   fileSHA256            streamed digest of a file's whole content, 64 lower-case hexadecimal digits
//   sha256Stream          a digest being fed piece by piece
//   startSHA256           a fresh stream
//   addToSHA256           feeds bytes to a stream
//   addFileStartToSHA256  feeds the first bytes of a file to a stream, read as fileSHA256 reads
//   finishSHA256          ends a stream: its digest as 64 lower-case hexadecimal digits
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/error.hpp"

struct evp_md_ctx_st;  // OpenSSL's digest context (EVP_MD_CTX), kept out of the callers' includes

namespace quillmar {

// Large enough that the per-read cost vanishes beside the hashing, small enough that the three
// blocks in flight stay in the CPU's cache.
inline constexpr size_t fileSHA256ReadBytes = size_t{256} * 1024;

// SHA-256 of the file's whole content as 64 lower-case hexadecimal digits, read in blocks so the
// file is never held in memory; the open or read error otherwise ("open <path>: ...",
// "read <path>: ..."). Anything but a regular file is refused ("open <path>: not a regular file").
result<std::string> fileSHA256(const std::string& path);

// Frees a digest context.
struct sha256ContextFree {
    void operator()(evp_md_ctx_st* ctx) const;
};

// A SHA-256 over bytes handed to it in order; move-only.
struct sha256Stream {
    std::unique_ptr<evp_md_ctx_st, sha256ContextFree> ctx;
};

// A stream that has seen nothing yet; "sha256: cannot start the digest" when OpenSSL refuses.
result<sha256Stream> startSHA256();

// Feeds `bytes`, after everything fed before.
void addToSHA256(sha256Stream& stream, std::string_view bytes);

// Feeds the first `maxBytes` bytes of the file at `path` (all of it when it is shorter), with
// fileSHA256's reads and errors.
result<> addFileStartToSHA256(sha256Stream& stream, const std::string& path, int64_t maxBytes);

// The digest of everything fed, as 64 lower-case hexadecimal digits. The stream is spent.
std::string finishSHA256(sha256Stream& stream);

}  // namespace quillmar
