// Small text helpers shared by every area. ASCII only on purpose: every text they see (HTTP
// header names, hex digests, URLs, error words) is ASCII, and a locale must never change them.
//
// Index:
//   trimSpace               drops surrounding spaces, tabs, CR, LF, VT and FF
//   toLowerASCII            lower-cases A-Z, leaves every other byte alone
//   equalsIgnoringCase      equality that ignores the letter case of A-Z
//   startsWithIgnoringCase  prefix test that ignores the letter case of A-Z
//   lowerFirstWord          "Not a zip archive" -> "not a zip archive"; "CRC error" stays
//   redactURLUserInfo       "https://ann:pw@host/x" -> "https://***@host/x", wherever URLs stand in a text
#pragma once

#include <string>
#include <string_view>

namespace quillmar {

std::string_view trimSpace(std::string_view text);                            // " a b\n" -> "a b"
std::string toLowerASCII(std::string_view text);                              // "Hello" -> "hello"
bool equalsIgnoringCase(std::string_view a, std::string_view b);              // "ABc" == "abC"
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);  // "Content-Length: 1", "content-length"

// Library messages start with a capital; ours are lower case. A word in capitals keeps them.
std::string lowerFirstWord(std::string text);

// Every URL in `text` with its user information (name and password before an "@" in the
// authority) written as "***"; everything else stays as it is. Texts that are shown, copied or
// logged pass through here, because a URL or a library's message may carry a password.
std::string redactURLUserInfo(std::string_view text);

}  // namespace quillmar
