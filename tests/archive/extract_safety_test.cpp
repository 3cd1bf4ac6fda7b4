// What every extractor does to a destination that already holds something: a file whose entry
// fails keeps its old content whole, no temporary survives a failure, and links that the player
// keeps inside the destination are never written through.
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "java/runtime_archive.hpp"
#include "support/archive_builders.hpp"
#include "support/temp_dir.hpp"
#include "tree_snapshot.hpp"
#include "update/cache_archive.hpp"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using test::archiveEntry;
using test::entryKind;
using test::readFile;
using test::snapshotTree;
using test::tempDir;
using test::writeFile;

enum class archiveKind { zip, targz };

// One extractor and the kind of archive it reads.
struct namedExtractor {
    const char* name;
    archiveKind kind;
    std::function<result<>(const std::string&, const std::string&)> run;
};

const namedExtractor extractors[] = {
    {"extractCacheZip", archiveKind::zip, extractCacheZip},
    {"extractZipPreserve", archiveKind::zip, extractZipPreserve},
    {"extractJREArchive zip", archiveKind::zip, extractJREArchive},
    {"extractTarGzPreserve", archiveKind::targz, extractTarGzPreserve},
    {"extractJREArchive tar.gz", archiveKind::targz, extractJREArchive},
};

void writeArchive(archiveKind kind, const std::string& path, const std::vector<archiveEntry>& entries) {
    if (kind == archiveKind::zip)
        test::writeZip(path, entries);
    else
        test::writeTarGz(path, entries);
}

// Names below `root` that hold a dot file anywhere: the extractors' temporaries start with a dot,
// and no entry of these tests does.
std::vector<std::string> dotFiles(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& [name, node] : snapshotTree(root)) {
        if (name.front() == '.' || name.find("/.") != std::string::npos) found.push_back(name);
    }
    return found;
}

// Bytes that deflate cannot shrink, so the compressed stream of an entry is as long as the entry.
std::string incompressible(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(generator() & 0xFF);
    return out;
}

TEST(interruptedEntry, KeepsTheOldFileWholeAndLeavesNoTemporary) {
    // The second entry fails while it is written: a zip entry at its CRC-32 check, after every
    // byte of it has been copied; a tar entry where the download was cut off in its middle.
    const std::string marker = "SECOND-ENTRY";
    const std::string zipSecond = marker + std::string(20000, 'n');
    const std::string tarSecond = incompressible(200000, 7);
    for (const auto& ex : extractors) {
        SCOPED_TRACE(ex.name);
        tempDir dir;
        const std::string dest = dir / "dest";
        ASSERT_TRUE(fs::create_directory(dest));
        writeArchive(ex.kind, dir / "old.archive",
                     {
                         {.name = "a/one", .content = "old one", .mode = 0600},
                         {.name = "a/two", .content = "old two", .mode = 0600},
                         {.name = "a/three", .content = "old three", .mode = 0600},
                     });
        ASSERT_TRUE(ex.run(dir / "old.archive", dest));

        const std::string second = ex.kind == archiveKind::zip ? zipSecond : tarSecond;
        writeArchive(ex.kind, dir / "new.archive",
                     {
                         {.name = "a/one", .content = "new one", .mode = 0644},
                         {.name = "a/two", .content = second, .mode = 0644, .stored = true},
                         {.name = "a/three", .content = "new three", .mode = 0644},
                     });
        std::string expectedError;
        if (ex.kind == archiveKind::zip) {
            test::flipByteAfter(dir / "new.archive", marker, 5000);
            expectedError = "zip: CRC error";
        } else {
            const std::string whole = readFile(dir / "new.archive");
            writeFile(dir / "new.archive", whole.substr(0, whole.size() / 2));
            expectedError = "gzip: unexpected end of file";
        }
        auto r = ex.run(dir / "new.archive", dest);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, expectedError);

        EXPECT_EQ(readFile(dest + "/a/one"), "new one");
        EXPECT_EQ(test::fileMode(dest + "/a/one"), 0600u);  // a replaced file keeps its mode
        EXPECT_EQ(readFile(dest + "/a/two"), "old two");
        EXPECT_EQ(readFile(dest + "/a/three"), "old three");
        EXPECT_EQ(dotFiles(dest), std::vector<std::string>{});
    }
}

