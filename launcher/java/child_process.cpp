/*
 * Starts child programs with posix_spawn so that stdout and stderr both write to one descriptor
 * and stdin reads /dev/null. makeOutputPipe supplies a pipe whose write end spawnWithOutput
 * installs in the child. closeFd closes descriptors, and exitCodeOf turns a waitpid status into a
 * number. spawnSetup holds the spawn attributes and file actions for one call and destroys them on
 * every return path.
 */
#include "java/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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
    // Copying is deleted so each initialised pair is destroyed exactly once.
    spawnSetup(const spawnSetup&) = delete;
    spawnSetup& operator=(const spawnSetup&) = delete;
};

}  // namespace

result<outputPipe> makeOutputPipe() {
    int fds[2];
    // O_CLOEXEC is set at creation, so no gap exists for another spawn to inherit the ends; dup2
    // in the child clears it on the copies.
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail("pipe: " + errnoText(errno));
    return outputPipe{fds[0], fds[1]};
}

result<pid_t> spawnWithOutput(const std::string& program, const std::vector<std::string>& args,
                              const std::string& workDir, int outputFd) {
    spawnSetup setup;
    // The output descriptors first, so an outputFd of 0 is copied before stdin is replaced.
    int err = posix_spawn_file_actions_adddup2(&setup.actions, outputFd, STDOUT_FILENO);
    if (err == 0) err = posix_spawn_file_actions_adddup2(&setup.actions, outputFd, STDERR_FILENO);
    if (err == 0) err = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (err == 0 && !workDir.empty()) err = posix_spawn_file_actions_addchdir_np(&setup.actions, workDir.c_str());

    // A worker thread may block signals, and the launcher may ignore SIGPIPE; neither should
    // reach the child, which expects the ordinary defaults.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (err == 0) err = posix_spawnattr_setsigmask(&setup.attr, &noSignals);
    if (err == 0) err = posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    // Without these flags the mask and defaults set above are ignored.
    if (err == 0) err = posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (err != 0) return fail("start " + program + ": " + errnoText(err));

    std::vector<char*> argv;
    // Two extra slots: argv[0] and the terminating null.
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn, not posix_spawnp, so program is taken as a path and PATH is not searched.
    err = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (err != 0) return fail("start " + program + ": " + errnoText(err));
    return pid;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// For example, exit(3) gives 3; death by SIGKILL gives -1.
int exitCodeOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    return -1;
}

}  // namespace quillmar
