// quillmar-launcher for tests and benchmarks: the same program, pointed at a test server. The
// shipped launcher has no switch for its hosts; this build takes one from QUILLMAR_TEST_HOST
// ("127.0.0.1:PORT"), and with QUILLMAR_FRAME_LOG=1 it prints "quillmar: frame N" after every
// frame it draws, so a test or a benchmark can count frames.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/build_config.hpp"
#include "support/test_host.hpp"
#include "ui/app_shell.hpp"

int main() {
    const quillmar::scopedTestOverride hosts(quillmar::launcherHostsOverride,
                                             quillmar::test::testHostsFromEnvironment());
    quillmar::frameObserver countFrames;
    if (const char* log = std::getenv("QUILLMAR_FRAME_LOG"); log != nullptr && std::string_view(log) == "1") {
        countFrames = [] {
            static int frames = 0;
            std::printf("quillmar: frame %d\n", ++frames);
            std::fflush(stdout);
        };
    }
    quillmar::launcherMain(countFrames);
}