TEST(interruptedEntry, FileThatCannotBeReplacedLeavesNoTemporary) {
    // A directory where the file goes: the failure comes before any byte is written.
    for (const auto& ex : extractors) {
        SCOPED_TRACE(ex.name);
        tempDir dir;
        const std::string dest = dir / "dest";
        ASSERT_TRUE(fs::create_directories(dest + "/a/two/inside"));
        writeArchive(ex.kind, dir / "a.archive",
                     {{.name = "a/one", .content = "one"}, {.name = "a/two", .content = "two"}});
        auto r = ex.run(dir / "a.archive", dest);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "open " + dest + "/a/two: is a directory");
        EXPECT_TRUE(r.error().localFile);
        EXPECT_TRUE(fs::is_directory(dest + "/a/two/inside"));
        EXPECT_EQ(dotFiles(dest), std::vector<std::string>{});
    }
}

TEST(replacedFiles, ReadOnlyFileStopsTheExtractionAndKeepsItsContent) {
    // As if the file were rewritten in place: what the player made read-only is not replaced.
    for (const auto& ex : extractors) {
        SCOPED_TRACE(ex.name);
        tempDir dir;
        ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
        const std::string dest = dir / "dest";
        ASSERT_TRUE(fs::create_directory(dest));
        ASSERT_EQ(::chmod(dest.c_str(), 0777), 0);
        writeFile(dest + "/locked", "the player's", 0444);
        writeArchive(ex.kind, dir / "a.archive",
                     {{.name = "first", .content = "first"},
                      {.name = "locked", .content = "archive"},
                      {.name = "later", .content = "later"}});
        result<> r;
        // Root may write to any file; a thread whose file-system identity is "nobody" may not,
        // so the test means the same under CI's root as under an ordinary user.
        std::thread extraction([&] {
            if (::geteuid() == 0) ::setfsuid(65534);
            r = ex.run(dir / "a.archive", dest);
        });
        extraction.join();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "open " + dest + "/locked: permission denied");
        EXPECT_EQ(readFile(dest + "/locked"), "the player's");
        EXPECT_EQ(test::fileMode(dest + "/locked"), 0444u);
        EXPECT_EQ(readFile(dest + "/first"), "first");
        EXPECT_FALSE(fs::exists(dest + "/later"));
        EXPECT_EQ(dotFiles(dest), std::vector<std::string>{});
    }
}

TEST(replacedFiles, LongestNamesStillGetATemporary) {
    const std::string leaf(255, 'n');  // the longest name a directory entry can have
    for (const auto& ex : extractors) {
        SCOPED_TRACE(ex.name);
        tempDir dir;
        const std::string dest = dir / "dest";
        for (const char* content : {"first", "second"}) {
            writeArchive(ex.kind, dir / "a.archive", {{.name = "dir/" + leaf, .content = content}});
            auto r = ex.run(dir / "a.archive", dest);
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(readFile(dest + "/dir/" + leaf), content);
        }
        EXPECT_EQ(dotFiles(dest), std::vector<std::string>{});
    }
}

TEST(strayTemporaries, NeverCountAsInstalledAndDoNotStopALaterRun) {
    tempDir home;
    test::scopedEnv env("HOME", home.path);
    const std::string cache = home / ".quillmar_live/cache/LIVE";
    ASSERT_TRUE(fs::create_directories(cache));
    // What a run killed in the middle of its two big files leaves: temporaries, one of them full size.
    writeFile(cache + "/.main_file_cache.dat2.k3Xq9Z", "");
    ASSERT_EQ(::truncate((cache + "/.main_file_cache.dat2.k3Xq9Z").c_str(), 60'000'000), 0);
    writeFile(cache + "/.main_file_cache.idx255.Ab12Cd", "half an ind");
    EXPECT_FALSE(isCacheInstalled());

    tempDir dir;
    test::writeZip(dir / "cache.zip", {
                                          {.name = "Cache/LIVE/main_file_cache.dat2", .content = "data"},
                                          {.name = "Cache/LIVE/main_file_cache.idx255", .content = "index"},
                                      });
    auto r = extractCacheZip(dir / "cache.zip", cache);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(readFile(cache + "/main_file_cache.dat2"), "data");
    EXPECT_EQ(readFile(cache + "/main_file_cache.idx255"), "index");
    // The strays are the player's to remove; the run neither reads nor deletes them.
    EXPECT_EQ(dotFiles(cache),
              (std::vector<std::string>{".main_file_cache.dat2.k3Xq9Z", ".main_file_cache.idx255.Ab12Cd"}));
}

