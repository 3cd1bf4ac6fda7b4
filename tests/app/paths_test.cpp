#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/files.hpp"
#include "app/paths.hpp"
#include "support/temp_dir.hpp"

namespace quillmar {
namespace {

using test::scopedEnv;
using test::tempDir;

TEST(cleanPath, ResolvesLexically) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", "."},          {"/", "/"},
        {"a//b", "a/b"},    {"a/b/", "a/b"},
        {"./a/./b", "a/b"}, {"a/b/../c", "a/c"},
        {"../a", "../a"},   {"a/../..", ".."},
        {"/../a", "/a"},    {"/home/p//.quillmar/", "/home/p/.quillmar"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cleanPath(c.in), c.out) << "input: " << c.in;
}

TEST(paths, FollowHomeAndFallBackToWorkingDirectory) {
    struct {
        std::optional<std::string> home;
        const char* launcher;
        const char* cache;
    } cases[] = {
        {"/home/p", "/home/p/.quillmar/Launcher", "/home/p/.quillmar_live/cache/LIVE"},
        {"/home/p/", "/home/p/.quillmar/Launcher", "/home/p/.quillmar_live/cache/LIVE"},
        {std::nullopt, ".quillmar/Launcher", ".quillmar_live/cache/LIVE"},
        {"", ".quillmar/Launcher", ".quillmar_live/cache/LIVE"},
    };
    for (const auto& c : cases) {
        scopedEnv home("HOME", c.home);
        EXPECT_EQ(launcherDir(), c.launcher);
        EXPECT_EQ(cacheDir(), c.cache);
    }
    scopedEnv home("HOME", "/h");
    EXPECT_EQ(appDir(), "/h/.quillmar");
    EXPECT_EQ(localVersionFile(), "/h/.quillmar/Launcher/version.json");
    EXPECT_EQ(clientJarPath(), "/h/.quillmar/Launcher/client.jar");
    EXPECT_EQ(settingsFile(), "/h/.quillmar/Launcher/launcher_settings.json");
    EXPECT_EQ(managedJREDir(), "/h/.quillmar/Launcher/jre");
}

TEST(ensureDirs, CreatesBothTreesWithMode0755) {
    tempDir home;
    scopedEnv env("HOME", home.path);
    test::scopedUmask mask(022);
    ASSERT_TRUE(ensureDirs());
    for (const char* dir : {".quillmar", ".quillmar/Launcher", ".quillmar_live/cache/LIVE"}) {
        EXPECT_TRUE(std::filesystem::is_directory(home / dir)) << dir;
        EXPECT_EQ(test::fileMode(home / dir), 0755u) << dir;
    }
    EXPECT_TRUE(ensureDirs()) << "existing directories count as success";
}

TEST(ensureDirs, FileInTheWayIsAnErrorAndStopsThere) {
    tempDir home;
    scopedEnv env("HOME", home.path);
    test::writeFile(home / ".quillmar/Launcher", "not a directory");
    auto made = ensureDirs();
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().message.find(".quillmar/Launcher"), std::string::npos) << made.error().message;
    EXPECT_NE(made.error().message.find("not a directory"), std::string::npos) << made.error().message;
    EXPECT_FALSE(std::filesystem::exists(home / ".quillmar_live")) << "cacheDir must not be attempted";
}

TEST(ensureDirs, FileInPlaceOfAParentIsAnError) {
    tempDir home;
    scopedEnv env("HOME", home.path);
    test::writeFile(home / ".quillmar_live", "x");
    auto made = ensureDirs();
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().message.find("not a directory"), std::string::npos) << made.error().message;
    EXPECT_TRUE(std::filesystem::is_directory(home / ".quillmar/Launcher"));
}

TEST(fileExists, FollowsLinksAndRejectsDirectories) {
    tempDir dir;
    test::writeFile(dir / "f", "x");
    std::filesystem::create_directory(dir / "d");
    std::filesystem::create_symlink(dir / "f", dir / "link-to-file");
    std::filesystem::create_symlink(dir / "d", dir / "link-to-dir");
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    EXPECT_TRUE(fileExists(dir / "f"));
    EXPECT_TRUE(fileExists(dir / "link-to-file"));
    EXPECT_FALSE(fileExists(dir / "d"));
    EXPECT_FALSE(fileExists(dir / "link-to-dir"));
    EXPECT_FALSE(fileExists(dir / "dangling"));
    EXPECT_FALSE(fileExists(dir / "absent"));
    EXPECT_FALSE(fileExists(dir / "f/below-a-file"));
}

}  // namespace
}  // namespace quillmar
