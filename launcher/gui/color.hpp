// Colours as the window paints them: RGBA, 8 bits per channel, not premultiplied.
//
// Index:
//   color          one RGBA colour, straight (not premultiplied) alpha
//   rgba           a colour from a 0xRRGGBBAA literal, e.g. rgba(0x3C82B4FF)
//   withAlpha      the same colour with another alpha
//   mixColor       linear blend of two colours, channel by channel
#pragma once

#include <cstdint>

namespace quillmar {

// Straight alpha: (60, 130, 180, 128) is half-transparent accent blue, not a darker blue.
struct color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const color&, const color&) = default;
};

// 0xRRGGBBAA as written in the design tables: rgba(0x0F0F14FF) is (15, 15, 20, 255).
constexpr color rgba(std::uint32_t rrggbbaa) {
    return color{static_cast<std::uint8_t>(rrggbbaa >> 24), static_cast<std::uint8_t>(rrggbbaa >> 16),
                 static_cast<std::uint8_t>(rrggbbaa >> 8), static_cast<std::uint8_t>(rrggbbaa)};
}

// `c` with alpha `a`.
constexpr color withAlpha(color c, std::uint8_t a) { return color{c.r, c.g, c.b, a}; }

// (1 - t) * from + t * to per channel, t clamped to 0..1, rounded to the nearest value.
color mixColor(color from, color to, float t);

}  // namespace quillmar
