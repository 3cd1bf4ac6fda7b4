/*
 * Runs child programs for tests and follows their output line by line with deadlines. startProgram
 * spawns with stdin on /dev/null and both stdout and stderr on one pipe, whose read end is kept in
 * childProgram.outFd. readLine buffers pipe bytes in `pending` and moves each complete line into
 * `output`; readUntil and linesUntilQuiet consume lines through it. waitExit, terminateProgram and
 * stopProgram reap the child and reset pid and outFd to -1, so later calls on the same child do
 * nothing.
 */
#include "support/child_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quillmar::test {

namespace {

// The pointers point into `strings` and end with the null that exec needs, so `strings` must
// outlive the result and stay unchanged.
std::vector<char*> cStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Copies the current environment without every variable named in `changes`, then adds back those
// that have a value. An entry with no value therefore only removes the variable.
std::vector<std::string> environmentWith(const envChanges& changes) {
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

// Polls every 10 ms instead of blocking, so a deadline can be kept; a child that has exited but is
// not reaped yields false after the deadline.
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

std::chrono::milliseconds until(std::chrono::steady_clock::time_point end) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
}

// Lines that do not match are consumed and lost to later reads, though readLine still records them
// in `output`.
template <typename matches>
bool readUntilLine(childProgram& child, const matches& wanted, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (until(end).count() > 0) {
        const auto line = readLine(child, until(end));
        if (!line) return false;
        if (wanted(*line)) return true;
    }
    return false;
}

}  // namespace

pid_t spawnProgram(const std::vector<std::string>& argv, const envChanges& env,
                   const std::vector<std::pair<int, int>>& fds) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Stdin comes from /dev/null, so a child that reads it sees end of file and does not block.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Applied in order after the open; dup2 clears close-on-exec on the target, so descriptors 1
    // and 2 survive exec while the original pipe ends do not.
    for (const auto& [from, to] : fds)
        posix_spawn_file_actions_adddup2(&actions, from, to);
    // Copied because the exec argument arrays need non-const char pointers into strings that stay
    // alive until the spawn returns.
    std::vector<std::string> argStrings = argv;
    std::vector<std::string> envStrings = environmentWith(env);
    auto args = cStrings(argStrings);
    auto envp = cStrings(envStrings);
    pid_t pid = -1;
    // posix_spawnp looks up argv[0] in PATH and returns an error number instead of setting errno.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("spawn " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

childProgram startProgram(const std::vector<std::string>& argv, const envChanges& env) {
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child and anything else spawned, so the write end
    // left open is the child's alone.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe for " + argv[0]);
    childProgram child;
    try {
        child.pid = spawnProgram(argv, env, {{fds[1], 1}, {fds[1], 2}});
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    // The parent must close its write end, or read would never return end of file after the child
    // exits.
    close(fds[1]);
    child.outFd = fds[0];
    return child;
}

std::optional<std::string> readLine(childProgram& child, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // A complete line already buffered is returned without touching the pipe; its newline is
        // dropped from the result but kept in `output`.
        if (const auto nl = child.pending.find('\n'); nl != std::string::npos) {
            std::string line = child.pending.substr(0, nl);
            child.output.append(child.pending, 0, nl + 1);
            child.pending.erase(0, nl + 1);
            return line;
        }
        if (child.outFd < 0) return std::nullopt;
        // Past the deadline one look without waiting still takes what is already there: a zero
        // timeout drains the pipe.
        const auto left = std::max<long long>(until(end).count(), 0);
        pollfd p{child.outFd, POLLIN, 0};
        // A timeout or poll error returns nothing but leaves the pipe open, so a later call can go
        // on reading.
        if (poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
        char buf[4096];
        const ssize_t n = read(child.outFd, buf, sizeof buf);
        // End of file or a read error closes the pipe; a trailing partial line without a newline
        // stays in `pending` and is never returned.
        if (n <= 0) {
            close(child.outFd);
            child.outFd = -1;
            return std::nullopt;
        }
        child.pending.append(buf, static_cast<std::size_t>(n));
    }
}

bool readUntil(childProgram& child, const std::string& wanted, std::chrono::milliseconds timeout) {
    return readUntilLine(child, [&](const std::string& line) { return line == wanted; }, timeout);
}

bool readUntil(childProgram& child, const std::regex& wanted, std::chrono::milliseconds timeout) {
    return readUntilLine(child, [&](const std::string& line) { return std::regex_search(line, wanted); }, timeout);
}

int linesUntilQuiet(childProgram& child, std::chrono::milliseconds quiet, std::string_view prefix) {
    int counted = 0;
    // Each line gets a fresh `quiet` window, so the loop ends at the first silence that long or at
    // end of file; an empty prefix counts every line.
    while (const auto line = readLine(child, quiet)) {
        if (line->starts_with(prefix)) ++counted;
    }
    return counted;
}

int waitExit(childProgram& child, std::chrono::milliseconds timeout) {
    // A child already reaped or never started reports -1.
    if (child.pid <= 0) return -1;
    int status = 0;
    // On timeout the child is killed and its pipe closed, so its remaining output is no longer
    // readable.
    if (!waitFor(child.pid, status, timeout)) {
        stopProgram(child);
        return -1;
    }
    child.pid = -1;
    // A child ended by a signal also reports -1, the same as a timeout.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int terminateProgram(childProgram& child, std::chrono::milliseconds timeout) {
    // SIGTERM goes only to a live child; if it has not exited within `timeout`, waitExit kills it
    // with SIGKILL.
    if (child.pid > 0) kill(child.pid, SIGTERM);
    const int status = waitExit(child, timeout);
    stopProgram(child);  // its output
    return status;
}

void stopProgram(childProgram& child) {
    if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        int status = 0;
        // SIGKILL cannot be caught, so this blocking wait returns and reaps the child.
        waitpid(child.pid, &status, 0);
        child.pid = -1;
    }
    if (child.outFd >= 0) {
        close(child.outFd);
        child.outFd = -1;
    }
}

}  // namespace quillmar::test
