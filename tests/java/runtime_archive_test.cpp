/*
 * Tests Java runtime archive extraction. `detectArchiveKind` is expected to choose zip or tar.gz
 * from a file's content alone, and `extractJREArchive` to pass the file to the matching reader and
 * return that reader's error unchanged. `extractTarGzPreserve` unpacks a gzip-compressed tar and
 * is tested in the most depth. Each test builds archives with the support builders, extracts them
 * into fresh temporary directories and compares `snapshotTree` listings, modes and contents with
 * fixed expectations. Together the tests fix exact error texts, name cleaning, which tar entry
 * types are written, gzip member and checksum handling, and what is already on disk when
 * extraction stops with an error.
 */
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "java/runtime_archive.hpp"
#include "support/archive_builders.hpp"
#include "support/temp_dir.hpp"
#include "support/tree_snapshot.hpp"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using test::archiveEntry;
using test::entryKind;
using test::readFile;
using test::scopedUmask;
using test::snapshotTree;
using test::tarFormat;
using test::tempDir;
using test::writeFile;

// Expected for any input of two or more bytes that starts with neither signature, in both the
// detect and the extract tests.
const char unrecognized[] = "unrecognized Java runtime archive (not zip or gzip)";

// Each signature is followed by arbitrary or no extra bytes, so only the leading two bytes can
// decide. The reversed gzip pair shows that byte order counts, and one matching byte is not
// enough.
TEST(detectArchiveKind, LooksAtTheFirstTwoBytesOnly) {
    struct {
        const char* what;
        std::string bytes;
        const char* kind;  // empty: fails with `message`
        std::string message;
    } cases[] = {
        {"gzip signature", "\x1f\x8b\x08\x00", "targz", ""},
        {"gzip signature, 2 bytes", "\x1f\x8b", "targz", ""},
        {"gzip signature, 3 bytes", "\x1f\x8b\x08", "targz", ""},
        {"zip signature", "PK\x03\x04", "zip", ""},
        {"PK and garbage", "PKxxxxxxxxxxxx", "zip", ""},
        {"one byte", "P", "", unrecognized},
        {"one gzip byte", "\x1f", "", unrecognized},
        {"text", "hello", "", unrecognized},
        {"reversed gzip", "\x8b\x1f\x08\x00", "", unrecognized},
        {"bzip2", "BZh91AY&SY", "", unrecognized},
    };
    // One directory and one path serve every case; `writeFile` replaces the previous case's bytes
    // each time.
    tempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "archive.zip", c.bytes);  // the name never counts
        auto kind = detectArchiveKind(dir / "archive.zip");
        // `*c.kind` reads the first character, so an empty kind string marks a case that must
        // fail.
        if (*c.kind) {
            ASSERT_TRUE(kind) << kind.error().message;
            EXPECT_EQ(*kind, c.kind);
        } else {
            ASSERT_FALSE(kind);
            EXPECT_EQ(kind.error().message, c.message);
        }
    }
}

// An empty file fails while reading its first bytes, not with the unrecognized message, so zero
// bytes and unknown bytes give different errors.
TEST(detectArchiveKind, EmptyAndMissingFilesFailWithTheReadersError) {
    tempDir dir;
    writeFile(dir / "empty", "");
    auto empty = detectArchiveKind(dir / "empty");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "read " + (dir / "empty") + ": EOF");
    // A missing file fails earlier, at open, with the system's wording after the path.
    auto missing = detectArchiveKind(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "open " + (dir / "missing") + ": no such file or directory");
}

// The ".zip" file holds a tar.gz, so success shows that content, not the name, picks the reader.
// "three" and "pk" carry valid signatures over bad data and must reach the gzip and zip readers.
// "gzipped-text" is valid gzip that is not a tar.
TEST(extractJREArchive, DispatchesByContentAndReportsEachReadersError) {
    tempDir dir;
    test::writeTarGz(dir / "runtime.zip", {{.name = "jdk/release", .content = "JAVA_VERSION=\"11\""}});
    writeFile(dir / "three", "\x1f\x8b\x08");
    writeFile(dir / "pk", "PK this is not a zip archive at all");
    writeFile(dir / "one", "P");
    writeFile(dir / "empty", "");
    writeFile(dir / "gzipped-text", test::gzipBytes(std::string(2000, 'h')));
    struct {
        const char* file;
        std::string message;  // empty: succeeds
    } cases[] = {
        {"runtime.zip", ""},
        {"three", "gzip: unexpected end of file"},
        {"pk", "zip: not a zip archive"},
        {"one", unrecognized},
        {"empty", "read " + (dir / "empty") + ": EOF"},
        {"missing", "open " + (dir / "missing") + ": no such file or directory"},
        {"gzipped-text", "tar: unrecognized archive format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        tempDir out;
        auto r = extractJREArchive(dir / c.file, out.path);
        if (c.message.empty()) {
            ASSERT_TRUE(r) << r.error().message;
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.message);
            EXPECT_TRUE(snapshotTree(out.path).empty());
        }
    }
    // The loop only checks success for the good archive, so this extraction also checks the
    // extracted content.
    tempDir out;
    ASSERT_TRUE(extractJREArchive(dir / "runtime.zip", out.path));
    EXPECT_EQ(readFile(out / "jdk/release"), "JAVA_VERSION=\"11\"");
}

