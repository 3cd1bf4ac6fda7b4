#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/paths.hpp"
#include "java/discovery.hpp"
#include "java/game_launch.hpp"
#include "java/managed_runtime.hpp"
#include "support/archive_builders.hpp"
#include "support/fake_java.hpp"
#include "support/launcher_hosts.hpp"
#include "support/local_https.hpp"
#include "support/polling.hpp"
#include "support/temp_dir.hpp"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::eventually;
using test::processAlive;
using test::readFile;
using test::scopedCwd;
using test::scopedEnv;
using test::tempDir;

// Long enough for any JVM to start and end; a client that ends returns at once.
constexpr std::chrono::milliseconds exitWindow = 120s;

pid_t readPid(const std::string& path) { return static_cast<pid_t>(std::stol(readFile(path))); }

// A player's home with client.jar in the launcher directory and a Java 11 runtime (a wrapper
// around the machine's real Java) in JAVA_HOME.
struct gameLaunch : ::testing::Test {
    const std::string& realJava = test::realJavaExecutable();  // before PATH or JAVA_HOME change
    tempDir dir;
    scopedCwd cwd{dir.path};
    scopedEnv home{"HOME", dir / "home"};
    scopedEnv javaHome{"JAVA_HOME", dir / "jdk11"};
    // Options the real java would announce in the client's output.
    scopedEnv toolOptions{"JAVA_TOOL_OPTIONS", std::nullopt};
    scopedEnv javaOptions{"_JAVA_OPTIONS", std::nullopt};
    scopedEnv jdkOptions{"JDK_JAVA_OPTIONS", std::nullopt};
    std::string java;
    std::vector<std::pair<std::string, int>> reports;
    statusReporter report = [this](const std::string& text, int percent) { reports.emplace_back(text, percent); };

    void SetUp() override {
        java = test::makeLaunchRuntime(dir / "jdk11");
        ASSERT_TRUE(makeDirs(launcherDir()));
        fs::copy_file(test::fakeClientJar(CLIENT_JAR_CACHE), clientJarPath());
    }

    launchResult launchInMode(const std::string& mode, std::chrono::milliseconds window = exitWindow) {
        scopedEnv clientMode("QUILLMAR_CLIENT_MODE", mode);
        return launchGame(report, "", window);
    }

    std::string failedBody(int exitCode, const std::string& outputPart) const {
        return "The game process exited immediately (exit code " + std::to_string(exitCode) + ").\n\n" + java +
               " -Xms512m -Xmx2048m -jar client.jar\nWorking directory: " + launcherDir() + "\nJava: " + java +
               outputPart;
    }
};

TEST_F(gameLaunch, MissingClientNamesThePathAndTheLastUpdateError) {
    fs::remove(clientJarPath());
    const launchResult noError = launchGame(report, "", exitWindow);
    EXPECT_FALSE(noError.launched);
    EXPECT_EQ(noError.title, "Missing Client");
    EXPECT_EQ(noError.body, "Could not find client.jar.\n\nExpected:\n" + clientJarPath() +
                                "\n\nCheck your internet connection and restart the launcher.");

    const launchResult withError = launchGame(report, "HTTP 503 for https://static.example/version.json", exitWindow);
    EXPECT_EQ(withError.title, "Missing Client");
    EXPECT_EQ(withError.body, "Could not find client.jar.\n\nExpected:\n" + clientJarPath() +
                                  "\n\nLast update error:\nHTTP 503 for https://static.example/version.json");

    fs::create_directories(clientJarPath());  // a directory is not a client
    EXPECT_EQ(launchGame(report, "", exitWindow).title, "Missing Client");
    EXPECT_TRUE(reports.empty());
}

TEST_F(gameLaunch, ClientStillRunningAfterTheWindowIsLaunched) {
    const launchResult result = launchInMode("run", 500ms);
    EXPECT_TRUE(result.launched);
    EXPECT_EQ(result.title, "");
    EXPECT_EQ(result.body, "");
    EXPECT_TRUE(reports.empty());

    // The game runs on, in our process group, until it decides to stop.
    const std::string pidFile = launcherDir() + "/client.pid";
    ASSERT_TRUE(eventually([&] { return fs::exists(pidFile); }, 60s));
    const pid_t pid = readPid(pidFile);
    EXPECT_TRUE(processAlive(pid));
    EXPECT_EQ(::getpgid(pid), ::getpgrp());
    test::writeFile(launcherDir() + "/client.stop", "");
    EXPECT_TRUE(eventually([&] { return !processAlive(pid); }, 60s)) << "the exit waiter should reap the client";

    const std::string log = readFile(dir / "debug-b34efe.log");
    EXPECT_NE(log.find("{\"data\":{\"launchJava\":\"" + java + "\",\"resolvedJava\":\"" + java + "\",\"workDir\":\"" +
                       launcherDir() +
                       "\"},\"hypothesisId\":\"H4\",\"location\":\"java:launchGame\","
                       "\"message\":\"starting client process\""),
              std::string::npos)
        << log;
}

