#include "app/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace quillmar
