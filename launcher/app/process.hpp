// Child processes: every program the launcher starts (the Java version probes, the game client,
// the desktop's URL opener) is started and waited for here.
//
// Index:
//   outputPipe         the two ends of a pipe, both close-on-exec
//   makeOutputPipe     creates an outputPipe
//   childProgram       what to start: program, arguments, working directory, where output goes
//   spawnChild         starts a child without waiting for it
//   waitForChild       waits for one child to end, retrying when a signal interrupts the wait
//   reapInBackground   waits for a child on a detached thread, so an ended one leaves no zombie
//   exitCodeOf         a wait status as 0, 1-255, or -1 for a signal
//   childWatchLimits   how much of a child's output a watch keeps and how long it lasts
//   childWatch         what a watch saw: the output kept and how the child ended
//   watchChild         reads a child's output while it runs and waits for its end, up to a time limit
//
// A child keeps the launcher's environment and process group. It starts with an empty signal
// mask and SIGPIPE at its default: a worker thread may block signals and a process may ignore
// SIGPIPE, and neither should reach a program that expects the ordinary defaults. A child whose
// output is captured gets its standard output and standard error on one descriptor, so the two
// streams arrive merged in the order it wrote them, and reads standard input from /dev/null.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/error.hpp"
#include "app/scoped_fd.hpp"

namespace quillmar {

// A pipe's ends. Close-on-exec on both, so no other child inherits them by accident.
struct outputPipe {
    scopedFd readEnd;   // the launcher's end
    scopedFd writeEnd;  // handed to the child as its stdout and stderr; close it once the child has it
};

// Creates a pipe; the error text is "pipe: <system text>".
result<outputPipe> makeOutputPipe();

// What spawnChild starts. argv[0] is `program` itself, followed by `args`; no shell is involved.
struct childProgram {
    std::string program{};            // a path, relative ones from the launcher's working directory;
                                      // with searchPath, a bare name is looked up on PATH
    std::vector<std::string> args{};  // the arguments after argv[0]
    std::string workDir{};            // where the child starts; "" for the launcher's own
    int outputFd = -1;                // stdout and stderr both, stdin from /dev/null; -1 leaves the
                                      // launcher's own three streams to a child that runs on its own
    bool searchPath = false;          // look `program` up on PATH when it has no "/"
};

// Starts the child and returns its pid. A relative program is started by its absolute path in the
// launcher's working directory, whatever the child's working directory. The error text is
// "start <program>: <system text>" with the program as given, e.g.
// "start /opt/jdk/bin/java: no such file or directory".
result<pid_t> spawnChild(const childProgram& child);

// The child's raw wait status (WIFEXITED and friends apply), or nothing when it cannot be waited
// for (not our child, or already reaped).
std::optional<int> waitForChild(pid_t pid);

// Reaps `pid` on a detached thread once it ends. Without a thread to spare it is reaped at once
// if it has already ended; otherwise it stays a zombie until the launcher ends, nothing worse.
void reapInBackground(pid_t pid);

// The exit code of a wait status: the exit status for a normal exit, -1 for a signal.
int exitCodeOf(int waitStatus);

// What a watch keeps and how long it lasts.
struct childWatchLimits {
    std::size_t outputLimit = 0;             // the first bytes kept; later ones are read and dropped
    std::chrono::milliseconds timeLimit{0};  // how long the watch waits for the child to end
    bool killAtTimeLimit = false;            // true: killed and reaped then; false: left running
};

// What one watch saw.
struct childWatch {
    std::string output;              // the first outputLimit bytes of the child's output
    std::optional<int> waitStatus;   // the raw wait status; nothing when the child was still running
                                     // at the time limit or could not be waited for
    bool outlivedTimeLimit = false;  // still running at the time limit
};

// Watches child `pid`, whose output arrives on `output`, until it ends or `limits.timeLimit` has
// passed. The output is read while the child runs, past the limit too, so a child that talks a lot
// never meets a full or closed pipe. Once the child has ended, only what its pipe already holds is
// taken: a grandchild holding the write end does not hold up the watch. The end of the child is
// noticed through a process descriptor, or by looking every few milliseconds where the kernel has
// none. A child that outlives the time limit is killed and reaped when `killAtTimeLimit`; otherwise
// it runs on, and a detached thread goes on draining its output and reaps it when it ends, so the
// watch returns at once. The error, only then, is that thread's failure to start; the child runs on.
result<childWatch> watchChild(pid_t pid, scopedFd output, const childWatchLimits& limits);

}  // namespace quillmar