TEST_F(gameLaunch, ExitCodesAndOutput) {
    struct {
        std::string mode;
        int exitCode;
        std::string outputPart;
    } cases[] = {
        {"fail", 1, "\n\nOutput:\nError: could not load the game data\n"},  // prints, then exits after 0.5 s
        {"exit0", 0, "\n\n(No output captured.)"},
        {"signal", -1, "\n\n(No output captured.)"},
        {"blank", 1, "\n\n(No output captured.)"},
        {"leading", 1, "\n\nOutput:\n   indented line\n"},
        {"mixed", 2, "\n\nOutput:\nout-1\nerr-1\nout-2\n"},  // stderr lands in write order
    };
    for (const auto& c : cases) {
        const launchResult result = launchInMode(c.mode);
        EXPECT_FALSE(result.launched) << c.mode;
        EXPECT_EQ(result.title, "Client Failed to Start") << c.mode;
        EXPECT_EQ(result.body, failedBody(c.exitCode, c.outputPart)) << c.mode;
    }
}

// What the client process is given, as it saw it: the message's command line is composed apart
// from the arguments, so only the process can tell which heap it was started with.
TEST_F(gameLaunch, ClientGetsTheHeapArgumentsTheJarTheLauncherDirectoryAndNoInput) {
    java = test::makeScriptedLaunchRuntime(dir / "jdk11",
                                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > client.args\n"
                                           "pwd -P > client.cwd\n"
                                           "readlink /proc/$$/fd/0 > client.stdin\n"
                                           "exit 7\n");
    const launchResult result = launchGame(report, "", exitWindow);
    EXPECT_EQ(result.title, "Client Failed to Start");
    EXPECT_EQ(result.body, failedBody(7, "\n\n(No output captured.)"));
    EXPECT_EQ(readFile(launcherDir() + "/client.args"), "-Xms512m\n-Xmx2048m\n-jar\nclient.jar\n");
    EXPECT_EQ(readFile(launcherDir() + "/client.cwd"), fs::canonical(launcherDir()).string() + "\n");
    EXPECT_EQ(readFile(launcherDir() + "/client.stdin"), "/dev/null\n");
}

TEST_F(gameLaunch, FloodKeepsTheFirstTwelveThousandBytesAndShowsTheirLastFourThousand) {
    std::string expectedTail;
    for (int i = 8000; i < 12000; ++i)
        expectedTail += static_cast<char>('a' + (i / 1000) % 26);
    const launchResult result = launchInMode("flood");
    EXPECT_EQ(result.title, "Client Failed to Start");
    EXPECT_EQ(result.body, failedBody(3, "\n\nOutput:\n" + expectedTail));
}

TEST_F(gameLaunch, ClientThatPrintsALotAndRunsOnIsLaunched) {
    // A shell client, unlike a JVM, is ended by SIGPIPE the moment it writes to a pipe whose
    // reader has gone. It writes 200,000 bytes in 100-byte writes, notes that it got through,
    // and runs until told to stop.
    java = test::makeScriptedLaunchRuntime(dir / "jdk11",
                                           "echo $$ > client.pid.tmp && mv client.pid.tmp client.pid\n"
                                           "i=0\n"
                                           "while [ $i -lt 2000 ]; do\n"
                                           "  printf '%099d\\n' $i\n"
                                           "  i=$((i + 1))\n"
                                           "done\n"
                                           "echo done > client.written.tmp && mv client.written.tmp client.written\n"
                                           "while [ ! -e client.stop ] && [ -e \"$PWD\" ]; do sleep 0.05; done\n");
    const launchResult result = launchGame(report, "", 1500ms);
    const std::string pidFile = launcherDir() + "/client.pid";
    ASSERT_TRUE(eventually([&] { return fs::exists(pidFile); }, 60s));
    const pid_t pid = readPid(pidFile);
    struct stopper {
        std::string file;
        ~stopper() { test::writeFile(file, ""); }  // on every path, so no client outlives the test
    } stop{launcherDir() + "/client.stop"};

    ASSERT_TRUE(result.launched) << result.title << "\n" << result.body.substr(0, 200);
    EXPECT_TRUE(eventually([&] { return fs::exists(launcherDir() + "/client.written") || !processAlive(pid); }, 60s));
    EXPECT_TRUE(fs::exists(launcherDir() + "/client.written")) << "the client died while writing its output";
    EXPECT_TRUE(processAlive(pid));
}

