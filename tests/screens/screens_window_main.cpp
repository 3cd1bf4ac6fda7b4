// A real window showing the screens in one scene (the first argument: updating, errors, ready,
// settings or launching), for the screenshot tests. It draws through the same plain frame as the
// headless tests and prints "frame N" after each frame, so a test can tell when the window has
// gone quiet.
// Exit status 0 after a close, 1 with the error when the window or the scene fails.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/fonts.hpp"
#include "gui/window.hpp"
#include "screen_harness.hpp"
#include "ui/theme.hpp"

using namespace quillmar;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: screens_window updating|errors|ready|settings|launching\n");
        return 1;
    }
    auto opened = openWindow(windowOptions{"Quillmar screens"});
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().message.c_str());
        return 1;
    }
    window& win = **opened;
    // Every face the screens use, baked in one atlas build before the first frame.
    const faceRequest faces[] = {{fontWeight::regular, 11}, {fontWeight::regular, 13}, {fontWeight::regular, 14},
                                 {fontWeight::bold, 13},    {fontWeight::bold, 14},    {fontWeight::bold, 16},
                                 {fontWeight::bold, 22}};
    prepareFaces(windowFonts(win), faces);

    static const theme th = makeTheme();
    static auto state = test::newScreenState();
    if (!test::applyScene(*state, argv[1])) {
        std::fprintf(stderr, "unknown scene \"%s\"\n", argv[1]);
        return 1;
    }
    int frames = 0;
    const auto result = runWindow(win, [&](layoutContext ctx) {
        test::layoutScreens(th, *state, ctx);
        std::printf("frame %d\n", ++frames);
        std::fflush(stdout);
    });
    std::fflush(stdout);
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().message.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    // Ends at once, as the launcher does: the libraries behind the window keep allocations that
    // only the process's exit releases.
    std::_Exit(0);
}
