/*
 * Builds a publisher's signature for a manifest with OpenSSL. makeSigningKey makes an Ed25519 pair
 * and keeps its DER public key as base64, signedMessage assembles the exact bytes to sign,
 * signWith signs them, and signatureFile wraps the base64 signature in the three text lines. The
 * EVP_PKEY sits in a shared_ptr whose deleter is EVP_PKEY_free, so copies of a signingKey share
 * one key and it is freed with the last copy.
 */
#include "support/manifest_signing.hpp"

#include <openssl/x509.h>

#include <stdexcept>

namespace quillmar::test {

std::string base64Of(const std::string& bytes) {
    // Room for padded base64: every 3 input bytes, rounded up, become 4 characters, plus one for
    // the NUL that EVP_EncodeBlock writes; 5 bytes give 4*((5+2)/3)+1 = 9.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // EVP_EncodeBlock returns the length without the NUL (8 in that example), so the resize drops
    // it.
    out.resize(static_cast<size_t>(n));
    return out;
}

signingKey makeSigningKey() {
    EVP_PKEY* raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (raw == nullptr) throw std::runtime_error("cannot make an Ed25519 key");
    signingKey key{std::shared_ptr<EVP_PKEY>(raw, EVP_PKEY_free), ""};
    unsigned char* der = nullptr;
    // With *der null, i2d_PUBKEY allocates the buffer itself, which is why it is released with
    // OPENSSL_free once it has been copied into a string.
    const int size = i2d_PUBKEY(raw, &der);
    if (size <= 0) throw std::runtime_error("cannot write an Ed25519 public key");
    key.publicBase64 = base64Of(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(size)));
    OPENSSL_free(der);
    return key;
}

std::string signedMessage(std::uint64_t sequence, const std::string& manifest) {
    std::string out = "quillmar-manifest-signature 1\n";
    // Big-endian, most significant byte first: i = 7 shifts by 56, so sequence 1 gives seven zero
    // bytes and then 0x01.
    for (int i = 7; i >= 0; --i)
        out += static_cast<char>((sequence >> (8 * i)) & 0xff);
    unsigned char digest[32];
    unsigned int size = 0;
    EVP_Digest(manifest.data(), manifest.size(), digest, &size, EVP_sha256(), nullptr);
    // The signed message is the format line, the 8 sequence bytes and the 32 digest bytes, with no
    // separators between them.
    return out + std::string(reinterpret_cast<char*>(digest), size);
}

std::string signWith(const signingKey& key, const std::string& bytes) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string signature(64, '\0');
    size_t size = signature.size();
    // Ed25519 signs in one shot, so the digest argument to EVP_DigestSignInit is null and
    // EVP_DigestSign takes the whole message; its signature is always 64 bytes.
    if (ctx == nullptr || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.pair.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
        throw std::runtime_error("cannot sign");
    return signature;
}

std::string signatureFile(const signingKey& key, std::uint64_t sequence, const std::string& manifest) {
    return "quillmar-manifest-signature 1\nsequence " + std::to_string(sequence) + "\nsignature " +
           base64Of(signWith(key, signedMessage(sequence, manifest))) + "\n";
}

}  // namespace quillmar::test
