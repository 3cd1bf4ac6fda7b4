// Starting child processes: what a child whose output is captured gets, and what a program that
// cannot start reports.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "app/process.hpp"
#include "support/temp_dir.hpp"

namespace quillmar {
namespace {

using test::scopedCwd;
using test::scopedEnv;
using test::tempDir;

// Makes the test process's own standard input a pipe holding one line, for a scope: a child that
// inherited it instead of reading /dev/null would read that line.
struct scopedTypedInput {
    scopedFd saved{::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)};
    scopedTypedInput() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        const scopedFd readEnd(fds[0]), writeEnd(fds[1]);
        if (::write(writeEnd.fd, "typed\n", 6) != 6) throw std::runtime_error("write failed");
        ::dup2(readEnd.fd, STDIN_FILENO);
    }
    ~scopedTypedInput() { ::dup2(saved.fd, STDIN_FILENO); }
    scopedTypedInput(const scopedTypedInput&) = delete;
    scopedTypedInput& operator=(const scopedTypedInput&) = delete;
};

std::string readToEnd(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

// The arguments arrive as given, without a shell; the child starts in its working directory, found
// on PATH, reads /dev/null rather than the launcher's input, and writes both streams, in order,
// into the one pipe.
TEST(spawnChild, aCapturedChildGetsItsArgumentsDirectoryNullInputAndOnePipe) {
    tempDir dir;
    const scopedEnv path("PATH", "/usr/bin:/bin");
    const scopedTypedInput typed;
    auto pipe = makeOutputPipe();
    ASSERT_TRUE(pipe);
    const std::string script =
        "pwd; printf '[%s]\\n' \"$@\"; if read -r line; then echo \"read $line\"; else echo 'read nothing'; fi; "
        "echo to-stderr >&2; echo to-stdout; exit 7";
    auto pid = spawnChild({.program = "sh",
                           .args = {"-c", script, "sh", "two words", "$(touch pwned); *"},
                           .workDir = dir.path,
                           .outputFd = pipe->writeEnd.fd,
                           .searchPath = true});
    pipe->writeEnd = {};
    ASSERT_TRUE(pid) << pid.error().message;
    const std::string output = readToEnd(pipe->readEnd.fd);
    const auto status = waitForChild(*pid);
    ASSERT_TRUE(status);
    EXPECT_EQ(exitCodeOf(*status), 7);
    EXPECT_EQ(output, dir.path + "\n[two words]\n[$(touch pwned); *]\nread nothing\nto-stderr\nto-stdout\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

// A relative program names a file below the launcher's working directory, also when the child
// starts in another directory; the child still starts there.
TEST(spawnChild, aRelativeProgramIsFoundFromTheLaunchersDirectory) {
    tempDir dir;
    const scopedCwd cwd(dir.path);
    test::writeFile(dir / "tools/bin/tool", "#!/bin/sh\necho \"ran in $(pwd)\"\n", 0755);
    // The same relative name below the child's directory holds nothing.
    std::filesystem::create_directories(dir / "child/tools/bin");
    const std::string parentName = std::filesystem::path(dir.path).filename().string();
    const std::string programs[] = {"tools/bin/tool", "./tools/bin/tool", "../" + parentName + "/tools/bin/tool"};
    for (const std::string& program : programs) {
        auto pipe = makeOutputPipe();
        ASSERT_TRUE(pipe);
        auto pid = spawnChild({.program = program, .workDir = dir / "child", .outputFd = pipe->writeEnd.fd});
        pipe->writeEnd = {};
        ASSERT_TRUE(pid) << program << ": " << pid.error().message;
        const std::string output = readToEnd(pipe->readEnd.fd);
        const auto status = waitForChild(*pid);
        ASSERT_TRUE(status);
        EXPECT_EQ(exitCodeOf(*status), 0) << program;
        EXPECT_EQ(output, "ran in " + dir / "child" + "\n") << program;
    }
}

TEST(spawnChild, aProgramThatCannotStartIsAClearError) {
    tempDir dir;
    test::writeFile(dir / "not-executable", "#!/bin/sh\nexit 0\n", 0644);
    std::filesystem::create_directories(dir / "a-directory");
    const scopedEnv path("PATH", dir.path);
    struct {
        std::string program;
        bool searchPath;
        std::string workDir;
        std::string error;
    } cases[] = {
        {dir / "missing", false, "", "start " + dir / "missing" + ": no such file or directory"},
        {"quillmar-missing", true, "", "start quillmar-missing: no such file or directory"},
        {dir / "not-executable", false, "", "start " + dir / "not-executable" + ": permission denied"},
        {dir / "a-directory", false, "", "start " + dir / "a-directory" + ": permission denied"},
        {"/bin/sh", false, dir / "gone", "start /bin/sh: no such file or directory"},  // the working directory
        // A relative program is named as given, not by the path it was started from.
        {"quillmar-missing/bin/java", false, dir.path, "start quillmar-missing/bin/java: no such file or directory"},
    };
    for (const auto& c : cases) {
        auto pipe = makeOutputPipe();
        ASSERT_TRUE(pipe);
        auto pid = spawnChild({.program = c.program,
                               .args = {"-c", "exit 0"},
                               .workDir = c.workDir,
                               .outputFd = pipe->writeEnd.fd,
                               .searchPath = c.searchPath});
        ASSERT_FALSE(pid) << c.program << " started as " << *pid;
        EXPECT_EQ(pid.error().message, c.error);
    }
}

}  // namespace
}  // namespace quillmar
