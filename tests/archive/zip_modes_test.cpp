// The zip mode rule, shared by the runtime and the game cache extraction: each case runs through
// every zip extractor. The cases that hold for any archive also run through the tar.gz one.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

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
using test::scopedUmask;
using test::tempDir;

using extractor = std::function<result<>(const std::string&, const std::string&)>;

// Pairs a zip extractor with the flag that makes the mode table use that extractor's own expected
// modes.
struct namedExtractor {
    const char* name;
    extractor run;
    bool cache = false;  // the game cache's extraction, which always gives the owner read and write
};

// All three zip extractors; only extractCacheZip sets the cache flag, so only its cases read
// cacheMode where one is given.
const namedExtractor zipExtractors[] = {
    {"extractZipPreserve", extractZipPreserve},
    {"extractCacheZip", extractCacheZip, true},
    {"extractJREArchive", extractJREArchive},
};

// An extractor with the writer of the archives it reads.
struct archiveExtractor {
    const char* name;
    std::function<void(const std::string&, const std::vector<archiveEntry>&)> write;
    extractor run;
};

// The zip extractors get archives from writeZip and the tar.gz extractor gets them from
// writeTarGz, so each test that loops over this list checks both formats.
const archiveExtractor everyExtractor[] = {
    {"extractZipPreserve", [](const std::string& p, const auto& e) { test::writeZip(p, e); }, extractZipPreserve},
    {"extractCacheZip", [](const std::string& p, const auto& e) { test::writeZip(p, e); }, extractCacheZip},
    {"extractJREArchive", [](const std::string& p, const auto& e) { test::writeZip(p, e); }, extractJREArchive},
    {"extractTarGzPreserve", [](const std::string& p, const auto& e) { test::writeTarGz(p, e); }, extractTarGzPreserve},
};

// For each zip extractor and each case, one entry is extracted under the case's umask, and the
// type and mode of the single resulting node are checked.
TEST(zipModeRule, ReadsTheMadeByHost) {
    // Rules the table encodes: a host-0 entry with no bits gets 0666 less the umask, so 0644 under
    // 022; a directory comes out 0755 under 022 whatever the entry says; hosts 10 and 1 give mode
    // 0, which the cache extraction turns into 0666 under umask 0; and the cache adds owner read
    // and write, so 04511 becomes 04711.
    struct {
        const char* what;
        archiveEntry entry;
        // Set only while extracting, so the mode on disk shows the umask applied, e.g. 04755 under
        // 077 becomes 04700.
        mode_t umask;
        char type;           // 'f' or 'd'
        unsigned mode;       // on disk
        // Negative means the cache extraction ends with the same mode as the others.
        int cacheMode = -1;  // on disk from the game cache's extraction, where it differs
    } cases[] = {
        {"unix executable", {.name = "f", .mode = 0755}, 022, 'f', 0755},
        {"unix private", {.name = "f", .mode = 0600}, 022, 'f', 0600},
        {"unix set-user-ID kept", {.name = "f", .mode = 04755}, 022, 'f', 04755},
        {"unix set-user-ID less umask", {.name = "f", .mode = 04755}, 077, 'f', 04700},
        {"unix set-group-ID and sticky kept", {.name = "f", .mode = 03755}, 022, 'f', 03755},
        {"os x", {.name = "f", .mode = 0750, .madeByHost = 19}, 022, 'f', 0750},
        {"unix symlink is a file",
         {.name = "f", .content = "target", .mode = 0777, .kind = entryKind::symlink},
         022,
         'f',
         0755},
        {"unix device is a file", {.name = "f", .mode = 0644, .kind = entryKind::charDevice}, 022, 'f', 0644},
        {"unix directory 0700", {.name = "d", .mode = 0700, .kind = entryKind::directory}, 022, 'd', 0755},
        {"unix directory by name only", {.name = "d/", .mode = 0644}, 022, 'd', 0755},
        {"ms-dos", {.name = "f", .madeByHost = 0}, 0, 'f', 0666},
        {"ms-dos less umask", {.name = "f", .madeByHost = 0}, 022, 'f', 0644},
        // The game cache's files are the launcher's own to rewrite and the game's to read: the
        // owner always gets read and write, and a host that records no bits counts as MS-DOS.
        {"ms-dos read-only", {.name = "f", .mode = 0444, .madeByHost = 0}, 0, 'f', 0444, 0644},
        {"ms-dos read-only less umask", {.name = "f", .mode = 0444, .madeByHost = 0}, 077, 'f', 0400, 0600},
        {"vfat read-only", {.name = "f", .mode = 0444, .madeByHost = 14}, 0, 'f', 0444, 0644},
        {"host 11", {.name = "f", .madeByHost = 11}, 0, 'f', 0666},
        {"ms-dos directory attribute", {.name = "d", .madeByHost = 0, .externalAttributes = 0x10}, 022, 'd', 0755},
        {"ntfs (host 10) has no bits", {.name = "f", .mode = 0755, .madeByHost = 10}, 0, 'f', 0, 0666},
        {"ntfs (host 10) less umask", {.name = "f", .madeByHost = 10}, 022, 'f', 0, 0644},
        {"amiga has no bits", {.name = "f", .mode = 0755, .madeByHost = 1}, 0, 'f', 0, 0666},
        {"other host directory by name", {.name = "d/", .madeByHost = 10}, 022, 'd', 0755},
        {"unix mode word ignored for others",
         {.name = "f", .madeByHost = 10, .externalAttributes = 0100755u << 16},
         0,
         'f',
         0,
         0666},
        {"unix read-only", {.name = "f", .mode = 0444}, 022, 'f', 0444, 0644},
        {"unix without any bits", {.name = "f", .mode = 0}, 022, 'f', 0, 0600},
        {"unix write-only owner", {.name = "f", .mode = 0200}, 022, 'f', 0200, 0600},
        {"unix read-only executable", {.name = "f", .mode = 0555}, 022, 'f', 0555, 0755},
        {"unix set-user-ID without owner write", {.name = "f", .mode = 04511}, 022, 'f', 04511, 04711},
    };
    for (const auto& ex : zipExtractors) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(ex.name) + ": " + c.what);
            // A fresh directory for each case, so each tree holds exactly the one extracted node.
            tempDir dir;
            test::writeZip(dir / "a.zip", {c.entry});
            ASSERT_TRUE(fs::create_directory(dir / "out"));
            {
                // Scoped, so the earlier umask comes back even when the assertion below returns
                // early.
                scopedUmask mask(c.umask);
                auto r = ex.run(dir / "a.zip", dir / "out");
                ASSERT_TRUE(r) << r.error().message;
            }
            const auto tree = test::snapshotTree(dir / "out");
            // Exactly one node: an entry named 'd/' must leave only a directory, and a symbolic
            // link entry must become one plain file.
            ASSERT_EQ(tree.size(), 1u);
            const auto& node = tree.begin()->second;
            EXPECT_EQ(node.type, c.type);
            // The cache extractor's expectation differs only where the case gives cacheMode, e.g.
            // unix read-only 0444 becomes 0644 there.
            const unsigned expected = ex.cache && c.cacheMode >= 0 ? static_cast<unsigned>(c.cacheMode) : c.mode;
            EXPECT_EQ(node.mode, expected) << std::oct << node.mode;
            // A symlink entry becomes a regular file whose content is the text of the link target.
            if (c.entry.kind == entryKind::symlink) {
                EXPECT_EQ(node.content, "target");
            }
        }
    }
}

