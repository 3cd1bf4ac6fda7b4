// The small helpers every area shares: path parts, ASCII text, writing a whole buffer, replacing
// a file through a temporary, copying a tree, and the slots through which a test overrides a
// production value.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "app/files.hpp"
#include "app/replace_file.hpp"
#include "app/test_override.hpp"
#include "app/text.hpp"
#include "support/temp_dir.hpp"

namespace quillmar {
namespace {

struct pathPartsCase {
    const char* path;
    const char* base;
    const char* parent;
};

TEST(pathParts, baseNameAndParentDir) {
    const pathPartsCase cases[] = {
        {"/home/p/client.jar", "client.jar", "/home/p"},
        {"client.jar", "client.jar", "."},  // a bare name's parent is the working directory
        {"/client.jar", "client.jar", "/"},
        {"a/b/", "b", "a/b"},  // a trailing "/" names the directory itself
        {"/", "/", "/"},
        {"a//b", "b", "a"},
        {"", "", "."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(baseName(c.path), c.base) << c.path;
        EXPECT_EQ(parentDir(c.path), c.parent) << c.path;
    }
}

TEST(asciiText, trimCaseAndFirstWord) {
    EXPECT_EQ(trimSpace(" \t a b \r\n\v\f"), "a b");
    EXPECT_EQ(trimSpace(" \n "), "");
    EXPECT_EQ(toLowerASCII("Content-Length \xC3\x84"), "content-length \xC3\x84");  // non-ASCII bytes untouched
    EXPECT_TRUE(equalsIgnoringCase("ABCDEF0123", "abcdef0123"));
    EXPECT_FALSE(equalsIgnoringCase("abc", "abcd"));
    EXPECT_TRUE(startsWithIgnoringCase("Content-Range: bytes", "content-range"));
    EXPECT_FALSE(startsWithIgnoringCase("Content", "content-range"));
    EXPECT_EQ(lowerFirstWord("Not a zip archive"), "not a zip archive");
    EXPECT_EQ(lowerFirstWord("CRC error"), "CRC error");
    EXPECT_EQ(lowerFirstWord("X"), "X");
}

TEST(redactURLUserInfo, hidesTheUserInformationOfEveryURLAndNothingElse) {
    struct redactCase {
        const char* text;
        const char* shown;
    };
    const redactCase cases[] = {
        {"https://ann:pw@host/x", "https://***@host/x"},
        {"https://ann@host:8443", "https://***@host:8443"},  // a name alone is user information too
        {"Get \"https://ann:pw@host/x?t=1\": HTTP 404", "Get \"https://***@host/x?t=1\": HTTP 404"},
        {"in 'http://alice:s3cr3tPW@127.0.0.1:notaport'", "in 'http://***@127.0.0.1:notaport'"},
        {"http://ann:p@ss@host/", "http://***@host/"},                // an unencoded "@" in the password
        {"socks5h://ann:it's@host:1080", "socks5h://***@host:1080"},  // a quote may sit in a password
        {"from https://a:1@h1/ to https://b:2@h2/", "from https://***@h1/ to https://***@h2/"},
        {"https://host/next?to=https://ann:pw@other/", "https://host/next?to=https://***@other/"},
        {"https://registry.example/@scope/pkg", "https://registry.example/@scope/pkg"},  // "@" in the path
        {"https://host/x#ann:pw@frag", "https://host/x#ann:pw@frag"},
        {"mail ann@example.org", "mail ann@example.org"},  // not a URL
        {"://ann:pw@host", "://ann:pw@host"},              // no scheme
        {"https://***@host/x", "https://***@host/x"},      // already redacted
        {"", ""},
    };
    for (const redactCase& c : cases) {
        EXPECT_EQ(redactURLUserInfo(c.text), c.shown) << c.text;
    }
}

TEST(writeAll, writesEverythingOrNamesTheLocalCause) {
    test::tempDir dir;
    const std::string path = dir / "out";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string bytes(3 << 20, 'q');
    EXPECT_TRUE(writeAll(fd, bytes, path));
    ::close(fd);
    EXPECT_EQ(test::readFile(path), bytes);

    // A write refused part-way (a full disk, as far as the process can tell).
    const auto refused = [&] {
        test::scopedFileSizeLimit fullDisk(1 << 20);
        const int again = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        auto written = writeAll(again, bytes, path);
        ::close(again);
        return written;
    }();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "write " + path + ": file too large");
    EXPECT_TRUE(refused.error().localFile);
}

// Whether another user could have put a program where it is, or changed it: the file and every
// directory above it, links resolved, belong to the player (the tests' own user) or root, and
// none is writable by everyone unless it is a directory with the sticky bit.
TEST(isSecurePath, judgesTheResolvedFileAndEveryDirectoryAboveIt) {
    namespace fs = std::filesystem;
    using test::anotherUser;
    const bool canGiveAway = ::geteuid() == 0;
    const auto program = [](const std::string& path, unsigned mode = 0755) {
        test::writeFile(path, "#!/bin/sh\n", mode);
        return path;
    };
    const auto directory = [](const std::string& path, unsigned mode) {
        fs::create_directories(path);
        ::chmod(path.c_str(), mode);
        return path;
    };
    struct {
        const char* name;
        bool needsAnotherUser;
        std::function<std::string(const test::tempDir&)> arrange;  // returns the path to judge
        bool secure;
    } cases[] = {
        {"the player's file in the player's directories", false, [&](auto& d) { return program(d / "own/bin/java"); },
         true},
        {"a system program of root's, reached through links", false, [](auto&) { return std::string("/bin/sh"); },
         true},
        {"a missing file", false, [](auto& d) { return d / "absent/bin/java"; }, false},
        {"a file everyone may write", false, [&](auto& d) { return program(d / "open/java", 0757); }, false},
        // The sticky bit keeps a directory's entries with their owners; a file's content it does not guard.
        {"a file everyone may write, with the sticky bit", false,
         [&](auto& d) { return program(d / "sticky-file/java", 01757); }, false},
        {"a directory everyone may write above the file", false,
         [&](auto& d) {
             directory(d / "world-writable", 0777);
             return program(d / "world-writable/runtime/bin/java");
         },
         false},
        {"a shared directory with the sticky bit above the file", false,
         [&](auto& d) {
             directory(d / "tmp", 01777);
             return program(d / "tmp/runtime/bin/java");
         },
         true},
        {"group write is not judged", false,
         [&](auto& d) {
             directory(d / "group", 0775);
             return program(d / "group/java", 0775);
         },
         true},
        {"a file of another user", true,
         [&](auto& d) {
             const std::string java = program(d / "theirs/bin/java");
             test::ownTree(java, anotherUser);
             return java;
         },
         false},
        {"a directory of another user above the player's file", true,
         [&](auto& d) {
             directory(d / "planted", 0755);
             test::ownTree(d / "planted", anotherUser);
             return program(d / "planted/runtime/bin/java");
         },
         false},
        {"the player's link to another user's file", true,
         [&](auto& d) {
             test::ownTree(program(d / "theirs/java"), anotherUser);
             fs::create_directories(d / "own/bin");
             fs::create_symlink(d / "theirs/java", d / "own/bin/java");
             return d / "own/bin/java";
         },
         false},
        {"the player's link to a directory of another user", true,
         [&](auto& d) {
             program(d / "theirs/jdk/bin/java");
             test::ownTree(d / "theirs/jdk", anotherUser);
             fs::create_symlink(d / "theirs/jdk", d / "jdk");
             return d / "jdk/bin/java";
         },
         false},
    };
    for (const auto& c : cases) {
        if (c.needsAnotherUser && !canGiveAway) continue;  // only root can hand a file to another user
        test::tempDir dir;
        const std::string path = c.arrange(dir);
        EXPECT_EQ(isSecurePath(path), c.secure) << c.name << ": " << path;
    }
}

// A replacement puts the whole new file in place or leaves the old one as it was, and never leaves
// its temporary behind. The temporary is made the way the extractors make theirs: by name in an
// open directory.
TEST(copyDir, CopiesTreeWithPermissionBits) {
    namespace fs = std::filesystem;
    test::tempDir dir;
    const std::string src = dir / "src";
    test::writeFile(src + "/bin/java", "java program", 0755);
    test::writeFile(src + "/lib/modules", std::string(200000, 'm'), 0644);
    test::writeFile(src + "/conf/secret", "s", 0600);
    fs::create_directories(src + "/empty");
    fs::create_symlink("modules", src + "/lib/link");

    ASSERT_TRUE(copyDir(src, dir / "out/jre"));
    const std::string out = dir / "out/jre";
    EXPECT_EQ(test::fileMode(out + "/bin/java"), 0755u);
    EXPECT_EQ(test::fileMode(out + "/lib/modules"), 0644u);
    EXPECT_EQ(test::fileMode(out + "/conf/secret"), 0600u);
    EXPECT_EQ(test::fileMode(out + "/empty"), 0755u);
    EXPECT_EQ(test::readFile(out + "/lib/modules"), std::string(200000, 'm'));
    EXPECT_FALSE(fs::is_symlink(out + "/lib/link")) << "a link is copied as the file it points to";
    EXPECT_EQ(test::readFile(out + "/lib/link"), std::string(200000, 'm'));
}

TEST(copyDir, ReportsTheFirstError) {
    test::tempDir dir;
    const auto missing = copyDir(dir / "absent", dir / "out");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "lstat " + dir / "absent" + ": no such file or directory");

