/*
 * Computes SHA-256 digests through OpenSSL's EVP interface and renders them as lower-case
 * hexadecimal. It works either in one call over bytes in memory or incrementally over a file read
 * in 64 KiB blocks.
 */
#include "https_server/digest.hpp"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace quillmar::localhttps {
namespace {

// Each byte becomes two characters, high nibble first: 0x3a gives "3a".
std::string hexOf(const unsigned char* digest, unsigned int length) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

}  // namespace

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("sha256 failed");
    return hexOf(digest, length);
}

std::string fileSHA256Hex(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    char buf[1 << 16];
    // The gcount test feeds the final partial block: read fails on it at end of file but still
    // stores those bytes.
    while (in.read(buf, sizeof buf) || in.gcount() > 0)
        EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(in.gcount()));
    // bad() separates a real read error from the end-of-file failure that ends the loop normally.
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return hexOf(digest, length);
}

}  // namespace quillmar::localhttps
