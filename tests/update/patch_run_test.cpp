// Whole update runs in which a new release is patched from the older copy on disk, against the
// HTTPS test server, with block indexes written by the publisher's own tool (tools/make-release).
// Each case checks the file that results, byte for byte, and exactly which ranges were asked for:
// a patch asks only for the blocks the older copy lacks, and any doubt ends in one full download.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "app/paths.hpp"
#include "release_fixture.hpp"
#include "support/archive_builders.hpp"
#include "support/net_fixture.hpp"
#include "update/update_run.hpp"
#include "update/verified_download.hpp"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using test::fault;

constexpr int64_t block = 64 * 1024;
const std::string clientRoute = "/downloads/client.jar";
const std::string cacheRoute = "/downloads/cache.zip";

// "bytes=A-B" for blocks first..last of a file of `length` bytes.
std::string blocksRange(int64_t first, int64_t last, int64_t length) {
    return "bytes=" + std::to_string(first * block) + "-" + std::to_string(std::min(length, (last + 1) * block) - 1);
}

// The Range headers of the requests for `route`, in order ("" for a whole-file request).
std::vector<std::string> rangesAskedFor(const test::httpsServer& server, const std::string& route) {
    std::vector<std::string> ranges;
    for (const auto& request : server.requestsFor(route))
        ranges.push_back(request.range);
    return ranges;
}

std::string changedAt(std::string bytes, std::initializer_list<int64_t> offsets) {
    for (int64_t at : offsets)
        bytes[static_cast<size_t>(at)] = static_cast<char>(~bytes[static_cast<size_t>(at)]);
    return bytes;
}

// The release installed before each case: 2 MiB and a short last block.
const std::string& olderClient() {
    static const std::string bytes = test::patternedBytes(2 * 1024 * 1024 + 1234, 7);
    return bytes;
}

enum class indexServed {
    published,  // the publisher's index of the new file
    none,       // 404
    ofAnother,  // the index of another file, with block 3 unlike the installed one's: another digest
    truncated,  // the published one without its last 7 bytes
    lying,      // block 3 carries block 4's checksums: the assembled file cannot match its digest
};

// One release pair and what the run must ask for.
struct patchCase {
    std::string name;
    std::function<std::string(const std::string&)> publish;           // the new client from the older one
    std::function<std::string(const std::string&)> damage{};          // the installed copy; empty: the older one
    indexServed index = indexServed::published;                       // what URL.blocks serves
    std::function<std::optional<fault>(int64_t length)> misbehave{};  // a fault on the client's route
    std::function<std::vector<std::string>(int64_t length)> asked;    // the client's requests, in order
};

std::string insertedAt(const std::string& bytes, int64_t at, const std::string& piece) {
    std::string out = bytes;
    out.insert(static_cast<size_t>(at), piece);
    return out;
}

const std::vector<patchCase>& patchCases() {
    static const std::vector<patchCase> cases = {
        {.name = "unchanged",
         .publish = [](const std::string& old) { return old; },
         .asked = [](int64_t) { return std::vector<std::string>{}; }},
        {.name = "changedInThreePlaces",
         .publish = [](const std::string& old) { return changedAt(old, {100, 700000, 1500000}); },
         .asked =
             [](int64_t n) {
                 return std::vector<std::string>{blocksRange(0, 0, n), blocksRange(10, 10, n), blocksRange(22, 22, n)};
             }},
        {.name = "added",
         .publish =
             [](const std::string& old) { return insertedAt(old, 16 * block, test::patternedBytes(100 * 1024, 9)); },
         .asked = [](int64_t n) { return std::vector<std::string>{blocksRange(16, 17, n)}; }},
        {.name = "removed",
         .publish = [](const std::string& old) { return std::string(old).erase(16 * block, 100 * 1024); },
         .asked = [](int64_t) { return std::vector<std::string>{}; }},
        {.name = "shiftedByOneByte",
         .publish = [](const std::string& old) { return insertedAt(old, 0, "x"); },
         .asked = [](int64_t n) { return std::vector<std::string>{blocksRange(0, 0, n)}; }},
        {.name = "damagedOlderCopy",
         .publish = [](const std::string& old) { return old; },
         .damage = [](const std::string& old) { return changedAt(old, {5 * block + 10, 6 * block + 10}); },
         .asked = [](int64_t n) { return std::vector<std::string>{blocksRange(5, 6, n)}; }},
        {.name = "noIndex",
         .publish = [](const std::string& old) { return changedAt(old, {100}); },
         .index = indexServed::none,
         .asked = [](int64_t) { return std::vector<std::string>{""}; }},
        {.name = "indexOfAnotherFile",
         .publish = [](const std::string& old) { return changedAt(old, {100}); },
         .index = indexServed::ofAnother,
         .asked = [](int64_t) { return std::vector<std::string>{""}; }},
        {.name = "truncatedIndex",
         .publish = [](const std::string& old) { return changedAt(old, {100}); },
         .index = indexServed::truncated,
         .asked = [](int64_t) { return std::vector<std::string>{""}; }},
        {.name = "indexThatLies",
         .publish = [](const std::string& old) { return changedAt(old, {100}); },
         .index = indexServed::lying,
         .asked = [](int64_t n) { return std::vector<std::string>{blocksRange(0, 0, n), ""}; }},
        {.name = "serverWithoutRanges",
         .publish = [](const std::string& old) { return changedAt(old, {100, 1500000}); },
         .misbehave = [](int64_t) { return fault{.ignoreRange = true}; },
         .asked = [](int64_t n) { return std::vector<std::string>{blocksRange(0, 0, n), ""}; }},
        {.name = "wrongRangeAnswered",
         .publish = [](const std::string& old) { return changedAt(old, {100, 1500000}); },
         .misbehave = [](int64_t n) { return fault{.contentRange = "bytes 1-65536/" + std::to_string(n), .times = 1}; },
         .asked = [](int64_t n) { return std::vector<std::string>{blocksRange(0, 0, n), ""}; }},
        {.name = "moreThanHalfChanged",
         .publish =
             [](const std::string& old) { return test::patternedBytes(18 * block, 11) + old.substr(18 * block); },
         .asked = [](int64_t) { return std::vector<std::string>{""}; }},
    };
    return cases;
}