TEST_F(gameLaunch, GrandchildHoldingTheOutputDoesNotDelayTheReport) {
    const auto start = std::chrono::steady_clock::now();
    const launchResult result = launchInMode("orphan");
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string orphanFile = launcherDir() + "/client.orphan";
    if (fs::exists(orphanFile)) ::kill(readPid(orphanFile), SIGKILL);  // the sleeper the client left behind

    EXPECT_EQ(result.title, "Client Failed to Start");
    EXPECT_EQ(result.body, failedBody(4, "\n\nOutput:\nleft a sleeper behind\n"));
    EXPECT_LT(took, 25s) << "the report waited for the sleeper that holds the pipe";
}

TEST_F(gameLaunch, JavaThatCannotBeStartedIsALaunchFailure) {
    // Answers the version probe, then loses its execute permission before the client starts.
    test::writeFile(java, "#!/bin/sh\nprintf '%s' 'openjdk version \"11.0.21\"' >&2\nchmod 0644 \"$0\"\n", 0755);
    const launchResult result = launchInMode("run");
    EXPECT_FALSE(result.launched);
    EXPECT_EQ(result.title, "Launch Failed");
    EXPECT_EQ(result.body, "Failed to launch the game.\n\nstart " + java + ": permission denied");
}

// A relative JAVA_HOME names a runtime below the directory the launcher was started in, although
// the client starts in the launcher directory; the message names the java as the search found it.
TEST_F(gameLaunch, RelativeJavaHomeIsTakenFromTheStartingDirectory) {
    const std::string dirName = fs::path(dir.path).filename().string();
    struct {
        std::string javaHome;
        std::string found;
    } cases[] = {
        {"jdk11", "jdk11/bin/java"},
        {"./jdk11/", "jdk11/bin/java"},
        {"../" + dirName + "/jdk11", "../" + dirName + "/jdk11/bin/java"},
    };
    for (const auto& c : cases) {
        scopedEnv relative("JAVA_HOME", c.javaHome);
        java = c.found;
        const launchResult result = launchInMode("exit0");
        EXPECT_EQ(result.title, "Client Failed to Start") << c.javaHome << "\n" << result.body;
        EXPECT_EQ(result.body, failedBody(0, "\n\n(No output captured.)")) << c.javaHome;
    }
}

// With no Java anywhere, the launch installs the managed runtime from the Adoptium API.
struct gameLaunchWithoutJava : gameLaunch {
    const std::string binaryPath = "/v3/binary/latest/11/ga/linux/x64/jre/hotspot/normal/eclipse";
    const std::string assetsPath = "/v3/assets/latest/11/hotspot";
    scopedEnv noJavaHome{"JAVA_HOME", std::nullopt};
    test::httpsServer server;
    test::scopedLauncherHosts hosts{server};

    void publishArchive(const std::string& javaText) {
        test::writeTarGz(dir / "runtime.tar.gz",
                         {{.name = "jdk-11.0.21+9-jre/bin/java", .content = javaText, .mode = 0644}});
        server.serveBytes(binaryPath, readFile(dir / "runtime.tar.gz"));
        server.serveBytes(
            assetsPath, R"([{"binary":{"os":"linux","architecture":"x64","image_type":"jre","package":{"checksum":")" +
                            test::fileSHA256Hex(dir / "runtime.tar.gz") + R"("}}}])");
    }
};

TEST_F(gameLaunchWithoutJava, FailedDownloadIsAJavaSetupFailure) {
    scopedEnv noPath("PATH", dir / "no-java-here");
    publishArchive("unused");
    server.remove(binaryPath);
    const launchResult result = launchInMode("exit0");
    EXPECT_FALSE(result.launched);
    EXPECT_EQ(result.title, "Java Setup Failed");
    EXPECT_EQ(result.body, "Could not download or install the Java runtime.\n\nTried:\n" + describeJavaSearchPaths() +
                               "\n\nHTTP 404 downloading " + server.url(binaryPath) + "?project=jdk");
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[0], (std::pair<std::string, int>{"Setting up Java runtime...", 5}));
    EXPECT_EQ(reports[1], (std::pair<std::string, int>{"Downloading Java 11 runtime (one-time setup)...", 8}));
}

TEST_F(gameLaunchWithoutJava, InstalledRuntimeStartsTheClient) {
    publishArchive(readFile(java));  // the wrapper around the real Java, stored without execute bits
    const launchResult result = launchInMode("exit0");
    java = managedJREDir() + "/bin/java";
    EXPECT_EQ(result.title, "Client Failed to Start");
    EXPECT_EQ(result.body, failedBody(0, "\n\n(No output captured.)"));
    EXPECT_EQ(reports.front(), (std::pair<std::string, int>{"Setting up Java runtime...", 5}));
    EXPECT_EQ(reports.back(), (std::pair<std::string, int>{"Installing Java runtime...", 20}));
}

}  // namespace
}  // namespace quillmar
