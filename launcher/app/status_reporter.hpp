// The callable through which long operations tell the window what they are doing.
//
// Index:
//   statusReporter   takes a status text and the progress bar's percent
#pragma once

#include <functional>
#include <string>

namespace quillmar {

// Takes a status text and an absolute percent position of the one progress bar (not an
// increment; a run's percents need not rise monotonically).
using statusReporter = std::function<void(const std::string& text, int percent)>;

}  // namespace quillmar
