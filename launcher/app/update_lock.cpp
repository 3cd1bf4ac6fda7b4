#include "app/update_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <mutex>

#include "app/paths.hpp"
#include "app/player_texts.hpp"
#include "app/scoped_fd.hpp"

namespace quillmar {
namespace {

// The process's share of the lock: the recursive mutex keeps other threads out and lets the
// holding thread nest; depth and fd are only touched while the mutex is held.
struct processLock {
    std::recursive_mutex mu;
    int depth = 0;
    scopedFd file;
};

processLock& theProcessLock() {
    static processLock lock;
    return lock;
}

// The holder's process id as written into the lock file, or 0 when the file holds none (the
// holder has not written it yet, or an older launcher holds the lock).
pid_t holderOf(int fd) {
    char buf[32];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    const char* end = buf + n;
    long long pid = 0;
    const auto [next, ec] = std::from_chars(buf, end, pid);
    if (ec != std::errc() || next == buf || next == end || *next != '\n' || pid <= 0) return 0;
    return static_cast<pid_t>(pid);
}

// Records this process as the holder. Failures only cost a waiter the process id in its text.
void writeHolder(int fd) {
    const std::string text = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0) return;
    (void)!::pwrite(fd, text.data(), text.size(), 0);
}

void flockWaiting(int fd, const statusReporter& report) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
    if (report) report(stages::waitingForUpdateLockText(holderOf(fd)), stages::waitingForUpdateLockPercent);
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
}

}  // namespace

updateLockHold holdUpdateLock(const statusReporter& report) {
    processLock& lock = theProcessLock();
    lock.mu.lock();
    if (lock.depth++ == 0) {
        // O_CLOEXEC keeps the Java probes and the game from inheriting the lock: a running game
        // would otherwise block every later start.
        lock.file = scopedFd(::open(updateLockFile().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (lock.file.fd >= 0) {
            flockWaiting(lock.file.fd, report);
            writeHolder(lock.file.fd);
        }
    }
    updateLockHold hold;
    hold.held = true;
    return hold;
}

updateLockHold::~updateLockHold() {
    if (!held) return;
    processLock& lock = theProcessLock();
    if (--lock.depth == 0 && lock.file.fd >= 0) {
        // The file stays: removing it would let a waiter lock a file that a newcomer no longer
        // sees. Emptying it keeps a stale process id from being shown.
        (void)!::ftruncate(lock.file.fd, 0);
        lock.file = {};  // closing the only descriptor releases the flock
    }
    lock.mu.unlock();
}

}  // namespace quillmar
