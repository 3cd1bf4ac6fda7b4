// The small helpers every area shares: path parts, ASCII text, writing a whole buffer.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "app/files.hpp"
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

}  // namespace
}  // namespace quillmar
