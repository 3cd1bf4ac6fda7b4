/*
 * Tests the cache archive helpers with temporary directories and zips built by writeZip.
 * normalizeZipEntryName is checked against a table of entry names. extractCacheZip output is
 * compared with snapshotTree, which gives names, modes and contents. isCacheInstalled is checked
 * against data and index files placed under a HOME that points at a fresh temporary directory.
 * Scoped guards set the umask, working directory and environment, and put them back when each test
 * or case ends.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/archive_builders.hpp"
#include "support/temp_dir.hpp"
#include "support/tree_snapshot.hpp"
#include "update/cache_archive.hpp"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using test::archiveEntry;
using test::entryKind;
using test::readFile;
using test::scopedEnv;
using test::scopedUmask;
using test::snapshotTree;
using test::tempDir;
using test::writeFile;
using test::writeZip;

// The table expects one known root to be stripped: Cache/LIVE/, Cache/, LIVE/ or
// .quillmar_live/cache/LIVE/. Matching is case-sensitive and needs the trailing separator, and
// backslashes become slashes. Absolute names and names with ".." come back unchanged, so the
// extractor must reject them. For example, "LIVE/LIVE/x" loses only the first "LIVE/", and a bare
// "LIVE" stays as it is.
TEST(normalizeZipEntryName, StripsTheFirstKnownRootOnce) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"main_file_cache.dat2", "main_file_cache.dat2"},
        {"Cache/LIVE/main_file_cache.dat2", "main_file_cache.dat2"},
        {"Cache\\LIVE\\main_file_cache.dat2", "main_file_cache.dat2"},
        {"Cache/x", "x"},
        {"LIVE/x", "x"},
        {"LIVE/LIVE/x", "LIVE/x"},
        {"Cache/Cache/x", "Cache/x"},
        {".quillmar_live/cache/LIVE/x", "x"},
        {".quillmar_live\\cache\\LIVE\\sub\\x", "sub/x"},
        {"cache/LIVE/x", "cache/LIVE/x"},
        {"live/x", "live/x"},
        {"CacheX/y", "CacheX/y"},
        {"Cache/", ""},
        {"Cache/LIVE/", ""},
        {"LIVE", "LIVE"},
        {"/etc/x", "/etc/x"},
        {"a\\..\\..\\x", "a/../../x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeZipEntryName(c.in), c.out) << "input: " << c.in;
}

// The files of a small cache, stored under `root`.
std::vector<archiveEntry> cacheEntries(const std::string& root) {
    // The "sounds" directory has no entry of its own, so extraction must create it. "maps/m0_0"
    // carries mode 0600, which the extractor is expected to keep.
    return {
        {.name = root + "main_file_cache.dat2", .content = std::string(5000, 'd')},
        {.name = root + "main_file_cache.idx255", .content = "index"},
        {.name = root + "maps/", .kind = entryKind::directory},
        {.name = root + "maps/m0_0", .content = "map", .mode = 0600},
        {.name = root + "sounds/s1", .content = "sound"},  // parent has no entry of its own
    };
}

TEST(extractCacheZip, EveryKnownRootGivesTheSameFiles) {
    // A fixed umask makes the 0755 expected for the implied "sounds" directory independent of the
    // runner's umask.
    scopedUmask mask(022);
    tempDir dir;
    writeZip(dir / "plain.zip", cacheEntries(""));
    ASSERT_TRUE(fs::create_directory(dir / "plain"));
    ASSERT_TRUE(extractCacheZip(dir / "plain.zip", dir / "plain"));
    const auto expected = snapshotTree(dir / "plain");
    // There are six paths: two top-level files, maps, maps/m0_0, sounds and sounds/s1.
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(expected.at("maps/m0_0").mode, 0600u);
    EXPECT_EQ(expected.at("sounds").mode, 0755u);

    // Each rooted variant, including the backslash one, must give a tree equal to the plain one.
    // The zip is rewritten at the same path on each pass, and only the output directory is fresh.
    for (const char* root : {"Cache/LIVE/", "Cache/", "LIVE/", ".quillmar_live/cache/LIVE/", "Cache\\LIVE\\"}) {
        SCOPED_TRACE(root);
        tempDir out;
        writeZip(dir / "rooted.zip", cacheEntries(root));
        ASSERT_TRUE(extractCacheZip(dir / "rooted.zip", out.path));
        EXPECT_EQ(snapshotTree(out.path), expected);
    }
}

TEST(extractCacheZip, SkipsUnsafeAndEmptyNamesAndKeepsOthersInside) {
    tempDir parent;
    const std::string dest = parent / "LIVE";
    ASSERT_TRUE(fs::create_directory(dest));
    writeZip(parent / "c.zip", {
                                   {.name = "Cache/", .kind = entryKind::directory},
                                   {.name = "Cache/LIVE/", .kind = entryKind::directory},
                                   {.name = "cache/LIVE/x", .content = "kept in a subdirectory"},
                                   {.name = "../x", .content = "escape"},
                                   {.name = "a/../../x", .content = "escape"},
                                   {.name = "Cache\\..\\x", .content = "escape"},
                                   {.name = "a..b", .content = "harmless but skipped"},
                                   {.name = "/etc/x", .content = "absolute"},
                                   {.name = "ok", .content = "ok"},
                               });
    auto extracted = extractCacheZip(parent / "c.zip", dest);
    ASSERT_TRUE(extracted) << extracted.error().message;

    const auto tree = snapshotTree(dest);
    std::vector<std::string> names;
    for (const auto& [name, info] : tree)
        names.push_back(name);
    // Every name containing ".." is dropped, even "a..b". "Cache/" and "Cache/LIVE/" normalize to
    // empty and are skipped. Lowercase "cache/LIVE/x" is not a root, so it is kept as a
    // subdirectory. "/etc/x" is expected to lose its leading slash and land inside dest.
    EXPECT_EQ(names, (std::vector<std::string>{"cache", "cache/LIVE", "cache/LIVE/x", "etc", "etc/x", "ok"}));
    EXPECT_EQ(tree.at("etc/x").content, "absolute");
    EXPECT_FALSE(fs::exists(parent / "x"));
    // This only fails if /etc/x holds this test's content, so an existing system file of that name
    // does not break the test.
    EXPECT_FALSE(fs::exists("/etc/x") && readFile("/etc/x") == "absolute");
}

TEST(extractCacheZip, SymbolicLinkEntryBecomesAFileHoldingItsTarget) {
    tempDir dir;
    writeZip(dir / "c.zip",
             {{.name = "LIVE/link", .content = "../../outside", .mode = 0777, .kind = entryKind::symlink}});
    ASSERT_TRUE(fs::create_directory(dir / "out"));
    ASSERT_TRUE(extractCacheZip(dir / "c.zip", dir / "out"));
    // symlink_status looks at the path itself, so a symbolic link would fail here even if it
    // pointed at a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "out/link")));
    EXPECT_EQ(readFile(dir / "out/link"), "../../outside");
}

TEST(extractCacheZip, SecondExtractionOverwritesOnlyWhatTheArchiveNames) {
    scopedUmask mask(022);
    tempDir dir;
    writeZip(dir / "c.zip", cacheEntries("Cache/LIVE/"));
    const std::string dest = dir / "LIVE";
    ASSERT_TRUE(fs::create_directory(dest));
    ASSERT_TRUE(extractCacheZip(dir / "c.zip", dest));

    // The local index is longer than the archive's copy and has mode 0600. Re-extraction must
    // truncate it to exactly "index" and keep its mode. player_settings.dat is not in the archive,
    // so it must survive.
    writeFile(dest + "/main_file_cache.idx255", "a much longer local change that must be cut away", 0600);
    writeFile(dest + "/player_settings.dat", "mine");
    ASSERT_TRUE(extractCacheZip(dir / "c.zip", dest));

    EXPECT_EQ(readFile(dest + "/main_file_cache.idx255"), "index");      // truncated, not merely overwritten
    EXPECT_EQ(test::fileMode(dest + "/main_file_cache.idx255"), 0600u);  // an existing file keeps its mode
    EXPECT_EQ(readFile(dest + "/player_settings.dat"), "mine");
    EXPECT_EQ(readFile(dest + "/maps/m0_0"), "map");
}

TEST(extractCacheZip, RelativeDestinationIsResolvedAgainstTheWorkingDirectory) {
    tempDir dir;
    writeZip(dir / "c.zip", cacheEntries("LIVE/"));
    ASSERT_TRUE(fs::create_directories(dir / "work/cache"));
    // With the working directory at dir/work, the relative destination "cache" must resolve to
    // dir/work/cache.
    test::scopedCwd cwd(dir / "work");
    ASSERT_TRUE(extractCacheZip(dir / "c.zip", "cache"));
    EXPECT_EQ(readFile(dir / "work/cache/main_file_cache.idx255"), "index");
}

TEST(extractCacheZip, UnreadableArchivesFailWithoutWriting) {
    tempDir dir;
    ASSERT_TRUE(fs::create_directory(dir / "out"));
    writeFile(dir / "junk.zip", "PK\x03\x04 this is not really a zip archive");
    writeFile(dir / "empty.zip", "");
    writeZip(dir / "whole.zip", cacheEntries(""));
    const std::string whole = readFile(dir / "whole.zip");
    // Dropping the last 30 bytes removes the archive's trailing directory, so the reader must
    // reject the file rather than extract a part of it.
    writeFile(dir / "cut.zip", whole.substr(0, whole.size() - 30));  // central directory cut off

    struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"missing.zip", "no such file or directory"},
        {"junk.zip", "zip: not a zip archive"},
        {"empty.zip", "zip: not a zip archive"},
        {"cut.zip", "zip: not a zip archive"},
        {"out", "is a directory"},
    };
    for (const auto& c : cases) {
        auto r = extractCacheZip(dir / c.file, dir / "out");
        ASSERT_FALSE(r) << c.file;
        EXPECT_NE(r.error().message.find(c.message), std::string::npos) << c.file << ": " << r.error().message;
    }
    // None of the five failures may have written anything into out.
    EXPECT_EQ(snapshotTree(dir / "out").size(), 0u);
    auto r = extractCacheZip(dir / "missing.zip", dir / "out");
    // The full message has the form "open <path>: <reason>".
    EXPECT_EQ(r.error().message, "open " + (dir / "missing.zip") + ": no such file or directory");
}

// Makes a file of `size` bytes without writing them (a sparse file).
void makeFileOfSize(const std::string& path, off_t size) {
    // Truncating an empty file up to size makes a sparse file, so the 50,000,000-byte cases cost
    // no disk blocks.
    writeFile(path, "");
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

TEST(isCacheInstalled, NeedsABigDataFileAndANonEmptyIndex) {
    struct {
        const char* name;
        // The cases put the threshold at 50,000,000 data bytes and a non-empty index. Data reached
        // through a symbolic link counts, so the size check follows links. A directory in place of
        // either file fails.
        off_t dataSize;   // -1: missing, -2: a directory, -3: a link to a file of 50,000,000 bytes
        off_t indexSize;  // -1: missing, -2: a directory
        bool installed;
    } cases[] = {
        {"exactly the minimum", 50'000'000, 1, true},
        {"one byte short", 49'999'999, 1, false},
        {"well above", 80'000'000, 12, true},
        {"empty index", 50'000'000, 0, false},
        {"index is a directory", 50'000'000, -2, false},
        {"index missing", 50'000'000, -1, false},
        {"data missing", -1, 5, false},
        {"data is a directory", -2, 5, false},
        {"data is a link to a big file", -3, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tempDir home;
        // Each case gets its own HOME, so files from one case never satisfy another. The check is
        // expected to look in home/.quillmar_live/cache/LIVE.
        scopedEnv env("HOME", home.path);
        const std::string cache = home / ".quillmar_live/cache/LIVE";
        ASSERT_TRUE(fs::create_directories(cache));
        const std::string data = cache + "/main_file_cache.dat2";
        const std::string index = cache + "/main_file_cache.idx255";
        if (c.dataSize >= 0) makeFileOfSize(data, c.dataSize);
        if (c.dataSize == -2) fs::create_directory(data);
        if (c.dataSize == -3) {
            makeFileOfSize(home / "elsewhere.dat2", 50'000'000);
            fs::create_symlink(home / "elsewhere.dat2", data);
        }
        if (c.indexSize >= 0) makeFileOfSize(index, c.indexSize);
        if (c.indexSize == -2) fs::create_directory(index);
        EXPECT_EQ(isCacheInstalled(), c.installed);
    }
}

}  // namespace
}  // namespace quillmar
