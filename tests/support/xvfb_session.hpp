// Real-window test helpers: a private Xvfb server on a display number it picks itself, and a
// child program whose output is read line by line with a time limit.
//
// Index:
//   xvfbServer      a running Xvfb: its pid and display name
//   startXvfb       starts one (Mesa renders GL ES through llvmpipe); throws when it cannot;
//                   extra arguments (such as "-dpi", "158") go to the server
//   stopXvfb        ends it and waits for it
//   startWindowManager  openbox on a server, as on a desktop; returns once it manages the screen
//   childProgram    a started program with its merged stdout/stderr pipe
//   startProgram    starts argv with extra environment (nullopt unsets a variable)
//   readLine        the next output line, or nullopt when none came in time (or at the end)
//   waitExit        the exit status; kills the child when it does not end in time (-1)
//   stopProgram     kills and reaps a child still running
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmar::test {

struct xvfbServer {
    pid_t pid = -1;
    std::string display;  // ":N"
};

xvfbServer startXvfb(int width, int height);
xvfbServer startXvfb(int width, int height, const std::vector<std::string>& extraArgs);
void stopXvfb(xvfbServer& server);

struct childProgram {
    pid_t pid = -1;
    int outFd = -1;
    std::string pending;  // read but not yet returned as lines
};

childProgram startProgram(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env);
std::optional<std::string> readLine(childProgram& child, std::chrono::milliseconds timeout);
int waitExit(childProgram& child, std::chrono::milliseconds timeout);
void stopProgram(childProgram& child);

// Starts openbox on `server` and waits until it owns the screen's window-manager selection: from
// then on it applies what a window asks of a window manager (its minimum size, an interactive
// move). Throws when it does not manage the screen within 20 s. End it with stopProgram.
childProgram startWindowManager(const xvfbServer& server);

}  // namespace quillmar::test
