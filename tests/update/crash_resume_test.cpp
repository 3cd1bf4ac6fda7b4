// The headless update check killed with SIGKILL in the middle of a large client download, five
// times over: every restart must resume from the bytes already on disk and the end result must be
// the published client, with no partial file left.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/paths.hpp"
#include "release_fixture.hpp"
#include "support/fake_java.hpp"
#include "update/verified_download.hpp"

extern char** environ;

namespace quillmar {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t clientSize = 200LL * 1024 * 1024;

// Starts the headless check with the test environment; its output goes to `logPath`.
pid_t startUpdateCheck(const std::string& program, const std::string& logPath, const std::string& host) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ::setenv("QUILLMAR_TEST_HOST", host.c_str(), 1);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    ::unsetenv("QUILLMAR_TEST_HOST");
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

std::int64_t sizeOf(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

int waitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(crashResume, fiveKillsMidTransferThenTheExactClient) {
    test::tempDir files;
    const std::string source = files / "client.jar";
    {
        // Patterned bytes, so a resume at a wrong offset changes the digest.
        std::ofstream out(source, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (std::int64_t mb = 0; mb < clientSize >> 20; ++mb) {
            for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 31 + mb * 7) >> 3);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const std::string digest = fileSHA256(source).value();

    test::httpsServer server;
    test::launcherHome home(server);
    server.serveFile("/downloads/client.jar", source);
    server.serveBytes(test::manifestPath, test::manifestJSON(digest, ""));
    // Slow enough that every kill lands mid-transfer, fast enough to finish in seconds.
    server.setFault("/downloads/client.jar", {.bytesPerSecond = 64LL * 1024 * 1024});

    const std::string program = UPDATE_CHECK_UNDER_TEST;
    const std::string log = files / "runs.log";
    const std::string part = clientJarPath() + ".part";
    std::vector<std::int64_t> leftAtKill;
    for (int kill = 1; kill <= 5; ++kill) {
        const std::int64_t threshold = clientSize * (kill * 15) / 100;
        const pid_t pid = startUpdateCheck(program, log, server.hostPort());
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (sizeOf(part) < threshold && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(pid, SIGKILL);
        const int status = waitFor(pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "run " << kill << " ended before it was killed:\n" << test::readFile(log);
        leftAtKill.push_back(sizeOf(part));
        ASSERT_GE(leftAtKill.back(), threshold);
        ASSERT_LT(leftAtKill.back(), clientSize);
    }
    const pid_t last = startUpdateCheck(program, log, server.hostPort());
    const int status = waitFor(last);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test::readFile(log);

    EXPECT_EQ(fileSHA256(clientJarPath()).value(), digest);
    EXPECT_FALSE(fs::exists(part));

    // Every restart asked for exactly the bytes not yet on disk.
    const auto requests = server.requestsFor("/downloads/client.jar");
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].range, "");
    std::int64_t requested = clientSize;  // the first request asks for everything
    for (size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].range, "bytes=" + std::to_string(leftAtKill[i - 1]) + "-");
        requested += clientSize - leftAtKill[i - 1];
    }
    // What the restarts cost: bytes asked for beyond one whole download. Bytes in flight when a
    // run is killed never reach the disk, so they are fetched again by the next run.
    std::string offsets;
    for (auto left : leftAtKill) offsets += std::to_string(left) + " ";
    RecordProperty("resume_offsets", offsets);
    std::printf("crash-resume: file %lld bytes, kills left %s; requested in all %lld bytes (%.2fx the file)\n",
                static_cast<long long>(clientSize), offsets.c_str(), static_cast<long long>(requested),
                static_cast<double>(requested) / static_cast<double>(clientSize));
}

}  // namespace
}  // namespace quillmar
