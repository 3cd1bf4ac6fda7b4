#include "gui/display_fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace quillmar {
namespace {

constexpr float quarter = 0.25f;

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

screenRect intersection(const screenRect& a, const screenRect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return x1 > x0 && y1 > y0 ? screenRect{x0, y0, x1 - x0, y1 - y0} : screenRect{};
}

// Where the window may go: the work area within the display, or the display itself.
screenRect usableArea(const displayReport& d) {
    if (d.usable.w > 0 && d.usable.h > 0) {
        const screenRect cut = intersection(d.usable, d.bounds);
        if (cut.w > 0 && cut.h > 0) return cut;
    }
    return d.bounds;
}

int coords(float dpValue, float coordsPerDp) { return static_cast<int>(std::lround(dpValue * coordsPerDp)); }

bool minimumFits(const windowSizesDp& s, float coordsPerDp, const screenRect& area) {
    return coords(s.minWidth, coordsPerDp) <= area.w && coords(s.minHeight, coordsPerDp) <= area.h;
}

}  // namespace

std::optional<double> xftDpiOf(std::string_view resources) {
    std::optional<double> found;
    while (!resources.empty()) {
        const std::size_t nl = resources.find('\n');
        std::string_view line = resources.substr(0, nl);
        resources = nl == std::string_view::npos ? std::string_view{} : resources.substr(nl + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || trimmed(line.substr(0, colon)) != "Xft.dpi") continue;
        const std::string value(trimmed(line.substr(colon + 1)));
        char* end = nullptr;
        const double dpi = std::strtod(value.c_str(), &end);
        // A later entry overrides an earlier one, as in the resource database; a malformed one
        // counts as unset.
        found = (!value.empty() && end == value.c_str() + value.size() && std::isfinite(dpi) && dpi > 0)
                    ? std::optional(dpi)
                    : std::nullopt;
    }
    return found;
}

float densityFromXftDpi(std::optional<double> xftDpi) {
    if (!xftDpi) return 1;
    const double steps = std::round(*xftDpi / 96.0 / quarter);
    return std::max(1.0f, static_cast<float>(std::min(steps, 4096.0)) * quarter);
}

windowPlacement placeWindow(const displayReport& display, const windowSizesDp& sizes) {
    const bool wayland = display.platform == videoPlatform::wayland;
    const float scale = wayland && std::isfinite(display.outputScale) && display.outputScale > 0
                            ? static_cast<float>(display.outputScale)
                            : 1.0f;
    const screenRect area = usableArea(display);
    windowPlacement out;
    if (area.w <= 0 || area.h <= 0) {
        // The display reported no size: nothing to fit to, the window system places the window.
        out.density = wayland ? scale : densityFromXftDpi(display.xftDpi);
        out.coordsPerDp = out.density / scale;
        out.width = coords(sizes.width, out.coordsPerDp);
        out.height = coords(sizes.height, out.coordsPerDp);
        out.minWidth = coords(sizes.minWidth, out.coordsPerDp);
        out.minHeight = coords(sizes.minHeight, out.coordsPerDp);
        return out;
    }

    float density = wayland ? scale : densityFromXftDpi(display.xftDpi);
    // Jump close to the largest density whose minimum fits, then settle on the quarter grid
    // below the desktop's density (rounding of whole coordinates may need one more step).
    const float fitsUpTo =
        std::min(static_cast<float>(area.w) / sizes.minWidth, static_cast<float>(area.h) / sizes.minHeight) * scale;
    if (!minimumFits(sizes, density / scale, area) && fitsUpTo < density) {
        density -= std::ceil((density - fitsUpTo) / quarter - 1e-4f) * quarter;
    }
    while (density > quarter && !minimumFits(sizes, density / scale, area))
        density -= quarter;
    density = std::max(density, quarter);

    out.density = density;
    out.coordsPerDp = density / scale;
    // Even the lowest density may not fit a tiny area: the window then takes the area.
    out.minWidth = std::min(coords(sizes.minWidth, out.coordsPerDp), area.w);
    out.minHeight = std::min(coords(sizes.minHeight, out.coordsPerDp), area.h);
    out.width = std::min(coords(sizes.width, out.coordsPerDp), area.w);
    out.height = std::min(coords(sizes.height, out.coordsPerDp), area.h);
    if (!wayland) {
        out.x = area.x + (area.w - out.width) / 2;
        out.y = area.y + (area.h - out.height) / 2;
    }
    return out;
}

}  // namespace quillmar
