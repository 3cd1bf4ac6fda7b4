// Ownership of file descriptors: every descriptor the launcher opens is held by one of these, so
// no early return leaks one and none is closed twice.
//
// Index:
//   scopedFd           owns one descriptor and closes it when it goes
//   scopedFd::close    closes now and returns the close's error, for a file just written
//   scopedFd::release  gives the descriptor up to a new owner (fdopendir, zip_fdopen)
//
// A close that fails after a write may be the only report of a write that did not reach the
// disk (NFS, a full quota), so where a file was written the owner closes it with close() and
// looks at the result; everywhere else the destructor's silent close is the right one. The silent
// close leaves errno as it was, so an error read after a scope ends still names its own cause.
#pragma once

#include <utility>

namespace quillmar {

// Owns one file descriptor; -1 means none. Move-only.
struct scopedFd {
    int fd = -1;

    scopedFd() = default;
    explicit scopedFd(int owned) : fd(owned) {}
    scopedFd(scopedFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    scopedFd& operator=(scopedFd&& other) noexcept;
    scopedFd(const scopedFd&) = delete;
    scopedFd& operator=(const scopedFd&) = delete;
    ~scopedFd();

    // Closes the descriptor now: 0, or the errno of the failed close. The descriptor is gone
    // either way (Linux never keeps it open after a failed close), and closing none gives 0.
    [[nodiscard]] int close() noexcept;

    // The descriptor, which the caller now owns; this one holds none afterwards.
    [[nodiscard]] int release() noexcept { return std::exchange(fd, -1); }
};

}  // namespace quillmar
