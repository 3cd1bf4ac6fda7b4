// The publisher's Ed25519 public keys that the build carries, as the launcher reads them.
//
// Index:
//   manifestKeyDER          a built-in key's DER (SubjectPublicKeyInfo), checked to be Ed25519
//   manifestKeyFingerprint  "SHA256:<base64>": what --version shows for a key
//   ed25519Verifies         whether a signature over a message was made with a key's private half
//
// A key is written as the base64 text between the "-----BEGIN PUBLIC KEY-----" lines of the PEM
// file that `openssl pkey -pubout` writes, which is also how the build takes it.
#pragma once

#include <string>
#include <string_view>

#include "app/error.hpp"

namespace quillmar {

// The DER bytes of `base64Key`; "manifest key is not an Ed25519 public key" when it is not one.
result<std::string> manifestKeyDER(std::string_view base64Key);

// "SHA256:" and the SHA-256 of the key's DER bytes in base64 without padding, as
// `openssl pkey -pubin -outform DER | openssl dgst -sha256 -binary | base64` shows it (less "=").
result<std::string> manifestKeyFingerprint(std::string_view base64Key);

// True when `signature` is a valid Ed25519 signature of `message` under the key with DER bytes
// `keyDER`; false for every other case, a key that cannot be read included.
bool ed25519Verifies(std::string_view keyDER, std::string_view message, std::string_view signature);

}  // namespace quillmar
