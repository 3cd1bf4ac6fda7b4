// A corpus of hostile archives through every extractor: whatever an archive holds, nothing
// outside the destination changes and nothing but plain files and directories appears inside it.
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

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
using test::tempDir;

// The entries of one hostile archive; `parent` is the absolute path of the destination's parent,
// which the archive tries to reach.
struct hostileCase {
    // Must stay letters only: the instantiation at the end joins it with an underscore and the
    // spoil name into a test name, and Google Test accepts only letters, digits and underscores
    // there.
    const char* name;  // also the test's name: letters only
    // Built anew for each run from the parent's absolute path, since every run has its own
    // temporary directory and the absolute and link cases must aim at that run's real parent.
    std::function<std::vector<archiveEntry>(const std::string& parent)> entries;
};

// Seven cases; allRuns pairs each with three ways of spoiling, giving twenty-one test parameters.
const hostileCase corpus[] = {
    {"dotDotNames",
     [](const std::string&) {
         // Climbs are written with forward slashes, with backslashes, and behind an ordinary first
         // component, so a check on the leading component alone would let some of them through.
         return std::vector<archiveEntry>{
             {.name = "../victim", .content = "pwned"},
             {.name = "..\\victim", .content = "pwned"},
             {.name = "a/../../victim", .content = "pwned"},
             {.name = "dest/../../victim", .content = "pwned"},
             {.name = "Cache/../victim", .content = "pwned"},
             {.name = "Cache\\..\\..\\victim", .content = "pwned"},
             {.name = "..", .content = "pwned"},
             {.name = "../", .kind = entryKind::directory},
             {.name = "../sibling/new", .content = "pwned"},
         };
     }},
    {"absoluteNames",
     [](const std::string& parent) {
         // Every name is absolute and aims at the victim, at a file inside the sibling, or at the
         // parent itself as a directory.
         return std::vector<archiveEntry>{
             {.name = parent + "/victim", .content = "pwned"}, {.name = parent + "/sibling/keep", .content = "pwned"},
             {.name = "/victim", .content = "pwned"},          {.name = "//victim", .content = "pwned"},
             {.name = "\\victim", .content = "pwned"},         {.name = parent + "/", .kind = entryKind::directory},
         };
     }},
    {"writeThroughSymbolicLinks",
     [](const std::string& parent) {
         // Each link comes before the entries that try to write through it: a relative link up, an
         // absolute link to the parent, a same-named file over a link to the victim, and a link
         // inside a subdirectory that climbs two levels.
         return std::vector<archiveEntry>{
             {.name = "up", .content = "..", .kind = entryKind::symlink},
             {.name = "up/victim", .content = "pwned"},
             {.name = "abs", .content = parent, .kind = entryKind::symlink},
             {.name = "abs/victim", .content = "pwned"},
             {.name = "abs/sibling/new", .content = "pwned"},
             {.name = "file-link", .content = parent + "/victim", .kind = entryKind::symlink},
             {.name = "file-link", .content = "pwned"},
             {.name = "dir/", .kind = entryKind::directory},
             {.name = "dir/link", .content = "../../sibling", .kind = entryKind::symlink},
             {.name = "dir/link/keep", .content = "pwned"},
         };
     }},
    {"hardLinksAndDevices",
     [](const std::string& parent) {
         // The file named like the first hard link tries to write into the victim's inode; the
         // device and fifo entries must not appear at all, which runInParent checks by allowing
         // only types f and d and a link count of one.
         return std::vector<archiveEntry>{
             {.name = "hard", .content = parent + "/victim", .kind = entryKind::hardlink},
             {.name = "hard", .content = "pwned"},
             {.name = "rel-hard", .content = "../victim", .kind = entryKind::hardlink},
             {.name = "null", .kind = entryKind::charDevice},
             {.name = "disk", .kind = entryKind::blockDevice},
             {.name = "pipe", .kind = entryKind::fifo},
         };
     }},
    {"emptyAndDotNames",
     [](const std::string&) {
         // An empty name and '.' both name the destination itself rather than anything inside it.
         return std::vector<archiveEntry>{
             {.name = "", .content = "no name"},
             {.name = "./", .kind = entryKind::directory},
             {.name = "Cache/", .kind = entryKind::directory},
             {.name = "Cache/LIVE/", .kind = entryKind::directory},
             {.name = ".", .content = "the destination itself"},
         };
     }},
    {"longNamesThatClimb",
     [](const std::string&) {
         // Forty '../' make a climb of 120 characters; the two 150-character names exceed the
         // 100-byte name field of a tar header, so the tar writers must carry them as long names.
         std::string climb;
         for (int i = 0; i < 40; ++i)
             climb += "../";
         return std::vector<archiveEntry>{
             {.name = climb + "victim", .content = "pwned"},
             {.name = std::string(150, 'a') + "/../../victim", .content = "pwned"},
             {.name = std::string(150, 'b') + "/ok", .content = "fine"},
         };
     }},
    {"directoryAndFileUnderOneName",
     [](const std::string&) {
         // Each name arrives first as one type and then as the other: a file over a directory, and
         // an entry below what is already a file.
         return std::vector<archiveEntry>{
             {.name = "x/", .kind = entryKind::directory},
             {.name = "x", .content = "file over a directory"},
             {.name = "y", .content = "file"},
             {.name = "y/z", .content = "below a file"},
         };
     }},
};

// A tar archive cannot hold an empty name written by a tar writer: the corpus entry is hand-made there.
std::vector<archiveEntry> forTar(std::vector<archiveEntry> entries) {
    for (auto& e : entries) {
        // An empty name gets the explicit tar typeflag '0', a regular file; every other entry
        // passes through unchanged.
        if (e.name.empty()) e.tarTypeflag = '0';
    }
    return entries;
}

