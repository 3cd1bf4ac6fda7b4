/*
 * Unit tests for the managed runtime's parts. They cover the API URLs built from overridden hosts,
 * reading the package checksum from an asset listing, finding a runtime root in an unpacked tree,
 * setting execute bits in bin directories, and installJREFromArchive's failures and its copy
 * fallback. No state is shared between tests. Each makes its own scratch directory, and the
 * installFromArchive fixture also moves HOME and the working directory there so launcherDir and
 * managedJREDir resolve inside it.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/build_config.hpp"
#include "app/paths.hpp"
#include "java/discovery.hpp"
#include "java/managed_runtime.hpp"
#include "support/archive_builders.hpp"
#include "support/fake_java.hpp"
#include "support/temp_dir.hpp"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using test::archiveEntry;
using test::entryKind;
using test::fileMode;
using test::scopedCwd;
using test::scopedEnv;
using test::tempDir;
using test::writeFile;

TEST(adoptiumRequests, UseTheApiHost) {
    hostOverrides hosts;
    hosts.adoptiumApi = "api.example:8443";
    // The override holds only for this scope; both URLs carry the host together with its port.
    const scopedTestOverride apiHost(launcherHostsOverride, hosts);
    EXPECT_EQ(buildAdoptiumJREURL().value(),
              "https://api.example:8443/v3/binary/latest/11/ga/linux/x64/jre/hotspot/normal/eclipse?project=jdk");
    EXPECT_EQ(
        buildAdoptiumJREAssetsURL(),
        "https://api.example:8443/v3/assets/latest/11/hotspot?architecture=x64&image_type=jre&os=linux&vendor=eclipse");
}

// An asset listing entry the way the API writes one.
std::string listingEntry(const std::string& architecture, const std::string& checksumField) {
    // checksumField is spliced in whole, trailing comma included, so an empty string yields a
    // package with no checksum key.
    return R"({"binary":{"architecture":")" + architecture +
           R"(","download_count":1,"heap_size":"normal","image_type":"jre","jvm_impl":"hotspot","os":"linux",)"
           R"("package":{)" +
           checksumField +
           R"("link":"https://github.com/adoptium/temurin11-binaries/releases/download/jdk-11.0.21%2B9/)"
           R"(OpenJDK11U-jre_x64_linux_hotspot_11.0.21_9.tar.gz","name":"OpenJDK11U-jre_x64_linux_hotspot_11.0.21_9.tar.gz",)"
           R"("size":42000000},"project":"jdk","updated_at":"2023-10-20T09:34:45Z"},)"
           R"("release_name":"jdk-11.0.21+9","vendor":"eclipse","version":{"major":11,"minor":0,"security":21}})";
}

TEST(adoptiumJREChecksum, Listings) {
    const std::string sum = "7ec8f5d6a5a0b1d7c4b1e4f0b9b0f2d1a6e3c5b7d9f1a3c5e7b9d1f3a5c7e9b1";
    const std::string field = "\"checksum\":\"" + sum + "\",";
    // An uppercase copy of the checksum; the second case expects it to come back in lowercase.
    std::string upper = sum;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The cases cover the happy path, case folding, picking the x64 entry after an aarch64 one,
    // bodies that are not arrays, no matching entry, a missing checksum and one too short for
    // SHA-256.
    struct {
        std::string listing;
        std::string checksum;  // empty when an error is expected
        std::string error;
    } cases[] = {
        {"[" + listingEntry("x64", field) + "]", sum, ""},
        {"[" + listingEntry("x64", "\"checksum\":\"" + upper + "\",") + "]", sum, ""},
        {"[" + listingEntry("aarch64", "\"checksum\":\"" + std::string(64, 'a') + "\",") + "," +
             listingEntry("x64", field) + "]",
         sum, ""},
        {"<html>rate limited</html>", "", "the listing is not a JSON array"},
        {"{\"binary\":{}}", "", "the listing is not a JSON array"},
        {"[]", "", "the listing names no Linux x64 JRE package"},
        {"[" + listingEntry("aarch64", field) + "]", "", "the listing names no Linux x64 JRE package"},
        {"[" + listingEntry("x64", "") + "]", "", "the package has no checksum"},
        {"[" + listingEntry("x64", "\"checksum\":\"abc123\",") + "]", "",
         "the package's checksum is not a SHA-256: abc123"},
    };
    // A case with an empty error string must succeed with the given checksum; any other case must
    // fail with exactly that message.
    for (const auto& c : cases) {
        const auto got = adoptiumJREChecksum(c.listing);
        if (c.error.empty()) {
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(*got, c.checksum);
        } else {
            ASSERT_FALSE(got) << c.listing;
            EXPECT_EQ(got.error().message, c.error);
        }
    }
}

TEST(findJRERoot, DepthFirstInByteOrderWithoutLinks) {
    tempDir dir;
    const auto java = [&](const std::string& rel) { writeFile(dir / rel, test::fakeJavaScript("11.0.21"), 0755); };

    java("top/bin/java");
    // A directory whose own bin holds java is the root itself.
    EXPECT_EQ(findJRERoot(dir / "top"), dir / "top");

    java("one/runtime-11/bin/java");
    writeFile(dir / "one/README", "readme");
    // A sibling plain file does not affect the search.
    EXPECT_EQ(findJRERoot(dir / "one"), dir / "one/runtime-11");

    // Byte order puts "Zulu" before "a"; the first root found wins.
    java("two/a/bin/java");
    java("two/Zulu/bin/java");
    EXPECT_EQ(findJRERoot(dir / "two"), dir / "two/Zulu");

    // For a mac-style tree the root is the directory above Contents/Home.
    java("mac/x/Contents/Home/bin/java");
    EXPECT_EQ(findJRERoot(dir / "mac"), dir / "mac/x");

    // A directory is checked before its children, and the search goes as deep as needed.
    java("deep/z/pkg/jdk-11/jre/bin/java");
    fs::create_directories(dir / "deep/docs/api");
    // docs sorts before z and holds no java, so the search returns from it and goes on into z.
    EXPECT_EQ(findJRERoot(dir / "deep"), dir / "deep/z/pkg/jdk-11");

    // A link to a directory holding a runtime is not followed.
    java("elsewhere/bin/java");
    java("linked/b/bin/java");
    // a sorts before b, so if the link were followed its runtime would have won.
    fs::create_symlink(dir / "elsewhere", dir / "linked/a");
    EXPECT_EQ(findJRERoot(dir / "linked"), dir / "linked/b");

    fs::create_directories(dir / "none/lib/bin-not-here");
    // Both an empty tree and a missing directory yield an empty path.
    EXPECT_EQ(findJRERoot(dir / "none"), "");
    EXPECT_EQ(findJRERoot(dir / "absent"), "");
}

TEST(ensureUnixExecuteBits, SetsExactly0755InBinDirectoriesOnly) {
    tempDir dir;
    const std::string root = dir / "root";
    writeFile(root + "/bin/java", "x", 0644);
    writeFile(root + "/bin/keytool", "x", 0600);
    // The setuid bit and the other bits are replaced, leaving exactly 0755.
    writeFile(root + "/bin/setuid-tool", "x", 04711);
    writeFile(root + "/bin/nested/inner", "x", 0644);
    writeFile(root + "/jre/bin/java", "x", 0644);
    writeFile(root + "/Contents/Home/bin/java", "x", 0444);
    writeFile(root + "/lib/libjvm.so", "x", 0644);
    writeFile(root + "/lib/jspawnhelper", "x", 0644);
    // A relative link inside bin whose target lies in lib.
    fs::create_symlink("../lib/jspawnhelper", root + "/bin/jspawnhelper");
    ::chmod((root + "/bin/nested").c_str(), 0700);

    ensureUnixExecuteBits(root);

    for (const char* rel : {"bin/java", "bin/keytool", "bin/setuid-tool", "jre/bin/java", "Contents/Home/bin/java"}) {
        EXPECT_EQ(fileMode(root + "/" + rel), 0755u) << rel;
    }
    EXPECT_EQ(fileMode(root + "/lib/jspawnhelper"), 0755u) << "a link in bin is followed";
    EXPECT_EQ(fileMode(root + "/bin/nested"), 0700u) << "directories are left alone";
    EXPECT_EQ(fileMode(root + "/bin/nested/inner"), 0644u) << "subdirectories are not entered";
    EXPECT_EQ(fileMode(root + "/lib/libjvm.so"), 0644u);
    ensureUnixExecuteBits(dir / "absent");  // nothing to do, nothing to report
}

// A launcher directory in a scratch home; probes log into the scratch working directory.
struct installFromArchive : ::testing::Test {
    tempDir dir;
    scopedCwd cwd{dir.path};
    scopedEnv home{"HOME", dir / "home"};
    // installJREFromArchive stages under launcherDir, so the directory has to exist before each
    // test.
    void SetUp() override { ASSERT_TRUE(makeDirs(launcherDir())); }
    std::string staging() const { return launcherDir() + "/jre-staging"; }
};

TEST_F(installFromArchive, ArchiveWithoutJavaRemovesEverything) {
    const std::string target = managedJREDir();
    writeFile(target + "/bin/java", test::fakeJavaScript("17.0.9"), 0755);  // an earlier runtime: gone either way
    test::writeTarGz(dir / "archive",
                     {{.name = "jre/lib/modules", .content = "m"}, {.name = "jre/bin/", .kind = entryKind::directory}});
    const auto result = installJREFromArchive(dir / "archive", target);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "downloaded Java runtime is missing java executable");
    // The earlier runtime is gone as well, and no staging directory remains.
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(staging()));
    // The archive is left in place after a failed install.
    EXPECT_TRUE(fs::exists(dir / "archive"));
}

TEST_F(installFromArchive, NotAnArchive) {
    writeFile(dir / "archive", "<html>not found</html>");
    const auto result = installJREFromArchive(dir / "archive", managedJREDir());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "unrecognized Java runtime archive (not zip or gzip)");
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_FALSE(fs::exists(managedJREDir()));
}

TEST_F(installFromArchive, FailedRenameFallsBackToACopyThatKeepsModes) {
    // /dev/shm is its own file system here, so renaming the unpacked runtime into it fails.
    std::string shm = "/dev/shm/quillmar-test-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, giving a fresh directory.
    if (::mkdtemp(shm.data()) == nullptr) GTEST_SKIP() << "no /dev/shm";
    struct cleanup {
        std::string path;
        ~cleanup() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } removeShm{shm};
    // Comparing device numbers tells whether the two paths share a file system; only different
    // ones make the rename fail.
    struct stat a{}, b{};
    ::stat(shm.c_str(), &a);
    ::stat(launcherDir().c_str(), &b);
    if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system; rename would not fail";

    test::writeTarGz(dir / "archive",
                     {{.name = "jre11/bin/java", .content = test::fakeJavaScript("11.0.21"), .mode = 0644},
                      {.name = "jre11/bin/jspawnhelper", .content = "helper", .mode = 0600},
                      {.name = "jre11/lib/modules", .content = "modules", .mode = 0644},
                      {.name = "jre11/conf/private", .content = "p", .mode = 0600}});
    const std::string target = shm + "/jre";
    ASSERT_TRUE(installJREFromArchive(dir / "archive", target));
    EXPECT_EQ(fileMode(target + "/bin/java"), 0755u);
    EXPECT_EQ(fileMode(target + "/bin/jspawnhelper"), 0755u);
    EXPECT_EQ(fileMode(target + "/lib/modules"), 0644u);
    // Files outside bin keep their archive modes through the copy, including restrictive ones.
    EXPECT_EQ(fileMode(target + "/conf/private"), 0600u);
    EXPECT_EQ(getJavaMajorVersion(target + "/bin/java"), 11);
    EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(installFromArchive, RenameAndCopyBothFailing) {
    test::writeTarGz(dir / "archive", {{.name = "bin/java", .content = test::fakeJavaScript("11.0.21"), .mode = 0755}});
    writeFile(dir / "blocker", "a file where the runtime's parent directory should be");
    // The parent of the target is a regular file, so creating it fails before any rename or copy
    // can succeed.
    const auto result = installJREFromArchive(dir / "archive", dir / "blocker/jre");
    ASSERT_FALSE(result);
    // The error names the blocking path, and the staging directory is cleaned up.
    EXPECT_EQ(result.error().message, "mkdir " + dir / "blocker" + ": not a directory");
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_TRUE(fs::exists(dir / "archive"));
}

}  // namespace
}  // namespace quillmar
