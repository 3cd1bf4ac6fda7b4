/*
 * Polling helpers: eventually re-checks a condition every 20 ms until a steady-clock deadline, and
 * processAlive probes a pid with signal 0.
 */
#include "support/polling.hpp"

#include <signal.h>

#include <cerrno>
#include <thread>

namespace quillmar::test {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last check after the deadline, so a condition met during the final sleep still counts; a
    // zero limit checks exactly once.
    return done();
}

// Signal 0 only tests the pid, and EPERM means the process exists but is not ours to signal.
bool processAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace quillmar::test
