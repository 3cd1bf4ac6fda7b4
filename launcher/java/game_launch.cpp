#include "java/game_launch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/debug_log.hpp"
#include "app/files.hpp"
#include "app/paths.hpp"
#include "app/process.hpp"
#include "app/scoped_fd.hpp"
#include "java/discovery.hpp"
#include "java/managed_runtime.hpp"

namespace quillmar {
namespace {

const std::vector<std::string> clientArgs = {"-Xms512m", "-Xmx2048m", "-jar", "client.jar"};

std::chrono::milliseconds windowToWait(std::chrono::milliseconds requested) {
    const std::optional<earlyExitWindowFunction> override = earlyExitWindowOverride.current();
    return override ? (*override)(requested) : requested;
}

// Holds at most one value. Each side posts exactly once, so a post never waits for a reader,
// and a task whose result nobody takes any more still ends.
template <class T>
struct oneSlot {
    std::mutex mu;
    std::condition_variable ready;
    std::optional<T> value;

    void post(T v) {
        {
            std::lock_guard lock(mu);
            value = std::move(v);
        }
        ready.notify_all();
    }
    T take() {
        std::unique_lock lock(mu);
        ready.wait(lock, [&] { return value.has_value(); });
        return *value;
    }
    // The value if it is posted before `deadline`; a value already there always wins.
    std::optional<T> takeUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mu);
        if (!ready.wait_until(lock, deadline, [&] { return value.has_value(); })) return std::nullopt;
        return value;
    }
};

// What the output reader and the exit waiter share with the launch. Both tasks hold it, so it
// outlives a launch that stopped listening.
struct childWatch {
    oneSlot<std::string> output;  // the first clientOutputLimit bytes, posted once by the reader
    oneSlot<int> exitCode;        // 0, 1-255, or -1, posted once by the waiter
    // An eventfd the waiter raises, so the reader stops at the exit; -1 when the kernel has none.
    scopedFd exitSignal{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
};

// Keeps the first clientOutputLimit bytes of the client's output and posts them once, as soon as
// the limit is reached or the stream ends. Past the limit it goes on reading and dropping what
// arrives, so that a client that talks a lot never meets a closed pipe (and its SIGPIPE) while it
// runs; it stops at the end of the stream, a read error, or the client's exit. Once the client
// has exited it takes only what is already in the pipe: a grandchild holding the write end must
// not keep the failure report waiting.
void readClientOutput(scopedFd output, const std::shared_ptr<childWatch>& watch) {
    const int fd = output.fd;
    std::string out;
    bool posted = false;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    bool exited = false;
    char buf[4096];
    for (;;) {
        if (exited && posted) break;  // nothing more to keep, and nobody to keep the pipe open for
        if (!exited) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {watch->exitSignal.fd, POLLIN, 0}};
            const int nfds = watch->exitSignal.fd >= 0 ? 2 : 1;
            if (::poll(fds, nfds, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (nfds == 2 && (fds[1].revents & POLLIN)) exited = true;
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            const size_t kept = std::min(static_cast<size_t>(n), clientOutputLimit - out.size());
            out.append(buf, kept);
            if (!posted && out.size() == clientOutputLimit) {
                watch->output.post(out);
                posted = true;
            }
            continue;
        }
        if (n == 0) break;  // every writer is gone
        if (errno == EINTR) continue;
        if (errno == EAGAIN && !exited) continue;
        break;  // drained after the exit, or a read error
    }
    output = {};
    if (!posted) watch->output.post(std::move(out));
}

// Waits for the client to end and posts its exit code.
void waitForClientExit(pid_t pid, const std::shared_ptr<childWatch>& watch) {
    const std::optional<int> status = waitForChild(pid);
    watch->exitCode.post(status ? exitCodeOf(*status) : -1);
    if (watch->exitSignal.fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(watch->exitSignal.fd, &one, sizeof one);
    }
}

// True when `text` holds nothing but ASCII white space.
bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

std::string clientFailedBody(int exitCode, const std::string& java, const std::string& workDir,
                             const std::string& output) {
    std::string body = "The game process exited immediately (exit code " + std::to_string(exitCode) + ").\n\n" + java +
                       " -Xms512m -Xmx2048m -jar client.jar\nWorking directory: " + workDir + "\nJava: " + java;
    // Cut by bytes: the last bytes are the ones that explain a crash.
    const std::string tail =
        output.size() > clientOutputTailLimit ? output.substr(output.size() - clientOutputTailLimit) : output;
    if (isBlank(tail)) return body + "\n\n(No output captured.)";
    return body + "\n\nOutput:\n" + tail;
}

launchResult failure(std::string title, std::string body) { return {false, std::move(title), std::move(body)}; }

}  // namespace