// Names the case in a failure message.
void PrintTo(const patchCase& row, std::ostream* out) { *out << row.name; }

class patchRun : public ::testing::TestWithParam<patchCase> {
protected:
    result<> run() {
        return runUpdates([this](const std::string& text, int percent) { reports.emplace_back(text, percent); });
    }

    scopedTestOverride<pauseFunction> instantRetries{retryPauseOverride, [](std::chrono::seconds) {}};
    test::httpsServer server;
    test::launcherHome home{server};
    std::vector<test::report> reports;
};

TEST_P(patchRun, endsWithThePublishedFileAndAsksOnlyForWhatItLacks) {
    const patchCase& row = GetParam();
    const std::string& older = olderClient();
    const std::string published = row.publish(older);
    const std::string installed = row.damage ? row.damage(older) : older;
    ASSERT_TRUE(ensureDirs());
    test::writeFile(clientJarPath(), installed);
    // The last run installed a release whose digest differs from the one published now.
    test::writeFile(localVersionFile(), test::manifestJSON(test::sha256Hex("an older release"), ""));
    server.serveBytes(test::manifestPath, test::manifestJSON(test::sha256Hex(published), ""));
    server.serveBytes(clientRoute, published);
    std::string index;
    switch (row.index) {
        case indexServed::published: index = test::publishedIndex(published); break;
        case indexServed::none: break;
        case indexServed::ofAnother: index = test::publishedIndex(changedAt(older, {200000})); break;
        case indexServed::truncated:
            index = test::publishedIndex(published);
            index.resize(index.size() - 7);
            break;
        case indexServed::lying:
            index = test::publishedIndex(published);
            index.replace(64 + 3 * 20, 20, index.substr(64 + 4 * 20, 20));
            break;
    }
    if (!index.empty()) server.serveBytes(clientRoute + ".blocks", index);
    const auto length = static_cast<int64_t>(published.size());
    if (row.misbehave) {
        if (auto misbehaviour = row.misbehave(length)) server.setFault(clientRoute, *misbehaviour);
    }

    ASSERT_TRUE(run()) << reports.back().first;
    EXPECT_TRUE(test::readFile(clientJarPath()) == published) << "the client differs from the published one";
    EXPECT_FALSE(fs::exists(clientJarPath() + ".part"));
    EXPECT_EQ(rangesAskedFor(server, clientRoute), row.asked(length));
    EXPECT_EQ(server.requestsFor(clientRoute + ".blocks").size(), 1u);
    // Progress counts the bytes written, copied or fetched, against the file's length.
    ASSERT_FALSE(reports.empty());
    int lastProgress = -1;
    std::string lastText;
    for (const auto& [text, percent] : reports) {
        if (!text.starts_with("Downloading client (")) continue;
        lastProgress = percent;
        lastText = text;
    }
    EXPECT_EQ(lastProgress, 85);
    EXPECT_EQ(lastText, "Downloading client (" + std::to_string(length / 1048576) + "MB)...");
}

INSTANTIATE_TEST_SUITE_P(releasePairs, patchRun, ::testing::ValuesIn(patchCases()),
                         [](const auto& info) { return info.param.name; });

