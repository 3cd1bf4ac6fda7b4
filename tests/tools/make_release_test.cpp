// tools/make-release run for real with python3 on files in a temporary directory: the release it
// writes is read back by the launcher's own manifest reader, --verify catches a changed asset or
// a damaged manifest, and every refusal leaves nothing behind.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "support/digest.hpp"
#include "support/temp_dir.hpp"
#include "update/manifest.hpp"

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
using test::fileSHA256Hex;
using test::readFile;
using test::tempDir;
using test::writeFile;

constexpr const char* primaryBase = "https://static.quillmar.example/quillmar-hub/releases/main/";
constexpr const char* fallbackBase = "https://download.quillmar.example/mirror";
// Spaces and a comma: the launcher's lenient reader would return "1.4beta" for it.
constexpr const char* releaseVersion = "1.4 beta, build 7";
constexpr const char* releaseTime = "2026-12-16T15:04:05Z";
constexpr const char* plainHttpNote = " is plain http; the launcher downloads it without TLS";

struct toolRun {
    int status = -1;  // exit status, -1 when the script did not exit normally
    std::string out;
    std::string err;
};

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
    tempDir io;
    const std::string outPath = io / "stdout", errPath = io / "stderr";
    const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (outFd < 0 || errFd < 0) throw std::runtime_error("cannot create output files in " + io.path);

    std::vector<std::string> argv{"python3", MAKE_RELEASE_SCRIPT};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) ::_exit(126);
        int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull < 0 || ::dup2(devNull, 0) < 0) ::_exit(126);
        if (unprivileged && ::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
        }
        ::execvp(cargv[0], cargv.data());
        ::_exit(127);
    }
    ::close(outFd);
    ::close(errFd);
    if (pid < 0) throw std::runtime_error("fork failed");
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    toolRun run;
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

// Deterministic bytes that are not all alike.
std::string someBytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned x = seed;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return bytes;
}

void setOption(std::vector<std::string>& args, const std::string& option, const std::string& value) {
    auto it = std::find(args.begin(), args.end(), option);
    if (it == args.end()) {
        args.push_back(option);
        args.push_back(value);
    } else {
        *(it + 1) = value;
    }
}

void dropOption(std::vector<std::string>& args, const std::string& option) {
    auto it = std::find(args.begin(), args.end(), option);
    if (it != args.end()) args.erase(it, it + 2);
}

void flipByte(const std::string& path, size_t offset) {
    std::string bytes = readFile(path);
    bytes.at(offset) = static_cast<char>(bytes.at(offset) ^ 0x01);
    writeFile(path, bytes);
}

void editManifest(const std::string& dir, const std::function<void(nlohmann::ordered_json&)>& edit) {
    auto doc = nlohmann::ordered_json::parse(readFile(dir + "/version.json"));
    edit(doc);
    writeFile(dir + "/version.json", doc.dump(2));
}

// Input files (the client is larger than the script's read piece, the path has a space) and a
// release directory that does not exist yet, two levels below the temporary directory.
class makeRelease : public ::testing::Test {
protected:
    tempDir tmp;
    std::string client = tmp / "in/game client.jar";
    std::string cache = tmp / "in/cache.zip";
    std::string out = tmp / "site/releases/main";

    void SetUp() override {
        writeFile(client, someBytes((3u << 19) + 17, 1));
        writeFile(cache, someBytes(70001, 2));
    }

    std::vector<std::string> writeArgs() const {
        return {"--out",         out,         "--client",       client,       "--cache",   cache,
                "--primary-url", primaryBase, "--fallback-url", fallbackBase, "--version", releaseVersion,
                "--timestamp",   releaseTime};
    }

    void writeRelease() {
        toolRun run = runTool(writeArgs());
        ASSERT_EQ(run.status, 0) << run.err;
    }
};

