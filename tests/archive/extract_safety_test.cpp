// What every extractor does to a destination that already holds something: a file whose entry
// fails keeps its old content whole, no temporary survives a failure or the next run, links that
// the player keeps to directories are followed and links where a file goes are replaced.
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "app/files.hpp"
#include "archive/extract_target.hpp"
#include "java/runtime_archive.hpp"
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
using test::snapshotTree;
using test::tempDir;
using test::treeSnapshot;
using test::writeFile;

enum class archiveKind { zip, targz };

// One extractor and the kind of archive it reads.
struct namedExtractor {
    const char* name;
    archiveKind kind;
    std::function<result<>(const std::string&, const std::string&)> run;
    bool cache = false;  // the game cache's extraction, which always gives the owner read and write
};

const namedExtractor extractors[] = {
    {"extractCacheZip", archiveKind::zip, extractCacheZip, true},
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

// Who owns the file already in an entry's place.
enum class owner { player, otherUser };

TEST(replacedFiles, FileThePlayerMayNotWriteStopsAllButTheCachesOwnFiles) {
    // The runtime's extractors do as if the file were rewritten in place: what the player may not
    // write is not replaced. The game cache's extraction replaces the player's own file whatever its
    // mode, with that mode plus owner read and write; someone else's file still stops it.
    struct lockedCase {
        const char* what;
        unsigned mode;  // of the file already there
        owner ownedBy;
        int cacheMode;  // of the game cache's replacement; -1 when the cache's extraction stops too
    } cases[] = {
        {"read-only file of the player", 0444, owner::player, 0644},
        {"file of the player without any bits", 0, owner::player, 0600},
        {"read-only executable of the player", 0555, owner::player, 0755},
        {"read-only file of another user", 0444, owner::otherUser, -1},
    };
    // Root may write to any file; a thread whose file-system identity is "nobody" may not, so the
    // test means the same under CI's root as under an ordinary user. Only root can give a file to
    // another user, so an ordinary user skips those rows.
    const bool root = ::geteuid() == 0;
    for (const auto& ex : extractors) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(ex.name) + ": " + c.what);
            if (c.ownedBy == owner::otherUser && !root) continue;
            tempDir dir;
            ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
            const std::string dest = dir / "dest";
            ASSERT_TRUE(fs::create_directory(dest));
            ASSERT_EQ(::chmod(dest.c_str(), 0777), 0);
            writeFile(dest + "/locked", "the player's", c.mode);
            if (c.ownedBy == owner::player && root) {
                ASSERT_EQ(::chown((dest + "/locked").c_str(), 65534, 65534), 0);
            }
            writeArchive(ex.kind, dir / "a.archive",
                         {{.name = "first", .content = "first"},
                          {.name = "locked", .content = "archive"},
                          {.name = "later", .content = "later"}});
            result<> r;
            std::thread extraction([&] {
                if (root) ::setfsuid(65534);
                r = ex.run(dir / "a.archive", dest);
            });
            extraction.join();
            EXPECT_EQ(readFile(dest + "/first"), "first");
            EXPECT_EQ(dotFiles(dest), std::vector<std::string>{});
            // A wrong outcome ends this row only: the table reports every row that fails.
            if (ex.cache && c.cacheMode >= 0) {
                if (!r) {
                    ADD_FAILURE() << r.error().message;
                    continue;
                }
                EXPECT_EQ(readFile(dest + "/locked"), "archive");
                EXPECT_EQ(test::fileMode(dest + "/locked"), static_cast<unsigned>(c.cacheMode));
                EXPECT_EQ(readFile(dest + "/later"), "later");
                continue;
            }
            if (r) {
                ADD_FAILURE() << "succeeded, expected: permission denied";
                continue;
            }
            EXPECT_EQ(r.error().message, "open " + dest + "/locked: permission denied");
            EXPECT_EQ(test::fileMode(dest + "/locked"), c.mode);
            if (c.mode & 0400) {
                EXPECT_EQ(readFile(dest + "/locked"), "the player's");
            }
            EXPECT_FALSE(fs::exists(dest + "/later"));
        }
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

TEST(strayTemporaries, NeverCountAsInstalledAndAreRemovedByTheNextRun) {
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
    // Only an extraction makes such names, and none other runs under the update lock: the next
    // run clears what a killed one left of the files it writes again.
    EXPECT_EQ(dotFiles(cache), std::vector<std::string>{});
}