launchResult launchGame(const statusReporter& report, const std::string& lastUpdateError,
                        std::chrono::milliseconds window) {
    const std::string jar = clientJarPath();
    if (!fileExists(jar)) {
        std::string body = "Could not find client.jar.\n\nExpected:\n" + jar;
        if (!lastUpdateError.empty())
            body += "\n\nLast update error:\n" + lastUpdateError;
        else
            body += "\n\nCheck your internet connection and restart the launcher.";
        return failure("Missing Client", body);
    }

    std::string java = resolveClientJavaExecutable();
    if (java.empty()) {
        if (report) report("Setting up Java runtime...", 5);
        if (auto installed = ensureManagedJRE(report); !installed) {
            return failure("Java Setup Failed", "Could not download or install the Java runtime.\n\nTried:\n" +
                                                    describeJavaSearchPaths() + "\n\n" + installed.error().message);
        }
        java = resolveClientJavaExecutable();
    }
    if (java.empty()) {
        return failure("Java Setup Failed", "Could not prepare the Java runtime.\n\nTried:\n" +
                                                describeJavaSearchPaths() +
                                                "\n\nCheck your internet connection and restart the launcher.");
    }

    const std::string workDir = launcherDir();
    agentDebugLog("H4", "java:launchGame", "starting client process",
                  {{"resolvedJava", java}, {"launchJava", java}, {"workDir", workDir}});

    auto pipe = makeOutputPipe();
    if (!pipe) return failure("Launch Failed", pipe.error().message);
    auto pid = spawnChild({.program = java, .args = clientArgs, .workDir = workDir, .outputFd = pipe->writeEnd.fd});
    pipe->writeEnd = {};  // only the client writes; our copy would keep the stream from ending
    if (!pid) return failure("Launch Failed", "Failed to launch the game.\n\n" + pid.error().message);

    // The tasks are detached: after a launch the launcher exits without waiting for them.
    auto watch = std::make_shared<childWatch>();
    try {
        // The reader owns the read end from here and closes it when it is done.
        std::thread(readClientOutput, std::move(pipe->readEnd), watch).detach();
    } catch (const std::system_error& e) {
        // The client runs on; without a reader it would block once the pipe fills. The read end
        // went with the thread that did not start, and is closed.
        return failure("Launch Failed", std::string("Failed to watch the game.\n\n") + e.what());
    }
    try {
        std::thread(waitForClientExit, *pid, watch).detach();
    } catch (const std::system_error& e) {
        return failure("Launch Failed", std::string("Failed to watch the game.\n\n") + e.what());
    }

    const auto deadline = std::chrono::steady_clock::now() + windowToWait(window);
    const std::optional<int> exitCode = watch->exitCode.takeUntil(deadline);
    if (!exitCode) return {true, {}, {}};

    const std::string output = watch->output.take();
    return failure("Client Failed to Start", clientFailedBody(*exitCode, java, workDir, output));
}

constinit testOverride<earlyExitWindowFunction> earlyExitWindowOverride;

}  // namespace quillmar
