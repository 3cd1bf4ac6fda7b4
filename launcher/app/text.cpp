#include "app/text.hpp"

namespace quillmar {
namespace {

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSchemeChar(char c) { return isASCIILetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// Where the authority that starts at `from` ends: at the path, query or fragment, or at a
// character no URL holds (white space, a double quote, angle brackets), which ends a URL quoted
// in a message. A single quote may sit in a password, so it does not end one.
size_t authorityEnd(std::string_view text, size_t from) {
    const size_t end = text.find_first_of("/?#\"<> \t\r\n", from);
    return end == std::string_view::npos ? text.size() : end;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\v\f";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string toLowerASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = lowerASCII(c);
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && startsWithIgnoringCase(a, b);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (lowerASCII(text[i]) != lowerASCII(prefix[i])) return false;
    }
    return true;
}

std::string lowerFirstWord(std::string text) {
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    if (text.size() >= 2 && upper(text[0]) && !upper(text[1])) text[0] = lowerASCII(text[0]);
    return text;
}

std::string redactURLUserInfo(std::string_view text) {
    std::string out;
    size_t copied = 0;  // text before this is in `out` already
    for (size_t mark = text.find("://"); mark != std::string_view::npos; mark = text.find("://", mark + 3)) {
        size_t schemeStart = mark;
        while (schemeStart > 0 && isSchemeChar(text[schemeStart - 1]))
            --schemeStart;
        if (schemeStart == mark || !isASCIILetter(text[schemeStart])) continue;
        const size_t hostStart = mark + 3;
        // The last "@" ends the user information: a password may hold an unencoded "@".
        const size_t at = text.substr(hostStart, authorityEnd(text, hostStart) - hostStart).rfind('@');
        if (at == std::string_view::npos) continue;
        out.append(text.substr(copied, hostStart - copied));
        out += "***";
        copied = hostStart + at;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace quillmar