// What the player keeps in or as the destination: links, and what a killed run left. Paths are
// relative to the work directory, which holds "dest" (or what the case makes of it) and "outside"
// with outside/file, outside/dir/x and outside/dir/c/x. "WORK" in a link target, an entry name or
// an expected path stands for the work directory's absolute path.
struct destinationCase {
    const char* what;
    std::function<void(const std::string& work)> prepare;  // makes the links and strays
    const char* destination;                               // what the extraction is given
    std::vector<archiveEntry> entries;
    std::string error;                                           // "" for success; "DEST" stands for the destination
    std::vector<std::pair<std::string, std::string>> files;      // expected below the destination: path, content
    std::vector<std::pair<std::string, std::string>> outside{};  // files written below "outside": path, content
    std::vector<std::string> links{};                            // still symbolic links below the destination
    std::vector<std::string> absent{};                           // below the work directory, must not exist
    std::vector<std::string> dotFiles{};  // dot files left below the destination (links not followed)
};

std::string atWork(std::string text, const std::string& work) {
    for (size_t at = text.find("WORK"); at != std::string::npos; at = text.find("WORK", at + work.size()))
        text.replace(at, 4, work);
    return text;
}

// A file named `name` in `dir`, as a killed run leaves its temporaries: not empty, never renamed.
void writeStray(const std::string& dir, const std::string& name) { writeFile(dir + "/" + name, "half a file"); }

const std::string longLeaf(255, 'n');  // the longest name a directory entry can have
// How the extractor cuts a leaf for its temporary's name: the whole stays within 255 bytes.
const std::string longLeafCut(255 - 8, 'n');

