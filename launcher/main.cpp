// Program entry: no arguments, no command line. Opens the window, builds the shared state, starts
// the update worker and runs the frame loop; the process ends at once with status 0 after a close
// or a launch, and with status 1 after one line on standard error when the window fails.
#include "ui/app_shell.hpp"

int main() { quillmar::launcherMain(); }
