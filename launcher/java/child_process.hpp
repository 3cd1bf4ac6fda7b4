// Starting child programs whose standard output and standard error share one pipe.
//
// Index:
//   outputPipe         the two ends of a pipe, both close-on-exec
//   makeOutputPipe     creates an outputPipe
//   spawnWithOutput    starts a program with stdin from /dev/null and stdout+stderr into one fd
//   closeFd            closes a descriptor, ignoring errors, and marks it closed
//   exitCodeOf         a waitpid status as 0, 1-255, or -1 for a signal
//
// Both the version probe and the game launch start their children this way: the child keeps the
// launcher's environment and process group, and the two output streams arrive merged in the
// order the child wrote them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "app/error.hpp"

namespace quillmar {

// A pipe's ends. Close-on-exec on both, so no other child inherits them by accident.
struct outputPipe {
    int readFd = -1;   // the launcher's end
    int writeFd = -1;  // handed to the child as its stdout and stderr
};

// Creates a pipe; the error text is "pipe: <system text>".
result<outputPipe> makeOutputPipe();

// Starts `program` with argv[0] = program followed by `args`, in `workDir` (empty: the launcher's
// own), with stdin from /dev/null and both stdout and stderr on `outputFd`. The child starts with
// an empty signal mask and SIGPIPE at its default. The error text is "start <program>: <text>".
result<pid_t> spawnWithOutput(const std::string& program, const std::vector<std::string>& args,
                              const std::string& workDir, int outputFd);

// Closes `fd` when it is open (>= 0), ignoring errors, and sets it to -1.
void closeFd(int& fd);

// The exit code of a waitpid status: the exit status for a normal exit, -1 for a signal.
int exitCodeOf(int waitStatus);

}  // namespace quillmar
