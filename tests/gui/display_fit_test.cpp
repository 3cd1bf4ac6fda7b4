// The window's density, size and position on a display, decided from what the display reports:
// a table of displays, laptops and desktops, X11 and Wayland.
#include <gtest/gtest.h>

#include "gui/display_fit.hpp"

namespace quillmar::test {
namespace {

// One row of the display table: the name shown in the failure trace, the report handed to
// placeWindow, and the placement it must produce.
struct displayCase {
    const char* name;
    displayReport display;
    windowPlacement expected;
};

// The parameters take physical DPI before Xft.dpi, but the report lists Xft.dpi first, so the two
// swap places here. The X11 scale is always 1, and an empty usable rectangle `{}` stands for a
// display that reports no work area.
displayReport x11(screenRect bounds, screenRect usable, double physicalDpi, std::optional<double> xftDpi) {
    return displayReport{videoPlatform::x11, bounds, usable, xftDpi, physicalDpi, 1};
}

// On Wayland the usable area is the whole logical output, there is no Xft.dpi and the physical DPI
// is 0, so the scale is the only density input given.
displayReport wayland(screenRect logicalBounds, double scale) {
    return displayReport{videoPlatform::wayland, logicalBounds, logicalBounds, std::nullopt, 0, scale};
}

// Sets density and coordsPerDp to the same value, which suits every X11 row; the Wayland rows
// build windowPlacement directly because there the two differ (scale 2 gives density 2 but 1
// coordinate per dp).
windowPlacement at(float density, int w, int h, int minW, int minH, int x, int y) {
    return windowPlacement{density, density, w, h, minW, minH, x, y};
}

// The window is centred in the work area. For example, 1000 x 650 on 1920 x 1080 gives x = (1920 -
// 1000) / 2 = 460 and y = (1080 - 650) / 2 = 215; with a 1048 px work area, y = (1048 - 650) / 2 =
// 199.
TEST(displayFit, densitySizeAndPositionForEachDisplay) {
    const displayCase cases[] = {
        {"desktop 1920x1080 at 96 dpi, no Xft.dpi", x11({0, 0, 1920, 1080}, {}, 96, std::nullopt),
         at(1, 1000, 650, 800, 500, 460, 215)},
        // The physical DPI would give 1.75 and a window of 1750 x 1138 taller than the screen.
        {"14-inch 1080p laptop (158 dpi), bottom panel, no Xft.dpi",
         x11({0, 0, 1920, 1080}, {0, 0, 1920, 1048}, 158, std::nullopt), at(1, 1000, 650, 800, 500, 460, 199)},
        {"same laptop at 200 % (Xft.dpi 192): clamped to the work area on both axes",
         x11({0, 0, 1920, 1080}, {0, 0, 1920, 1048}, 158, 192), at(2, 1920, 1048, 1600, 1000, 0, 0)},
        {"4K monitor at 200 %, top panel of 48 px", x11({0, 0, 3840, 2160}, {0, 48, 3840, 2112}, 163, 192),
         at(2, 2000, 1300, 1600, 1000, 920, 454)},
        {"Xft.dpi 120 on 1920x1080: 125 %", x11({0, 0, 1920, 1080}, {}, 96, 120),
         at(1.25f, 1250, 813, 1000, 625, 335, 133)},
        {"Xft.dpi 72 still counts as 100 %", x11({0, 0, 1920, 1080}, {}, 96, 72), at(1, 1000, 650, 800, 500, 460, 215)},
        {"1366x768 laptop, top panel of 32 px, no Xft.dpi",
         x11({0, 0, 1366, 768}, {0, 32, 1366, 736}, 112, std::nullopt), at(1, 1000, 650, 800, 500, 183, 75)},
        {"1366x768 laptop at 125 %: taller than the work area, cut to it",
         x11({0, 0, 1366, 768}, {0, 32, 1366, 736}, 112, 120), at(1.25f, 1250, 736, 1000, 625, 58, 32)},
        // At 150 % the minimum (1200 x 750) is taller than the 736 px work area: one step down.
        {"1366x768 laptop at 150 %: steps down to 125 %", x11({0, 0, 1366, 768}, {0, 32, 1366, 736}, 112, 144),
         at(1.25f, 1250, 736, 1000, 625, 58, 32)},
        {"1366x768 laptop at 200 %: steps down to 125 %", x11({0, 0, 1366, 768}, {0, 32, 1366, 736}, 112, 192),
         at(1.25f, 1250, 736, 1000, 625, 58, 32)},
        {"1024x600 netbook, bottom panel of 24 px", x11({0, 0, 1024, 600}, {0, 0, 1024, 576}, 135, std::nullopt),
         at(1, 1000, 576, 800, 500, 12, 0)},
        {"800x480 screen: below 100 %", x11({0, 0, 800, 480}, {}, 96, std::nullopt),
         at(0.75f, 750, 480, 600, 375, 25, 0)},
        {"second monitor right of the first, work area spanning both",
         x11({1920, 0, 1920, 1080}, {0, 0, 3840, 1040}, 96, std::nullopt), at(1, 1000, 650, 800, 500, 2380, 195)},
        {"work area outside the display: the display's bounds", x11({0, 0, 1920, 1080}, {4000, 0, 100, 100}, 96, 96),
         at(1, 1000, 650, 800, 500, 460, 215)},
        {"display that reports no size: the preferred size, placed by the window system", x11({}, {}, 0, 192),
         windowPlacement{2, 2, 2000, 1300, 1600, 1000, std::nullopt, std::nullopt}},
        // Wayland: coordinates are logical points; the compositor places the window.
        {"Wayland output at scale 2, 1920x1080 logical", wayland({0, 0, 1920, 1080}, 2),
         windowPlacement{2, 1, 1000, 650, 800, 500, std::nullopt, std::nullopt}},
        {"Wayland output at scale 1, 1366x768", wayland({0, 0, 1366, 768}, 1),
         windowPlacement{1, 1, 1000, 650, 800, 500, std::nullopt, std::nullopt}},
        {"Wayland 1280x720 panel at scale 2 (640x360 logical): steps down to 125 %", wayland({0, 0, 640, 360}, 2),
         windowPlacement{1.25f, 0.625f, 625, 360, 500, 313, std::nullopt, std::nullopt}},
    };
    for (const displayCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A default windowSizesDp holds the preferred and minimum sizes the rows assume: 1000 x
        // 650 and 800 x 500 dp at density 1.
        const windowPlacement got = placeWindow(c.display, windowSizesDp{});
        // Exact float equality holds because every expected density is a multiple of 1/8 (1.25,
        // 0.75, 0.625), and these are exact in binary.
        EXPECT_EQ(got.density, c.expected.density);
        EXPECT_EQ(got.coordsPerDp, c.expected.coordsPerDp);
        EXPECT_EQ(got.width, c.expected.width);
        EXPECT_EQ(got.height, c.expected.height);
        EXPECT_EQ(got.minWidth, c.expected.minWidth);
        EXPECT_EQ(got.minHeight, c.expected.minHeight);
        // x and y are optionals, so rows where the window system or compositor places the window
        // expect both to be empty.
        EXPECT_EQ(got.x, c.expected.x);
        EXPECT_EQ(got.y, c.expected.y);
    }
}

TEST(displayFit, xftDpiToTheNearestQuarterAtLeastOne) {
    const std::pair<std::optional<double>, float> cases[] = {
        {std::nullopt, 1}, {96, 1},     {72, 1},     {100, 1},     {110, 1.25f}, {120, 1.25f},
        {131, 1.25f},      {133, 1.5f}, {144, 1.5f}, {168, 1.75f}, {192, 2},     {288, 3},
    };
    for (const auto& [dpi, density] : cases) {
        // std::to_string prints the DPI with six decimals; an absent value is labelled "unset".
        SCOPED_TRACE(dpi ? std::to_string(*dpi) : "unset");
        EXPECT_EQ(densityFromXftDpi(dpi), density);
    }
}

TEST(displayFit, xftDpiFromTheResourceDatabase) {
    // A later valid entry replaces an earlier one, but a broken later entry leaves no value at
    // all. A key that only starts with Xft.dpi does not count, and a non-numeric, negative, zero
    // or overflowing value yields none.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"Xft.dpi:\t192\n", 192},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144},
        {"Xft.dpi: 120.5 ", 120.5},
        {"Xft.dpi:\t96\nXft.dpi:\t120\n", 120},  // a later entry overrides
        {"", std::nullopt},
        {"Xcursor.size:\t24\n", std::nullopt},
        {"Xft.dpiX:\t192\n", std::nullopt},
        {"Xft.dpi:\tlarge\n", std::nullopt},
        {"Xft.dpi:\t-96\n", std::nullopt},
        {"Xft.dpi:\t0\n", std::nullopt},
        {"Xft.dpi:\t1e999\n", std::nullopt},
        {"Xft.dpi:\t192\nXft.dpi:\tbroken\n", std::nullopt},
    };
    for (const auto& [text, dpi] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(xftDpiOf(text), dpi);
    }
}

}  // namespace
}  // namespace quillmar::test
