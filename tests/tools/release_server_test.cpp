// The local release server's command line: --help lists every option and ends at once, and every
// option it lists is one the server accepts; and the manifest's signature served beside it.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "net/http.hpp"
#include "support/child_program.hpp"
#include "support/fake_java.hpp"
#include "support/temp_dir.hpp"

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

// A signed release's version.json.sig is where the launcher asks for it: beside the manifest.
TEST(releaseServer, servesTheSignatureBesideTheManifest) {
    tempDir release;
    writeFile(release / "version.json", "{\"version\": \"1\"}\n");
    writeFile(release / "version.json.sig", "signature file\n");
    childProgram server = startProgram({RELEASE_SERVER, "--release", release.path, "--port", "0"}, {});
    std::smatch listening;
    std::optional<std::string> line = readLine(server, std::chrono::seconds(30));
    ASSERT_TRUE(line && std::regex_match(*line, listening, std::regex(R"(listening (\d+) 0 (.+))"))) << server.output;
    const std::string base = "https://127.0.0.1:" + listening[1].str() + "/quillmar-hub/releases/main/";
    const scopedEnv trust("SSL_CERT_FILE", listening[2].str());
    const auto sig = httpGetBytes(base + "version.json.sig");
    const auto manifest = httpGetBytes(base + "version.json");
    EXPECT_EQ(terminateProgram(server, std::chrono::seconds(30)), 0) << server.output;
    ASSERT_TRUE(sig) << sig.error().message;
    ASSERT_TRUE(manifest) << manifest.error().message;
    EXPECT_EQ(*sig, "signature file\n");
    EXPECT_EQ(*manifest, "{\"version\": \"1\"}\n");
}

}  // namespace
}  // namespace quillmar::test