// The first content is longer, so leftover tail bytes would show if the second write did not
// replace the whole file; umask 022 leaves 0700 untouched, so the first entry's mode is checked as
// it was.
TEST(everyExtractor, SameNameTwiceKeepsTheFirstModeAndTheSecondContent) {
    for (const auto& ex : everyExtractor) {
        SCOPED_TRACE(ex.name);
        scopedUmask mask(022);
        tempDir dir;
        ex.write(dir / "archive", {
                                      {.name = "bin/tool", .content = "first, and longer", .mode = 0700},
                                      {.name = "bin/tool", .content = "second", .mode = 0644},
                                  });
        ASSERT_TRUE(fs::create_directory(dir / "out"));
        ASSERT_TRUE(ex.run(dir / "archive", dir / "out"));
        EXPECT_EQ(test::readFile(dir / "out/bin/tool"), "second");
        EXPECT_EQ(test::fileMode(dir / "out/bin/tool"), 0700u);
    }
}

// Each zip extractor must stop at the damaged entry with the CRC error, keep the entry before it
// and never write the one after.
TEST(zipModeRule, DamagedEntryStopsThereAndEarlierEntriesStay) {
    // A stored entry: the damaged byte is found only by the CRC-32 check at the entry's end, be it
    // near the entry's start or deep inside it.
    struct damage {
        std::size_t size;  // bytes of the entry after the marker
        std::size_t at;    // the damaged byte, counted from the marker's start
    };
    // Byte 3 falls inside the twelve-character marker, and byte 5000 lies deep in the 20000 filler
    // bytes.
    const damage damages[] = {{100, 3}, {20000, 5000}};
    for (const auto& ex : zipExtractors)
        for (const damage& d : damages) {
            SCOPED_TRACE(std::string(ex.name) + ", byte " + std::to_string(d.at));
            tempDir dir;
            const std::string marker = "MIDDLE-ENTRY";
            // The marker starts the stored data, so flipByteAfter can find the entry's bytes by
            // searching the archive.
            const std::string middle = marker + std::string(d.size, 'm');
            test::writeZip(dir / "a.zip", {
                                              {.name = "a/one", .content = "one"},
                                              {.name = "a/two", .content = middle, .stored = true},
                                              {.name = "a/three", .content = "three"},
                                          });
            test::flipByteAfter(dir / "a.zip", marker, d.at);
            ASSERT_TRUE(fs::create_directory(dir / "out"));
            auto r = ex.run(dir / "a.zip", dir / "out");
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, "zip: CRC error");
            EXPECT_EQ(test::readFile(dir / "out/a/one"), "one");
            EXPECT_FALSE(fs::exists(dir / "out/a/three"));
        }
}

