/*
 * Starts and stops a private Xvfb server and other child programs through posix_spawnp, giving
 * each a copy of this process's environment with chosen variables replaced or removed. startXvfb
 * hands Xvfb the write end of a pipe as descriptor 3 and reads the display number line from it,
 * waiting at most 10 s per poll. startProgram merges a child's stdout and stderr into one pipe,
 * which readLine drains into `pending` and splits at newlines. stopXvfb sends SIGTERM and then
 * SIGKILL after 5 s, stopProgram kills at once; both reap the child and set pid to -1, so a second
 * call does nothing.
 */
#include "support/xvfb_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/fake_java.hpp"
#include "support/polling.hpp"

extern char** environ;

namespace quillmar::test {

namespace {

// The result points into the strings' own buffers and ends with the null entry that exec-style
// argv and envp need. The pointers stay valid only while `strings` lives and is not resized, which
// is why spawnWithFds takes its vectors by value and keeps them until posix_spawnp has returned.
std::vector<char*> cStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// The child's stdin is always /dev/null; each (from, to) pair is dup2'd in order. dup2 clears
// close-on-exec on the target, so descriptors the caller opened with O_CLOEXEC reach the program
// only at their `to` numbers, and the originals vanish at exec.
pid_t spawnWithFds(std::vector<std::string> argv, std::vector<std::string> envp,
                   const std::vector<std::pair<int, int>>& dups) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    for (const auto& [from, to] : dups)
        posix_spawn_file_actions_adddup2(&actions, from, to);
    auto args = cStrings(argv);
    auto env = cStrings(envp);
    pid_t pid = -1;
    // posix_spawnp reports failure through its return value rather than errno, so that value is
    // what strerror describes.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("spawn " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

// Every inherited entry whose name is a key of `changes` is dropped; then keys with a value are
// appended as NAME=value, and keys holding nullopt stay removed. Example: {{"DISPLAY", ":7"},
// {"WAYLAND_DISPLAY", nullopt}} yields the parent's environment without either variable, plus
// "DISPLAY=:7". An empty map copies the environment as it is.
std::vector<std::string> environmentWith(const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!changes.contains(name)) out.push_back(entry);
    }
    for (const auto& [name, value] : changes) {
        if (value) out.push_back(name + "=" + *value);
    }
    return out;
}

// Polls every 10 ms without blocking; true once the child is reaped, with `status` filled in.
// False at the deadline, or when waitpid fails with anything but EINTR, such as ECHILD for a child
// already reaped.
bool waitFor(pid_t pid, int& status, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

xvfbServer startXvfb(int width, int height) { return startXvfb(width, height, {}); }

xvfbServer startXvfb(int width, int height, const std::vector<std::string>& extraArgs) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe for Xvfb");
    // Xvfb's stdout and stderr go to /dev/null, so only the display number reaches this process.
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // -displayfd: Xvfb picks a free display number and writes it once it accepts clients.
    xvfbServer server;
    std::vector<std::string> argv{
        "Xvfb",      "-displayfd", "3",
        "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten", "tcp",        "-noreset"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    server.pid = spawnWithFds(argv, environmentWith({}), {{fds[1], 3}, {devnull, 1}, {devnull, 2}});
    // The parent drops its copies of the write ends; otherwise the pipe never reports end of file
    // and a dead Xvfb would look like a silent one until the poll times out.
    close(fds[1]);
    close(devnull);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // Reads until a newline arrives. A poll with nothing to read for 10 s, or a read of 0 bytes
    // because Xvfb exited, ends the loop without one.
    while (number.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    // No complete line means Xvfb never accepted clients; stopXvfb still kills and reaps it before
    // the exception.
    if (number.find('\n') == std::string::npos) {
        stopXvfb(server);
        throw std::runtime_error("Xvfb did not start");
    }
    // For example "17\n" read from the pipe gives the display ":17".
    server.display = ":" + number.substr(0, number.find('\n'));
    return server;
}

void stopXvfb(xvfbServer& server) {
    if (server.pid <= 0) return;
    kill(server.pid, SIGTERM);
    int status = 0;
    // Xvfb gets 5 s to end on SIGTERM; only then is it killed and waited for without a limit.
    if (!waitFor(server.pid, status, std::chrono::seconds(5))) {
        kill(server.pid, SIGKILL);
        waitpid(server.pid, &status, 0);
    }
    server.pid = -1;
}

childProgram startProgram(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe for " + argv[0]);
    childProgram child;
    // stdout and stderr share one pipe, so readLine sees both streams' lines in the order the
    // child wrote them.
    child.pid = spawnWithFds(argv, environmentWith(env), {{fds[1], 1}, {fds[1], 2}});
    close(fds[1]);
    child.outFd = fds[0];
    return child;
}

std::optional<std::string> readLine(childProgram& child, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // A previous read can have brought several lines at once; they are handed out from
        // `pending` before any new read.
        if (const auto nl = child.pending.find('\n'); nl != std::string::npos) {
            std::string line = child.pending.substr(0, nl);
            child.pending.erase(0, nl + 1);
            return line;
        }
        // The time left is recomputed every round, so a line arriving in small pieces still cannot
        // take longer than `timeout` in total.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0 || child.outFd < 0) return std::nullopt;
        pollfd p{child.outFd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
        char buf[4096];
        const ssize_t n = read(child.outFd, buf, sizeof buf);
        // End of file or a read error closes the pipe and sets outFd to -1; later calls still
        // return complete lines left in `pending`, but text after the last newline is never
        // returned.
        if (n <= 0) {
            close(child.outFd);
            child.outFd = -1;
            return std::nullopt;
        }
        child.pending.append(buf, static_cast<std::size_t>(n));
    }
}

int waitExit(childProgram& child, std::chrono::milliseconds timeout) {
    if (child.pid <= 0) return -1;
    int status = 0;
    // A child still running at the deadline is killed and reaped, and the caller gets -1.
    if (!waitFor(child.pid, status, timeout)) {
        stopProgram(child);
        return -1;
    }
    child.pid = -1;
    // A child ended by a signal also yields -1, the same value as a timeout.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void stopProgram(childProgram& child) {
    if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        int status = 0;
        waitpid(child.pid, &status, 0);
        child.pid = -1;
    }
    if (child.outFd >= 0) {
        close(child.outFd);
        child.outFd = -1;
    }
}

childProgram startWindowManager(const xvfbServer& server) {
    // DISPLAY is set only in openbox's environment; the test process's own is untouched.
    childProgram manager = startProgram({programOnPath("openbox"), "--sm-disable"}, {{"DISPLAY", server.display}});
    const bool managing = eventually(
        [&] {
            const programRun r = runProgram(
                {programOnPath("env"), "DISPLAY=" + server.display, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
            return r.status == 0 && r.output.find("window id") != std::string::npos;
        },
        std::chrono::seconds(20));
    // On timeout openbox is killed and reaped before throwing, so no child outlives a failed
    // start.
    if (!managing) {
        stopProgram(manager);
        throw std::runtime_error("openbox did not take over " + server.display);
    }
    return manager;
}

}  // namespace quillmar::test