// A small runtime-like tree: entries for some directories, not for others.
std::vector<archiveEntry> runtimeTree() {
    // Explicit directory entries carry 0700 and 0500 so that mode normalisation shows. lib,
    // lib/server, conf and conf/security have no entries, so extraction must create them as
    // parents of their files.
    return {
        {.name = "jdk-11.0.22+7-jre/", .mode = 0700, .kind = entryKind::directory},
        {.name = "jdk-11.0.22+7-jre/bin/", .mode = 0755, .kind = entryKind::directory},
        {.name = "jdk-11.0.22+7-jre/bin/java", .content = "#!/bin/sh\necho java\n", .mode = 0755},
        {.name = "jdk-11.0.22+7-jre/bin/keytool", .content = "#!/bin/sh\n", .mode = 0750},
        {.name = "jdk-11.0.22+7-jre/lib/server/libjvm.so", .content = std::string(70000, 'j'), .mode = 0644},
        {.name = "jdk-11.0.22+7-jre/conf/security/java.policy", .content = "grant {};\n", .mode = 0600},
        {.name = "jdk-11.0.22+7-jre/legal/", .mode = 0500, .kind = entryKind::directory},
        {.name = "jdk-11.0.22+7-jre/release", .content = "JAVA_VERSION=\"11.0.22\"\n", .mode = 0444},
    };
}

TEST(extractRuntime, ZipAndTarGzOfOneTreeGiveTheSameFilesAndModes) {
    // A fixed umask makes the modes of created directories, and files subject to the umask, the
    // same on every machine.
    scopedUmask mask(022);
    tempDir dir;
    test::writeZip(dir / "jre.zip", runtimeTree());
    test::writeTarGz(dir / "jre.tar.gz", runtimeTree());
    tempDir fromZip, fromTar;
    ASSERT_TRUE(extractJREArchive(dir / "jre.zip", fromZip.path));
    ASSERT_TRUE(extractJREArchive(dir / "jre.tar.gz", fromTar.path));
    const auto tree = snapshotTree(fromZip.path);
    EXPECT_EQ(tree, snapshotTree(fromTar.path));
    EXPECT_EQ(tree.size(), 12u);  // 7 directories, 5 files
    EXPECT_EQ(tree.at("jdk-11.0.22+7-jre/bin/java").mode, 0755u);
    EXPECT_EQ(tree.at("jdk-11.0.22+7-jre/bin/keytool").mode, 0750u);
    EXPECT_EQ(tree.at("jdk-11.0.22+7-jre/release").mode, 0444u);
    EXPECT_EQ(tree.at("jdk-11.0.22+7-jre/conf/security/java.policy").mode, 0600u);
    // The list mixes directories that had entries with 0700 or 0500 and directories created only
    // as parents; each must end up as 0755.
    for (const char* d :
         {"jdk-11.0.22+7-jre", "jdk-11.0.22+7-jre/legal", "jdk-11.0.22+7-jre/lib/server", "jdk-11.0.22+7-jre/conf"}) {
        EXPECT_EQ(tree.at(d).type, 'd') << d;
        EXPECT_EQ(tree.at(d).mode, 0755u) << d;
    }
    EXPECT_EQ(tree.at("jdk-11.0.22+7-jre/lib/server/libjvm.so").content, std::string(70000, 'j'));
    // Running the extracted script through the shell shows that its execute bit and content both
    // survived the tar path.
    EXPECT_EQ(::system((fromTar / "jdk-11.0.22+7-jre/bin/java > /dev/null").c_str()), 0);
}

// "./" and "//" are dropped from names, and a leading "/" is removed, so "/abs/file" lands at
// abs/file. Any name containing ".." is skipped, even "a..b", where the dots are not a path
// element. The "./" directory entry cleans to the destination itself and adds nothing.
TEST(extractTarGz, NamesAreCleanedAndDotDotNamesSkipped) {
    tempDir dir;
    test::writeTarGz(dir / "a.tgz", {
                                        {.name = "runtime/./bin//java", .content = "java"},
                                        {.name = "runtime/../../outside", .content = "escape"},
                                        {.name = "runtime/a..b", .content = "skipped too"},
                                        {.name = "/abs/file", .content = "inside"},
                                        {.name = "./", .kind = entryKind::directory},
                                    });
    // The destination exists before extraction, so only the archive's own entries appear under it.
    const std::string dest = dir / "staging";
    ASSERT_TRUE(fs::create_directory(dest));
    auto r = extractTarGzPreserve(dir / "a.tgz", dest);
    ASSERT_TRUE(r) << r.error().message;
    std::vector<std::string> names;
    for (const auto& [name, info] : snapshotTree(dest))
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"abs", "abs/file", "runtime", "runtime/bin", "runtime/bin/java"}));
    // The ".." entry would have resolved two levels up to dir/outside; it must not exist there.
    EXPECT_FALSE(fs::exists(dir / "outside"));
}

