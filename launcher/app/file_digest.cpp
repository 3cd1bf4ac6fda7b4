#include "app/file_digest.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "app/files.hpp"

namespace quillmar {
namespace {

constexpr size_t hashBufferBytes = size_t{64} * 1024;  // small enough to stay in cache between read and digest

}  // namespace

result<std::string> fileSHA256(const std::string& path) {
    // A named pipe in place of a download must fail the check, not hang the run.
    auto opened = openRegularFile(path);
    if (!opened) return fail(opened.error());
    const int fd = *opened;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        ::close(fd);
        return fail("sha256: cannot start the digest");
    }
    std::unique_ptr<char[]> buffer(new char[hashBufferBytes]);
    for (;;) {
        ssize_t n = ::read(fd, buffer.get(), hashBufferBytes);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return fail(pathErrorText("read", path, err));
        }
        EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<size_t>(n));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &size);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(size_t{size} * 2);
    for (unsigned int i = 0; i < size; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    return text;
}

}  // namespace quillmar
