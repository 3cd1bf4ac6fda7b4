#include "app/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <thread>

#include "app/files.hpp"

extern char** environ;

namespace quillmar {
namespace {

// Owns the spawn attributes and file actions for one call.
struct spawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attr{};
    spawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~spawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    spawnSetup(const spawnSetup&) = delete;
    spawnSetup& operator=(const spawnSetup&) = delete;
};

// The file actions and attributes of `child`; 0 or the error number of the step that failed.
int prepare(spawnSetup& setup, const childProgram& child) {
    int err = 0;
    if (child.outputFd >= 0) {
        // The output descriptors first, so an outputFd of 0 is copied before stdin is replaced.
        err = posix_spawn_file_actions_adddup2(&setup.actions, child.outputFd, STDOUT_FILENO);
        if (err == 0) err = posix_spawn_file_actions_adddup2(&setup.actions, child.outputFd, STDERR_FILENO);
        if (err == 0) err = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (err == 0 && !child.workDir.empty()) {
        err = posix_spawn_file_actions_addchdir_np(&setup.actions, child.workDir.c_str());
    }
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (err == 0) err = posix_spawnattr_setsigmask(&setup.attr, &noSignals);
    if (err == 0) err = posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    if (err == 0) err = posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    return err;
}

// The path the child is started from. A relative program names a file below the launcher's own
// working directory, but the child changes to its working directory before the program is run, so
// the launcher's directory is put in front here. A bare name looked up on PATH is left to the lookup.
result<std::string> startPath(const childProgram& child) {
    const std::string& program = child.program;
    if (program.empty() || program.front() == '/') return program;
    if (child.searchPath && program.find('/') == std::string::npos) return program;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
        const int err = errno;
        return fail("start " + program + ": " + errnoText(err));
    }
    const std::string dir = cwd;
    return dir.ends_with('/') ? dir + program : dir + "/" + program;
}

// Appends what `fd` holds now, without waiting, until `out` holds `keep` bytes; while `drop` is
// set, bytes beyond `keep` are read and dropped, otherwise they are left in the pipe. Returns false
// once the pipe has ended or failed.
bool drainAvailable(int fd, std::string& out, size_t keep, bool drop) {
    char buf[4096];
    for (;;) {
        if (!drop && out.size() >= keep) return true;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0) return false;
        const size_t room = keep - out.size();
        out.append(buf, std::min(room, static_cast<size_t>(n)));
    }
}

// A descriptor that becomes readable when the process ends, or -1 where the kernel has none.
scopedFd processExitFd(pid_t pid) { return scopedFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

// One child under watch: its pid, the launcher's end of its output pipe and its exit descriptor.
struct watchedProcess {
    pid_t pid = -1;
    scopedFd output;  // non-blocking
    scopedFd exitFd;  // -1 where the kernel has no process descriptors
};

// How one watch loop ended.
struct watchEnd {
    std::optional<int> waitStatus;  // the raw status once reaped; nothing when the wait failed or time ran out
    bool timedOut = false;          // the deadline passed with the child still running
};

// The watch loop: reads into `kept` (at most `keep` bytes, the rest dropped) and waits for the
// child to end or `deadline` (none: no limit) to pass.
watchEnd watchLoop(watchedProcess& child, std::string& kept, size_t keep,
                   std::optional<std::chrono::steady_clock::time_point> deadline) {
    using clock = std::chrono::steady_clock;
    bool pipeOpen = true;
    for (;;) {
        if (pipeOpen) pipeOpen = drainAvailable(child.output.fd, kept, keep, true);
        int status = 0;
        const pid_t done = ::waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) {
            // Whatever the child wrote is in the pipe by now; a grandchild may keep it open for
            // ever, so take what is there, up to the limit, and stop reading.
            if (pipeOpen) drainAvailable(child.output.fd, kept, keep, false);
            return {.waitStatus = status, .timedOut = false};
        }
        if (done < 0 && errno != EINTR) return {};  // not ours to wait for: nothing more to learn
        std::chrono::milliseconds left = std::chrono::milliseconds::max();
        if (deadline) {
            left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - clock::now());
            if (left <= std::chrono::milliseconds::zero()) return {.waitStatus = std::nullopt, .timedOut = true};
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (pipeOpen) fds[count++] = {child.output.fd, POLLIN, 0};
        if (child.exitFd.fd >= 0) fds[count++] = {child.exitFd.fd, POLLIN, 0};
        // Without an exit descriptor the end of the process is noticed by looking again soon.
        const auto wait = child.exitFd.fd >= 0 ? left : std::min(left, std::chrono::milliseconds(10));
        const int timeout = wait == std::chrono::milliseconds::max()
                                ? -1
                                : static_cast<int>(std::min<std::chrono::milliseconds::rep>(wait.count(), INT_MAX));
        ::poll(fds, count, timeout);
    }
}

// A child left running after its watch: its output is read and dropped, so it never meets a
// closed pipe while it runs, and it is reaped when it ends.
void drainAndReap(watchedProcess child) {
    std::string nothing;
    (void)watchLoop(child, nothing, 0, std::nullopt);
}

}  // namespace

result<outputPipe> makeOutputPipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail("pipe: " + errnoText(errno));
    return outputPipe{scopedFd(fds[0]), scopedFd(fds[1])};
}

result<pid_t> spawnChild(const childProgram& child) {
    spawnSetup setup;
    if (const int err = prepare(setup, child); err != 0) return fail("start " + child.program + ": " + errnoText(err));
    auto program = startPath(child);
    if (!program) return fail(program.error());

    std::vector<char*> argv;
    argv.reserve(child.args.size() + 2);
    argv.push_back(program->data());
    for (const auto& arg : child.args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const auto start = child.searchPath ? ::posix_spawnp : ::posix_spawn;
    const int err = start(&pid, program->c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    // The error names the program as the caller knows it, not the path made for the start.
    if (err != 0) return fail("start " + child.program + ": " + errnoText(err));
    return pid;
}

std::optional<int> waitForChild(pid_t pid) {
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, 0);
        if (done == pid) return status;
        if (done < 0 && errno == EINTR) continue;
        return std::nullopt;
    }
}

void reapInBackground(pid_t pid) {
    try {
        std::thread([pid] { (void)waitForChild(pid); }).detach();
    } catch (const std::system_error&) {
        (void)::waitpid(pid, nullptr, WNOHANG);
    }
}

int exitCodeOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    return -1;
}

result<childWatch> watchChild(pid_t pid, scopedFd output, const childWatchLimits& limits) {
    const auto deadline = std::chrono::steady_clock::now() + limits.timeLimit;
    ::fcntl(output.fd, F_SETFL, ::fcntl(output.fd, F_GETFL) | O_NONBLOCK);
    watchedProcess child{pid, std::move(output), processExitFd(pid)};
    childWatch watch;
    const watchEnd end = watchLoop(child, watch.output, limits.outputLimit, deadline);
    watch.waitStatus = end.waitStatus;
    watch.outlivedTimeLimit = end.timedOut;
    if (!end.timedOut) return watch;
    if (limits.killAtTimeLimit) {
        ::kill(pid, SIGKILL);
        (void)waitForChild(pid);
        return watch;
    }
    try {
        std::thread(drainAndReap, std::move(child)).detach();
    } catch (const std::system_error& e) {
        // The pipe's end went with the thread that did not start, and is closed.
        return fail(e.what());
    }
    return watch;
}

}  // namespace quillmar
