// The headless update check behind quillmar-update-check: one update run without a window.
//
// Index:
//   runUpdateCheck   runs runUpdates, prints each report and the outcome, returns the exit status
#pragma once

#include <cstdio>

namespace quillmar {

// Prints every report as "PERCENT<TAB>TEXT" (flushed at once, so a watcher sees progress live),
// then "ready", or "failed<TAB>TITLE<TAB>MESSAGE" with line breaks written as "\n", judged as the
// window would judge it. Returns 0 when ready and 1 on failure.
int runUpdateCheck(std::FILE* out);

}  // namespace quillmar
