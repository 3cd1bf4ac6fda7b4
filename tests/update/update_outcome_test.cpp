// What the end of an update run means: ready, or failed with the panel's title and body and the
// message a later LAUNCH quotes. One row per combination of the run's result and the client file.
#include <gtest/gtest.h>

#include "update/update_outcome.hpp"

namespace quillmar {
namespace {

const std::string client = "/home/player/.quillmar/Launcher/client.jar";

struct outcomeCase {
    const char* name;
    result<> run;
    bool clientPresent;
    updateOutcome want;
};

const outcomeCase outcomeCases[] = {
    {"the run ended well and the client is there", {}, true, {true, "", "", ""}},
    {"the run ended well but the client is missing",
     {},
     false,
     {false, "Missing Client",
      "client.jar is missing after a successful update check.\n\nExpected:\n"
      "/home/player/.quillmar/Launcher/client.jar\n\nLauncher version: 1.0.12",
      "client.jar is missing after a successful update check.\n\nExpected:\n"
      "/home/player/.quillmar/Launcher/client.jar"}},
    {"the run failed though a client is there",
     fail("download failed after 5 attempts: unexpected EOF"),
     true,
     {false, "Update Failed", "download failed after 5 attempts: unexpected EOF\n\nLauncher version: 1.0.12",
      "download failed after 5 attempts: unexpected EOF"}},
    {"the run failed and there is no client",
     fail("x"),
     false,
     {false, "Update Failed", "x\n\nLauncher version: 1.0.12", "x"}},
    {"a failure's message is kept as it is, untrimmed",
     fail("  line one\nline two \n"),
     true,
     {false, "Update Failed", "  line one\nline two \n\n\nLauncher version: 1.0.12", "  line one\nline two \n"}},
};

TEST(updateOutcomeOf, judgesEachRunAndClientAsTheRowSays) {
    for (const outcomeCase& c : outcomeCases) {
        SCOPED_TRACE(c.name);
        const updateOutcome got = updateOutcomeOf(c.run, c.clientPresent, client);
        EXPECT_EQ(got.ready, c.want.ready);
        EXPECT_EQ(got.title, c.want.title);
        EXPECT_EQ(got.body, c.want.body);
        EXPECT_EQ(got.lastError, c.want.lastError);
    }
}

}  // namespace
}  // namespace quillmar
