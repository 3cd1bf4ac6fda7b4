// A real window showing the launcher in one scene (the first argument: updating, errors, ready,
// settings or launching), for the screenshot tests. The record is the launcher's own
// (newAppState), drawn by the launcher's own layout step (layoutRoot), exactly as the headless
// tests draw it; no update runs and no click is acted on. It prints "frame N" after each frame,
// so a test can tell when the window has gone quiet.
// Its HOME and working directory are a private directory made at start and removed at the end:
// the ready scenes put a client file in the launcher directory, and a busy LAUNCH button writes
// the event log to the working directory.
// Exit status 0 after a close, 1 with the error when the window or the scene fails.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/fonts.hpp"
#include "gui/window.hpp"
#include "support/screen_scenes.hpp"
#include "ui/app_shell.hpp"
#include "ui/root.hpp"
#include "ui/theme.hpp"

using namespace quillmar;

namespace {

// Removes the private home and ends at once, as the launcher does: the libraries behind the
// window keep allocations that only the process's exit releases.
[[noreturn]] void endIn(const std::string& home, int status) {
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: screens_window updating|errors|ready|settings|launching\n");
        return 1;
    }
    std::string home = (std::filesystem::temp_directory_path() / "quillmar-screens-XXXXXX").string();
    if (::mkdtemp(home.data()) == nullptr || ::setenv("HOME", home.c_str(), 1) != 0 || ::chdir(home.c_str()) != 0) {
        std::perror("private home");
        return 1;
    }
    auto opened = openWindow(windowOptions{"Quillmar screens"});
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().message.c_str());
        endIn(home, 1);
    }
    window& win = **opened;
    static const theme th = makeTheme();
    prepareFaces(windowFonts(win), launcherFaces(th));
    static auto state = newAppState();
    if (!test::applyScene(*state, argv[1])) {
        std::fprintf(stderr, "unknown scene \"%s\", or its client file could not be written\n", argv[1]);
        endIn(home, 1);
    }
    int frames = 0;
    const auto result = runWindow(win, [&](layoutContext ctx) {
        layoutRoot(th, *state, ctx);
        std::printf("frame %d\n", ++frames);
        std::fflush(stdout);
    });
    if (!result) std::fprintf(stderr, "%s\n", result.error().message.c_str());
    endIn(home, result ? 0 : 1);
}
