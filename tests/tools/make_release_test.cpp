// tools/make-release run for real with python3 on files in a temporary directory: the release it
// writes is read back by the launcher's own manifest reader, --verify catches a changed asset or
// a damaged manifest, every refusal leaves nothing behind, and the tool refuses exactly the
// clients and caches the launcher would not use as they are: one table of cache entry names and
// one of unusual caches go through both the tool and the launcher's own extractor.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "app/manifest_keys.hpp"
#include "app/paths.hpp"
#include "support/archive_builders.hpp"
#include "support/fake_java.hpp"
#include "support/local_https.hpp"
#include "support/temp_dir.hpp"
#include "update/block_index.hpp"
#include "update/cache_archive.hpp"
#include "update/manifest.hpp"
#include "update/manifest_signature.hpp"
#include "update/patch_plan.hpp"

namespace quillmar {

// Failures show the record's fields rather than its bytes.
void PrintTo(const versionInfo& v, std::ostream* os) {
    *os << nlohmann::json{{"version", v.Version},
                          {"timestamp", v.Timestamp},
                          {"client_hash", v.ClientHash},
                          {"cache_hash", v.CacheHash},
                          {"client_url", v.ClientURL},
                          {"cache_url", v.CacheURL},
                          {"client_url_fallback", v.ClientURLFallback},
                          {"cache_url_fallback", v.CacheURLFallback}}
               .dump();
}

namespace {

namespace fs = std::filesystem;
using test::archiveEntry;
using test::entryKind;
using test::fileSHA256Hex;
using test::readFile;
using test::tempDir;
using test::writeFile;
using test::writeZip;

// The primary base ends with "/" and the fallback does not; the expected URLs in the first test
// show the tool joins both to the file names with exactly one slash.
constexpr const char* primaryBase = "https://static.quillmar.example/quillmar-hub/releases/main/";
constexpr const char* fallbackBase = "https://download.quillmar.example/mirror";
// Spaces and a comma: the launcher's lenient reader would return "1.4beta" for it.
constexpr const char* releaseVersion = "1.4 beta, build 7";
// Passed with --timestamp and expected back unchanged in version.json.
constexpr const char* releaseTime = "2026-12-16T15:04:05Z";
// The tail of each warning the tool prints for an http URL, both when writing and when verifying.
constexpr const char* plainHttpNote = " is plain http; the launcher downloads it without TLS";

// Everything a test looks at after one run of the script: the exit status and both output streams
// in full.
struct toolRun {
    int status = -1;  // exit status, -1 when the script did not exit normally
    std::string out;
    std::string err;
};

// Splits at '\n'; a final newline adds no empty last line and empty text gives no lines. Example:
// "a\n\nb\n" gives {"a", "", "b"}.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// Runs `python3 make-release args...` with stdout and stderr captured in files. `unprivileged`
// drops a root test process to the user nobody first, so that a file without read permission is
// really unreadable to the script.
toolRun runTool(const std::vector<std::string>& args, bool unprivileged = false) {
    // Output goes to files, not pipes, because the parent reads nothing until the script has
    // exited; a pipe that filled up would stall the script and the wait with it.
    tempDir io;
    const std::string outPath = io / "stdout", errPath = io / "stderr";
    // O_CLOEXEC keeps these descriptors out of the script except as the copies the child dup2s
    // onto 1 and 2.
    const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (outFd < 0 || errFd < 0) throw std::runtime_error("cannot create output files in " + io.path);

    // The unprivileged user may not reach the checkout (a clone in a private temporary directory),
    // so it runs a copy of the script from a directory it can read.
    std::string script = MAKE_RELEASE_SCRIPT;
    // The copy lives in the run's own temporary directory, made world-readable (0644 file, 0755
    // directory) so user nobody can open it.
    if (unprivileged) {
        script = io / "make-release";
        std::filesystem::copy_file(MAKE_RELEASE_SCRIPT, script);
        ::chmod(script.c_str(), 0644);
        ::chmod(io.path.c_str(), 0755);
    }
    // The script is run through python3 found on PATH, so it needs no execute permission, which
    // the 0644 copy does not have.
    std::vector<std::string> argv{"python3", script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    // The argv pointers were built before fork, so the child only duplicates descriptors, drops
    // privileges and execs.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Status 126 marks a child that could not set up its descriptors or drop privileges, and
        // 127 an exec that failed; the script's own refusals exit 1 or 2.
        if (::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) ::_exit(126);
        int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull < 0 || ::dup2(devNull, 0) < 0) ::_exit(126);
        // Only a root process is switched to uid and gid 65534; otherwise the script runs as the
        // test's own user. Groups and gid are set before the uid because after setuid the process
        // may no longer change them.
        if (unprivileged && ::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
        }
        ::execvp(cargv[0], cargv.data());
        ::_exit(127);
    }
    ::close(outFd);
    ::close(errFd);
    // The parent closes its output descriptors before it checks fork, so they are released on
    // either path.
    if (pid < 0) throw std::runtime_error("fork failed");
    int wstatus = 0;
    // Retries when a signal interrupts the wait, so a child is never left unreaped.
    while (::waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    toolRun run;
    // A script killed by a signal reports -1, never a status a case could expect.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

// Deterministic bytes that are not all alike.
std::string someBytes(size_t size, unsigned seed) {
    // A linear congruential sequence; each byte is bits 16 to 23 of the new state. The same seed
    // always gives the same bytes, so the fixtures are reproducible, and different seeds give
    // different entries.
    std::string bytes(size, '\0');
    unsigned x = seed;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return bytes;
}

// Replaces the value after the first occurrence of `option`, or appends the option and value when
// it is absent; the option is taken to be followed by its value.
void setOption(std::vector<std::string>& args, const std::string& option, const std::string& value) {
    auto it = std::find(args.begin(), args.end(), option);
    if (it == args.end()) {
        args.push_back(option);
        args.push_back(value);
    } else {
        *(it + 1) = value;
    }
}

// Removes the option together with the value after it; an absent option leaves `args` as it is.
void dropOption(std::vector<std::string>& args, const std::string& option) {
    auto it = std::find(args.begin(), args.end(), option);
    if (it != args.end()) args.erase(it, it + 2);
}

// ---- fixtures: a client java -jar could start, a cache the launcher installs and counts ----

constexpr const char* runnableManifest =
    "Manifest-Version: 1.0\r\nMain-Class: quillmar.Client\r\nCreated-By: tests\r\n\r\n";

// A jar with the manifest given; a stored filler entry makes it larger than the script's read piece.
void writeJar(const std::string& path, const std::string& manifest = runnableManifest) {
    // The filler is (3 << 19) + 17 = 1,572,881 bytes of stored data, so the jar's size is not a
    // multiple of any power of two above 1.
    writeZip(path, {{.name = "META-INF/", .kind = entryKind::directory},
                    {.name = "META-INF/MANIFEST.MF", .content = manifest},
                    {.name = "quillmar/Client.class", .content = someBytes(900, 7)},
                    {.name = "assets/filler.bin", .content = someBytes((3u << 19) + 17, 1), .stored = true}});
}

// Appends the low `bytes` bytes of `value`, lowest first, as every zip field is stored. Example:
// putLE(out, 0x1234, 2) appends 0x34 then 0x12.
void putLE(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A zip of one deflated Unix file entry of `size` zero bytes, the big data file of a cache. It is
// written directly: zlib's run-length strategy packs zeros at memory speed, where libzip's
// deflate takes a second for the 50 MB every cache needs. More entries go in with appendZip.
void writeZeroFileZip(const std::string& path, const std::string& name, std::uint64_t size) {
    // Negative window bits give raw deflate, with no zlib header or trailer, which is the form zip
    // entry data takes; level 1 and Z_RLE keep long runs of zeros cheap.
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_RLE) != Z_OK) throw std::runtime_error("deflateInit2");
    const std::string zeros(1 << 16, '\0');
    std::string packed;
    char out[1 << 16];
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t left = size;
    // The zeros go in 64 KiB pieces with the CRC updated over the same bytes. A 50,000,000-byte
    // file takes 762 full pieces and a last one of 61,568. The do-while still runs once for size
    // 0, so Z_FINISH makes a valid empty stream.
    do {
        const auto n = static_cast<uInt>(std::min<std::uint64_t>(left, zeros.size()));
        left -= n;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), n);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = n;
        // A full output buffer means deflate may have more to give, so the inner loop drains it
        // until some room is left.
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            // Z_FINISH only with the last piece, once `left` has reached 0; earlier pieces let
            // deflate keep its state open.
            deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            packed.append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0);
    } while (left > 0);
    deflateEnd(&z);

    // MS-DOS date fields: years since 1980 in bits 9 to 15, month in bits 5 to 8, day in bits 0 to
    // 4, so 43, 11 and 14 give the date noted.
    const std::uint32_t dosTime = 0, dosDate = (43u << 9) | (11u << 5) | 14u;  // 2023-11-14
    // One builder for both headers, since they share their fields in the same order; the central
    // one adds the made-by version and the fields after the name length.
    const auto header = [&](bool central) {
        std::string h;
        putLE(h, central ? 0x02014b50 : 0x04034b50, 4);
        // The high byte 3 says the entry was made on Unix, so readers take the top 16 bits of the
        // external attributes as a Unix mode.
        if (central) putLE(h, (3u << 8) | 20u, 2);  // made by Unix
        putLE(h, 20, 2);                            // version needed
        putLE(h, 0, 2);                             // flags
        putLE(h, 8, 2);                             // deflated
        putLE(h, dosTime, 2);
        putLE(h, dosDate, 2);
        putLE(h, static_cast<std::uint32_t>(crc), 4);
        // Sizes go in 32-bit fields with no zip64 record, so both the packed and the full size
        // must stay below 4 GiB.
        putLE(h, static_cast<std::uint32_t>(packed.size()), 4);
        putLE(h, static_cast<std::uint32_t>(size), 4);
        putLE(h, static_cast<std::uint32_t>(name.size()), 2);
        putLE(h, 0, 2);  // extra field
        if (central) {
            putLE(h, 0, 2);               // comment
            putLE(h, 0, 2);               // disk
            putLE(h, 0, 2);               // internal attributes
            putLE(h, 0100644u << 16, 4);  // a regular file, rw-r--r--
            putLE(h, 0, 4);               // its local header's offset
        }
        return h + name;
    };
    // The local header and its data sit at offset 0, and the central directory follows them; the
    // end record gives its size and its offset, which is local.size().
    const std::string local = header(false) + packed, central = header(true);
    std::string end;
    putLE(end, 0x06054b50, 4);
    putLE(end, 0, 4);  // disk numbers
    // One entry on this disk and one in all.
    putLE(end, 1, 2);
    putLE(end, 1, 2);
    putLE(end, static_cast<std::uint32_t>(central.size()), 4);
    putLE(end, static_cast<std::uint32_t>(local.size()), 4);
    putLE(end, 0, 2);  // comment
    writeFile(path, local + central + end);
}

