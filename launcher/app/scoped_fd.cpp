/*
 * Closes owned descriptors in one of two ways: move assignment and the destructor close silently
 * and keep errno, while close() reports the failure.
 */
#include "app/scoped_fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace quillmar {

namespace {

void closeSilently(int fd) noexcept {
    if (fd < 0) return;
    const int kept = errno;
    ::close(fd);
    errno = kept;
}

}  // namespace

scopedFd& scopedFd::operator=(scopedFd&& other) noexcept {
    // A self-move is skipped, because it would close the descriptor this object still holds.
    if (this != &other) closeSilently(std::exchange(fd, std::exchange(other.fd, -1)));
    return *this;
}

scopedFd::~scopedFd() { closeSilently(fd); }

int scopedFd::close() noexcept {
    if (fd < 0) return 0;
    const int closed = ::close(std::exchange(fd, -1));
    return closed == 0 ? 0 : errno;
}

}  // namespace quillmar
