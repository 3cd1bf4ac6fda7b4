/*
 * Checks and uses the publisher's Ed25519 public keys that the build carries as base64 DER text.
 * manifestKeyDER decodes the text and accepts it only when readEd25519Key can parse it.
 * manifestKeyFingerprint and ed25519Verifies both build on those DER bytes, and the verifier
 * parses them again on each call. Every OpenSSL object is held by a unique_ptr with its own free
 * function, so each early return releases it.
 */
#include "app/manifest_keys.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <array>
#include <memory>

#include "app/base64.hpp"

namespace quillmar {
namespace {

struct pkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using pkeyPtr = std::unique_ptr<EVP_PKEY, pkeyFree>;

struct mdContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// The key in `der` when it is a whole Ed25519 SubjectPublicKeyInfo and nothing else.
pkeyPtr readEd25519Key(std::string_view der) {
    const auto* start = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* cursor = start;
    pkeyPtr key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
    // d2i_PUBKEY moves `cursor` past the bytes it parsed, so a valid key followed by trailing
    // bytes leaves `cursor` short of the end and is refused, just like a key of another type.
    if (!key || cursor != start + der.size() || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
    return key;
}

}  // namespace

result<std::string> manifestKeyDER(std::string_view base64Key) {
    const std::optional<std::string> der = decodeBase64(base64Key);
    // A base64 decoding failure and a key that is not Ed25519 both produce this same error text.
    if (!der || !readEd25519Key(*der)) return fail("manifest key is not an Ed25519 public key");
    return *der;
}

result<std::string> manifestKeyFingerprint(std::string_view base64Key) {
    auto der = manifestKeyDER(base64Key);
    if (!der) return fail(der.error());
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(der->data(), der->size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
        return fail("sha256: cannot digest the manifest key");
    std::string text = encodeBase64(std::string_view(reinterpret_cast<const char*>(digest.data()), size));
    // A SHA-256 digest is 32 bytes, which base64 writes as 44 characters ending in one '='.
    // Stripping it leaves 43.
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return "SHA256:" + text;
}

bool ed25519Verifies(std::string_view keyDER, std::string_view message, std::string_view signature) {
    const pkeyPtr key = readEd25519Key(keyDER);
    if (!key) return false;
    const std::unique_ptr<EVP_MD_CTX, mdContextFree> ctx(EVP_MD_CTX_new());
    // Ed25519 signs the message itself (no separate digest), so the digest type stays null.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // EVP_DigestVerify returns 1 only for a good signature. It returns 0 for a mismatch and a
    // negative value on error, so the test is for 1 exactly.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace quillmar
