#include "app/process.hpp"

#include <sys/wait.h>

#include <cerrno>

namespace quillmar {

std::optional<int> waitForChild(pid_t pid) {
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, 0);
        if (done == pid) return status;
        if (done < 0 && errno == EINTR) continue;
        return std::nullopt;
    }
}

}  // namespace quillmar