TEST(linksInTheDestination, PlayerLinksAreFollowedAndStrayTemporariesCleared) {
    const destinationCase cases[] = {
        // A link to a directory placed by the player (a cache kept on another disk) is followed:
        // no archive entry can make one, so it can only be the player's.
        {"link to a directory outside as an intermediate directory",
         [](const std::string& work) { fs::create_directory_symlink(work + "/outside/dir", work + "/dest/sub"); },
         "dest",
         {{.name = "first", .content = "first"},
          {.name = "sub/x", .content = "archive"},
          {.name = "sub/new/y", .content = "new y"}},
         "",
         {{"first", "first"}, {"sub/x", "archive"}, {"sub/new/y", "new y"}},
         {{"dir/x", "archive"}, {"dir/new/y", "new y"}},
         {"sub"}},
        {"link with a relative target as a deeper intermediate directory",
         [](const std::string& work) {
             fs::create_directories(work + "/dest/a");
             fs::create_directory_symlink("../../outside/dir", work + "/dest/a/b");
         },
         "dest",
         {{.name = "a/b/c/x", .content = "archive"}},
         "",
         {{"a/b/c/x", "archive"}},
         {{"dir/c/x", "archive"}},
         {"a/b"}},
        {"link where a directory entry goes",
         [](const std::string& work) { fs::create_directory_symlink(work + "/outside/dir", work + "/dest/sub"); },
         "dest",
         {{.name = "sub/", .kind = entryKind::directory}, {.name = "sub/z", .content = "z"}},
         "",
         {{"sub/z", "z"}},
         {{"dir/z", "z"}},
         {"sub"}},
        {"names that climb out through a followed link stay below the destination",
         [](const std::string& work) { fs::create_directory_symlink(work + "/outside/dir", work + "/dest/sub"); },
         "dest",
         {{.name = "sub/../escaped", .content = "pwned"},
          {.name = "sub/../../escaped", .content = "pwned"},
          {.name = "sub/..", .content = "pwned"},
          {.name = "sub/../dir/x", .content = "pwned"},
          {.name = "WORK/outside/victim", .content = "absolute"},
          {.name = "/sub/abs", .content = "absolute through the link"},
          {.name = "sub/x", .content = "archive"}},
         "",
         {{"WORK/outside/victim", "absolute"}, {"sub/x", "archive"}},
         {{"dir/x", "archive"}, {"dir/abs", "absolute through the link"}},
         {"sub"},
         {"escaped", "outside/escaped", "outside/victim", "dest/escaped"}},
        {"dangling link where a directory is needed",
         [](const std::string& work) { fs::create_directory_symlink(work + "/outside/missing", work + "/dest/sub"); },
         "dest",
         {{.name = "first", .content = "first"}, {.name = "sub/x", .content = "archive"}},
         "mkdir DEST/sub: dangling symbolic link inside the destination",
         {{"first", "first"}},
         {},
         {"sub"},
         {"outside/missing"}},
        {"link to a file where a directory is needed",
         [](const std::string& work) { fs::create_symlink(work + "/outside/file", work + "/dest/sub"); },
         "dest",
         {{.name = "sub/x", .content = "archive"}},
         "mkdir DEST/sub: not a directory",
         {},
         {},
         {"sub"}},
        {"link loop where a directory is needed",
         [](const std::string& work) { fs::create_directory_symlink("sub", work + "/dest/sub"); },
         "dest",
         {{.name = "sub/", .kind = entryKind::directory}},
         "mkdir DEST/sub: too many levels of symbolic links",
         {},
         {},
         {"sub"}},
        // A link where a file goes is replaced by the file, wherever it sits; its target stays.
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
        {"link at a file's own name inside a followed directory",
         [](const std::string& work) {
             fs::create_directory_symlink(work + "/outside/dir", work + "/dest/sub");
             fs::create_symlink(work + "/outside/file", work + "/outside/dir/file-link");
         },
         "dest",
         {{.name = "sub/file-link", .content = "archive"}},
         "",
         {{"sub/file-link", "archive"}},
         {{"dir/file-link", "archive"}},
         {"sub"}},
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

        // What a killed run left: ".<leaf>.<six letters or digits>" beside the entry's file. Each
        // row has one to remove, and names like it that are not the extractor's to keep.
        {"own temporaries removed in each directory written to",
         [](const std::string& work) {
             writeStray(work + "/dest", ".x.k3Xq9Z");
             writeStray(work + "/dest", ".x.Ab12Cd");
             writeStray(work + "/dest/sub", ".y.000000");
         },
         "dest",
         {{.name = "x", .content = "x"}, {.name = "sub/y", .content = "y"}},
         "",
         {{"x", "x"}, {"sub/y", "y"}}},
        {"names that only look like a temporary kept",
         [](const std::string& work) {
             for (const char* name : {".x.k3Xq9Z", ".x.k3Xq9", ".x.k3Xq9Zz", ".x.k3X-9Z", ".x.k3Xq9Z.part",
                                      "..x.k3Xq9Z", ".xx.k3Xq9Z", ".y.k3Xq9Z", "x.k3Xq9Z", ".x.k3Xq9Z."}) {
                 writeStray(work + "/dest", name);
             }
             writeStray(work + "/dest/other", ".x.k3Xq9Z");  // the same leaf in another directory
         },
         "dest",
         {{.name = "x", .content = "x"}},
         "",
         {{"x", "x"}, {"x.k3Xq9Z", "half a file"}},
         {},
         {},
         {},
         {"..x.k3Xq9Z", ".x.k3Xq9", ".x.k3Xq9Z.", ".x.k3Xq9Z.part", ".x.k3Xq9Zz", ".x.k3X-9Z", ".xx.k3Xq9Z",
          ".y.k3Xq9Z", "other/.x.k3Xq9Z"}},
        {"a file of the archive named like a temporary is not a stray",
         [](const std::string& work) {
             writeStray(work + "/dest", ".x.k3Xq9Z");
             writeFile(work + "/dest/.x.AbCdEf", "written by the last run");
         },
         "dest",
         {{.name = ".x.AbCdEf", .content = "the archive's own"}, {.name = "x", .content = "x"}},
         "",
         {{".x.AbCdEf", "the archive's own"}, {"x", "x"}},
         {},
         {},
         {},
         {".x.AbCdEf"}},
        {"a directory under a temporary's name kept",
         [](const std::string& work) {
             writeStray(work + "/dest", ".x.k3Xq9Z");
             writeFile(work + "/dest/.x.Dir123/inside", "kept");
         },
         "dest",
         {{.name = "x", .content = "x"}},
         "",
         {{"x", "x"}, {".x.Dir123/inside", "kept"}},
         {},
         {},
         {},
         {".x.Dir123", ".x.Dir123/inside"}},
        {"links under a temporary's name kept, their targets untouched",
         [](const std::string& work) {
             writeStray(work + "/dest", ".x.k3Xq9Z");
             fs::create_symlink(work + "/outside/file", work + "/dest/.x.Lnk123");
             fs::create_directory_symlink(work + "/outside/dir", work + "/dest/.x.Lnk456");
         },
         "dest",
         {{.name = "x", .content = "x"}},
         "",
         {{"x", "x"}},
         {},
         {".x.Lnk123", ".x.Lnk456"},
         {},
         {".x.Lnk123", ".x.Lnk456"}},
        {"the leaf cut as the temporary's name cuts it",
         [](const std::string& work) {
             writeStray(work + "/dest/long", "." + longLeafCut + ".AbCdEf");
             writeStray(work + "/dest/long", "." + longLeafCut.substr(1) + ".AbCdEf");
         },
         "dest",
         {{.name = "long/" + longLeaf, .content = "long"}},
         "",
         {{"long/" + longLeaf, "long"}},
         {},
         {},
         {},
         {"long/." + longLeafCut.substr(1) + ".AbCdEf"}},
        {"own temporary removed on the other disk the destination links to",
         [](const std::string& work) {
             fs::remove(work + "/dest");
             writeStray(work + "/other-disk/LIVE", ".main_file_cache.dat2.UtHJLK");
             fs::create_directory_symlink(work + "/other-disk/LIVE", work + "/dest");
         },
         "dest",
         {{.name = "main_file_cache.dat2", .content = "data"}},
         "",
         {{"main_file_cache.dat2", "data"}}},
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
            std::vector<archiveEntry> entries = c.entries;
            for (auto& e : entries)
                e.name = atWork(e.name, work.path);
            writeArchive(ex.kind, work / "a.archive", entries);
            const auto outsideBefore = snapshotTree(work / "outside");

            const std::string dest = work / c.destination;
            auto r = ex.run(work / "a.archive", dest);
            // A wrong outcome ends this row only: the table reports every row that fails.
            if (c.error.empty() && !r) {
                ADD_FAILURE() << r.error().message;
                continue;
            }
            if (!c.error.empty()) {
                std::string expected = c.error;
                expected.replace(expected.find("DEST"), 4, dest);
                if (r) {
                    ADD_FAILURE() << "succeeded, expected: " << expected;
                    continue;
                }
                EXPECT_EQ(r.error().message, expected);
            }
            for (const auto& [path, content] : c.files) {
                const std::string at = dest + "/" + atWork(path, work.path);
                if (!fs::is_regular_file(fs::symlink_status(at))) {
                    ADD_FAILURE() << path << " is not a regular file";
                    continue;
                }
                EXPECT_EQ(readFile(at), content) << path;
            }
            for (const auto& link : c.links)
                EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dest + "/" + link))) << link;
            for (const auto& path : c.absent)
                EXPECT_FALSE(fs::exists(fs::symlink_status(work / path))) << path;
            std::vector<std::string> expectedDotFiles = c.dotFiles;
            std::ranges::sort(expectedDotFiles);
            EXPECT_EQ(dotFiles(dest), expectedDotFiles);

            // Outside, only the files written through a followed link changed, and the
            // directories made for them.
            treeSnapshot expectedOutside = outsideBefore;
            treeSnapshot actualOutside = snapshotTree(work / "outside");
            for (const auto& [path, content] : c.outside) {
                const auto found = actualOutside.find(path);
                if (found == actualOutside.end()) {
                    ADD_FAILURE() << "outside/" << path << " missing";
                    continue;
                }
                EXPECT_EQ(found->second.type, 'f') << path;
                EXPECT_EQ(found->second.content, content) << path;
                actualOutside.erase(found);
                expectedOutside.erase(path);
                for (fs::path up = fs::path(path).parent_path(); !up.empty(); up = up.parent_path()) {
                    if (!expectedOutside.contains(up.string())) actualOutside.erase(up.string());
                }
            }
            EXPECT_EQ(actualOutside, expectedOutside);
        }
    }
}