// Damaged deflate data must fail with zlib's data error message, keeping the entry before it and
// stopping before the one after.
TEST(zipModeRule, DamagedDeflatedDataFailsAtThatEntry) {
    // Stored, so its text appears literally in the archive and gives flipByteAfter a place to
    // count from.
    const std::string marker = "DEFLATED-MARKER";
    std::string middle;
    // The varying numbers keep a/two's compressed data long enough that offsets 200 to 229 past
    // the marker fall inside it.
    for (int i = 0; i < 4000; ++i)
        middle += "line " + std::to_string(i * 7919 % 1000) + " of the middle entry\n";
    for (const auto& ex : zipExtractors) {
        SCOPED_TRACE(ex.name);
        tempDir dir;
        test::writeZip(dir / "a.zip", {
                                          {.name = "a/one", .content = "one"},
                                          {.name = "marker", .content = marker, .stored = true},
                                          {.name = "a/two", .content = middle},
                                          {.name = "a/three", .content = "three"},
                                      });
        // Damage a run of compressed bytes well inside a/two, which follows the stored marker.
        for (size_t at = 200; at < 230; ++at)
            test::flipByteAfter(dir / "a.zip", marker, at);
        ASSERT_TRUE(fs::create_directory(dir / "out"));
        auto r = ex.run(dir / "a.zip", dir / "out");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "zip: zlib error: data error");
        EXPECT_EQ(test::readFile(dir / "out/a/one"), "one");
        EXPECT_FALSE(fs::exists(dir / "out/a/three"));
    }
}

TEST(zipModeRule, EntryWhoseHeadersMisstateItsDataFailsAtThatEntry) {
    // The data of the middle entry is whole and inflates; only what its headers record about it
    // is wrong. Its CRC-32 and length are checked when its data has ended.
    std::string middle;
    for (int i = 0; i < 5000; ++i)
        middle += "record " + std::to_string(i * 7919 % 10007) + " of the middle entry\n";
    // Unsigned 32-bit arithmetic, so minusOne on 0 would wrap rather than go negative; the
    // recorded sizes here are far from zero.
    const auto plusOne = [](std::uint32_t v) { return v + 1; };
    const auto minusOne = [](std::uint32_t v) { return v - 1; };
    struct {
        const char* what;
        bool stored;
        test::zipField field;
        std::function<std::uint32_t(std::uint32_t)> change;
        std::string error;  // "" for success
    } cases[] = {
        {"deflated, CRC-32 wrong", false, test::zipField::crc, plusOne, "zip: CRC error"},
        {"stored, CRC-32 wrong", true, test::zipField::crc, plusOne, "zip: CRC error"},
        {"deflated, length one too long", false, test::zipField::uncompressedSize, plusOne,
         "zip: zip archive inconsistent"},
        {"deflated, length one too short", false, test::zipField::uncompressedSize, minusOne,
         "zip: zip archive inconsistent"},
        {"stored, length one too long", true, test::zipField::uncompressedSize, plusOne,
         "zip: zip archive inconsistent"},
        // The compressed bytes end before the deflate stream does: the output is cut short.
        {"deflated, compressed data cut to half", false, test::zipField::compressedSize,
         [](std::uint32_t v) { return v / 2; }, "zip: CRC error"},
        {"deflated, compressed data cut to 10 bytes", false, test::zipField::compressedSize,
         [](std::uint32_t) { return 10u; }, "zip: CRC error"},
        // The stream ends before the recorded compressed bytes do: what follows it is not read.
        {"deflated, compressed size 20 bytes too long", false, test::zipField::compressedSize,
         [](std::uint32_t v) { return v + 20; }, ""},
    };
    for (const auto& ex : zipExtractors)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(ex.name) + ": " + c.what);
            tempDir dir;
            test::writeZip(dir / "a.zip", {
                                              {.name = "a/one", .content = "one"},
                                              {.name = "a/two", .content = middle, .stored = c.stored},
                                              {.name = "a/three", .content = "three"},
                                          });
            // Only a/two's recorded field changes; its data bytes stay as written.
            test::changeZipField(dir / "a.zip", "a/two", c.field, c.change);
            ASSERT_TRUE(fs::create_directory(dir / "out"));
            auto r = ex.run(dir / "a.zip", dir / "out");
            // The entry before the changed one is extracted whatever the outcome.
            EXPECT_EQ(test::readFile(dir / "out/a/one"), "one");
            // Only the overlong compressed size succeeds: the deflate stream's own end stops the
            // reading, so the 20 extra recorded bytes are never needed and a/three extracts
            // normally.
            if (c.error.empty()) {
                ASSERT_TRUE(r) << r.error().message;
                EXPECT_EQ(test::readFile(dir / "out/a/two"), middle);
                EXPECT_EQ(test::readFile(dir / "out/a/three"), "three");
            } else {
                ASSERT_FALSE(r);
                EXPECT_EQ(r.error().message, c.error);
                // On failure the misstated entry leaves no file, and extraction goes no further.
                EXPECT_FALSE(fs::exists(dir / "out/a/two"));
                EXPECT_FALSE(fs::exists(dir / "out/a/three"));
            }
        }
}

