// The small helpers every area shares: path parts, ASCII text, writing a whole buffer, replacing
// a file through a temporary, and the slots through which a test overrides a production value.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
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

// A replacement puts the whole new file in place or leaves the old one as it was, and never leaves
// its temporary behind. The temporary is made the way the extractors make theirs: by name in an
// open directory.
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