// The extractors skip names holding ".." before they reach the walker; the walker refuses them
// itself, since after a followed link ".." would lead to the parent of the link's target.
TEST(linksInTheDestination, DotDotAfterAFollowedLinkIsRefused) {
    tempDir work;
    writeFile(work / "outside/dir/x", "outside x");
    ASSERT_TRUE(fs::create_directory(work / "dest"));
    fs::create_directory_symlink(work / "outside/dir", work / "dest/sub");
    const auto before = snapshotTree(work.path);
    const fileWriter write = [](int fd, const std::string& shown) { return writeAll(fd, "pwned", shown); };

    struct dotDotCase {
        const char* relative;
        bool file;  // replaceFileBelow, else makeDirsBelow
        const char* error;
    };
    const dotDotCase cases[] = {
        {"sub/..", false, "mkdir DEST/sub/..: name leaves the destination"},
        {"sub/../escaped", false, "mkdir DEST/sub/../escaped: name leaves the destination"},
        {"sub/../../escaped", true, "mkdir DEST/sub/../..: name leaves the destination"},
        {"sub/../escaped", true, "mkdir DEST/sub/..: name leaves the destination"},
        {"sub/..", true, "open DEST/sub/..: name leaves the destination"},
        {"..", true, "open DEST/..: name leaves the destination"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        extractDestination dest(work / "dest");
        std::optional<error> failure;
        if (c.file) {
            auto r = replaceFileBelow(dest, c.relative, 0644, write, closeErrors::reported);
            if (!r) failure = r.error();
        } else {
            if (auto r = makeDirsBelow(dest, c.relative); !r) failure = r.error();
        }
        ASSERT_TRUE(failure);
        std::string expected = c.error;
        expected.replace(expected.find("DEST"), 4, dest.path);
        EXPECT_EQ(failure->message, expected);
        EXPECT_EQ(snapshotTree(work.path), before);
    }
}

}  // namespace
}  // namespace quillmar