// A link the player keeps in or as the destination. Paths are relative to the work directory,
// which holds "dest" (or what the case makes of it) and "outside".
struct linkCase {
    const char* what;
    std::function<void(const std::string& work)> prepare;  // makes the links
    const char* destination;                               // what the extraction is given
    std::vector<archiveEntry> entries;
    std::string error;                                       // "" for success; "DEST" stands for the destination
    std::vector<std::pair<std::string, std::string>> files;  // expected below the destination: path, content
};

TEST(linksInTheDestination, AreNeverWrittenThrough) {
    const linkCase cases[] = {
        {"link as an intermediate directory",
         [](const std::string& work) { fs::create_directory_symlink(work + "/outside/dir", work + "/dest/sub"); },
         "dest",
         {{.name = "first", .content = "first"}, {.name = "sub/x", .content = "archive"}},
         "mkdir DEST/sub: symbolic link inside the destination, not followed",
         {{"first", "first"}}},
        {"link as a deeper intermediate directory",
         [](const std::string& work) {
             fs::create_directories(work + "/dest/a");
             fs::create_directory_symlink("../../outside/dir", work + "/dest/a/b");
         },
         "dest",
         {{.name = "a/b/c/x", .content = "archive"}},
         "mkdir DEST/a/b: symbolic link inside the destination, not followed",
         {}},
        {"link where a directory entry goes",
         [](const std::string& work) { fs::create_directory_symlink(work + "/outside/dir", work + "/dest/sub"); },
         "dest",
         {{.name = "sub/", .kind = entryKind::directory}},
         "mkdir DEST/sub: symbolic link inside the destination, not followed",
         {}},
        {"link at a file's own name, to a file outside",
         [](const std::string& work) { fs::create_symlink(work + "/outside/file", work + "/dest/x"); },
         "dest",
         {{.name = "x", .content = "archive"}, {.name = "y", .content = "after"}},
         "",
         {{"x", "archive"}, {"y", "after"}}},
        {"dangling link at a file's own name",
         [](const std::string& work) { fs::create_symlink(work + "/outside/new-file", work + "/dest/x"); },
         "dest",
         {{.name = "x", .content = "archive"}},
         "",
         {{"x", "archive"}}},
        {"destination itself a link",
         [](const std::string& work) {
             fs::remove(work + "/dest");
             fs::create_directories(work + "/other-disk/LIVE");
             fs::create_directory_symlink(work + "/other-disk/LIVE", work + "/dest");
         },
         "dest",
         {{.name = "a/x", .content = "archive"}, {.name = "y", .content = "top"}},
         "",
         {{"a/x", "archive"}, {"y", "top"}}},
        {"destination reached through a linked parent",
         [](const std::string& work) {
             fs::remove(work + "/dest");
             fs::create_directories(work + "/other-disk/cache/LIVE");
             fs::create_directory_symlink(work + "/other-disk/cache", work + "/linked-cache");
         },
         "linked-cache/LIVE",
         {{.name = "a/x", .content = "archive"}},
         "",
         {{"a/x", "archive"}}},
    };
    for (const auto& ex : extractors) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(ex.name) + ": " + c.what);
            tempDir work;
            writeFile(work / "outside/file", "outside file");
            writeFile(work / "outside/dir/x", "outside x");
            writeFile(work / "outside/dir/c/x", "outside c/x");
            ASSERT_TRUE(fs::create_directory(work / "dest"));
            c.prepare(work.path);
            writeArchive(ex.kind, work / "a.archive", c.entries);
            const auto outsideBefore = snapshotTree(work / "outside");

            const std::string dest = work / c.destination;
            auto r = ex.run(work / "a.archive", dest);
            if (c.error.empty()) {
                ASSERT_TRUE(r) << r.error().message;
            } else {
                ASSERT_FALSE(r);
                std::string expected = c.error;
                expected.replace(expected.find("DEST"), 4, dest);
                EXPECT_EQ(r.error().message, expected);
            }
            EXPECT_EQ(snapshotTree(work / "outside"), outsideBefore);
            for (const auto& [path, content] : c.files) {
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest + "/" + path))) << path;
                EXPECT_EQ(readFile(dest + "/" + path), content) << path;
            }
            EXPECT_EQ(dotFiles(dest), std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace quillmar
