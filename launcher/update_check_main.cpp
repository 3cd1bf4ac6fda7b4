// quillmar-update-check: one update run without a window, for tests and for diagnosing a
// player's machine. See update/update_check.hpp for what it prints.
#include <cstdio>

#include "update/update_check.hpp"

int main() { return quillmar::runUpdateCheck(stdout); }