// The 6 KiB of content with seed 2 give the default entry the nonzero size the launcher's
// installed-check looks for.
archiveEntry indexEntry(const std::string& name = "Cache/LIVE/main_file_cache.idx255") {
    return {.name = name, .content = someBytes(6 * 1024, 2)};
}

// The two files the launcher's installed-check reads, a full data file named `dataName` and
// then the entries given.
void writeDataFileAnd(const std::string& path, const std::string& dataName, const std::vector<archiveEntry>& entries,
                      std::uint64_t dataSize = minimumCacheDataSize) {
    // The data file is written first so it is the first entry; appendZip adds the others after it.
    writeZeroFileZip(path, dataName, dataSize);
    test::appendZip(path, entries);
}

// A cache the launcher installs whole and then counts as installed, with the `extra` entries
// after its own: one made once per test program, copied, with the extra entries added.
void writeCache(const std::string& path, const std::vector<archiveEntry>& extra = {}) {
    // Function-local statics: the fixture cache is built once per test program on the first call,
    // and each later call only writes its bytes to `path`.
    static tempDir built;
    static const std::string cache = [] {
        writeDataFileAnd(built / "cache.zip", "Cache/LIVE/main_file_cache.dat2",
                         {{.name = "Cache/", .kind = entryKind::directory},
                          {.name = "Cache/LIVE/", .kind = entryKind::directory},
                          indexEntry(),
                          {.name = "Cache/LIVE/main_file_cache.idx0", .content = someBytes(70001, 3)}});
        return readFile(built / "cache.zip");
    }();
    writeFile(path, cache);
    // Extra entries go after the fixture's own, so the cache's earlier entries keep their places.
    if (!extra.empty()) test::appendZip(path, extra);
}

// Marks one entry of a zip as encrypted (AES-256), its data encrypted with it.
void encryptEntry(const std::string& path, const std::string& name) {
    // libzip writes the encrypted data when the archive is closed; on any failure the error text
    // is taken before zip_discard frees the handle.
    int code = 0;
    zip_t* z = zip_open(path.c_str(), 0, &code);
    if (z == nullptr) throw std::runtime_error("encryptEntry: cannot open " + path);
    const zip_int64_t index = zip_name_locate(z, name.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0 || zip_file_set_encryption(z, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret") != 0 ||
        zip_close(z) != 0) {
        const std::string why = zip_strerror(z);
        zip_discard(z);
        throw std::runtime_error("encryptEntry: " + name + ": " + why);
    }
}

// Changes the lowest bit of one byte; at() throws for an offset past the end.
void flipByte(const std::string& path, size_t offset) {
    std::string bytes = readFile(path);
    bytes.at(offset) = static_cast<char>(bytes.at(offset) ^ 0x01);
    writeFile(path, bytes);
}

// Parses as ordered_json so members keep their order and only what `edit` changes differs; the
// result is written back indented by two spaces.
void editManifest(const std::string& dir, const std::function<void(nlohmann::ordered_json&)>& edit) {
    auto doc = nlohmann::ordered_json::parse(readFile(dir + "/version.json"));
    edit(doc);
    writeFile(dir + "/version.json", doc.dump(2));
}

// Input files (the client is larger than the script's read piece, the path has a space) and a
// release directory that does not exist yet, two levels below the temporary directory.
class makeRelease : public ::testing::Test {
protected:
    // Each test gets its own temporary directory, so the fixture paths never collide between
    // tests.
    tempDir tmp;
    std::string client = tmp / "in/game client.jar";
    std::string cache = tmp / "in/cache.zip";
    // Nothing creates this directory: the tool must make both site/ and site/releases/main itself.
    std::string out = tmp / "site/releases/main";

    // Only the inputs are created here; the release directory is left for the tool to make.
    void SetUp() override {
        fs::create_directories(tmp / "in");
        writeJar(client);
        writeCache(cache);
    }

    // The full set of options for a good write; tests change one with setOption or dropOption and
    // keep the rest.
    std::vector<std::string> writeArgs() const {
        return {"--out",         out,         "--client",       client,       "--cache",   cache,
                "--primary-url", primaryBase, "--fallback-url", fallbackBase, "--version", releaseVersion,
                "--timestamp",   releaseTime};
    }

    // ASSERT_EQ here returns only from this helper; a test calling it goes on after a failed
    // write, with the failure already recorded.
    void writeRelease() {
        toolRun run = runTool(writeArgs());
        ASSERT_EQ(run.status, 0) << run.err;
    }
};

TEST_F(makeRelease, launcherReadsTheWrittenReleaseAsStrictJson) {
    // The 0644 modes checked below assume the umask 022 set here for the run.
    test::scopedUmask umask(022);
    toolRun run = runTool(writeArgs());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // One "wrote" line per file, in the order client, its index, cache, its index, manifest.
    EXPECT_EQ(lines(run.out),
              (std::vector<std::string>{"wrote " + out + "/client.jar", "wrote " + out + "/client.jar.blocks",
                                        "wrote " + out + "/cache.zip", "wrote " + out + "/cache.zip.blocks",
                                        "wrote " + out + "/version.json"}));

    const std::string document = readFile(out + "/version.json");
    const versionInfo expected{
        .Version = releaseVersion,
        .Timestamp = releaseTime,
        .ClientHash = fileSHA256Hex(client),
        .CacheHash = fileSHA256Hex(cache),
        .ClientURL = "https://static.quillmar.example/quillmar-hub/releases/main/client.jar",
        .CacheURL = "https://static.quillmar.example/quillmar-hub/releases/main/cache.zip",
        .ClientURLFallback = "https://download.quillmar.example/mirror/client.jar",
        .CacheURLFallback = "https://download.quillmar.example/mirror/cache.zip",
    };
    // decodeVersion is the launcher's manifest reader; the expected record comes from the inputs'
    // digests and the bases joined to the file names.
    const versionInfo decoded = decodeVersion(document);
    EXPECT_EQ(decoded, expected);

    // A strict JSON object of exactly the eight string members, equal to what the launcher read;
    // the lenient reader would have lost the version's spaces and cut it at the comma.
    const auto json = nlohmann::json::parse(document);
    ASSERT_TRUE(json.is_object());
    // Exactly eight members, all strings: nothing the launcher's record lacks.
    EXPECT_EQ(json.size(), 8u);
    for (const auto& [key, value] : json.items())
        EXPECT_TRUE(value.is_string()) << key;
    const versionInfo parsed{json.value("version", ""),
                             json.value("timestamp", ""),
                             json.value("client_hash", ""),
                             json.value("cache_hash", ""),
                             json.value("client_url", ""),
                             json.value("cache_url", ""),
                             json.value("client_url_fallback", ""),
                             json.value("cache_url_fallback", "")};
    EXPECT_EQ(decoded, parsed);
    // The lenient reader gives another version for the same document, which shows the comma and
    // spaces in releaseVersion really exercise the difference.
    EXPECT_NE(parseSimpleVersion(document).Version, decoded.Version);

    EXPECT_EQ(readFile(out + "/client.jar"), readFile(client));
    EXPECT_EQ(readFile(out + "/cache.zip"), readFile(cache));
    // Every published file, including both .blocks indexes, ends up 0644 under umask 022.
    for (const char* name : {"client.jar", "client.jar.blocks", "cache.zip", "cache.zip.blocks", "version.json"}) {
        EXPECT_EQ(test::fileMode(out + "/" + name), 0644u) << name;
    }
    // Nothing staged is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 5);
}

// The --timestamp default must be the time of the run in UTC, with whole seconds and a trailing Z.
TEST_F(makeRelease, timestampDefaultsToNowInUtc) {
    std::vector<std::string> args = writeArgs();
    dropOption(args, "--timestamp");
    // `before` and `after` bracket the run, so the stamp must lie between them.
    const auto before = std::chrono::system_clock::now();
    toolRun run = runTool(args);
    const auto after = std::chrono::system_clock::now();
    ASSERT_EQ(run.status, 0) << run.err;

    const std::string stamp = decodeVersion(readFile(out + "/version.json")).Timestamp;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(stamp, m, std::regex(R"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)Z)"))) << stamp;
    std::tm tm{};
    tm.tm_year = std::stoi(m[1]) - 1900;
    tm.tm_mon = std::stoi(m[2]) - 1;
    tm.tm_mday = std::stoi(m[3]);
    tm.tm_hour = std::stoi(m[4]);
    tm.tm_min = std::stoi(m[5]);
    tm.tm_sec = std::stoi(m[6]);
    // timegm reads the fields as UTC, matching the stamp's Z; mktime would apply the machine's
    // time zone.
    const auto stamped = std::chrono::system_clock::from_time_t(::timegm(&tm));
    // `before` is cut to whole seconds because the stamp has none: with before at 12:00:00.7 the
    // stamp 12:00:00 must still pass.
    EXPECT_GE(stamped, std::chrono::floor<std::chrono::seconds>(before)) << stamp;
    EXPECT_LE(stamped, after) << stamp;
}

