// How large, how dense and where the window opens on a display: a pure decision from what the
// display reports, so it can be tested as a table without a window system.
//
// The density (pixels per dp) follows the desktop's own scale setting, never the monitor's
// physical size: a 14-inch 1080p laptop reports 158 dpi, yet its desktop draws at scale 1, and a
// launcher that scaled by the physical DPI would open larger than the screen. On X11 desktops
// express their scale through the Xft.dpi resource; on Wayland each output has a scale.
//
// Index:
//   videoPlatform      X11 or Wayland
//   screenRect         a rectangle in window coordinates (X11: pixels; Wayland: logical points)
//   displayReport      what the display says about itself
//   windowSizesDp      the window's preferred and minimum size in dp
//   windowPlacement    the decision: density, size, minimum size and (X11) position
//   xftDpiOf           the Xft.dpi value in the text of the root window's RESOURCE_MANAGER
//   densityFromXftDpi  Xft.dpi / 96 to the nearest quarter, at least 1; 1 when unset
//   placeWindow        the decision
#pragma once

#include <optional>
#include <string_view>

namespace quillmar {

enum class videoPlatform { x11, wayland };

struct screenRect {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const screenRect&, const screenRect&) = default;
};

struct displayReport {
    videoPlatform platform = videoPlatform::x11;
    screenRect bounds;             // the whole display
    screenRect usable;             // without panels (the window manager's work area); empty: unknown
    std::optional<double> xftDpi;  // X11: the desktop's Xft.dpi, when set
    double physicalDpi = 0;        // what the monitor's size gives; reported, deliberately unused
    double outputScale = 1;        // Wayland: the output's scale (pixels per logical point)
};

struct windowSizesDp {
    float width = 1000, height = 650;       // preferred
    float minWidth = 800, minHeight = 500;  // never smaller
};

struct windowPlacement {
    float density = 1;          // pixels per dp
    float coordsPerDp = 1;      // window coordinates per dp (X11: the density; Wayland: density / scale)
    int width = 0, height = 0;  // initial size, window coordinates
    int minWidth = 0, minHeight = 0;
    std::optional<int> x, y;  // top-left corner; none on Wayland, where the compositor places windows
    friend bool operator==(const windowPlacement&, const windowPlacement&) = default;
};

// The value of the last "Xft.dpi:" line of a resource database text, when it is a positive
// finite number; nothing otherwise.
std::optional<double> xftDpiOf(std::string_view resources);

float densityFromXftDpi(std::optional<double> xftDpi);

// The desktop's density (X11: from Xft.dpi; Wayland: the output's scale), lowered in quarter
// steps only when the minimum size would not fit the usable area (the work area within the
// display; the display itself when the work area is unknown or outside it). The preferred size
// is cut to the usable area on each axis where it does not fit; on X11 the window is centred in
// the usable area.
windowPlacement placeWindow(const displayReport& display, const windowSizesDp& sizes);

}  // namespace quillmar
