// The publisher's side of a signed manifest, for tests: Ed25519 keys made in the test process
// and signature files written as tools/make-release writes them, the signed message put together
// byte by byte on its own (not with the launcher's code).
//
// Index:
//   signingKey     an Ed25519 key pair and the base64 line of its public key, as a build carries it
//   makeSigningKey a new key pair
//   signedMessage  what is signed: the format line, the sequence big-endian, the manifest's SHA-256
//   signWith       an Ed25519 signature of some bytes
//   signatureFile  the three lines of version.json.sig
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>

namespace quillmar::test {

struct signingKey {
    std::shared_ptr<EVP_PKEY> pair;
    std::string publicBase64;  // the base64 line of its PEM public key
};

// Throws std::runtime_error when OpenSSL cannot make one.
signingKey makeSigningKey();

std::string signedMessage(std::uint64_t sequence, const std::string& manifest);

// Throws std::runtime_error when OpenSSL cannot sign.
std::string signWith(const signingKey& key, const std::string& bytes);

// "quillmar-manifest-signature 1\nsequence N\nsignature BASE64\n" over `manifest`.
std::string signatureFile(const signingKey& key, std::uint64_t sequence, const std::string& manifest);

// Standard padded base64.
std::string base64Of(const std::string& bytes);

}  // namespace quillmar::test