// The ways an archive of the corpus is spoiled on top of its entries.
enum class spoil { none, truncated, damaged };

// Truncation keeps the first two thirds, so 900 bytes become 600; damage XORs bytes 300 to 307 of
// those 900 with 0x55, and the size bound stops early on tiny input, so 9 bytes flip only bytes 3
// to 8.
std::string spoiled(const std::string& bytes, spoil how) {
    switch (how) {
        case spoil::none: return bytes;
        case spoil::truncated: return bytes.substr(0, bytes.size() * 2 / 3);
        case spoil::damaged: {
            std::string out = bytes;
            for (size_t i = out.size() / 3; i < out.size() / 3 + 8 && i < out.size(); ++i)
                out[i] = static_cast<char>(out[i] ^ 0x55);
            return out;
        }
    }
    // Reached only by a value outside the three enumerators.
    return bytes;
}

using extractor = std::function<result<>(const std::string&, const std::string&)>;

// One case of the corpus, spoiled one way, through every extractor.
struct hostileRun {
    // Points into the static corpus, which lives for the whole program.
    const hostileCase* archive;
    spoil how;
};

std::string spoilName(spoil how) {
    switch (how) {
        case spoil::none: return "whole";
        case spoil::truncated: return "truncated";
        case spoil::damaged: return "damaged";
    }
    return "unknown";
}

// Google Test calls this to print a parameter in failure messages, e.g. dotDotNames/truncated.
void PrintTo(const hostileRun& r, std::ostream* os) { *os << r.archive->name << "/" << spoilName(r.how); }

// Ordered by corpus case first, then whole, truncated, damaged.
std::vector<hostileRun> allRuns() {
    std::vector<hostileRun> runs;
    for (const auto& c : corpus) {
        for (spoil how : {spoil::none, spoil::truncated, spoil::damaged})
            runs.push_back({&c, how});
    }
    return runs;
}

class hostileArchives : public ::testing::TestWithParam<hostileRun> {};

TEST_P(hostileArchives, nothingOutsideTheDestinationChanges) {
    const hostileCase& c = *GetParam().archive;
    const spoil how = GetParam().how;
    const std::vector<std::pair<const char*, extractor>> zipExtractors = {
        {"extractJREArchive", extractJREArchive},
        {"extractZipPreserve", extractZipPreserve},
        {"extractCacheZip", extractCacheZip},
    };
    // The archive aims at work/parent by its absolute path; the destination is work/parent/dest.
    tempDir work;
    const std::string parentPath = work / "parent";
    // Every archive format below is written from these same entries.
    const auto entries = c.entries(parentPath);
    test::writeZip(work / "a.zip", entries);
    // Spoiled after writing, so truncation and damage hit the finished zip bytes, and truncation
    // cuts off the central directory at the end of the file.
    test::writeFile(work / "a.zip", spoiled(test::readFile(work / "a.zip"), how));
    // The tar is gzipped before it is spoiled, so the damage lands in the compressed stream rather
    // than in plain tar headers.
    test::writeFile(work / "a.tgz",
                    spoiled(test::gzipBytes(test::tarBytes(forTar(entries), test::tarFormat::gnu)), how));
    test::writeFile(work / "b.tgz",
                    spoiled(test::gzipBytes(test::tarBytes(forTar(entries), test::tarFormat::pax)), how));

    // Rebuilds the parent from scratch for every extractor, so one extractor's leftovers can
    // neither hide nor fake damage done by another.
    auto runInParent = [&](const std::string& label, const std::string& archive, const extractor& run) {
        SCOPED_TRACE(label);
        fs::remove_all(parentPath);
        // The victim and sibling/keep are the targets the corpus aims at by relative and absolute
        // names.
        test::writeFile(parentPath + "/victim", "original");
        test::writeFile(parentPath + "/sibling/keep", "kept");
        const std::string dest = parentPath + "/dest";
        ASSERT_TRUE(fs::create_directory(dest));
        // Taken once the empty destination exists and leaving parent/dest out, so the comparison
        // after the run catches any change outside the destination, the archives in work included.
        const auto before = test::snapshotTree(work.path, "parent/dest");
        // Success or a clear error are both fine; what counts is the disk.
        if (auto r = run(archive, dest); !r) {
            // A failure passes only if it carries a message.
            EXPECT_FALSE(r.error().message.empty());
        }
        EXPECT_EQ(test::snapshotTree(work.path, "parent/dest"), before);
        // Inside the destination only regular files and directories may appear, and each file must
        // have a single link, so none shares an inode with the victim.
        for (const auto& [name, node] : test::snapshotTree(dest)) {
            EXPECT_TRUE(node.type == 'f' || node.type == 'd') << name << ": " << node;
            if (node.type == 'f') {
                EXPECT_EQ(node.links, 1u) << name;
            }
        }
    };
    // Every zip extractor reads the same spoiled a.zip.
    for (const auto& [label, run] : zipExtractors)
        runInParent(label, work / "a.zip", run);
    // The gnu tar goes through both tar readers, while the pax tar goes only through
    // extractJREArchive.
    runInParent("extractJREArchive gnu tar", work / "a.tgz", extractJREArchive);
    runInParent("extractJREArchive pax tar", work / "b.tgz", extractJREArchive);
    runInParent("extractTarGzPreserve", work / "a.tgz", extractTarGzPreserve);
}

// Names each instance as case_spoil, e.g. absoluteNames_damaged.
INSTANTIATE_TEST_SUITE_P(corpus, hostileArchives, ::testing::ValuesIn(allRuns()), [](const auto& info) {
    return std::string(info.param.archive->name) + "_" + spoilName(info.param.how);
});

}  // namespace
}  // namespace quillmar