TEST_F(makeRelease, launcherReadsTheWrittenReleaseAsStrictJson) {
    test::scopedUmask umask(022);
    toolRun run = runTool(writeArgs());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(lines(run.out), (std::vector<std::string>{"wrote " + out + "/client.jar", "wrote " + out + "/cache.zip",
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
    const versionInfo decoded = decodeVersion(document);
    EXPECT_EQ(decoded, expected);

    // A strict JSON object of exactly the eight string members, equal to what the launcher read;
    // the lenient reader would have lost the version's spaces and cut it at the comma.
    const auto json = nlohmann::json::parse(document);
    ASSERT_TRUE(json.is_object());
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
    EXPECT_NE(parseSimpleVersion(document).Version, decoded.Version);

    EXPECT_EQ(readFile(out + "/client.jar"), readFile(client));
    EXPECT_EQ(readFile(out + "/cache.zip"), readFile(cache));
    for (const char* name : {"client.jar", "cache.zip", "version.json"}) {
        EXPECT_EQ(test::fileMode(out + "/" + name), 0644u) << name;
    }
    // Nothing staged is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3);
}

TEST_F(makeRelease, timestampDefaultsToNowInUtc) {
    std::vector<std::string> args = writeArgs();
    dropOption(args, "--timestamp");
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
    const auto stamped = std::chrono::system_clock::from_time_t(::timegm(&tm));
    EXPECT_GE(stamped, std::chrono::floor<std::chrono::seconds>(before)) << stamp;
    EXPECT_LE(stamped, after) << stamp;
}

TEST_F(makeRelease, fileAlreadyInPlaceIsNotCopiedOntoItself) {
    writeRelease();
    struct stat before{};
    ASSERT_EQ(::stat((out + "/client.jar").c_str(), &before), 0);
    const std::string newCache = tmp / "in/cache-2.zip";
    writeFile(newCache, someBytes(4096, 3));

    std::vector<std::string> args = writeArgs();
    setOption(args, "--client", out + "/client.jar");
    setOption(args, "--cache", newCache);
    toolRun run = runTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines(run.out),
              (std::vector<std::string>{"wrote " + out + "/cache.zip", "wrote " + out + "/version.json"}));

    struct stat after{};
    ASSERT_EQ(::stat((out + "/client.jar").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readFile(out + "/client.jar"), readFile(client));
    const versionInfo info = decodeVersion(readFile(out + "/version.json"));
    EXPECT_EQ(info.ClientHash, fileSHA256Hex(client));
    EXPECT_EQ(info.CacheHash, fileSHA256Hex(newCache));
}

TEST_F(makeRelease, refusalLeavesAnEarlierReleaseAlone) {
    writeRelease();
    std::vector<std::string> names{"cache.zip", "client.jar", "version.json"};
    std::vector<std::string> earlier;
    for (const std::string& n : names)
        earlier.push_back(readFile(out + "/" + n));

    std::vector<std::string> args = writeArgs();
    setOption(args, "--client", tmp / "in/cache.zip");  // would change client.jar if it went ahead
    setOption(args, "--fallback-url", "https://download.quillmar.example/a,b");
    toolRun run = runTool(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");

    std::vector<std::string> now;
    for (const auto& entry : fs::directory_iterator(out))
        now.push_back(entry.path().filename().string());
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, names);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(readFile(out + "/" + names[i]), earlier[i]) << names[i];
}

TEST_F(makeRelease, verifyPassesOnAWrittenRelease) {
    writeRelease();
    toolRun run = runTool({"--verify", out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines(run.out), (std::vector<std::string>{"client.jar: ok", "cache.zip: ok"}));
    EXPECT_EQ(run.err, "");
}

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
    bool onStdout;  // the finding of a digest check, rather than an error about the manifest
};

void PrintTo(const verifyFailure& c, std::ostream* os) { *os << c.name; }

class verifyFinds : public makeRelease, public ::testing::WithParamInterface<verifyFailure> {};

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

std::string manifestError(const std::string& dir, const std::string& what) {
    return "error: " + dir + "/version.json: " + what;
}

std::string mismatch(const std::string& dir, const std::string& name) {
    const std::string key = name == "client.jar" ? "client_hash" : "cache_hash";
    const std::string recorded = nlohmann::json::parse(readFile(dir + "/version.json")).at(key);
    return name + ": mismatch: version.json has " + recorded + ", the file has " + fileSHA256Hex(dir + "/" + name);
}

const verifyFailure verifyFailures[] = {
    {"client_jar_one_byte_changed",
     [](const std::string& dir) {
         flipByte(dir + "/client.jar", 1000);
         return mismatch(dir, "client.jar");
     },
     true},
    {"cache_zip_last_byte_changed",
     [](const std::string& dir) {
         flipByte(dir + "/cache.zip", 70000);
         return mismatch(dir, "cache.zip");
     },
     true},
    {"cache_zip_missing",
     [](const std::string& dir) {
         fs::remove(dir + "/cache.zip");
         return std::string("cache.zip: cannot read: No such file or directory");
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
         std::string doc = readFile(dir + "/version.json");
         doc.insert(doc.rfind('"') + 1, ",");
         writeFile(dir + "/version.json", doc);
         return manifestError(dir, "not strict JSON");
     },
     false},
    {"non_standard_constant",
     [](const std::string& dir) {
         std::string doc = readFile(dir + "/version.json");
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

INSTANTIATE_TEST_SUITE_P(, verifyFinds, ::testing::ValuesIn(verifyFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// One refused write: how the arguments differ from a good run, the exit status, and the option
// the one-line error must start with and the reason it must give.
struct refusalCase {
    const char* name;
    std::function<void(std::vector<std::string>& args, const std::string& tmp)> edit;
    int status;
    const char* option;
    const char* reason;
    bool unprivileged = false;
};

void PrintTo(const refusalCase& c, std::ostream* os) { *os << c.name; }

class refuses : public makeRelease, public ::testing::WithParamInterface<refusalCase> {};

TEST_P(refuses, withOneLineAndWritesNothing) {
    const refusalCase& c = GetParam();
    if (c.unprivileged) {
        // The script runs as another user, who must reach the inputs but not read the client.
        ASSERT_EQ(::chmod(tmp.path.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(client.c_str(), 0), 0);
    }
    const std::string clientBytes = readFile(client), cacheBytes = readFile(cache);
    std::vector<std::string> args = writeArgs();
    c.edit(args, tmp.path);
    toolRun run = runTool(args, c.unprivileged);

    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> errLines = lines(run.err);
    ASSERT_EQ(errLines.size(), 1u) << run.err;
    EXPECT_TRUE(errLines[0].starts_with("error: " + std::string(c.option))) << errLines[0];
    EXPECT_NE(errLines[0].find(c.reason), std::string::npos) << errLines[0];

    EXPECT_FALSE(fs::exists(out + "/version.json"));
    EXPECT_FALSE(fs::exists(tmp / "site")) << "the release directory was created";
    EXPECT_EQ(readFile(client), clientBytes);
    EXPECT_EQ(readFile(cache), cacheBytes);
}

auto dropping(const char* option) {
    return [option](std::vector<std::string>& args, const std::string&) { dropOption(args, option); };
}

auto setting(const char* option, std::string value) {
    return [option, value](std::vector<std::string>& args, const std::string&) { setOption(args, option, value); };
}

// The path under the test's temporary directory, known only when the case runs.
auto settingPath(const char* option, std::string rel) {
    return [option, rel](std::vector<std::string>& args, const std::string& tmp) {
        setOption(args, option, tmp + "/" + rel);
    };
}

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

}  // namespace
}  // namespace quillmar
