// quillmar-update-check: one update run without a window, for tests and for diagnosing a
// player's machine. See update/update_check.hpp for what it prints. --help and --version are
// answered before anything else; other arguments are ignored.
#include <cstdio>

#include "app/command_line.hpp"
#include "update/update_check.hpp"

int main(int argc, char** argv) {
    if (const auto answered = quillmar::answerCommandLine(argc, argv, quillmar::updateCheckHelpText(), stdout))
        return *answered;
    return quillmar::runUpdateCheck(stdout);
}
