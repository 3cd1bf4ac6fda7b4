// Programs a test starts and talks to: a child with its merged stdout/stderr on a pipe, read line
// by line with time limits, and ended however the test ends.
//
// Index:
//   envChanges        extra environment for a child: a value sets a variable, nullopt unsets it
//   childProgram      a started program, its output pipe and every line read from it so far
//   spawnProgram      starts argv with chosen descriptors; the low-level start the others use
//   startProgram      starts argv with extra environment, its output on a pipe
//   readLine          the next output line, or nullopt when none came in time (or at the end)
//   readUntil         reads lines until one is (or matches) the wanted one
//   linesUntilQuiet   reads lines until none comes for a while; counts those with a prefix
//   waitExit          the exit status; kills the child when it does not end in time (-1)
//   terminateProgram  SIGTERM, then waitExit: the way to end a server and see that it ended cleanly
//   stopProgram       kills and reaps a child still running, and closes its output
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmar::test {

using envChanges = std::map<std::string, std::optional<std::string>>;

struct childProgram {
    pid_t pid = -1;
    int outFd = -1;
    std::string pending;  // read but not yet returned as lines
    std::string output;   // every line returned so far, each with its "\n": for failure messages
};

// Starts argv[0] (found on PATH) with the process's environment changed by `env`, standard input
// from /dev/null, and each pair of `fds` (ours, the child's) duplicated into the child; every
// other descriptor of ours closes on exec. Throws when it cannot start.
pid_t spawnProgram(const std::vector<std::string>& argv, const envChanges& env,
                   const std::vector<std::pair<int, int>>& fds);

childProgram startProgram(const std::vector<std::string>& argv, const envChanges& env);

std::optional<std::string> readLine(childProgram& child, std::chrono::milliseconds timeout);

// True once a line equal to `wanted` (or, with a regex, a line containing a match) has been read;
// false when the output ends or `timeout` passes first.
bool readUntil(childProgram& child, const std::string& wanted, std::chrono::milliseconds timeout);
bool readUntil(childProgram& child, const std::regex& wanted, std::chrono::milliseconds timeout);

// Reads until no line has come for `quiet` and returns how many of the lines read start with
// `prefix`: the frames a window drew until it went idle.
int linesUntilQuiet(childProgram& child, std::chrono::milliseconds quiet, std::string_view prefix = "");

int waitExit(childProgram& child, std::chrono::milliseconds timeout);
int terminateProgram(childProgram& child, std::chrono::milliseconds timeout);
void stopProgram(childProgram& child);

}  // namespace quillmar::test
