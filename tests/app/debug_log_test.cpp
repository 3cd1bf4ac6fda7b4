#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/debug_log.hpp"
#include "app/scoped_fd.hpp"
#include "support/polling.hpp"
#include "support/temp_dir.hpp"

namespace quillmar {
namespace {

using test::scopedCwd;
using test::tempDir;

TEST(debugRecord, KeysInByteOrderAndCompact) {
    const std::string record = encodeDebugRecord("H4", "java:launchGame", "starting client process",
                                                 {{"workDir", std::string("/w")},
                                                  {"resolvedJava", std::string("/j")},
                                                  {"launchJava", std::string("/j")},
                                                  {"Zeta", true},
                                                  {"dots", std::int64_t{-3}}},
                                                 1700000000123);
    EXPECT_EQ(record,
              "{\"data\":{\"Zeta\":true,\"dots\":-3,\"launchJava\":\"/j\",\"resolvedJava\":\"/j\",\"workDir\":\"/w\"},"
              "\"hypothesisId\":\"H4\",\"location\":\"java:launchGame\",\"message\":\"starting client process\","
              "\"runId\":\"launch-busy-ux\",\"sessionId\":\"b34efe\",\"timestamp\":1700000000123}\n");
}

TEST(debugRecord, EmptyDataIsAnEmptyObject) {
    const std::string record = encodeDebugRecord("D", "ui:afterApplyShortcuts", "m", {}, 0);
    EXPECT_EQ(record.rfind("{\"data\":{},", 0), 0u) << record;
}

TEST(debugRecord, EscapesStrings) {
    struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a<b>c&d", "a\\u003cb\\u003ec\\u0026d"},
        {"q\"b\\", "q\\\"b\\\\"},
        {"\n\r\t\b\f", "\\n\\r\\t\\b\\f"},
        {std::string("\x01\x1f", 2), "\\u0001\\u001f"},
        {"\xe2\x80\xa8|\xe2\x80\xa9", "\\u2028|\\u2029"},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
        {"bad\xff", "bad\\ufffd"},
        {"\xc0\xaf", "\\ufffd\\ufffd"},                        // overlong "/"
        {"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},             // UTF-16 surrogate
        {"cut\xe2\x82", "cut\\ufffd\\ufffd"},                  // sequence cut short by the end
        {"\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        const std::string record = encodeDebugRecord("B", "l", c.in, {{c.in, c.in}}, 1);
        EXPECT_NE(record.find("\"message\":\"" + c.out + "\""), std::string::npos) << record;
        EXPECT_NE(record.find("{\"" + c.out + "\":\"" + c.out + "\"}"), std::string::npos) << record;
        EXPECT_TRUE(nlohmann::json::accept(record)) << record;
    }
}

TEST(agentDebugLog, AppendsOneLinePerCallInOrder) {
    tempDir dir;
    scopedCwd cwd(dir.path);
    test::scopedUmask mask(022);
    agentDebugLog("H3", "java:getJavaMajorVersion", "spawning hidden java -version",
                  {{"javaExe", std::string("/usr/bin/java")}});
    agentDebugLog("D", "ui:afterApplyShortcuts", "applyLaunchShortcuts finished");
    const std::string content = test::readFile(dir / "debug-b34efe.log");
    ASSERT_EQ(std::count(content.begin(), content.end(), '\n'), 2);
    const auto first = nlohmann::json::parse(content.substr(0, content.find('\n')));
    const auto second = nlohmann::json::parse(content.substr(content.find('\n') + 1));
    EXPECT_EQ(first["hypothesisId"], "H3");
    EXPECT_EQ(first["data"]["javaExe"], "/usr/bin/java");
    EXPECT_EQ(second["hypothesisId"], "D");
    EXPECT_TRUE(second["data"].empty());
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    EXPECT_LE(first["timestamp"].get<std::int64_t>(), now);
    EXPECT_GT(first["timestamp"].get<std::int64_t>(), now - 60000);
    EXPECT_EQ(test::fileMode(dir / "debug-b34efe.log"), 0644u);
}

TEST(agentDebugLog, ConcurrentCallsNeverInterleave) {
    tempDir dir;
    scopedCwd cwd(dir.path);
    const std::string big(20000, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const std::string location = std::string("t") + std::to_string(t);
            for (int i = 0; i < 25; ++i)
                agentDebugLog("B", location, big, {{"i", std::int64_t{i}}});
        });
    }
    for (auto& th : threads)
        th.join();
    const std::string content = test::readFile(dir / "debug-b34efe.log");
    size_t lines = 0;
    for (size_t start = 0; start < content.size();) {
        const size_t end = content.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(nlohmann::json::accept(content.substr(start, end - start)));
        start = end + 1;
        ++lines;
    }
    EXPECT_EQ(lines, 100u);
}

TEST(agentDebugLog, UnwritableDirectoryIsSilent) {
    tempDir dir;
    ::chmod(dir.path.c_str(), 0555);
    scopedCwd cwd(dir.path);
    // Root writes into read-only directories; a thread whose file-system identity is "nobody"
    // cannot, so the test means the same under CI's root as under an ordinary user.
    std::thread caller([] {
        if (::geteuid() == 0) ::setfsuid(65534);
        agentDebugLog("A", "ui:launchClick", "launch click set busyLaunch", {{"wantDesktop", true}});
    });
    caller.join();
    EXPECT_FALSE(std::filesystem::exists(dir / "debug-b34efe.log"));
}

// Calls agentDebugLog on a thread and reports whether it returned within the limit. A call stuck
// opening a named pipe is let go by opening the pipe's other end, so the thread always ends.
bool logCallReturns(const std::string& logPath) {
    std::atomic<bool> done{false};
    std::thread caller([&] {
        agentDebugLog("H3", "java:getJavaMajorVersion", "spawning hidden java -version",
                      {{"javaExe", std::string("/usr/bin/java")}});
        done = true;
    });
    const bool returned = test::eventually([&] { return done.load(); }, std::chrono::seconds(10));
    // Open until the stuck call has written and returned: a writer without a reader gets SIGPIPE.
    const scopedFd release(returned ? -1 : ::open(logPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    caller.join();
    return returned;
}

// Whatever stands at the log's name other than a regular file gets no record: a link is not
// followed, a named pipe is neither waited on nor written to, and the call returns at once.
TEST(agentDebugLog, OnlyARegularFileTakesRecords) {
    namespace fs = std::filesystem;
    struct occupant {
        const char* name;
        // Puts the occupant at `log`; returns a descriptor the row keeps open during the call.
        std::function<scopedFd(const tempDir&, const std::string& log)> arrange;
        // What must hold afterwards; `kept` is the descriptor from arrange.
        std::function<void(const tempDir&, const std::string& log, const scopedFd& kept)> check;
    };
    const occupant cases[] = {
        {"a directory",
         [](const tempDir&, const std::string& log) {
             fs::create_directory(log);
             return scopedFd();
         },
         [](const tempDir&, const std::string& log, const scopedFd&) {
             EXPECT_TRUE(fs::is_directory(log));
             EXPECT_TRUE(fs::is_empty(log));
         }},
        {"a link to a file",
         [](const tempDir& dir, const std::string& log) {
             test::writeFile(dir / "target", "kept\n");
             fs::create_symlink(dir / "target", log);
             return scopedFd();
         },
         [](const tempDir& dir, const std::string& log, const scopedFd&) {
             EXPECT_EQ(test::readFile(dir / "target"), "kept\n");
             EXPECT_TRUE(fs::is_symlink(log));
         }},
        {"a dangling link",
         [](const tempDir& dir, const std::string& log) {
             fs::create_symlink(dir / "created-through-the-link", log);
             return scopedFd();
         },
         [](const tempDir& dir, const std::string& log, const scopedFd&) {
             EXPECT_FALSE(fs::exists(dir / "created-through-the-link"));
             EXPECT_TRUE(fs::is_symlink(log));
         }},
        {"a named pipe nobody reads",
         [](const tempDir&, const std::string& log) {
             EXPECT_EQ(::mkfifo(log.c_str(), 0644), 0);
             return scopedFd();
         },
         [](const tempDir&, const std::string& log, const scopedFd&) { EXPECT_TRUE(fs::is_fifo(log)); }},
        {"a named pipe someone reads",
         [](const tempDir&, const std::string& log) {
             EXPECT_EQ(::mkfifo(log.c_str(), 0644), 0);
             return scopedFd(::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
         },
         [](const tempDir&, const std::string&, const scopedFd& reader) {
             ASSERT_GE(reader.fd, 0);
             char buf[64];
             EXPECT_LT(::read(reader.fd, buf, sizeof buf), 1) << "a record went into the pipe";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tempDir dir;
        scopedCwd cwd(dir.path);
        const std::string log = dir / "debug-b34efe.log";
        const scopedFd kept = c.arrange(dir, log);
        EXPECT_TRUE(logCallReturns(log)) << "the call waited on what stands at the log's name";
        c.check(dir, log, kept);
    }
}

}  // namespace
}  // namespace quillmar
