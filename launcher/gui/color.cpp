/*
 * Blends two straight-alpha colours channel by channel, clamping the weight, so a weight outside
 * 0..1 gives one end colour.
 */
#include "gui/color.hpp"

#include <algorithm>
#include <cmath>

namespace quillmar {

color mixColor(color from, color to, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    const auto mix = [t](std::uint8_t a, std::uint8_t b) {
        // Rounds to nearest: halfway between 0 and 255 gives 128.
        return static_cast<std::uint8_t>(
            std::lround(static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * t));
    };
    return color{mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b), mix(from.a, to.a)};
}

}  // namespace quillmar