    test::writeFile(dir / "src/bin/java", "x", 0755);
    test::writeFile(dir / "blocker", "a file where a directory must go");
    const auto blocked = copyDir(dir / "src", dir / "blocker/jre");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message, "mkdir " + dir / "blocker" + ": not a directory");
}

TEST(renameIntoPlace, replacesWholeOrLeavesTheOldFileAndNoTemporary) {
    const std::string newBytes(64, 'n');
    const fileWriter writeNew = [&](int fd, const std::string& shown) { return writeAll(fd, newBytes, shown); };
    const fileWriter refuse = [](int, const std::string& shown) -> result<> {
        return fail("check " + shown + ": digest mismatch");
    };
    struct {
        const char* name;
        fileWriter write;
        std::optional<rlim_t> fileSizeLimit;  // a full disk while the temporary is written
        bool directoryInPlace;                // a directory holds the place, so the rename fails
        std::string error;                    // "" for success; TEMPORARY and TARGET stand for the paths
    } cases[] = {
        {"complete", writeNew, std::nullopt, false, ""},
        {"the copy step refuses", refuse, std::nullopt, false, "check TEMPORARY: digest mismatch"},
        {"the disk fills up", writeNew, 16, false, "write TEMPORARY: file too large"},
        {"a directory in the place", writeNew, std::nullopt, true, "rename TARGET: is a directory"},
    };
    for (const auto& c : cases) {
        test::tempDir dir;
        const std::string target = dir / "data.bin", temporary = dir / ".data.bin.tmp";
        if (c.directoryInPlace) {
            test::writeFile(target + "/kept", "old");
        } else {
            test::writeFile(target, "old");
        }
        const scopedFd dirFd(::open(dir.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(dirFd.fd, 0);
        temporaryFile temp{.dirFd = dirFd.fd, .name = ".data.bin.tmp"};
        temp.file = scopedFd(::openat(dirFd.fd, temp.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ASSERT_GE(temp.file.fd, 0);

        result<> done;
        {
            std::optional<test::scopedFileSizeLimit> fullDisk;
            if (c.fileSizeLimit) fullDisk.emplace(*c.fileSizeLimit);
            done = renameIntoPlace(std::move(temp), "data.bin", c.write, closeErrors::reported,
                                   {.temporary = temporary, .target = target});
        }

        std::string expected = c.error;
        if (const size_t at = expected.find("TEMPORARY"); at != std::string::npos) expected.replace(at, 9, temporary);
        if (const size_t at = expected.find("TARGET"); at != std::string::npos) expected.replace(at, 6, target);
        EXPECT_EQ(done ? "" : done.error().message, expected) << c.name;
        if (c.directoryInPlace) {
            EXPECT_EQ(test::readFileOrEmpty(target + "/kept"), "old") << c.name;
        } else {
            EXPECT_EQ(test::readFileOrEmpty(target), c.error.empty() ? newBytes : "old") << c.name;
        }
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path))
            names.insert(entry.path().filename().string());
        EXPECT_EQ(names, std::set<std::string>{"data.bin"}) << c.name << ": only the file, no temporary";
    }
}

constinit testOverride<int> someOverride;

TEST(testOverride, aScopeRestoresWhatWasThereBeforeEvenWhenItEndsByAThrow) {
    EXPECT_EQ(someOverride.current(), std::nullopt) << "no value until a test sets one";
    {
        const scopedTestOverride outer(someOverride, 1);
        EXPECT_EQ(someOverride.current(), 1);
        {
            const scopedTestOverride inner(someOverride, 2);
            EXPECT_EQ(someOverride.current(), 2);
        }
        EXPECT_EQ(someOverride.current(), 1) << "the outer value, not none";
        {
            const scopedTestOverride production(someOverride, std::nullopt);
            EXPECT_EQ(someOverride.current(), std::nullopt);
        }
        EXPECT_EQ(someOverride.current(), 1);
        EXPECT_THROW(
            {
                const scopedTestOverride failing(someOverride, 3);
                throw std::runtime_error("a failed check");
            },
            std::runtime_error);
        EXPECT_EQ(someOverride.current(), 1);
    }
    EXPECT_EQ(someOverride.current(), std::nullopt);
}

TEST(testOverride, aWorkerReadsWhileATestSetsAndRestores) {
    // A worker thread reads a slot while the test's thread sets it. It sees the test's value or
    // none; under ThreadSanitizer (label threads) an unguarded slot shows here as a race.
    std::atomic<bool> stop{false};
    std::atomic<bool> sawOther{false};
    std::thread reader([&] {
        while (!stop) {
            const std::optional<int> seen = someOverride.current();
            if (seen && *seen != 7) sawOther = true;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const scopedTestOverride set(someOverride, 7);
    }
    stop = true;
    reader.join();
    EXPECT_FALSE(sawOther);
    EXPECT_EQ(someOverride.current(), std::nullopt);
}

}  // namespace
}  // namespace quillmar