// An entry compressed with bzip2 must fail with the unsupported-method message after the earlier
// entry is written.
TEST(zipModeRule, OnlyStoredAndDeflatedEntriesAreRead) {
    // Skipped when the linked libzip cannot compress with bzip2, since the archive could not be
    // written.
    if (!zip_compression_method_supported(ZIP_CM_BZIP2, 1)) GTEST_SKIP() << "this libzip cannot write bzip2";
    for (const auto& ex : zipExtractors) {
        SCOPED_TRACE(ex.name);
        tempDir dir;
        test::writeZip(dir / "a.zip", {
                                          {.name = "a/one", .content = "one"},
                                          {.name = "a/two", .content = "two", .zipMethod = ZIP_CM_BZIP2},
                                      });
        ASSERT_TRUE(fs::create_directory(dir / "out"));
        auto r = ex.run(dir / "a.zip", dir / "out");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "zip: compression method not supported");
        EXPECT_EQ(test::readFile(dir / "out/a/one"), "one");
        EXPECT_FALSE(fs::exists(dir / "out/a/two"));
    }
}

// Encrypted entries fail whether stored or deflated; the entry before is kept and the one after is
// never written.
TEST(zipModeRule, EncryptedEntryFailsForWantOfAPassword) {
    // Skipped when libzip cannot encrypt with AES-256, since the archive could not be built.
    if (!zip_encryption_method_supported(ZIP_EM_AES_256, 1)) GTEST_SKIP() << "this libzip cannot encrypt";
    for (const auto& ex : zipExtractors)
        for (const bool stored : {false, true}) {
            SCOPED_TRACE(std::string(ex.name) + (stored ? ", stored" : ", deflated"));
            tempDir dir;
            test::writeZip(dir / "a.zip", {
                                              {.name = "a/one", .content = "one"},
                                              {.name = "a/two", .content = "two", .stored = stored, .password = "pw"},
                                              {.name = "a/three", .content = "three"},
                                          });
            ASSERT_TRUE(fs::create_directory(dir / "out"));
            auto r = ex.run(dir / "a.zip", dir / "out");
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, "zip: no password provided");
            EXPECT_EQ(test::readFile(dir / "out/a/one"), "one");
            EXPECT_FALSE(fs::exists(dir / "out/a/two"));
            EXPECT_FALSE(fs::exists(dir / "out/a/three"));
        }
}

// A file entry followed by an entry below it must fail at making the directory and leave the
// earlier file in place.
TEST(everyExtractor, FileWhereADirectoryIsNeededFailsAndEarlierEntriesStay) {
    for (const auto& ex : everyExtractor) {
        SCOPED_TRACE(ex.name);
        tempDir dir;
        // 'lib' arrives first as a plain file, so 'lib/x' needs a directory where a file already
        // sits.
        ex.write(dir / "archive", {{.name = "lib", .content = "a file"}, {.name = "lib/x", .content = "x"}});
        ASSERT_TRUE(fs::create_directory(dir / "out"));
        auto r = ex.run(dir / "archive", dir / "out");
        ASSERT_FALSE(r);
        // The expected message names the directory that could not be made and why, e.g. mkdir
        // followed by the full path of out/lib and then ': not a directory'.
        EXPECT_EQ(r.error().message, "mkdir " + (dir / "out/lib") + ": not a directory");
        EXPECT_EQ(test::readFile(dir / "out/lib"), "a file");
    }
}

}  // namespace
}  // namespace quillmar