// The index and every range of one patch travel on one connection when the server keeps it open.
TEST(patchedClient, oneConnectionCarriesTheIndexAndEveryRange) {
    scopedTestOverride<pauseFunction> instantRetries{retryPauseOverride, [](std::chrono::seconds) {}};
    test::httpsServer server(test::serverOptions{.keepAlive = true});
    test::launcherHome home{server};
    const std::string& older = olderClient();
    const std::string published = changedAt(older, {100, 700000, 1500000});
    ASSERT_TRUE(ensureDirs());
    test::writeFile(clientJarPath(), older);
    server.serveBytes(test::manifestPath, test::manifestJSON(test::sha256Hex(published), ""));
    server.serveBytes(clientRoute, published);
    server.serveBytes(clientRoute + ".blocks", test::publishedIndex(published));

    ASSERT_TRUE(runUpdates([](const std::string&, int) {}));
    EXPECT_TRUE(test::readFile(clientJarPath()) == published);
    EXPECT_EQ(rangesAskedFor(server, clientRoute).size(), 3u);
    // One connection for the manifest, one for the patch.
    EXPECT_EQ(server.acceptedConnections(), 2);
}

// The fetched ranges of an in-place edit: the runs of blocks that differ.
std::vector<std::string> differingBlockRuns(const std::string& older, const std::string& newer) {
    std::vector<std::string> ranges;
    const auto length = static_cast<int64_t>(newer.size());
    int64_t runStart = -1;
    const int64_t blocks = (length + block - 1) / block;
    for (int64_t b = 0; b <= blocks; ++b) {
        const bool differs =
            b < blocks && older.compare(static_cast<size_t>(b * block), static_cast<size_t>(block), newer,
                                        static_cast<size_t>(b * block), static_cast<size_t>(block)) != 0;
        if (differs && runStart < 0) runStart = b;
        if (!differs && runStart >= 0) {
            ranges.push_back(blocksRange(runStart, b - 1, length));
            runStart = -1;
        }
    }
    return ranges;
}

// A player whose client is installed, so that only the cache's runs matter.
class patchedCache : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ensureDirs());
        test::writeFile(clientJarPath(), "installed client");
    }

    scopedTestOverride<pauseFunction> instantRetries{retryPauseOverride, [](std::chrono::seconds) {}};
    test::httpsServer server;
    test::launcherHome home{server};
    test::tempDir work;
};

// The cache's real shape, small: a stored data file with 1 % of its bytes changed in 20 places.
// The first run downloads the whole archive and keeps it; the second patches from the kept one.
TEST_F(patchedCache, theKeptArchiveIsPatchedAndReplaced) {
    const std::string data = test::patternedBytes(4 * 1024 * 1024, 21);
    std::string changedData = data;
    for (int place = 0; place < 20; ++place) {
        const size_t at = static_cast<size_t>(place) * 200 * 1024 + 5000;
        const std::string fresh = test::patternedBytes(2000, 100 + place);
        changedData.replace(at, fresh.size(), fresh);
    }
    auto writeCache = [&](const std::string& path, const std::string& dat2) {
        std::vector<test::archiveEntry> entries = {
            {.name = "Cache/LIVE/main_file_cache.dat2", .content = dat2, .stored = true},
            {.name = "Cache/LIVE/main_file_cache.idx255", .content = "index"},
        };
        for (int i = 0; i < 40; ++i)
            entries.push_back({.name = "Cache/LIVE/maps/m" + std::to_string(i), .content = "map " + std::to_string(i)});
        test::writeZip(path, entries);
    };
    const std::string firstZip = work / "first.zip", secondZip = work / "second.zip";
    writeCache(firstZip, data);
    writeCache(secondZip, changedData);
    const std::string first = test::readFile(firstZip), second = test::readFile(secondZip);
    ASSERT_EQ(first.size(), second.size());

    const std::string kept = joinPath(launcherDir(), "cache-previous.zip");
    auto publish = [&](const std::string& archive) {
        server.serveBytes(cacheRoute, archive);
        server.serveBytes(cacheRoute + ".blocks", test::publishedIndex(archive));
        server.serveBytes(test::manifestPath, test::manifestJSON("", test::sha256Hex(archive)));
        server.clearRequests();
    };
    auto noReport = [](const std::string&, int) {};

    publish(first);
    ASSERT_TRUE(runUpdates(noReport));
    EXPECT_EQ(rangesAskedFor(server, cacheRoute), std::vector<std::string>{""});
    EXPECT_TRUE(server.requestsFor(cacheRoute + ".blocks").empty()) << "nothing to patch from yet";
    EXPECT_TRUE(test::readFile(kept) == first);
    EXPECT_FALSE(fs::exists(joinPath(launcherDir(), "cache.zip")));

    publish(second);
    ASSERT_TRUE(runUpdates(noReport));
    const auto asked = rangesAskedFor(server, cacheRoute);
    EXPECT_EQ(asked, differingBlockRuns(first, second));
    EXPECT_TRUE(test::readFile(joinPath(cacheDir(), "main_file_cache.dat2")) == changedData);
    EXPECT_TRUE(test::readFile(kept) == second);
    EXPECT_FALSE(fs::exists(joinPath(launcherDir(), "cache.zip")));
    EXPECT_FALSE(fs::exists(joinPath(launcherDir(), "cache.zip.part")));
}

