// The update lock: at most one launcher process at a time changes the files of one home (the
// update run, and the managed runtime's installation wherever it is started from).
//
// Index:
//   updateLockHold           holds the lock while it lives; re-entrant within the process
//   holdUpdateLock           takes the lock, reporting while another launcher holds it
//
// The lock is an flock on updateLockFile(). The kernel releases it when the holder's process ends,
// however it ends, so a killed launcher never locks out the next one. The holder writes "PID\n"
// into the file so that a waiting launcher can say whom it waits for.
//
// Within one process the lock is taken once: the update run holds it while it installs the
// runtime, and a second open + flock of the same file from the same process would wait for itself.
// Nested holds on the same thread only count; a hold on another thread of the process waits for
// the first to end.
#pragma once

#include "app/status_reporter.hpp"

namespace quillmar {

// Held while it lives; released by its destructor on the thread that took it. Move-only.
struct updateLockHold {
    bool held = false;
    updateLockHold() = default;
    updateLockHold(updateLockHold&& other) noexcept : held(other.held) { other.held = false; }
    updateLockHold& operator=(updateLockHold&&) = delete;
    updateLockHold(const updateLockHold&) = delete;
    updateLockHold& operator=(const updateLockHold&) = delete;
    ~updateLockHold();
};

// Takes the update lock of this home, blocking until it is free. While another launcher process
// holds it, `report` (when set) gets the waiting text once. A lock file that cannot be opened (a
// read-only or missing launcher directory) is no reason to stop: such a run cannot write anything
// another run could break, and its own failure will name the real cause; the hold then guards only
// against other threads of this process.
[[nodiscard]] updateLockHold holdUpdateLock(const statusReporter& report);

}  // namespace quillmar
