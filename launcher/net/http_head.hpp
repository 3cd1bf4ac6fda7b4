// Reading the values of a response head: pure text functions, kept apart so they can be tested
// on their own.
//
// Index:
//   parseStatusLine      the code of a status line, 0 when there is none
//   parseContentLength   a Content-Length value, -1 when it is absent or malformed
//   contentRangeStart    the first byte of a Content-Range value, -1 when there is none
//   contentRangeTotal    the total length after its "/", -1 when unknown
#pragma once

#include <cstdint>
#include <string_view>

namespace quillmar {

long parseStatusLine(std::string_view line);         // "HTTP/1.1 206 Partial Content" -> 206
int64_t parseContentLength(std::string_view value);  // " 42 " -> 42, "4x" -> -1
int64_t contentRangeStart(std::string_view value);   // "bytes 100-199/1000" -> 100, "bytes */1000" -> -1
int64_t contentRangeTotal(std::string_view value);   // "bytes 100-199/1000" -> 1000, ".../*" -> -1

}  // namespace quillmar