// Entry modes carry setuid, setgid or sticky bits, or no bits at all. The directory's entry asks
// for 0700.
TEST(extractTarGz, FilesKeepOnlyPermissionBitsAndDirectoriesGet0755) {
    tempDir dir;
    test::writeTarGz(dir / "a.tgz", {
                                        {.name = "bin/", .mode = 0700, .kind = entryKind::directory},
                                        {.name = "bin/setuid", .content = "x", .mode = 04755},
                                        {.name = "bin/sticky", .content = "x", .mode = 03750},
                                        {.name = "bin/none", .content = "x", .mode = 0},
                                    });
    // With umask 077, 04755 becomes 0755 & ~077 = 0700, and 03750 becomes 0750 & ~077 = 0700. The
    // directory gets 0755 & ~077 = 0700.
    for (mode_t umask : {mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(umask);
        scopedUmask mask(umask);
        tempDir out;
        ASSERT_TRUE(extractTarGzPreserve(dir / "a.tgz", out.path));
        EXPECT_EQ(test::fileMode(out / "bin/setuid"), 0755u & ~umask);
        EXPECT_EQ(test::fileMode(out / "bin/sticky"), 0750u & ~umask);
        // A mode of 0 stays 0 under any umask, because 0 & ~umask is 0.
        EXPECT_EQ(test::fileMode(out / "bin/none"), 0u);
        EXPECT_EQ(test::fileMode(out / "bin"), 0755u & ~umask);
    }
}

// The link entries aim at a file outside the destination, both absolute and relative. The last
// entry tries to write through the symlink entry "link", which would reach dir/victim if the link
// had been made.
TEST(extractTarGz, LinksDevicesAndOtherTypesCreateNothing) {
    tempDir dir;
    const std::string victim = dir / "victim";
    writeFile(victim, "original");
    test::writeTarGz(dir / "a.tgz", {
                                        {.name = "link", .content = dir.path, .kind = entryKind::symlink},
                                        {.name = "hard", .content = victim, .kind = entryKind::hardlink},
                                        {.name = "rel-hard", .content = "../victim", .kind = entryKind::hardlink},
                                        {.name = "chr", .kind = entryKind::charDevice},
                                        {.name = "blk", .kind = entryKind::blockDevice},
                                        {.name = "fifo", .kind = entryKind::fifo},
                                        {.name = "link/victim", .content = "through the link?"},
                                    });
    const std::string dest = dir / "out";
    ASSERT_TRUE(fs::create_directory(dest));
    auto r = extractTarGzPreserve(dir / "a.tgz", dest);
    ASSERT_TRUE(r) << r.error().message;
    const auto tree = snapshotTree(dest);
    std::vector<std::string> names;
    for (const auto& [name, info] : tree)
        names.push_back(name);
    // Only the regular file is written, and its parent "link" is created as a fresh directory.
    EXPECT_EQ(names, (std::vector<std::string>{"link", "link/victim"}));
    EXPECT_EQ(tree.at("link").type, 'd');  // an ordinary directory, made for the later file
    // The hard-link targets and the file behind the would-be symlink keep their content.
    EXPECT_EQ(readFile(victim), "original");
}

TEST(extractTarGz, LongNamesInEveryFormat) {
    scopedUmask mask(022);
    // 162 bytes: ustar splits it into prefix and name; PAX and GNU use their own records.
    const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e') + "/" + std::string(40, 'f');
    // 70 + 1 + 60 + 1 = 132 bytes, a directory name too long for the 100-byte name field alone.
    const std::string deepDir = std::string(70, 'x') + "/" + std::string(60, 'y') + "/";
    // A last element of 200 bytes fits no ustar header at all.
    const std::string longLeaf = "dir/" + std::string(200, 'n');
    // For ustar, deep gives directories d and e and file f, and deepDir gives x and y: 5 nodes.
    // PAX and GNU add dir and its 200-byte leaf: 7.
    struct {
        tarFormat format;
        std::vector<std::string> files;
        size_t nodes;  // directories and files expected on disk
    } cases[] = {
        {tarFormat::ustar, {deep}, 5},
        {tarFormat::pax, {deep, longLeaf}, 7},
        {tarFormat::gnu, {deep, longLeaf}, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        tempDir dir;
        std::vector<archiveEntry> entries;
        for (const auto& name : c.files)
            entries.push_back({.name = name, .content = name, .mode = 0640});
        entries.push_back({.name = deepDir, .mode = 0700, .kind = entryKind::directory});
        test::writeTarGz(dir / "a.tgz", entries, c.format);
        ASSERT_TRUE(fs::create_directory(dir / "out"));
        auto r = extractTarGzPreserve(dir / "a.tgz", dir / "out");
        ASSERT_TRUE(r) << r.error().message;
        for (const auto& name : c.files)
            EXPECT_EQ(readFile(dir / ("out/" + name)), name);
        // The directory entry asked for 0700 but, like every extracted directory, gets 0755 under
        // the umask of 022.
        EXPECT_EQ(test::fileMode(dir / ("out/" + deepDir)), 0755u);
        EXPECT_EQ(snapshotTree(dir / "out").size(), c.nodes);
    }
}

// Sparse entries are not written at all, while a plain file in the same archive is. This test
// needs a `tar` on PATH that accepts `--sparse` and `--format`.
TEST(extractTarGz, SparseFilesFromGnuTarAreSkipped) {
    tempDir dir;
    // A file with a hole, packed by GNU tar in its old GNU and its PAX sparse forms.
    writeFile(dir / "src/plain", "plain");
    {
        // The file gets "start" at offset 0 and "end" at 1 MiB with nothing written between, so
        // its middle is a hole that `--sparse` records as such.
        const int fd = ::open((dir / "src/holes").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "start", 5, 0), 5);
        ASSERT_EQ(::pwrite(fd, "end", 3, 1 << 20), 3);
        ::close(fd);
    }
    for (const char* format : {"gnu", "pax"}) {
        SCOPED_TRACE(format);
        const std::string archive = dir / (std::string(format) + ".tgz");
        // Each format gets its own archive name in the same directory, and the output is extracted
        // into a fresh directory each time.
        const std::string command = "tar --sparse --format=" + std::string(format) + " -czf " + archive + " -C " +
                                    (dir / "src") + " holes plain";
        ASSERT_EQ(::system(command.c_str()), 0);
        tempDir out;
        auto r = extractTarGzPreserve(archive, out.path);
        ASSERT_TRUE(r) << r.error().message;
        std::vector<std::string> names;
        for (const auto& [name, info] : snapshotTree(out.path))
            names.push_back(name);
        // Only the plain file is written; the sparse one leaves neither a file nor a partial copy.
        EXPECT_EQ(names, (std::vector<std::string>{"plain"}));
    }
}

// Each case feeds `extractTarGzPreserve` a different gzip byte stream over the same tar. It checks
// the error text's prefix and which of the first and last files were already written when it
// returned.
TEST(extractTarGz, GzipStreamsAreReadWholeAndChecked) {
    const std::vector<archiveEntry> entries = {
        {.name = "a/one", .content = "one"},
        {.name = "a/big", .content = std::string(300000, 'b')},
        {.name = "a/last", .content = "last"},
    };
    // In this tar, a/one's header and padded data fill bytes 0 to 1024, and a/big's 300000 bytes
    // follow its header at 1024. That is why a cut at 5000 falls inside a/big.
    const std::string tar = test::tarBytes(entries);
    const std::string whole = test::gzipBytes(tar);
    // Members by hand: the first ends inside a/big, after a/one is written.
    const std::string head = tar.substr(0, 5000), rest = tar.substr(5000);
    // Builds one complete gzip member around its own deflate stream, so members can be joined end
    // to end.
    const auto member = [](const std::string& data) { return test::gzipMember(data, test::rawDeflate(data)); };

    std::string badChecksum = whole;
    badChecksum[badChecksum.size() - 8] ^= 0x01;  // CRC-32 of the trailer
    std::string badLength = whole;
    badLength[badLength.size() - 3] ^= 0x01;  // length of the trailer
    std::string badHeader = whole;
    badHeader[2] = 7;  // compression method other than deflate
    std::string badHeaderCrc = test::gzipMember(tar, test::rawDeflate(tar), 0x02);
    badHeaderCrc[10] ^= 0x01;  // the header's CRC-16, right after the fixed 10 bytes
    // Deflate data that zlib and ISA-L both refuse, each fault in zlib's own words.
    const std::string reservedBlockType = "\x07" + test::rawDeflate(tar).substr(1);  // last block, type 3
    const std::string badStoredLengths("\x01\x05\x00\x00\x00hello", 10);             // LEN 5, NLEN not its complement
    // The dictionary lets the deflater emit matches that reach before the stream's own start,
    // which an inflater without that dictionary must refuse.
    const std::string beforeTheStart = test::rawDeflate(tar, 6, tar.substr(0, 20000));  // matches into a dictionary
    std::string smallMembers;
    // Member sizes run 1, 8, 57, 400, 2801, 1602 and onward, each size*7 % 3001 + 1. Every member
    // is between 1 and 3001 bytes, and the last one takes whatever remains.
    for (size_t at = 0, size = 1; at < tar.size(); at += size, size = size * 7 % 3001 + 1)
        smallMembers += member(tar.substr(at, size));

    // `firstWritten` and `lastWritten` record whether a/one and a/last exist afterwards. They show
    // how far data reached the tar reader before the error.
    struct {
        const char* what;
        std::string bytes;
        std::string message;  // empty: succeeds
        // A damaged trailer on the only member still leaves every file written. Data is handed to
        // the tar reader before the member's checksum and length are checked at its end.
        bool firstWritten;
        bool lastWritten;
    } cases[] = {
        {"one member", whole, "", true, true},
        {"two members", test::gzipBytes(tar.substr(0, 700)) + test::gzipBytes(tar.substr(700)), "", true, true},
        {"three members, one empty",
         test::gzipBytes(tar.substr(0, 5000)) + test::gzipBytes("") + test::gzipBytes(tar.substr(5000)), "", true,
         true},
        {"members of 1 to 3001 bytes", smallMembers, "", true, true},
        {"header with every optional field", test::gzipMember(tar, test::rawDeflate(tar), 0x1E), "", true, true},
        {"stored deflate blocks", test::gzipMember(tar, test::rawDeflate(tar, 0)), "", true, true},
        {"zero padding after the stream", whole + std::string(3000, '\0'), "", true, true},
        {"checksum damaged", badChecksum, "gzip: invalid checksum", true, true},
        {"length damaged", badLength, "gzip: invalid checksum", true, true},
        {"first member's length one too long", test::gzipMember(head, test::rawDeflate(head), 0, 0, 1) + member(rest),
         "gzip: invalid checksum", true, false},
        {"first member's checksum wrong", test::gzipMember(head, test::rawDeflate(head), 0, 1) + member(rest),
         "gzip: invalid checksum", true, false},
        {"header damaged", badHeader, "gzip: invalid header", false, false},
        {"header checksum damaged", badHeaderCrc, "gzip: invalid header", false, false},
        {"reserved header flag", test::gzipMember(tar, test::rawDeflate(tar), 0x20), "gzip: invalid header", false,
         false},
        {"garbage after the stream", whole + "garbage", "gzip: invalid header", true, true},
        {"one byte after the stream", whole + "g", "gzip: unexpected end of file", true, true},
        {"stream cut short", whole.substr(0, whole.size() / 2), "gzip: unexpected end of file", true, false},
        {"stream cut inside the trailer", whole.substr(0, whole.size() - 4), "gzip: unexpected end of file", true,
         true},
        {"stream cut after the deflate data", whole.substr(0, whole.size() - 8), "gzip: unexpected end of file", true,
         true},
        {"second member cut inside its header", member(head) + member(rest).substr(0, 6),
         "gzip: unexpected end of file", true, false},
        {"tar cut short", test::gzipBytes(tar.substr(0, 512 * 30)), "tar: truncated tar archive", true, false},
        {"reserved block type", test::gzipMember(tar, reservedBlockType), "gzip: invalid block type", false, false},
        {"second member's stored block lengths differ", member(head) + test::gzipMember(rest, badStoredLengths),
         "gzip: invalid stored block lengths", true, false},
        {"distance before the member's start", test::gzipMember(tar, beforeTheStart),
         "gzip: invalid distance too far back", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tempDir dir;
        writeFile(dir / "a.tgz", c.bytes);
        // The destination is not created beforehand, so extraction must create it.
        auto r = extractTarGzPreserve(dir / "a.tgz", dir / "out");
        if (c.message.empty()) {
            ASSERT_TRUE(r) << r.error().message;
            // Each successful stream must reproduce the 300000-byte a/big exactly, whatever the
            // member layout.
            EXPECT_EQ(readFile(dir / "out/a/big"), entries[1].content);
        } else {
            ASSERT_FALSE(r);
            // Only the start of the message is compared, so the reader may add detail after the
            // expected text.
            EXPECT_EQ(r.error().message.substr(0, c.message.size()), c.message) << r.error().message;
        }
        // a/one is checked whether or not the case fails, because it is written before the error
        // in most failing cases.
        EXPECT_EQ(fs::exists(dir / "out/a/one"), c.firstWritten);
        if (c.firstWritten) {
            EXPECT_EQ(readFile(dir / "out/a/one"), "one");
        }
        EXPECT_EQ(fs::exists(dir / "out/a/last"), c.lastWritten);
    }
}

TEST(extractTarGz, DamagedMemberHandsOutWhatComesBeforeTheFaultOnce) {
    // Each member is inflated into blocks of 1 MiB for the tar reader. The faults lie past the
    // end of an entry that is written whole; the bytes before each fault are handed out once
    // and in order, and nothing of the fault itself or after it.
    std::mt19937 generator(3);
    const auto randomBytes = [&](size_t size) {
        std::string out(size, '\0');
        for (char& c : out)
            c = static_cast<char>(generator() & 0xFF);
        return out;
    };
    // The last 100 bytes of "f" are deflated as a match into a dictionary that the member does
    // not have: the match reaches before the stream's start. "f" ends where the match ends.
    const std::string shortFile = randomBytes(512);
    // "f" holds 512 random bytes, so its data ends exactly at a 512-byte boundary, and "g" follows
    // it.
    const std::string shortTar = test::tarBytes({{.name = "f", .content = shortFile}, {.name = "g", .content = "g"}});
    // A stored block whose two lengths disagree, after 1.5 MiB of good blocks.
    std::string longFile = randomBytes(1400 * 1024);
    for (size_t i = 0; i < longFile.size(); i += 3)
        longFile[i] = 'x';  // compressible, so that the fault's input comes long after the first block's
    // "f" ends at 512 + 1433600 = 1434112 bytes, inside the first 1.5 MiB of good data. "g"'s
    // header and the start of its data lie past that point, so "f" is whole and "g" is cut by the
    // bad block.
    const std::string longTar =
        test::tarBytes({{.name = "f", .content = longFile}, {.name = "g", .content = randomBytes(300000)}});
    const std::string good = longTar.substr(0, 1536 * 1024);
    const std::string badStoredBlock("\x01\x05\x00\x00\x00hello", 10);
    struct {
        const char* what;
        std::string member;
        std::string fFile;  // "f" as written, "" when it must not be
        std::string message;
    } cases[] = {
        {"a match before the start, at the end of the first entry",
         test::gzipMember(shortTar, test::rawDeflate(shortTar, 6, shortFile.substr(412))), "",
         "gzip: invalid distance too far back"},
        {"a bad stored block after 1.5 MiB", test::gzipMember(longTar, test::rawDeflateOpen(good) + badStoredBlock),
         longFile, "gzip: invalid stored block lengths"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tempDir dir;
        // Each case is a single gzip member, written alone.
        writeFile(dir / "a.tgz", c.member);
        auto r = extractTarGzPreserve(dir / "a.tgz", dir / "out");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.message);
        // In the first case the bad match ends "f", so "f" is never complete. In the second, "f"
        // must match byte for byte.
        if (c.fFile.empty()) {
            EXPECT_FALSE(fs::exists(dir / "out/f"));
        } else {
            EXPECT_TRUE(readFile(dir / "out/f") == c.fFile);
        }
        EXPECT_FALSE(fs::exists(dir / "out/g"));
    }
}

TEST(extractTarGz, MemberEndsJustBeforeAndAfterAReadOfTheFile) {
    // The file is read 256 KiB at a time, so a member's trailer, the next member's header and the
    // bytes the inflater took in past the deflate data can lie on either side of a read's end.
    // The first member's deflate data ends at each byte from 16 before to 4 after the first
    // read's end.
    constexpr size_t readSize = 256 * 1024;
    // Random letters from 16 symbols cost about 4 bits each, so 700000 of them deflate to about
    // 350 KB. The first member can therefore end near 256 KiB for some cut.
    std::mt19937 generator(5);
    std::string content(700000, '\0');  // about 350 KB deflated
    for (char& c : content)
        c = "abcdefghijklmnop"[generator() % 16];  // Huffman-coded: the inflater reads ahead
    const std::string tar = test::tarBytes({{.name = "a", .content = content}, {.name = "b", .content = "b"}});
    const auto firstMember = [&](size_t cut) {
        return test::gzipMember(tar.substr(0, cut), test::rawDeflate(tar.substr(0, cut)));
    };
    // The deflate data ends 8 bytes before the member does; find the first cut that ends it
    // at least 16 bytes before the read's end.
    size_t low = 1000, high = tar.size();
    // Binary search for the smallest cut whose deflate data end, the member size less its 8-byte
    // trailer, is at least readSize - 16 = 262128. This assumes the compressed size grows with the
    // cut.
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (firstMember(mid).size() - 8 < readSize - 16)
            low = mid + 1;
        else
            high = mid;
    }
    std::set<size_t> endsSeen;
    for (size_t cut = low - 1;; ++cut) {
        // Fails the test instead of cutting past the tar if the window is never reached.
        ASSERT_LT(cut, tar.size());
        const std::string first = firstMember(cut);
        const size_t dataEnd = first.size() - 8;
        // The sweep stops once the data end passes readSize + 4 = 262148.
        if (dataEnd > readSize + 4) break;
        // Different cuts can compress to the same length. Only the first cut for each data end is
        // extracted, so `endsSeen` counts distinct ends.
        if (dataEnd < readSize - 16 || !endsSeen.insert(dataEnd).second) continue;
        SCOPED_TRACE("deflate data ends at " + std::to_string(dataEnd));
        tempDir dir;
        // The second member starts where the first member's tar bytes stop, so the two members
        // together hold the whole tar.
        writeFile(dir / "a.tgz", first + test::gzipMember(tar.substr(cut), test::rawDeflate(tar.substr(cut))));
        auto r = extractTarGzPreserve(dir / "a.tgz", dir / "out");
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(readFile(dir / "out/a"), content);
        EXPECT_EQ(readFile(dir / "out/b"), "b");
    }
    EXPECT_GE(endsSeen.size(), 16u);  // the sweep did reach the ends it is about
}

// An empty name is skipped even for a regular file. Type '6' is skipped. A NUL type flag counts as
// a regular file, with its data and mode.
TEST(extractTarGz, EmptyNamesAndUnknownTypesAreSkipped) {
    tempDir dir;
    test::writeTarGz(dir / "a.tgz", {
                                        {.name = "", .content = "no name", .tarTypeflag = '0'},
                                        {.name = "fifo", .tarTypeflag = '6'},
                                        {.name = "old-style", .content = "v7 file", .mode = 0600, .tarTypeflag = '\0'},
                                        {.name = "plain", .content = "ustar file", .tarTypeflag = '0'},
                                    });
    ASSERT_TRUE(fs::create_directory(dir / "out"));
    auto r = extractTarGzPreserve(dir / "a.tgz", dir / "out");
    ASSERT_TRUE(r) << r.error().message;
    std::vector<std::string> names;
    for (const auto& [name, info] : snapshotTree(dir / "out"))
        names.push_back(name);
    // Names are in sorted order, as `snapshotTree` lists them.
    EXPECT_EQ(names, (std::vector<std::string>{"old-style", "plain"}));
    EXPECT_EQ(readFile(dir / "out/old-style"), "v7 file");
}

// One PAX record, "LEN key=value\n", LEN counting itself.
std::string paxRecord(const std::string& key, const std::string& value) {
    // Every record is `LEN key=value\n`, and `LEN` counts its own digits too.
    const std::string body = " " + key + "=" + value + "\n";
    size_t length = body.size() + 1;
    // For "path" and "from-pax" the body is 15 bytes, so 16 is tried first. 2 + 15 = 17 ≠ 16, so
    // 17 follows, 2 + 15 = 17 holds, and the record is "17 path=from-pax\n".
    while (std::to_string(length).size() + body.size() != length)
        ++length;
    return std::to_string(length) + body;
}

// "name d" for a directory, "name f content" for a file, in name order.
std::vector<std::string> listTree(const std::string& root) {
    // `snapshotTree` iterates in name order, so the lines come out sorted.
    std::vector<std::string> out;
    for (const auto& [name, node] : snapshotTree(root)) {
        // An empty file still gets the space after 'f', which is why expectations read "dir f ".
        out.push_back(name + " " + node.type + (node.type == 'f' ? " " + node.content : ""));
    }
    return out;
}

// Only type '0', a NUL type and '5' write anything. Every other type flag is skipped with its
// data, however its name looks. GNU 'L' and PAX 'x' records change the name of the entry that
// follows; 'K' and 'g' records change nothing on disk.
TEST(extractTarGz, TypeFlagAloneDecidesWhatIsWritten) {
    const std::string longName(120, 'l');
    const std::string longTarget(120, 'k');
    struct {
        const char* what;
        std::vector<archiveEntry> entries;  // hand-made headers; each archive ends with the file "after"
        std::vector<std::string> tree;      // listTree of the destination
        std::string error;                  // "" for success
    } cases[] = {
        {"'0' regular file", {{.name = "f", .content = "data", .tarTypeflag = '0'}}, {"after f after", "f f data"}, ""},
        {"NUL regular file (old tar)",
         {{.name = "f", .content = "data", .tarTypeflag = '\0'}},
         {"after f after", "f f data"},
         ""},
        {"'5' directory", {{.name = "d/", .mode = 0700, .tarTypeflag = '5'}}, {"after f after", "d d"}, ""},
        {"'5' directory without a slash", {{.name = "d", .tarTypeflag = '5'}}, {"after f after", "d d"}, ""},
        {"'1' hard link", {{.name = "x", .tarTypeflag = '1'}}, {"after f after"}, ""},
        {"'2' symbolic link", {{.name = "x", .tarTypeflag = '2'}}, {"after f after"}, ""},
        {"'3' character device", {{.name = "x", .tarTypeflag = '3'}}, {"after f after"}, ""},
        {"'4' block device", {{.name = "x", .tarTypeflag = '4'}}, {"after f after"}, ""},
        {"'6' FIFO", {{.name = "x", .tarTypeflag = '6'}}, {"after f after"}, ""},
        {"'7' contiguous file", {{.name = "x", .content = "contiguous", .tarTypeflag = '7'}}, {"after f after"}, ""},
        {"'D' GNU directory listing",
         {{.name = "x/", .content = std::string("Ysub\0\0", 6), .tarTypeflag = 'D'}},
         {"after f after"},
         ""},
        {"'M' GNU continued file",
         {{.name = "x", .content = "second volume", .tarTypeflag = 'M'}},
         {"after f after"},
         ""},
        {"'N' old GNU long names",
         {{.name = "x", .content = "rename script", .tarTypeflag = 'N'}},
         {"after f after"},
         ""},
        {"'S' GNU sparse file", {{.name = "x", .content = "sparse data", .tarTypeflag = 'S'}}, {"after f after"}, ""},
        {"'Z' unknown type", {{.name = "x", .content = "unknown", .tarTypeflag = 'Z'}}, {"after f after"}, ""},
        // A regular file whose name ends in "/" is a file at the cleaned name.
        {"'0' named like a directory", {{.name = "dir/", .tarTypeflag = '0'}}, {"after f after", "dir f "}, ""},
        {"NUL named like a directory", {{.name = "dir/", .tarTypeflag = '\0'}}, {"after f after", "dir f "}, ""},
        {"'0' named like a directory, with data",
         {{.name = "first", .content = "first", .tarTypeflag = '0'},
          {.name = "dir/", .content = "data", .tarTypeflag = '0'}},
         {"first f first"},
         "tar: cannot read the data of dir/: a file whose name ends in \"/\""},
        // Header extensions are not entries: they name or describe the entry that follows.
        {"GNU long name, then '0'",
         {{.name = "././@LongLink", .content = longName + '\0', .tarTypeflag = 'L'},
          {.name = "short", .content = "long", .tarTypeflag = '0'}},
         {"after f after", longName + " f long"},
         ""},
        {"GNU long name, then '5'",
         {{.name = "././@LongLink", .content = longName + "/" + '\0', .tarTypeflag = 'L'},
          {.name = "short/", .tarTypeflag = '5'}},
         {"after f after", longName + " d"},
         ""},
        {"GNU long link name, then '2'",
         {{.name = "././@LongLink", .content = longTarget + '\0', .tarTypeflag = 'K'},
          {.name = "link", .tarTypeflag = '2'}},
         {"after f after"},
         ""},
        {"PAX header, then '0'",
         {{.name = "PaxHeaders/x", .content = paxRecord("path", "from-pax"), .tarTypeflag = 'x'},
          {.name = "x", .content = "pax data", .tarTypeflag = '0'}},
         {"after f after", "from-pax f pax data"},
         ""},
        {"PAX header, then '7'",
         {{.name = "PaxHeaders/x", .content = paxRecord("path", "from-pax"), .tarTypeflag = 'x'},
          {.name = "x", .content = "contiguous", .tarTypeflag = '7'}},
         {"after f after"},
         ""},
        {"PAX global header, then '0'",
         {{.name = "pax_global_header", .content = paxRecord("comment", "made by hand"), .tarTypeflag = 'g'},
          {.name = "f", .content = "data", .tarTypeflag = '0'}},
         {"after f after", "f f data"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tempDir dir;
        auto entries = c.entries;
        // A trailing regular file shows that reading went on past each skipped entry and its data.
        // The error case never reaches it.
        entries.push_back({.name = "after", .content = "after", .tarTypeflag = '0'});
        test::writeTarGz(dir / "a.tgz", entries);
        ASSERT_TRUE(fs::create_directory(dir / "out"));
        auto r = extractTarGzPreserve(dir / "a.tgz", dir / "out");
        if (c.error.empty()) {
            EXPECT_TRUE(r) << r.error().message;
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.error);
        }
        // In the "with data" error case, "first" was written before the error and "after" never
        // was.
        EXPECT_EQ(listTree(dir / "out"), c.tree);
    }
}

TEST(extractTarGz, HeadersAtTheEdgesOfDecompressedBlocksAreRead) {
    // The decompressor hands the tar reader 1 MiB at a time. Sizes chosen so that one header
    // starts a block and the next one ends a block, with types that alternate so that reading
    // the wrong header shows.
    constexpr size_t mebibyte = 1024 * 1024;
    // a's header and data fill exactly 1 MiB, so b's header starts the second block. b's data ends
    // at 2 MiB - 512, so c's header ends exactly at 2 MiB. The 1 MiB of d under the unknown type
    // 'Z' must be skipped exactly for "e" to be found.
    const std::vector<archiveEntry> entries = {
        {.name = "a", .content = std::string(mebibyte - 512, 'a'), .tarTypeflag = '0'},   // next header at 1 MiB
        {.name = "b", .content = std::string(mebibyte - 1024, 'b'), .tarTypeflag = '7'},  // next header ends at 2 MiB
        {.name = "c", .content = std::string(3000, 'c'), .tarTypeflag = '0'},
        {.name = "d", .content = std::string(mebibyte, 'd'), .tarTypeflag = 'Z'},
        {.name = "e", .content = "e", .tarTypeflag = '0'},
    };
    tempDir dir;
    test::writeTarGz(dir / "a.tgz", entries);
    // The destination is not created first; extraction creates it.
    auto r = extractTarGzPreserve(dir / "a.tgz", dir / "out");
    ASSERT_TRUE(r) << r.error().message;
    std::vector<std::string> names;
    for (const auto& [name, node] : snapshotTree(dir / "out"))
        names.push_back(name);
    // Only the '0' entries are written. Reading a header from the wrong offset would write or drop
    // the wrong names.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "e"}));
    EXPECT_EQ(readFile(dir / "out/a"), entries[0].content);
    EXPECT_EQ(readFile(dir / "out/c"), entries[2].content);
}

}  // namespace
}  // namespace quillmar