TEST_F(makeRelease, fileAlreadyInPlaceIsNotCopiedOntoItself) {
    writeRelease();
    struct stat before{};
    // The inode is kept so the test can tell whether client.jar was rewritten rather than left
    // alone.
    ASSERT_EQ(::stat((out + "/client.jar").c_str(), &before), 0);
    const std::string newCache = tmp / "in/cache-2.zip";
    writeCache(newCache, {{.name = "Cache/LIVE/main_file_cache.idx1", .content = someBytes(4096, 3)}});

    std::vector<std::string> args = writeArgs();
    // The client passed is the release's own client.jar, so the tool writes neither it nor its
    // index: the output lists only the cache, its index and the manifest.
    setOption(args, "--client", out + "/client.jar");
    setOption(args, "--cache", newCache);
    toolRun run = runTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines(run.out),
              (std::vector<std::string>{"wrote " + out + "/cache.zip", "wrote " + out + "/cache.zip.blocks",
                                        "wrote " + out + "/version.json"}));

    struct stat after{};
    ASSERT_EQ(::stat((out + "/client.jar").c_str(), &after), 0);
    // The same inode shows the file was neither replaced by a new file nor renamed over.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readFile(out + "/client.jar"), readFile(client));
    const versionInfo info = decodeVersion(readFile(out + "/version.json"));
    EXPECT_EQ(info.ClientHash, fileSHA256Hex(client));
    // The manifest still records the unchanged client's digest next to the new cache's.
    EXPECT_EQ(info.CacheHash, fileSHA256Hex(newCache));
}

TEST_F(makeRelease, refusalLeavesAnEarlierReleaseAlone) {
    writeRelease();
    std::vector<std::string> names{"cache.zip", "cache.zip.blocks", "client.jar", "client.jar.blocks", "version.json"};
    std::vector<std::string> earlier;
    for (const std::string& n : names)
        earlier.push_back(readFile(out + "/" + n));

    std::vector<std::string> args = writeArgs();
    // The comma in the fallback URL makes the run fail; the different client shows the refusal
    // happens before any file of the earlier release is touched.
    setOption(args, "--client", tmp / "in/cache.zip");  // would change client.jar if it went ahead
    setOption(args, "--fallback-url", "https://download.quillmar.example/a,b");
    toolRun run = runTool(args);
    // Exit status 2 is what the tables give for bad arguments; problems with input files give 1.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");

    // The same five names, with nothing staged left beside them, and the bytes of each unchanged.
    std::vector<std::string> now;
    for (const auto& entry : fs::directory_iterator(out))
        now.push_back(entry.path().filename().string());
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, names);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(readFile(out + "/" + names[i]), earlier[i]) << names[i];
}

// What the launcher fetches to patch `older` into the file whose index is `indexPath`.
int64_t launcherFetches(const std::string& indexPath, const std::string& older, const std::string& digest) {
    auto index = parseBlockIndex(readFile(indexPath), digest);
    if (!index) throw std::runtime_error(index.error().message);
    auto sources = findKnownBlocks(*index, older);
    if (!sources) throw std::runtime_error(sources.error().message);
    return planPatch(index->header, *sources).fetchedBytes;
}

TEST_F(makeRelease, previousReleaseReportSaysWhatThePlayersFetchAndWhatDefeatsPatching) {
    // 3 MiB stored uncompressed, so its bytes appear as they are in both caches and a patch can
    // reuse them.
    const archiveEntry stable{.name = "Cache/LIVE/stable.dat", .content = someBytes(3 << 20, 8), .stored = true};
    writeCache(cache, {stable});
    writeRelease();
    const std::string previous = tmp / "previous";
    // The first release, kept as what players have before the next one is written.
    fs::copy(out, previous);
    // A small entry moves the stable one on (it is found all the same), and a large deflated entry
    // joins the cache: a patch fetches that one whole.
    const std::string newCache = tmp / "in/cache-2.zip";
    // big.dat holds 3 << 19 = 1,572,864 bytes and is deflated; only stored data can be found in
    // the old file, so a player fetches it whole.
    writeCache(newCache, {{.name = "Cache/LIVE/small.dat", .content = someBytes(1000, 7)},
                          stable,
                          {.name = "Cache/LIVE/big.dat", .content = someBytes(3 << 19, 9)}});

    std::vector<std::string> args = writeArgs();
    setOption(args, "--cache", newCache);
    args.insert(args.end(), {"--previous", previous});
    toolRun run = runTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> said;  // the report, after the files written
    // The report lines are what is left once the "wrote" lines are removed.
    for (const std::string& line : lines(run.out))
        if (!line.starts_with("wrote ")) said.push_back(line);
    // Three lines: client.jar, cache.zip, and the one deflated entry named.
    ASSERT_EQ(said.size(), 3u) << run.out;

    const int64_t clientLength = static_cast<int64_t>(fs::file_size(out + "/client.jar"));
    // The client is the same in both releases, so nothing of it is fetched, only its index.
    EXPECT_EQ(said[0], "client.jar: a player with the previous release fetches 0 of " + std::to_string(clientLength) +
                           " bytes (0.00%) in 0 range requests, plus the " +
                           std::to_string(fs::file_size(out + "/client.jar.blocks")) + "-byte index");

    // The figure is the launcher's own: its search and plan over the same pair give the same bytes.
    const int64_t fetched =
        launcherFetches(out + "/cache.zip.blocks", previous + "/cache.zip", fileSHA256Hex(out + "/cache.zip"));
    // At least big.dat's 1,572,864 bytes, which no block of the old cache can supply.
    EXPECT_GE(fetched, 3 << 19);
    const std::string cachePrefix = "cache.zip: a player with the previous release fetches " + std::to_string(fetched) +
                                    " of " + std::to_string(fs::file_size(out + "/cache.zip")) + " bytes";
    EXPECT_TRUE(said[1].starts_with(cachePrefix)) << said[1] << "\nexpected: " << cachePrefix;
    EXPECT_TRUE(said[2].starts_with("cache.zip: entry \"Cache/LIVE/big.dat\" is deflated (")) << said[2];
    EXPECT_NE(said[2].find("store it uncompressed"), std::string::npos) << said[2];
}

