#include "gui/color.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace quillmar {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

result<color> parseColor(std::string_view text) {
    if (text.size() != 9 || text[0] != '#') return fail("invalid colour \"" + std::string(text) + "\"");
    std::uint32_t value = 0;
    for (char c : text.substr(1)) {
        const int d = hexDigit(c);
        if (d < 0) return fail("invalid colour \"" + std::string(text) + "\"");
        value = value << 4 | static_cast<std::uint32_t>(d);
    }
    return rgba(value);
}

color mixColor(color from, color to, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    const auto mix = [t](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(
            std::lround(static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * t));
    };
    return color{mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b), mix(from.a, to.a)};
}

}  // namespace quillmar
