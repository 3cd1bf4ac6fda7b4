// Base64 (RFC 4648, the standard alphabet with "=" padding), as keys and signatures are written
// in the launcher's build settings and in the publisher's signature file.
//
// Index:
//   encodeBase64   bytes as base64 text, padded
//   decodeBase64   the bytes of a canonical base64 text; nothing for anything else
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmar {

// "abc" -> "YWJj"; "ab" -> "YWI=".
std::string encodeBase64(std::string_view bytes);

// The bytes `text` encodes, when it is exactly what encodeBase64 writes for them: padded, no white
// space, no stray bits in the last character. Any other text gives nothing, so one set of bytes
// has one written form.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace quillmar
