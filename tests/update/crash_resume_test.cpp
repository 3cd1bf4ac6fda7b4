// The headless update check killed with SIGKILL in the middle of a large client download, five
// times over: every restart must resume from the bytes already on disk and the end result must be
// the published client, with no partial file left.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/paths.hpp"
#include "release_fixture.hpp"
#include "support/fake_java.hpp"

namespace quillmar {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t clientSize = 200LL * 1024 * 1024;

TEST(crashResume, fiveKillsMidTransferThenTheExactClient) {
    test::tempDir files;
    const std::string source = files / "client.jar";
    {
        // Patterned bytes, so a resume at a wrong offset changes the digest.
        std::ofstream out(source, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (std::int64_t mb = 0; mb < clientSize >> 20; ++mb) {
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<char>((i * 31 + mb * 7) >> 3);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const std::string digest = test::fileSHA256Hex(source);

    test::httpsServer server;
    test::launcherHome home(server);
    server.serveFile("/downloads/client.jar", source);
    server.serveBytes(test::manifestPath, test::manifestJSON(digest, ""));
    // Slow enough that every kill lands mid-transfer, fast enough to finish in seconds.
    server.setFault("/downloads/client.jar", {.bytesPerSecond = 64LL * 1024 * 1024});

    const std::string log = files / "runs.log";
    const std::string part = clientJarPath() + ".part";
    std::vector<std::int64_t> leftAtKill;
    for (int kill = 1; kill <= 5; ++kill) {
        const std::int64_t threshold = clientSize * (kill * 15) / 100;
        const pid_t pid = test::startUpdateCheck(log, server.hostPort());
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (test::sizeOf(part) < threshold && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(pid, SIGKILL);
        const int status = test::waitForExit(pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "run " << kill << " ended before it was killed:\n" << test::readFile(log);
        leftAtKill.push_back(test::sizeOf(part));
        ASSERT_GE(leftAtKill.back(), threshold);
        ASSERT_LT(leftAtKill.back(), clientSize);
    }
    const pid_t last = test::startUpdateCheck(log, server.hostPort());
    const int status = test::waitForExit(last);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test::readFile(log);

    EXPECT_EQ(test::fileSHA256Hex(clientJarPath()), digest);
    EXPECT_FALSE(fs::exists(part));

    // Every restart asked for exactly the bytes not yet on disk.
    const auto requests = server.requestsFor("/downloads/client.jar");
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].range, "");
    // Bytes in flight when a run is killed never reach the disk; everything that did is kept, and
    // no byte on disk is asked for again.
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].range, "bytes=" + std::to_string(leftAtKill[i - 1]) + "-");
    std::string offsets;
    for (auto left : leftAtKill)
        offsets += (offsets.empty() ? "" : ", ") + std::to_string(left);
    std::printf(
        "crash-resume: %lld-byte client, 5 SIGKILLs; restarts resumed at %s; the final run fetched the last "
        "%lld bytes\n",
        static_cast<long long>(clientSize), offsets.c_str(), static_cast<long long>(clientSize - leftAtKill.back()));
}

}  // namespace
}  // namespace quillmar
