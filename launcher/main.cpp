// Program entry. --help and --version are answered and the program ends before any window or
// file exists; every other argument is ignored. Otherwise it opens the window, builds the shared
// state, starts the update worker and runs the frame loop; the process ends at once with status 0
// after a close or a launch, and with status 1 after one line on standard error when the window
// fails.
#include <cstdio>

#include "app/command_line.hpp"
#include "ui/app_shell.hpp"

int main(int argc, char** argv) {
    if (const auto answered = quillmar::answerCommandLine(argc, argv, quillmar::launcherHelpText(), stdout))
        return *answered;
    quillmar::launcherMain();
}
