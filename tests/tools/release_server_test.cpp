// The local release server's command line: --help lists every option and ends at once, and every
// option it lists is one the server accepts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_java.hpp"

namespace quillmar::test {
namespace {

const std::vector<std::string> serverOptions = {"--release",     "--port", "--proxy-port", "--name",   "--ca-out",
                                                "--public-host", "--rate", "--cut",        "--status", "--help"};

TEST(releaseServerHelp, listsEveryOptionAndEndsWithStatusZero) {
    const programRun run = runProgram({RELEASE_SERVER, "--help"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.output.starts_with("usage: release-server --release DIR")) << run.output;
    for (const std::string& option : serverOptions)
        EXPECT_NE(run.output.find("\n  " + option + " "), std::string::npos) << option << " not described:\n"
                                                                             << run.output;
    // Anywhere on the line, as programs are called with options in any order.
    EXPECT_EQ(runProgram({RELEASE_SERVER, "--port", "0", "--help"}).status, 0);
}

TEST(releaseServerHelp, everyListedOptionIsAccepted) {
    for (const std::string& option : serverOptions) {
        // A value no option takes: each answers with its own complaint, or the missing release.
        const programRun run = runProgram({RELEASE_SERVER, option, "x", "--release", "/nonexistent/release"});
        EXPECT_EQ(run.output.find("unknown option"), std::string::npos) << option << ": " << run.output;
        EXPECT_NE(run.status, -1) << option << ": " << run.output;
    }
    const programRun unknown = runProgram({RELEASE_SERVER, "--mirror", "x", "--release", "/nonexistent/release"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.output.find("release-server: unknown option --mirror\nusage: "), std::string::npos)
        << unknown.output;
}

}  // namespace
}  // namespace quillmar::test