// Each location gets its own patch before its first full attempt: the download site has neither
// the archive nor an index, the mirror both, and the kept archive is patched from the mirror.
TEST_F(patchedCache, eachLocationTriesAPatchBeforeItsFirstAttempt) {
    const std::string data = test::patternedBytes(2 * 1024 * 1024, 41);
    auto archiveOf = [&](const std::string& dat2, const std::string& name) {
        const std::string path = work / name;
        test::writeZip(path, {{.name = "Cache/LIVE/main_file_cache.dat2", .content = dat2, .stored = true},
                              {.name = "Cache/LIVE/main_file_cache.idx255", .content = "index"}});
        return test::readFile(path);
    };
    const std::string older = archiveOf(data, "older.zip");
    const std::string newer = archiveOf(changedAt(data, {1000000}), "newer.zip");
    test::writeFile(joinPath(launcherDir(), "cache-previous.zip"), older);
    test::writeFile(localVersionFile(), test::manifestJSON("", test::sha256Hex(older)));
    const std::string mirror = "/mirror/cache.zip";
    server.serveBytes(mirror, newer);
    server.serveBytes(mirror + ".blocks", test::publishedIndex(newer));
    server.serveBytes(test::manifestPath, test::manifestJSON("", test::sha256Hex(newer), "", server.url(mirror)));

    ASSERT_TRUE(runUpdates([](const std::string&, int) {}));
    EXPECT_EQ(server.requestsFor(cacheRoute + ".blocks").size(), 1u);
    EXPECT_EQ(rangesAskedFor(server, cacheRoute), std::vector<std::string>(downloadAttempts, ""));
    EXPECT_EQ(server.requestsFor(mirror + ".blocks").size(), 1u);
    EXPECT_EQ(rangesAskedFor(server, mirror), differingBlockRuns(older, newer));
    EXPECT_TRUE(test::readFile(joinPath(launcherDir(), "cache-previous.zip")) == newer);
    EXPECT_TRUE(test::readFile(joinPath(cacheDir(), "main_file_cache.dat2")) == changedAt(data, {1000000}));
}

// A run killed while it patches leaves the partial file it wrote in order; the next start resumes
// that file as a download would, without a second patch.
TEST(patchedClient, aKillDuringThePatchIsResumedByTheNextStart) {
    test::httpsServer server;
    test::launcherHome home{server};
    test::tempDir work;
    const std::string older = test::patternedBytes(8 * 1024 * 1024, 31);
    // The first 3 MiB change: the patch fetches them first, slowly, then copies the rest.
    const std::string published = test::patternedBytes(3 * 1024 * 1024, 32) + older.substr(3 * 1024 * 1024);
    ASSERT_TRUE(ensureDirs());
    test::writeFile(clientJarPath(), older);
    test::writeFile(localVersionFile(), test::manifestJSON(test::sha256Hex(older), ""));
    server.serveBytes(test::manifestPath, test::manifestJSON(test::sha256Hex(published), ""));
    server.serveBytes(clientRoute, published);
    server.serveBytes(clientRoute + ".blocks", test::publishedIndex(published));
    server.setFault(clientRoute, {.bytesPerSecond = 2 * 1024 * 1024});

    const std::string log = work / "runs.log";
    const std::string part = clientJarPath() + ".part";
    const pid_t pid = test::startUpdateCheck(log, server.hostPort());
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (test::sizeOf(part) < 512 * 1024 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(test::waitForExit(pid))) << test::readFile(log);
    const int64_t left = test::sizeOf(part);
    ASSERT_GE(left, 512 * 1024);
    ASSERT_LT(left, 3 * 1024 * 1024) << "the patch ended before the kill";
    EXPECT_EQ(rangesAskedFor(server, clientRoute), std::vector<std::string>{"bytes=0-3145727"});
    EXPECT_TRUE(test::readFile(part) == published.substr(0, static_cast<size_t>(left)));

    server.clearFault(clientRoute);
    server.clearRequests();
    const pid_t next = test::startUpdateCheck(log, server.hostPort());
    const int status = test::waitForExit(next);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test::readFile(log);
    EXPECT_TRUE(test::readFile(clientJarPath()) == published);
    EXPECT_FALSE(fs::exists(part));
    EXPECT_EQ(rangesAskedFor(server, clientRoute), std::vector<std::string>{"bytes=" + std::to_string(left) + "-"});
    EXPECT_TRUE(server.requestsFor(clientRoute + ".blocks").empty());
}

}  // namespace
}  // namespace quillmar
