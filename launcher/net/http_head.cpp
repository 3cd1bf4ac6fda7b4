#include "net/http_head.hpp"

#include <charconv>

#include "app/text.hpp"

namespace quillmar {

long parseStatusLine(std::string_view line) {
    // "HTTP/1.1 206 Partial Content"
    size_t space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    std::string_view rest = line.substr(space + 1);
    long code = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), code);
    (void)end;
    return ec == std::errc() ? code : 0;
}

int64_t parseContentLength(std::string_view value) {
    value = trimSpace(value);
    int64_t length = -1;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec != std::errc() || end != value.data() + value.size() || length < 0) return -1;
    return length;
}

// The total length announced after the last "/" of a Content-Range value; -1 when there is none
// (no header, no "/", nothing after it, or "*" for an unknown length).
int64_t contentRangeTotal(std::string_view value) {
    size_t slash = value.rfind('/');
    if (slash == std::string_view::npos) return -1;
    std::string_view rest = value.substr(slash + 1);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    int64_t total = -1;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), total);
    (void)end;
    return ec == std::errc() ? total : -1;
}

// The first byte position of a Content-Range value "bytes A-B/T"; -1 when the value has no such
// position (absent, "bytes */T", or malformed).
int64_t contentRangeStart(std::string_view value) {
    value = trimSpace(value);
    if (!startsWithIgnoringCase(value, "bytes ")) return -1;
    value = trimSpace(value.substr(6));
    int64_t start = -1;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), start);
    if (ec != std::errc() || end == value.data() + value.size() || *end != '-') return -1;
    return start;
}

}  // namespace quillmar
