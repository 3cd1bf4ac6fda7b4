// The command line of the two programs: which arguments ask for the help or the version, the
// version's lines, and the built programs answering both without a display and without leaving
// anything in the home or the working directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/build_config.hpp"
#include "app/command_line.hpp"
#include "support/fake_java.hpp"
#include "support/temp_dir.hpp"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using test::programRun;
using test::runProgram;
using test::scopedCwd;
using test::scopedEnv;
using test::tempDir;

struct requestCase {
    std::vector<std::string> args;
    commandLineRequest expected;
};

TEST(commandLine, onlyHelpAndVersionAreRequests) {
    using enum commandLineRequest;
    const requestCase cases[] = {
        {{}, none},
        {{"--help"}, help},
        {{"--version"}, version},
        {{"--help", "--version"}, help},  // the first one wins
        {{"--version", "--help"}, version},
        {{"%U", "--version"}, version},  // found after an argument that is ignored
        {{"--", "--help"}, none},        // "--" ends the options
        {{"--version", "--"}, version},
        // Anything else is ignored, as a desktop entry or another program may pass it.
        {{""}, none},
        {{"-h"}, none},
        {{"-v"}, none},
        {{"--HELP"}, none},
        {{"--help=yes"}, none},
        {{"--versions"}, none},
        {{"help"}, none},
        {{"https://www.quillmar.example/"}, none},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args)
            shown += "[" + a + "]";
        EXPECT_EQ(readCommandLine(c.args), c.expected) << shown;
    }
}

TEST(commandLine, versionNamesEachHostOnItsOwnLine) {
    const scopedTestOverride hosts(launcherHostsOverride, hostOverrides{.website = "web.test:8443",
                                                                        .download = "dl.test",
                                                                        .manifest = "static.test",
                                                                        .adoptiumApi = "adoptium.test:9000"});
    const std::string text = versionText();
    EXPECT_EQ(text,
              "Quillmar Launcher 1.0.12\n"
              "website web.test:8443\n"
              "download dl.test\n"
              "manifest static.test\n"
              "adoptium adoptium.test:9000\n");
}

// Each built-in key as its SHA-256 fingerprint, as `openssl pkey -pubin -outform DER | openssl dgst
// -sha256 -binary | base64` shows it (the values below came from there), without the padding.
TEST(commandLine, versionNamesEachManifestKeyByItsFingerprint) {
    const scopedTestOverride hosts(launcherHostsOverride, hostOverrides{"w.test", "d.test", "s.test", "a.test"});
    const std::string head =
        "Quillmar Launcher 1.0.12\nwebsite w.test\ndownload d.test\nmanifest s.test\nadoptium a.test\n";
    {
        const scopedTestOverride<std::vector<std::string>> none(launcherManifestKeysOverride,
                                                                std::vector<std::string>{});
        EXPECT_EQ(versionText(), head);
    }
    const scopedTestOverride<std::vector<std::string>> two(
        launcherManifestKeysOverride,
        std::vector<std::string>{"MCowBQYDK2VwAyEAlbgpuqSaYzhV5vBg4Ek0NdR8s9rh2xva54+lcmilyKc=",
                                 "MCowBQYDK2VwAyEA7zgSWbwcwRdADW8b9+7TtTXB+FfUiGOgjVMjaqys1SE="});
    EXPECT_EQ(versionText(), head +
                                 "manifest key SHA256:CogaOklX4OdMPZqF9WIE6v2kB+SQcjCygzy9Ie4SfIo\n"
                                 "manifest key SHA256:dnUnt/X6jVjl6JsRskDDMi2+VwX/I4B4M8wFYZUIJro\n");
}

// One run of a built program with the home and the working directory fresh and no display.
struct programCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    int status;
    std::string (*expected)();  // the whole output, stdout and stderr together
};

void PrintTo(const programCase& c, std::ostream* os) { *os << c.name; }

class builtProgram : public testing::TestWithParam<programCase> {};

TEST_P(builtProgram, answersWithoutADisplayAndLeavesTheHomeAlone) {
    const programCase& c = GetParam();
    tempDir dir;
    fs::create_directories(dir / "work");
    std::optional<programRun> run;
    {
        scopedEnv home("HOME", dir / "home");
        scopedEnv display("DISPLAY", std::nullopt);
        scopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
        scopedEnv driver("SDL_VIDEODRIVER", std::nullopt);
        scopedCwd work(dir / "work");  // where the event log would go
        std::vector<std::string> argv{c.program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        run = runProgram(argv);
    }
    EXPECT_EQ(run->status, c.status) << run->output;
    EXPECT_EQ(run->output, c.expected());
    EXPECT_FALSE(fs::exists(dir / "home"));
    EXPECT_TRUE(fs::is_empty(dir / "work"));
}

std::string launcherHelp() { return launcherHelpText(); }
std::string updateCheckHelp() { return updateCheckHelpText(); }

const programCase programCases[] = {
    {"launcherVersion", LAUNCHER_PROGRAM, {"--version"}, 0, versionText},
    {"launcherHelp", LAUNCHER_PROGRAM, {"--help"}, 0, launcherHelp},
    {"launcherHelpAfterAnIgnoredArgument", LAUNCHER_PROGRAM, {"--fullscreen", "--help"}, 0, launcherHelp},
    {"updateCheckVersion", UPDATE_CHECK_PROGRAM, {"--version"}, 0, versionText},
    {"updateCheckHelp", UPDATE_CHECK_PROGRAM, {"--help"}, 0, updateCheckHelp},
};

INSTANTIATE_TEST_SUITE_P(, builtProgram, testing::ValuesIn(programCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(builtProgramArguments, othersAreIgnoredAndTheWindowIsTried) {
    tempDir dir;
    scopedEnv home("HOME", dir / "home");
    scopedEnv display("DISPLAY", std::nullopt);
    scopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    scopedEnv driver("SDL_VIDEODRIVER", std::nullopt);
    scopedCwd work(dir.path);
    const programRun run = runProgram({LAUNCHER_PROGRAM, "--fullscreen", "-h", "--", "--version"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(" no display: "), std::string::npos) << run.output;
}

TEST(builtProgramArguments, anAnswerThatCannotBeWrittenEndsWithStatusOne) {
    for (const char* program : {LAUNCHER_PROGRAM, UPDATE_CHECK_PROGRAM}) {
        const programRun run = runProgram({"/bin/sh", "-c", "exec \"$0\" --version >/dev/full", program});
        EXPECT_EQ(run.status, 1) << program << ": " << run.output;
        EXPECT_EQ(run.output, std::string(program) + ": write error: no space left on device\n");
    }
}

}  // namespace
}  // namespace quillmar