// --verify prints one "ok" line per asset and nothing on stderr.
TEST_F(makeRelease, verifyPassesOnAWrittenRelease) {
    writeRelease();
    toolRun run = runTool({"--verify", out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines(run.out), (std::vector<std::string>{"client.jar: ok", "cache.zip: ok"}));
    EXPECT_EQ(run.err, "");
}

// A missing index only costs players the saving, so --verify exits 0 and warns on stderr.
TEST_F(makeRelease, verifyOnlyWarnsOfAMissingIndex) {
    writeRelease();
    fs::remove(out + "/cache.zip.blocks");
    toolRun run = runTool({"--verify", out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines(run.out), (std::vector<std::string>{"client.jar: ok", "cache.zip: ok"}));
    EXPECT_EQ(lines(run.err), (std::vector<std::string>{"warning: cache.zip.blocks is missing: players download "
                                                        "cache.zip whole (write it with --index)"}));
}

// An http URL is allowed but warned about, both by the writing run for the option and by --verify
// for each manifest URL built from it.
TEST_F(makeRelease, plainHttpIsWarnedAboutWhenWrittenAndWhenVerified) {
    std::vector<std::string> args = writeArgs();
    setOption(args, "--primary-url", "http://static.quillmar.example/releases");
    toolRun written = runTool(args);
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(lines(written.err),
              (std::vector<std::string>{"warning: --primary-url http://static.quillmar.example/releases" +
                                        std::string(plainHttpNote)}));
    EXPECT_EQ(decodeVersion(readFile(out + "/version.json")).ClientURL,
              "http://static.quillmar.example/releases/client.jar");

    toolRun verified = runTool({"--verify", out});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(
        lines(verified.err),
        (std::vector<std::string>{
            "warning: client_url http://static.quillmar.example/releases/client.jar" + std::string(plainHttpNote),
            "warning: cache_url http://static.quillmar.example/releases/cache.zip" + std::string(plainHttpNote)}));
    EXPECT_EQ(lines(verified.out), (std::vector<std::string>{"client.jar: ok", "cache.zip: ok"}));
}

// --verify on a release damaged after it was written: the damage, and the text that must name it.
struct verifyFailure {
    const char* name;
    // Damages the release in dir; returns what --verify must print about it.
    std::function<std::string(const std::string& dir)> damage;
    // Digest and content findings go to stdout; errors about version.json itself go to stderr.
    bool onStdout;  // the finding of a digest check, rather than an error about the manifest
};

// Failures name the case rather than print its bytes.
void PrintTo(const verifyFailure& c, std::ostream* os) { *os << c.name; }

class verifyFinds : public makeRelease, public ::testing::WithParamInterface<verifyFailure> {};

// Each case damages a fresh release, and --verify must exit 1 with the case's text somewhere in
// the chosen stream.
TEST_P(verifyFinds, damageAndFails) {
    writeRelease();
    const std::string expected = GetParam().damage(out);
    toolRun run = runTool({"--verify", out});
    EXPECT_EQ(run.status, 1);
    const std::string& stream = GetParam().onStdout ? run.out : run.err;
    EXPECT_NE(stream.find(expected), std::string::npos) << "expected line: " << expected << "\nstdout:\n"
                                                        << run.out << "stderr:\n"
                                                        << run.err;
}

// The error format for version.json: "error: DIR/version.json: what".
std::string manifestError(const std::string& dir, const std::string& what) {
    return "error: " + dir + "/version.json: " + what;
}

// Builds the expected line from the digest the manifest records and the digest of the file as it
// is now.
std::string mismatch(const std::string& dir, const std::string& name) {
    const std::string key = name == "client.jar" ? "client_hash" : "cache_hash";
    const std::string recorded = nlohmann::json::parse(readFile(dir + "/version.json")).at(key);
    return name + ": mismatch: version.json has " + recorded + ", the file has " + fileSHA256Hex(dir + "/" + name);
}

const verifyFailure verifyFailures[] = {
    {"client_jar_one_byte_changed",
     [](const std::string& dir) {
         // Byte 1000 lies inside the jar, so the digest changes while the file is still as long as
         // before.
         flipByte(dir + "/client.jar", 1000);
         return mismatch(dir, "client.jar");
     },
     true},
    {"cache_zip_last_byte_changed",
     [](const std::string& dir) {
         // The last byte, so the change is in the zip's end record rather than any entry.
         flipByte(dir + "/cache.zip", fs::file_size(dir + "/cache.zip") - 1);
         return mismatch(dir, "cache.zip");
     },
     true},
    // An asset replaced, and its digest with it: the checks of the content still find it.
    {"client_jar_without_main_class",
     [](const std::string& dir) {
         // The jar and its recorded digest change together, so only the check of the jar's content
         // can find it.
         writeJar(dir + "/client.jar", "Manifest-Version: 1.0\r\n\r\n");
         editManifest(dir, [&](auto& doc) { doc["client_hash"] = fileSHA256Hex(dir + "/client.jar"); });
         return std::string("client.jar: its META-INF/MANIFEST.MF names no Main-Class, so java -jar cannot start it");
     },
     true},
    {"cache_zip_with_an_entry_the_launcher_skips",
     [](const std::string& dir) {
         // The cache and its digest change together; the check of its entries must find the "..".
         writeCache(dir + "/cache.zip", {{.name = "Cache/LIVE/../x", .content = "x"}});
         editManifest(dir, [&](auto& doc) { doc["cache_hash"] = fileSHA256Hex(dir + "/cache.zip"); });
         return std::string("cache.zip: entry \"Cache/LIVE/../x\": the launcher skips it (the name holds \"..\")");
     },
     true},
    {"cache_zip_missing",
     [](const std::string& dir) {
         fs::remove(dir + "/cache.zip");
         return std::string("cache.zip: cannot read: No such file or directory");
     },
     true},
    // An index left from another release only costs players the saving, but it is not what the
    // publisher meant to serve.
    {"client_jar_index_of_another_file",
     [](const std::string& dir) {
         // An index of another file: only its fit to client.jar tells it apart.
         fs::copy_file(dir + "/cache.zip.blocks", dir + "/client.jar.blocks", fs::copy_options::overwrite_existing);
         return std::string("client.jar.blocks: stale: it does not describe client.jar");
     },
     true},
    {"cache_zip_index_truncated",
     [](const std::string& dir) {
         // One byte short is enough for the index not to describe its file.
         fs::resize_file(dir + "/cache.zip.blocks", fs::file_size(dir + "/cache.zip.blocks") - 1);
         return std::string("cache.zip.blocks: stale: it does not describe cache.zip");
     },
     true},
    {"key_missing",
     [](const std::string& dir) {
         editManifest(dir, [](auto& doc) { doc.erase("cache_url_fallback"); });
         return manifestError(dir, "member \"cache_url_fallback\" is missing");
     },
     false},
    {"value_a_number",
     [](const std::string& dir) {
         editManifest(dir, [](auto& doc) { doc["version"] = 3; });
         return manifestError(dir, "member \"version\" is not a string");
     },
     false},
    {"digest_in_upper_case",
     [](const std::string& dir) {
         // The same digest in upper case: the manifest check asks for lower case only.
         editManifest(dir, [](auto& doc) {
             std::string d = doc["client_hash"];
             std::transform(d.begin(), d.end(), d.begin(), ::toupper);
             doc["client_hash"] = d;
         });
         return manifestError(dir, "member \"client_hash\" is not 64 lower-case hex digits");
     },
     false},
    {"key_in_other_letter_case",
     [](const std::string& dir) {
         // The same member under another letter case counts as missing, and the message names the
         // expected spelling.
         editManifest(dir, [](auto& doc) {
             doc["Cache_Hash"] = doc["cache_hash"];
             doc.erase("cache_hash");
         });
         return manifestError(dir, "member \"Cache_Hash\" should be \"cache_hash\"");
     },
     false},
    {"url_with_a_comma",
     [](const std::string& dir) {
         editManifest(dir, [](auto& doc) { doc["cache_url"] = "https://static.quillmar.example/a,b/cache.zip"; });
         return manifestError(dir,
                              "member \"cache_url\" https://static.quillmar.example/a,b/cache.zip contains a comma");
     },
     false},
    {"trailing_comma",
     [](const std::string& dir) {
         // The comma goes right after the last double quote, which is the end of the last string
         // value, before the closing brace.
         std::string doc = readFile(dir + "/version.json");
         doc.insert(doc.rfind('"') + 1, ",");
         writeFile(dir + "/version.json", doc);
         return manifestError(dir, "not strict JSON");
     },
     false},
    {"non_standard_constant",
     [](const std::string& dir) {
         std::string doc = readFile(dir + "/version.json");
         // Inserted right after the opening brace at offset 0, so NaN becomes the first member.
         doc.insert(1, "\"build\": NaN,");
         writeFile(dir + "/version.json", doc);
         return manifestError(dir, "not strict JSON: NaN is not JSON");
     },
     false},
    {"manifest_missing",
     [](const std::string& dir) {
         fs::remove(dir + "/version.json");
         return manifestError(dir, "No such file or directory");
     },
     false},
};

// Each case's name is the test name gtest shows.
INSTANTIATE_TEST_SUITE_P(, verifyFinds, ::testing::ValuesIn(verifyFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// One refused write: how the arguments differ from a good run, the exit status, and the option
// the one-line error must start with and the reason it must give.
struct refusalCase {
    // One refused write: how the arguments change, the exit status, and the text the error line
    // must start with and contain.
    const char* name;
    std::function<void(std::vector<std::string>& args, const std::string& tmp)> edit;
    int status;
    const char* option;
    const char* reason;
    // Runs the script as user nobody, for a permission error that a root test process would not
    // get.
    bool unprivileged = false;
};

void PrintTo(const refusalCase& c, std::ostream* os) { *os << c.name; }

class refuses : public makeRelease, public ::testing::WithParamInterface<refusalCase> {};

TEST_P(refuses, withOneLineAndWritesNothing) {
    const refusalCase& c = GetParam();
    // The temporary directory becomes 0755 so nobody can reach the inputs, and the client mode 0
    // so nobody cannot read it.
    if (c.unprivileged) {
        // The script runs as another user, who must reach the inputs but not read the client.
        ASSERT_EQ(::chmod(tmp.path.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(client.c_str(), 0), 0);
    }
    // The inputs are read first, to show afterwards that a refusal changes neither.
    const std::string clientBytes = readFile(client), cacheBytes = readFile(cache);
    std::vector<std::string> args = writeArgs();
    c.edit(args, tmp.path);
    toolRun run = runTool(args, c.unprivileged);

    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> errLines = lines(run.err);
    ASSERT_EQ(errLines.size(), 1u) << run.err;
    // The error line begins "error: " followed by the option, so a reader sees at once which
    // argument was refused.
    EXPECT_TRUE(errLines[0].starts_with("error: " + std::string(c.option))) << errLines[0];
    EXPECT_NE(errLines[0].find(c.reason), std::string::npos) << errLines[0];

    EXPECT_FALSE(fs::exists(out + "/version.json"));
    // Even the parent site/ directory must not exist: a refusal comes before the tool makes any
    // directory.
    EXPECT_FALSE(fs::exists(tmp / "site")) << "the release directory was created";
    EXPECT_EQ(readFile(client), clientBytes);
    EXPECT_EQ(readFile(cache), cacheBytes);
}

// An edit that removes one option and its value from the good arguments.
auto dropping(const char* option) {
    return [option](std::vector<std::string>& args, const std::string&) { dropOption(args, option); };
}

// An edit that sets one option to a fixed value.
auto setting(const char* option, std::string value) {
    return [option, value](std::vector<std::string>& args, const std::string&) { setOption(args, option, value); };
}

// The path under the test's temporary directory, known only when the case runs.
auto settingPath(const char* option, std::string rel) {
    // The path is built from the test's temporary directory when the edit runs, as fixture paths
    // are only known then.
    return [option, rel](std::vector<std::string>& args, const std::string& tmp) {
        setOption(args, option, tmp + "/" + rel);
    };
}

// unknown_option's "option" is the start of the message about the unrecognized argument rather
// than an option name.
const refusalCase refusalCases[] = {
    {"missing_out", dropping("--out"), 2, "--out", "is missing"},
    {"missing_client", dropping("--client"), 2, "--client", "is missing"},
    {"missing_cache", dropping("--cache"), 2, "--cache", "is missing"},
    {"missing_primary_url", dropping("--primary-url"), 2, "--primary-url", "is missing"},
    {"missing_fallback_url", dropping("--fallback-url"), 2, "--fallback-url", "is missing"},
    {"missing_version", dropping("--version"), 2, "--version", "is missing"},
    {"unknown_option", setting("--mirror-url", "https://third.example/r"), 2, "unrecognized arguments: --mirror-url",
     "--mirror-url"},
    {"verify_with_write_options",
     [](std::vector<std::string>& args, const std::string&) { args.insert(args.begin(), {"--verify", "x"}); }, 2,
     "--verify", "takes no other option"},
    {"empty_version", setting("--version", ""), 2, "--version", "is empty"},
    {"version_not_utf8", setting("--version", "1.4\xff"), 2, "--version", "is not valid UTF-8"},
    {"client_missing", settingPath("--client", "in/no-such.jar"), 1, "--client", "No such file or directory"},
    {"cache_missing", settingPath("--cache", "in/no-such.zip"), 1, "--cache", "No such file or directory"},
    {"client_is_a_directory", settingPath("--client", "in"), 1, "--client", "is a directory"},
    {"cache_is_a_directory", settingPath("--cache", "in"), 1, "--cache", "is a directory"},
    {"client_unreadable", [](std::vector<std::string>&, const std::string&) {}, 1, "--client", "Permission denied",
     true},
    {"out_is_a_file", settingPath("--out", "in/cache.zip"), 1, "--out", "is not a directory"},
    {"url_relative", setting("--primary-url", "static.quillmar.example/releases"), 2, "--primary-url",
     "is not an absolute http or https URL"},
    {"url_ftp", setting("--primary-url", "ftp://static.quillmar.example/releases"), 2, "--primary-url",
     "is not an absolute http or https URL"},
    {"url_file", setting("--primary-url", "file:///srv/releases"), 2, "--primary-url",
     "is not an absolute http or https URL"},
    {"url_without_host", setting("--primary-url", "https:///releases"), 2, "--primary-url", "has no host"},
    {"url_bad_port", setting("--primary-url", "https://static.quillmar.example:99999/r"), 2, "--primary-url",
     "has an invalid port"},
    {"url_space", setting("--primary-url", "https://static.quillmar.example/my releases"), 2, "--primary-url",
     "white space"},
    {"url_tab", setting("--primary-url", "https://static.quillmar.example/a\tb"), 2, "--primary-url", "white space"},
    {"url_line_feed", setting("--primary-url", "https://static.quillmar.example/r\n"), 2, "--primary-url",
     "white space"},
    {"url_comma", setting("--primary-url", "https://static.quillmar.example/a,b"), 2, "--primary-url", "a comma"},
    {"url_double_quote", setting("--primary-url", "https://static.quillmar.example/a\"b"), 2, "--primary-url",
     "a double quote"},
    {"url_brace", setting("--primary-url", "https://static.quillmar.example/{id}"), 2, "--primary-url", "a brace"},
    {"url_query", setting("--primary-url", "https://static.quillmar.example/r?t=1"), 2, "--primary-url", "a query"},
    {"url_empty_query", setting("--primary-url", "https://static.quillmar.example/r?"), 2, "--primary-url", "a query"},
    {"url_fragment", setting("--primary-url", "https://static.quillmar.example/r#top"), 2, "--primary-url",
     "a fragment"},
    {"fallback_url_comma", setting("--fallback-url", "https://download.quillmar.example/a,b"), 2, "--fallback-url",
     "a comma"},
    {"fallback_same_as_primary", setting("--fallback-url", primaryBase), 2, "--fallback-url",
     "is the same as --primary-url"},
    {"fallback_same_but_for_slash_and_case",
     setting("--fallback-url", "https://STATIC.quillmar.example/quillmar-hub/releases/main"), 2, "--fallback-url",
     "is the same as --primary-url"},
};

INSTANTIATE_TEST_SUITE_P(, refuses, ::testing::ValuesIn(refusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Takes the arguments by value, so writeArgs() can be passed directly and changed.
std::vector<std::string> withOption(std::vector<std::string> args, const std::string& option,
                                    const std::string& value) {
    setOption(args, option, value);
    return args;
}

// Sorted, so a directory's files compare equal to a fixed list whatever order the system lists
// them in.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ---- clients java -jar could not start ----

struct unusualClient {
    const char* name;
    std::function<void(const std::string& path)> write;
    // Text that must appear in the refusal, the warning and --verify's finding alike.
    const char* reason;
};

void PrintTo(const unusualClient& c, std::ostream* os) { *os << c.name; }

class clientRefused : public makeRelease, public ::testing::WithParamInterface<unusualClient> {};

// Refused with one line and nothing written; --allow-unusual publishes it with one warning;
// --verify finds it, and accepts it with --allow-unusual. Java itself cannot start it either.
TEST_P(clientRefused, unlessAllowedAndJavaCannotStartIt) {
    const unusualClient& c = GetParam();
    const std::string odd = tmp / "in/odd client.jar";
    // The path has a space, like the fixture client, so quoting in messages is tested too.
    c.write(odd);

    toolRun refused = runTool(withOption(writeArgs(), "--client", odd));
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_EQ(refused.out, "");
    // The refusal is one line and names the --client path before the reason.
    EXPECT_EQ(lines(refused.err).size(), 1u) << refused.err;
    EXPECT_TRUE(refused.err.starts_with("error: --client " + odd + ": ")) << refused.err;
    EXPECT_NE(refused.err.find(c.reason), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(tmp / "site"));

    std::vector<std::string> allowed = withOption(writeArgs(), "--client", odd);
    allowed.push_back("--allow-unusual");
    toolRun published = runTool(allowed);
    EXPECT_EQ(published.status, 0) << published.err;
    // --allow-unusual turns the refusal into exactly one warning with the same reason, and the
    // client is published byte for byte.
    ASSERT_EQ(lines(published.err).size(), 1u) << published.err;
    EXPECT_TRUE(published.err.starts_with("warning: --client " + odd + ": ")) << published.err;
    EXPECT_NE(published.err.find(c.reason), std::string::npos) << published.err;
    EXPECT_EQ(readFile(out + "/client.jar"), readFile(odd));

    toolRun verified = runTool({"--verify", out});
    EXPECT_EQ(verified.status, 1);
    // --verify still reports the client, on stdout, with the same reason, while the cache passes;
    // with --allow-unusual it reports both ok and exits 0.
    ASSERT_EQ(lines(verified.out).size(), 2u) << verified.out;
    EXPECT_TRUE(lines(verified.out)[0].starts_with("client.jar: ")) << verified.out;
    EXPECT_NE(lines(verified.out)[0].find(c.reason), std::string::npos) << verified.out;
    EXPECT_EQ(lines(verified.out)[1], "cache.zip: ok");
    toolRun verifiedAllowed = runTool({"--verify", out, "--allow-unusual"});
    EXPECT_EQ(verifiedAllowed.status, 0) << verifiedAllowed.err;
    EXPECT_EQ(lines(verifiedAllowed.out), (std::vector<std::string>{"client.jar: ok", "cache.zip: ok"}));
    EXPECT_EQ(lines(verifiedAllowed.err).size(), 1u) << verifiedAllowed.err;

    // A real java -jar run on the same file fails too.
    const test::programRun java = test::runProgram({test::realJavaExecutable(), "-jar", odd});
    EXPECT_NE(java.status, 0) << java.output;
}

// manifest_damaged stores the manifest uncompressed, so its text lies in the zip as written and
// the flipped byte damages the entry data.
const unusualClient unusualClients[] = {
    {"not_a_zip", [](const std::string& path) { writeFile(path, someBytes(4096, 5)); }, "not a jar: not a zip archive"},
    {"zip_without_manifest",
     [](const std::string& path) { writeZip(path, {{.name = "quillmar/Client.class", .content = "x"}}); },
     "a jar without META-INF/MANIFEST.MF"},
    {"manifest_without_main_class",
     [](const std::string& path) { writeJar(path, "Manifest-Version: 1.0\r\nCreated-By: tests\r\n\r\n"); },
     "names no Main-Class"},
    {"main_class_empty", [](const std::string& path) { writeJar(path, "Manifest-Version: 1.0\r\nMain-Class: \r\n"); },
     "names no Main-Class"},
    // Main-Class counts only in the main section, which ends at the first empty line.
    {"main_class_in_an_entry_section",
     [](const std::string& path) {
         // After the empty line, Main-Class belongs to the entry section for the class file and
         // does not count.
         writeJar(path, "Manifest-Version: 1.0\r\n\r\nName: quillmar/Client.class\r\nMain-Class: quillmar.Client\r\n");
     },
     "names no Main-Class"},
    {"manifest_line_without_space",
     [](const std::string& path) { writeJar(path, "Manifest-Version: 1.0\nMain-Class:quillmar.Client\n"); },
     "line 2 of its META-INF/MANIFEST.MF is not \"Name: value\""},
    {"manifest_damaged",
     [](const std::string& path) {
         writeZip(path, {{.name = "META-INF/MANIFEST.MF", .content = runnableManifest, .stored = true}});
         test::flipByteAfter(path, "Main-Class", 3);
     },
     "its META-INF/MANIFEST.MF cannot be read"},
};

INSTANTIATE_TEST_SUITE_P(, clientRefused, ::testing::ValuesIn(unusualClients),
                         [](const auto& info) { return std::string(info.param.name); });

// Each manifest form is one java accepts, so the tool must publish it without an error or a
// warning.
TEST_F(makeRelease, clientManifestIsReadAsJavaReadsIt) {
    // Header names regardless of letter case, a continued line, LF line ends, a manifest named in
    // another letter case: java -jar finds the Main-Class in each.
    for (const auto& [manifestName, manifest] : std::vector<std::pair<std::string, std::string>>{
             {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nmain-class: quillmar.Client\n"},
             {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: quillmar.Cli\r\n ent\r\n\r\n"},
             {"meta-inf/manifest.mf", runnableManifest}}) {
        // Overwrites the fixture client each round, so each run sees a zip holding only that
        // manifest.
        writeZip(client, {{.name = manifestName, .content = manifest}});
        toolRun run = runTool(writeArgs());
        EXPECT_EQ(run.status, 0) << manifestName << ": " << run.err;
        EXPECT_EQ(run.err, "");
    }
}

// ---- caches the launcher would not install whole, or not count as installed ----

struct unusualCache {
    // Same as for clients, the text every refusal, warning and finding must contain.
    const char* name;
    std::function<void(const std::string& path)> write;
    const char* reason;
    // For a file recorded without owner read or write, which the launcher installs with both: the
    // mode it gives "main_file_cache.idx1" under umask 022. -1: the launcher does not install it whole.
    int launcherMode = -1;
};

void PrintTo(const unusualCache& c, std::ostream* os) { *os << c.name; }

class cacheRefused : public makeRelease, public ::testing::WithParamInterface<unusualCache> {};

// The run pattern of clientRefused for a cache: refused, published with one warning, found by
// --verify and accepted with --allow-unusual.
TEST_P(cacheRefused, unlessAllowed) {
    const unusualCache& c = GetParam();
    const std::string odd = tmp / "in/odd cache.zip";
    c.write(odd);

    toolRun refused = runTool(withOption(writeArgs(), "--cache", odd));
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(lines(refused.err).size(), 1u) << refused.err;
    EXPECT_TRUE(refused.err.starts_with("error: --cache " + odd + ": ")) << refused.err;
    EXPECT_NE(refused.err.find(c.reason), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(tmp / "site"));

    std::vector<std::string> allowed = withOption(writeArgs(), "--cache", odd);
    allowed.push_back("--allow-unusual");
    toolRun published = runTool(allowed);
    EXPECT_EQ(published.status, 0) << published.err;
    ASSERT_EQ(lines(published.err).size(), 1u) << published.err;
    EXPECT_TRUE(published.err.starts_with("warning: --cache " + odd + ": ")) << published.err;
    EXPECT_NE(published.err.find(c.reason), std::string::npos) << published.err;
    // All five files are written, so a publishing run with a warning is otherwise a normal
    // release.
    EXPECT_EQ(filesIn(out), (std::vector<std::string>{"cache.zip", "cache.zip.blocks", "client.jar",
                                                      "client.jar.blocks", "version.json"}));

    toolRun verified = runTool({"--verify", out});
    EXPECT_EQ(verified.status, 1);
    ASSERT_EQ(lines(verified.out).size(), 2u) << verified.out;
    EXPECT_EQ(lines(verified.out)[0], "client.jar: ok");
    EXPECT_TRUE(lines(verified.out)[1].starts_with("cache.zip: ")) << verified.out;
    EXPECT_NE(lines(verified.out)[1].find(c.reason), std::string::npos) << verified.out;
    toolRun verifiedAllowed = runTool({"--verify", out, "--allow-unusual"});
    EXPECT_EQ(verifiedAllowed.status, 0) << verifiedAllowed.err;
    EXPECT_EQ(lines(verifiedAllowed.out), (std::vector<std::string>{"client.jar: ok", "cache.zip: ok"}));
}

// The same caches through the launcher's own extractor and installed-check, into a fresh home:
// each fails to unpack, leaves a cache that does not count as installed, or lands other than
// recorded.
TEST_P(cacheRefused, launcherDoesNotInstallItAsRecorded) {
    const unusualCache& c = GetParam();
    const std::string odd = tmp / "in/odd cache.zip";
    c.write(odd);
    // HOME points into the temporary directory, so cacheDir() names a fresh place for this test.
    test::scopedEnv home("HOME", tmp / "home");
    // umask 022 fixes the modes the launcher gives, which launcherMode records.
    test::scopedUmask umask(022);
    ASSERT_TRUE(makeDirs(cacheDir()));
    const result<> unpacked = extractCacheZip(odd, cacheDir());
    if (c.launcherMode < 0) {
        // Either failure passes: the archive not unpacked, or unpacked but not counted as
        // installed.
        EXPECT_TRUE(!unpacked || !isCacheInstalled()) << "the launcher unpacked it and counts it as installed";
        return;
    }
    ASSERT_TRUE(unpacked) << unpacked.error().message;
    EXPECT_TRUE(isCacheInstalled());
    // The mode the launcher gives the file under umask 022; each case's launcherMode is the
    // recorded bits plus owner read and write.
    EXPECT_EQ(test::fileMode(cacheDir() + "/main_file_cache.idx1"), static_cast<unsigned>(c.launcherMode));
}

// The fixture cache itself must install and count as installed, so any refusal in the table comes
// from what a case adds.
TEST_F(makeRelease, launcherInstallsTheFixtureCacheWhole) {
    test::scopedEnv home("HOME", tmp / "home");
    ASSERT_TRUE(makeDirs(cacheDir()));
    const result<> unpacked = extractCacheZip(cache, cacheDir());
    ASSERT_TRUE(unpacked) << unpacked.error().message;
    EXPECT_TRUE(isCacheInstalled());
}

// A cache with one entry added after its own files.
auto cacheWith(std::vector<archiveEntry> extra) {
    return [extra](const std::string& path) { writeCache(path, extra); };
}

// The modes in the table follow from adding owner read and write: 0444 and 0244 give 0644, 0000
// gives 0600, and an entry with no bits recorded gets 0644.
const unusualCache unusualCaches[] = {
    {"not_a_zip", [](const std::string& path) { writeFile(path, someBytes(70001, 2)); }, "not a zip archive"},
    {"data_file_one_byte_short",
     [](const std::string& path) {
         writeDataFileAnd(path, "main_file_cache.dat2", {indexEntry()}, minimumCacheDataSize - 1);
     },
     "main_file_cache.dat2 holds 49999999 bytes"},
    {"data_file_missing", [](const std::string& path) { writeZip(path, {indexEntry()}); },
     "no main_file_cache.dat2 at the top of the cache"},
    // "cache/" is not a root the launcher knows: the files land in cache/LIVE/ below the cache.
    {"rooted_at_lower_case_cache",
     [](const std::string& path) {
         writeDataFileAnd(path, "cache/LIVE/main_file_cache.dat2", {indexEntry("cache/LIVE/main_file_cache.idx255")});
     },
     "no main_file_cache.dat2 at the top of the cache"},
    {"index_empty",
     [](const std::string& path) {
         writeDataFileAnd(path, "Cache/LIVE/main_file_cache.dat2", {{.name = "Cache/LIVE/main_file_cache.idx255"}});
     },
     "main_file_cache.idx255 holds 0 bytes"},
    {"index_is_a_directory",
     [](const std::string& path) {
         writeDataFileAnd(path, "Cache/LIVE/main_file_cache.dat2",
                          {{.name = "Cache/LIVE/main_file_cache.idx255/", .kind = entryKind::directory}});
     },
     "main_file_cache.idx255 is a directory"},
    {"entry_compressed_with_bzip2",
     cacheWith({{.name = "Cache/LIVE/main_file_cache.idx1", .content = "bz", .zipMethod = ZIP_CM_BZIP2}}),
     "entry \"Cache/LIVE/main_file_cache.idx1\" is compressed with bzip2"},
    {"entry_encrypted",
     [](const std::string& path) {
         writeCache(path, {{.name = "Cache/LIVE/main_file_cache.idx1", .content = "secret data"}});
         encryptEntry(path, "Cache/LIVE/main_file_cache.idx1");
     },
     "entry \"Cache/LIVE/main_file_cache.idx1\" is encrypted"},
    {"entry_damaged",
     [](const std::string& path) {
         writeCache(path, {{.name = "Cache/LIVE/main_file_cache.idx1",
                            .content = "<index 1> " + someBytes(500, 9),
                            .stored = true}});
         test::flipByteAfter(path, "<index 1>", 20);
     },
     "entry \"Cache/LIVE/main_file_cache.idx1\" is damaged"},
    {"file_where_a_directory_is_needed",
     cacheWith({{.name = "Cache/LIVE/maps", .content = "a file"}, {.name = "Cache/LIVE/maps/m0.dat", .content = "m"}}),
     "entry \"Cache/LIVE/maps/m0.dat\" needs a directory where entry \"Cache/LIVE/maps\" wrote a file"},
    {"file_where_a_directory_was_made",
     cacheWith({{.name = "LIVE/maps/m0.dat", .content = "m"}, {.name = "Cache/maps", .content = "a file"}}),
     "entry \"Cache/maps\" is a file where entry \"LIVE/maps/m0.dat\" made a directory"},
    {"file_named_as_the_cache_directory", cacheWith({{.name = "Cache/LIVE/.", .content = "x"}}),
     "entry \"Cache/LIVE/.\" names the cache directory itself"},
    // Files the launcher gives owner read and write, whatever their entry records: an earlier
    // launcher made them so, and no later release could replace them nor the game read them.
    {"entry_read_only_on_unix", cacheWith({{.name = "Cache/LIVE/main_file_cache.idx1", .content = "i", .mode = 0444}}),
     "entry \"Cache/LIVE/main_file_cache.idx1\" is recorded with mode 0444, without owner write; the launcher "
     "unpacks it with owner read and write",
     0644},
    {"entry_without_owner_read_on_unix",
     cacheWith({{.name = "Cache/LIVE/main_file_cache.idx1", .content = "i", .mode = 0244}}),
     "entry \"Cache/LIVE/main_file_cache.idx1\" is recorded with mode 0244, without owner read;", 0644},
    {"entry_without_any_bits_on_unix",
     cacheWith({{.name = "Cache/LIVE/main_file_cache.idx1", .content = "i", .mode = 0}}),
     "entry \"Cache/LIVE/main_file_cache.idx1\" is recorded with mode 0000, without owner read and write;", 0600},
    {"entry_read_only_on_msdos",
     cacheWith({{.name = "Cache/LIVE/main_file_cache.idx1", .content = "i", .mode = 0444, .madeByHost = 0}}),
     "entry \"Cache/LIVE/main_file_cache.idx1\" is recorded read-only (MS-DOS attributes), without owner write;", 0644},
    {"entry_from_a_host_that_records_no_bits",
     cacheWith({{.name = "Cache/LIVE/main_file_cache.idx1", .content = "i", .madeByHost = 10}}),
     "entry \"Cache/LIVE/main_file_cache.idx1\" is recorded without any permission bits (made on host 10), "
     "without owner read and write;",
     0644},
};

INSTANTIATE_TEST_SUITE_P(, cacheRefused, ::testing::ValuesIn(unusualCaches),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- one table of entry names through the launcher and the tool ----

enum class launcherOutcome { installed, skipped, fails };
using enum launcherOutcome;

// One entry name, what the launcher does with an archive holding only it, and where it lands when
// installed.
struct entryNameCase {
    const char* label;
    archiveEntry entry;
    launcherOutcome outcome;
    const char* place = "";      // where an installed entry lands, relative to the cache directory
    bool rootDirectory = false;  // a known root's own directory entry: skipped by design, accepted
};

void PrintTo(const entryNameCase& c, std::ostream* os) { *os << c.label; }

class cacheEntryName : public makeRelease, public ::testing::WithParamInterface<entryNameCase> {};

// The launcher unpacks an archive of this one entry; the tool checks a cache that adds it to the
// fixture's files. The tool accepts exactly what the launcher installs, and the roots' own
// directory entries, and places what it accepts where the launcher does.
TEST_P(cacheEntryName, isAcceptedByTheToolExactlyWhenTheLauncherInstallsIt) {
    // Runs one name through both the launcher's extractor and the tool, and checks they agree.
    const entryNameCase& c = GetParam();
    archiveEntry entry = c.entry;
    // File entries get fixed content, so an installed file can be compared with what the entry
    // held.
    if (entry.kind == entryKind::file) entry.content = "entry data";

    const std::string alone = tmp / "in/alone.zip";
    writeZip(alone, {entry});
    const std::string dest = tmp / "dest";
    fs::create_directories(dest);
    const result<> unpacked = extractCacheZip(alone, dest);
    // The launcher's outcome: unpacked into an empty directory is skipped, unpacked to the
    // expected place is installed, and anything else, including an error, is fails.
    launcherOutcome seen = fails;
    if (unpacked) {
        const std::string target = dest + "/" + c.place;
        const bool there = entry.kind == entryKind::directory
                               ? fs::is_directory(target)
                               : fs::is_regular_file(target) && readFile(target) == entry.content;
        seen = fs::is_empty(dest) ? skipped : there ? installed : fails;
    }
    EXPECT_EQ(seen, c.outcome) << (unpacked ? std::string("unpacked") : unpacked.error().message);

    const std::string withEntry = tmp / "in/with entry.zip";
    writeCache(withEntry, {entry});
    toolRun run = runTool(withOption(writeArgs(), "--cache", withEntry));
    // The tool must accept exactly what the launcher installs, plus the roots' own directory
    // entries.
    const bool accepted = c.outcome == installed || c.rootDirectory;
    EXPECT_EQ(run.status, accepted ? 0 : 1) << run.err;
    if (!accepted) {
        EXPECT_TRUE(run.err.starts_with("error: --cache " + withEntry + ": entry ")) << run.err;
    }
    if (c.outcome != installed) return;

    // Both put it in the same place: a probe entry of the other kind at that place ("./" keeps
    // the name from being taken for a root) stops the launcher, and the tool names the clash.
    const std::string place = c.place;
    // A probe of the other kind at the same place: a file where the entry made a directory, or a
    // directory below where it wrote a file.
    const archiveEntry probe = entry.kind == entryKind::directory
                                   ? archiveEntry{.name = "./" + place, .content = "probe"}
                                   : archiveEntry{.name = "./" + place + "/probe", .content = "probe"};
    const std::string clash = tmp / "in/clash.zip";
    writeZip(clash, {entry, probe});
    fs::remove_all(dest);
    fs::create_directories(dest);
    // The launcher must fail on the pair, which shows the entry really lands at `place`.
    EXPECT_FALSE(extractCacheZip(clash, dest)) << "the launcher wrote both " << entry.name << " and " << probe.name;
    const std::string withClash = tmp / "in/with clash.zip";
    writeCache(withClash, {entry, probe});
    toolRun clashRun = runTool(withOption(writeArgs(), "--cache", withClash));
    EXPECT_EQ(clashRun.status, 1) << clashRun.err;
    // The tool must fail too and name the first entry in its message.
    EXPECT_NE(clashRun.err.find("entry \"" + entry.name + "\""), std::string::npos) << clashRun.err;
}

// Backslashes count as separators and one known root is taken off: "LIVE/LIVE/x.dat" lands at
// "LIVE/x.dat", while the lower-case "cache/" is no root and is kept.
const entryNameCase entryNames[] = {
    {"top_level_file", {.name = "main_file_cache.idx1"}, installed, "main_file_cache.idx1"},
    {"below_cache_live", {.name = "Cache/LIVE/main_file_cache.idx1"}, installed, "main_file_cache.idx1"},
    {"backslashes", {.name = "Cache\\LIVE\\main_file_cache.idx1"}, installed, "main_file_cache.idx1"},
    {"below_cache", {.name = "Cache/maps/m0.dat"}, installed, "maps/m0.dat"},
    {"below_live", {.name = "LIVE/maps/m0.dat"}, installed, "maps/m0.dat"},
    {"below_the_home_layout", {.name = ".quillmar_live/cache/LIVE/maps/m0.dat"}, installed, "maps/m0.dat"},
    {"root_taken_off_once", {.name = "LIVE/LIVE/x.dat"}, installed, "LIVE/x.dat"},
    {"root_in_lower_case_kept", {.name = "cache/LIVE/x.dat"}, installed, "cache/LIVE/x.dat"},
    {"root_without_slash", {.name = "Cache/LIVE"}, installed, "LIVE"},
    {"absolute_name", {.name = "/etc/x.dat"}, installed, "etc/x.dat"},
    {"doubled_slash_and_dot", {.name = "Cache/LIVE/maps//./m0.dat"}, installed, "maps/m0.dat"},
    {"directory", {.name = "Cache/LIVE/maps/", .kind = entryKind::directory}, installed, "maps"},
    {"root_cache_live_directory", {.name = "Cache/LIVE/", .kind = entryKind::directory}, skipped, "", true},
    {"root_cache_directory", {.name = "Cache/", .kind = entryKind::directory}, skipped, "", true},
    {"root_live_directory", {.name = "LIVE/", .kind = entryKind::directory}, skipped, "", true},
    {"root_home_layout_directory",
     {.name = ".quillmar_live/cache/LIVE/", .kind = entryKind::directory},
     skipped,
     "",
     true},
    // MS-DOS attributes: the directory bit makes it a directory without a trailing "/".
    {"root_as_msdos_directory",
     {.name = "Cache\\LIVE\\", .kind = entryKind::directory, .madeByHost = 0},
     skipped,
     "",
     true},
    {"root_as_msdos_file", {.name = "Cache\\LIVE\\", .madeByHost = 0}, skipped},
    {"parent_reference", {.name = "../x.dat"}, skipped},
    {"parent_reference_inside", {.name = "Cache/LIVE/a/../../x.dat"}, skipped},
    {"two_dots_in_a_name", {.name = "Cache/LIVE/a..b"}, skipped},
    {"parent_directory", {.name = "Cache/LIVE/../", .kind = entryKind::directory}, skipped},
    {"file_named_dot", {.name = "Cache/LIVE/."}, fails},
};

INSTANTIATE_TEST_SUITE_P(, cacheEntryName, ::testing::ValuesIn(entryNames),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- signing: --sign-key, --sequence and --verify --public-key, read back by the launcher ----

// An Ed25519 key pair made by openssl as a publisher makes one: KEY.pem and KEY.pub.pem.
struct keyFiles {
    // The private key file the tool signs with.
    std::string privatePem;
    std::string publicPem;
    std::string publicBase64;  // the base64 line of the public PEM, as a build carries it
};

// The paths are placed inside single quotes in a shell command, so they must not contain a single
// quote; any openssl failure throws.
keyFiles makeKeyFiles(const std::string& dir, const std::string& name) {
    keyFiles key{dir + "/" + name + ".pem", dir + "/" + name + ".pub.pem", ""};
    const std::string command = "openssl genpkey -algorithm ed25519 -out '" + key.privatePem +
                                "' 2>/dev/null && openssl pkey -in '" + key.privatePem + "' -pubout -out '" +
                                key.publicPem + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a key");
    // The public key's base64 is the PEM's lines without the "-----" marker lines, joined.
    for (const std::string& line : lines(readFile(key.publicPem)))
        if (!line.starts_with("-----")) key.publicBase64 += line;
    return key;
}

// Two key pairs: A signs, and B shows a signature is checked against the right key.
class signedMakeRelease : public makeRelease {
protected:
    void SetUp() override {
        makeRelease::SetUp();
        keyA = makeKeyFiles(tmp.path, "a");
        keyB = makeKeyFiles(tmp.path, "b");
    }
    // An empty sequence leaves out --sequence, so the tool chooses the number.
    std::vector<std::string> signedArgs(const std::string& sequence) const {
        std::vector<std::string> args = writeArgs();
        args.insert(args.end(), {"--sign-key", keyA.privatePem});
        if (!sequence.empty()) args.insert(args.end(), {"--sequence", sequence});
        return args;
    }
    std::string signature() const { return readFile(out + "/version.json.sig"); }
    std::string manifest() const { return readFile(out + "/version.json"); }

    keyFiles keyA, keyB;
};

// The launcher's own check accepts what the tool signs, under the signing key only, and the tool
// names the key as the launcher's --version does.
TEST_F(signedMakeRelease, launcherAcceptsTheSignatureItWrites) {
    // umask 022 so the signature file's mode can be checked as 0644.
    test::scopedUmask umask(022);
    toolRun run = runTool(signedArgs("42"));
    ASSERT_EQ(run.status, 0) << run.err;
    // The fingerprint the launcher computes from the key is what the tool must print after "signed
    // with".
    const auto fingerprint = manifestKeyFingerprint(keyA.publicBase64);
    ASSERT_TRUE(fingerprint);
    EXPECT_EQ(lines(run.out),
              (std::vector<std::string>{"wrote " + out + "/client.jar", "wrote " + out + "/client.jar.blocks",
                                        "wrote " + out + "/cache.zip", "wrote " + out + "/cache.zip.blocks",
                                        "wrote " + out + "/version.json", "wrote " + out + "/version.json.sig",
                                        "signed with " + *fingerprint + ", sequence 42"}));
    EXPECT_EQ(test::fileMode(out + "/version.json.sig"), 0644u);

    // The last argument is the lowest sequence accepted; the signed release with sequence 42
    // passes at 42 and returns 42.
    auto accepted = checkManifestSignature(signature(), manifest(), {keyA.publicBase64}, 42);
    ASSERT_TRUE(accepted) << accepted.error().message;
    EXPECT_EQ(*accepted, 42u);
    // Another key, one added byte in the manifest, or a minimum of 43 above the signed 42 must
    // each be refused.
    EXPECT_FALSE(checkManifestSignature(signature(), manifest(), {keyB.publicBase64}, 0));
    EXPECT_FALSE(checkManifestSignature(signature(), manifest() + " ", {keyA.publicBase64}, 0));
    EXPECT_FALSE(checkManifestSignature(signature(), manifest(), {keyA.publicBase64}, 43));
}

TEST_F(signedMakeRelease, verifyChecksTheSignatureAgainstThePublicKeys) {
    // One change to a signed release, the public keys given to --verify, and what it must end
    // with.
    struct verifyCase {
        const char* name;
        std::function<void()> change;  // made to the signed release
        std::vector<std::string> keys;
        int status;
        // Only the start of the line is compared, since the rest holds the key fingerprint.
        std::string lastLine;  // prefix of the last line of standard output
    };
    const verifyCase cases[] = {
        {"the signing key", [] {}, {keyA.publicPem}, 0, "version.json.sig: ok (sequence 7, key SHA256:"},
        {"either of two keys", [] {}, {keyB.publicPem, keyA.publicPem}, 0, "version.json.sig: ok (sequence 7"},
        {"another key", [] {}, {keyB.publicPem}, 1, "version.json.sig: does not match version.json under SHA256:"},
        {"manifest changed after signing",
         [this] { writeFile(out + "/version.json", manifest() + " "); },
         {keyA.publicPem},
         1,
         "version.json.sig: does not match"},
        {"no signature",
         [this] { fs::remove(out + "/version.json.sig"); },
         {keyA.publicPem},
         1,
         "version.json.sig: cannot read"},
        {"garbled signature",
         [this] { writeFile(out + "/version.json.sig", signature() + "extra\n"); },
         {keyA.publicPem},
         1,
         "version.json.sig: malformed: not three lines"},
    };
    // Each case writes a new signed release, so one case's damage does not carry over to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        toolRun written = runTool(signedArgs("7"));
        ASSERT_EQ(written.status, 0) << written.err;
        c.change();
        std::vector<std::string> args{"--verify", out};
        for (const std::string& key : c.keys)
            args.insert(args.end(), {"--public-key", key});
        toolRun run = runTool(args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        ASSERT_FALSE(lines(run.out).empty()) << run.err;
        EXPECT_TRUE(lines(run.out).back().starts_with(c.lastLine)) << run.out;
    }
}

TEST_F(signedMakeRelease, sequenceDefaultsToNowAndNeverGoesDown) {
    const auto before = std::chrono::system_clock::now();
    toolRun run = runTool(signedArgs(""));
    const auto after = std::chrono::system_clock::now();
    ASSERT_EQ(run.status, 0) << run.err;
    auto sequence = parseManifestSignature(signature());
    ASSERT_TRUE(sequence) << sequence.error().message;
    // Whole seconds since the epoch, cut toward zero.
    const auto seconds = [](auto t) {
        return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    };
    // The default sequence is the run's time in seconds: between `before` and `after`.
    EXPECT_GE(static_cast<std::int64_t>(sequence->sequence), seconds(before));
    EXPECT_LE(static_cast<std::int64_t>(sequence->sequence), seconds(after));

    // A lower number than the release in place would be refused by every launcher that took it.
    const std::string earlier = signature(), earlierManifest = manifest();
    // One below the sequence in place must be refused with status 2, and both the signature and
    // the manifest kept.
    toolRun lower = runTool(signedArgs(std::to_string(sequence->sequence - 1)));
    EXPECT_EQ(lower.status, 2);
    EXPECT_NE(lower.err.find("is lower than " + std::to_string(sequence->sequence)), std::string::npos) << lower.err;
    EXPECT_EQ(signature(), earlier);
    EXPECT_EQ(manifest(), earlierManifest);

    // The same number again is allowed (a release remade), and an unsigned release drops the
    // signature that no longer fits its manifest.
    EXPECT_EQ(runTool(signedArgs(std::to_string(sequence->sequence))).status, 0);
    // A write without --sign-key removes the old version.json.sig instead of leaving it beside a
    // manifest it no longer matches.
    toolRun unsignedRun = runTool(writeArgs());
    ASSERT_EQ(unsignedRun.status, 0) << unsignedRun.err;
    EXPECT_FALSE(fs::exists(out + "/version.json.sig"));
}

// Given the release players have now, the next one is numbered one up from its signature.
TEST_F(signedMakeRelease, sequenceFollowsThePreviousRelease) {
    // With --previous and no --sequence, the tool reads the previous signature and adds one: 42
    // gives 43.
    ASSERT_EQ(runTool(signedArgs("42")).status, 0);
    const std::string previous = tmp / "previous";
    fs::copy(out, previous, fs::copy_options::recursive);
    std::vector<std::string> next = signedArgs("");
    next.insert(next.end(), {"--previous", previous});
    const toolRun run = runTool(next);
    ASSERT_EQ(run.status, 0) << run.err;
    auto sequence = parseManifestSignature(signature());
    ASSERT_TRUE(sequence) << sequence.error().message;
    EXPECT_EQ(sequence->sequence, 43u);
}

// Each bad key or option must be refused with one error line, and no release directory may exist
// afterwards.
TEST_F(signedMakeRelease, refusesBadKeysAndOptionsWritingNothing) {
    const std::string ecKey = tmp / "ec.pem", notAKey = tmp / "not-a-key.pem";
    ASSERT_EQ(
        std::system(("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out '" + ecKey + "' 2>/dev/null")
                        .c_str()),
        0);
    writeFile(notAKey, "hello\n");
    struct badCase {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string error;
    };
    // The good arguments with extra options added at the end.
    auto with = [this](std::vector<std::string> extra) {
        std::vector<std::string> args = writeArgs();
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    // 18446744073709551616 is 2^64, one past the largest sequence; "-3" is refused as not a whole
    // number.
    const badCase cases[] = {
        {"an EC key", with({"--sign-key", ecKey}), 1, "not an Ed25519 key"},
        {"not a key", with({"--sign-key", notAKey}), 1, "not a private key in PEM"},
        {"a public key to sign with", with({"--sign-key", keyA.publicPem}), 1, "not a private key in PEM"},
        {"no such key", with({"--sign-key", tmp / "missing.pem"}), 1, "No such file or directory"},
        {"sequence without a key", with({"--sequence", "3"}), 2, "--sequence needs --sign-key"},
        {"sequence not a number", with({"--sign-key", keyA.privatePem, "--sequence", "-3"}), 2,
         "not a whole number from 0 to 2^64 - 1"},
        {"sequence past 2^64", with({"--sign-key", keyA.privatePem, "--sequence", "18446744073709551616"}), 2,
         "not a whole number"},
        {"public key when writing", with({"--public-key", keyA.publicPem}), 2, "--public-key goes with --verify"},
        {"sign key when verifying",
         {"--verify", out, "--sign-key", keyA.privatePem},
         2,
         "--verify takes no other option (got --sign-key)"},
    };
    // No release is written first, so the release directory not existing shows each refusal wrote
    // nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        toolRun run = runTool(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(out)) << "nothing is written";
    }
}

}  // namespace
}  // namespace quillmar
