/*
 * Tests for reading, writing and storing the launcher's three booleans. parseSettings and
 * encodeSettings are checked on strings alone. The save and load tests first point HOME at a
 * temporary directory and only then use settingsFile(), so every file they make stays inside that
 * directory.
 */
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/paths.hpp"
#include "app/settings.hpp"
#include "support/temp_dir.hpp"

namespace quillmar {
namespace {

using test::scopedEnv;
using test::tempDir;

// Per key: openOnStartup takes a JSON boolean or exactly the string "true"; a null turns
// desktopShortcut or pinToTaskbar off; any other value keeps that key's default. Keys are
// case-sensitive, a repeated key takes its last value, unknown keys are skipped and surrounding
// whitespace is allowed.
TEST(parseSettings, PerKeyRules) {
    struct {
        const char* content;
        launcherSettings want;
    } cases[] = {
        {"{\"openOnStartup\":true,\"desktopShortcut\":false,\"pinToTaskbar\":false}", {true, false, false}},
        {"{\"openOnStartup\":\"true\"}", {true, true, true}},
        {"{\"openOnStartup\":\"TRUE\"}", {false, true, true}},
        {"{\"openOnStartup\":\"yes\"}", {false, true, true}},
        {"{\"openOnStartup\":1}", {false, true, true}},
        {"{\"openOnStartup\":null}", {false, true, true}},
        {"{\"openOnStartup\":[true]}", {false, true, true}},
        {"{\"desktopShortcut\":\"false\"}", {false, true, true}},
        {"{\"desktopShortcut\":0}", {false, true, true}},
        {"{\"desktopShortcut\":{}}", {false, true, true}},
        {"{\"pinToTaskbar\":null}", {false, true, false}},
        {"{\"desktopShortcut\":null}", {false, false, true}},
        {"{\"OpenOnStartup\":true}", {false, true, true}},
        {"{\"openOnStartup\":false,\"openOnStartup\":true}", {true, true, true}},
        {"{\"pinToTaskbar\":false,\"other\":[1,2,{}]}", {false, true, false}},
        {" \n{\"openOnStartup\":true}\n ", {true, true, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseSettings(c.content), c.want) << c.content;
}

// Truncated input, trailing text, a second object, single quotes or any top-level value other than
// an object all give the defaults {false, true, true}.
TEST(parseSettings, AnythingButOneObjectGivesDefaults) {
    const launcherSettings defaults{false, true, true};
    for (const char* content : {"", "[]", "null", "\"x\"", "42", "true", "{", "{\"openOnStartup\":true",
                                "{\"openOnStartup\":true} trailing", "{\"openOnStartup\":true}{}", "{'a':1}"}) {
        EXPECT_EQ(parseSettings(content), defaults) << content;
    }
}

TEST(encodeSettings, ExactCompactBytes) {
    EXPECT_EQ(encodeSettings({true, false, true}),
              "{\"openOnStartup\":true,\"desktopShortcut\":false,\"pinToTaskbar\":true}");
    // A value-initialised launcherSettings encodes as those same defaults, so launcherSettings{}
    // and {false, true, true} are the same settings.
    EXPECT_EQ(encodeSettings({}), "{\"openOnStartup\":false,\"desktopShortcut\":true,\"pinToTaskbar\":true}");
}

TEST(settings, SaveThenLoadRoundTripsWithMode0644) {
    tempDir home;
    scopedEnv env("HOME", home.path);
    // With umask 022, a file created as 0666 ends up 0644, so the mode check below does not depend
    // on the runner's umask.
    test::scopedUmask mask(022);
    ASSERT_TRUE(saveSettings({true, false, true}));
    EXPECT_EQ(test::readFile(settingsFile()),
              "{\"openOnStartup\":true,\"desktopShortcut\":false,\"pinToTaskbar\":true}");
    EXPECT_EQ(test::fileMode(settingsFile()), 0644u);
    EXPECT_EQ(loadSettings(), (launcherSettings{true, false, true}));

    // A longer old file is truncated, not overwritten at the front.
    test::writeFile(settingsFile(), std::string(500, ' ') + "{}");
    ASSERT_TRUE(saveSettings({false, false, false}));
    EXPECT_EQ(test::readFile(settingsFile()),
              "{\"openOnStartup\":false,\"desktopShortcut\":false,\"pinToTaskbar\":false}");
}

TEST(settings, UnreadableFileGivesDefaults) {
    tempDir home;
    scopedEnv env("HOME", home.path);
    EXPECT_EQ(loadSettings(), launcherSettings{}) << "absent";
    std::filesystem::create_directories(settingsFile());
    EXPECT_EQ(loadSettings(), launcherSettings{}) << "a directory";
    std::filesystem::remove(settingsFile());
    test::writeFile(settingsFile(), "{\"openOnStartup\":tr");
    EXPECT_EQ(loadSettings(), launcherSettings{}) << "half written";
    std::string huge = "{\"openOnStartup\":false}";
    // The file is padded with spaces to 1 MiB and is still valid JSON, yet it loads as defaults:
    // the size alone is refused.
    huge.resize(size_t{1} << 20, ' ');
    test::writeFile(settingsFile(), huge);
    EXPECT_EQ(loadSettings(), launcherSettings{}) << "far larger than three booleans need";
    std::filesystem::remove(settingsFile());
    // A FIFO in the settings file's place: load must return the defaults and save must fail, and
    // neither may block.
    ASSERT_EQ(::mkfifo(settingsFile().c_str(), 0644), 0);
    EXPECT_EQ(loadSettings(), launcherSettings{}) << "a named pipe, which a plain open waits on for ever";
    EXPECT_FALSE(saveSettings({})) << "nor may saving wait on it";
}

TEST(settings, SaveReportsADirectoryInTheWay) {
    tempDir home;
    scopedEnv env("HOME", home.path);
    std::filesystem::create_directories(settingsFile());
    auto saved = saveSettings({});
    ASSERT_FALSE(saved);
    // The error names the settings file, so the player can tell which path is blocked.
    EXPECT_NE(saved.error().message.find("launcher_settings.json"), std::string::npos);

    tempDir other;
    scopedEnv env2("HOME", other.path);
    // A plain file where the settings directory would be made also makes the save fail.
    test::writeFile(other / ".quillmar", "file where a directory should be");
    EXPECT_FALSE(saveSettings({}));
}

}  // namespace
}  // namespace quillmar
