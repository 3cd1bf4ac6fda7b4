/*
 * Wraps OpenSSL's block base64 calls. Decoding first checks the length, the padding and the
 * alphabet. It then encodes the result again and compares it with the input, so only the canonical
 * spelling of some bytes is accepted.
 */
#include "app/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace quillmar {

std::string encodeBase64(std::string_view bytes) {
    // Four characters for each started 3-byte group, plus one for the NUL. For 5 bytes: 4 * ((5 +
    // 2) / 3) + 1 = 9. EVP_EncodeBlock returns 8, and the resize drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');  // EVP_EncodeBlock writes a NUL
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(written));
    return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    const auto isAlphabet = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    size_t padding = 0;
    // At most two '=' count as padding. A third falls under the alphabet check and is rejected.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    if (!std::all_of(text.begin(), text.end() - static_cast<std::ptrdiff_t>(padding), isAlphabet)) return std::nullopt;
    // For "YWI=": 4 / 4 * 3 = 3 bytes are decoded. Removing the 1 padding character leaves "ab".
    std::string out(text.size() / 4 * 3, '\0');
    const int decoded =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (decoded < 0 || static_cast<size_t>(decoded) < padding) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    out.resize(static_cast<size_t>(decoded) - padding);
    // Stray bits in the last character would give a second spelling of the same bytes.
    if (encodeBase64(out) != text) return std::nullopt;
    return out;
}

}  // namespace quillmar
