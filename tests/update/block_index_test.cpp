// The block index as the publisher's tool writes it, read by the launcher; the rolling weak sum;
// the search for blocks in an older copy; and the plan of copied and fetched pieces.
#include "update/block_index.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "release_fixture.hpp"
#include "support/net_fixture.hpp"
#include "update/patch_plan.hpp"

namespace quillmar {
namespace {

constexpr int64_t block = 64 * 1024;

void putU32(std::string& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

void putU64(std::string& bytes, size_t at, uint64_t value) {
    putU32(bytes, at, static_cast<uint32_t>(value));
    putU32(bytes, at + 4, static_cast<uint32_t>(value >> 32));
}

TEST(blockIndex, readsWhatThePublishersToolWrites) {
    const std::string file = test::patternedBytes(3 * block + 10, 3);
    const std::string index = test::publishedIndex(file);
    auto parsed = parseBlockIndex(index, test::sha256Hex(file));
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->header.blockSize, block);
    EXPECT_EQ(parsed->header.fileLength, static_cast<int64_t>(file.size()));
    EXPECT_EQ(parsed->header.blockCount, 4);
    ASSERT_EQ(parsed->blocks.size(), 4u);
    for (int64_t j = 0; j < 4; ++j) {
        const std::string_view bytes = std::string_view(file).substr(static_cast<size_t>(j * block), block);
        EXPECT_EQ(parsed->blocks[static_cast<size_t>(j)].weak, weakBlockSum(bytes)) << j;
        EXPECT_EQ(parsed->blocks[static_cast<size_t>(j)].strong, strongBlockSum(bytes)) << j;
    }
    // The digest is compared regardless of letter case, as the manifest's is.
    std::string upper = test::sha256Hex(file);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(parseBlockIndex(index, upper));
}

// Each index that must be refused, made from a good one with one change.
struct badIndex {
    const char* name;
    void (*spoil)(std::string& index);
};

TEST(blockIndex, refusesIndexesThatDoNotDescribeTheFileExactly) {
    const std::string file = test::patternedBytes(2 * block + 1, 4);
    const std::string good = test::publishedIndex(file);
    const std::string digest = test::sha256Hex(file);
    ASSERT_TRUE(parseBlockIndex(good, digest));
    const std::vector<badIndex> cases = {
        {"shorterThanItsHeader", [](std::string& i) { i.resize(63); }},
        {"anotherMagic", [](std::string& i) { i[0] = 'X'; }},
        {"anotherVersion", [](std::string& i) { putU32(i, 8, 2); }},
        {"blocksTooSmall", [](std::string& i) { putU32(i, 12, 1024); }},
        {"blocksTooLarge", [](std::string& i) { putU32(i, 12, (64u << 20) + 1); }},
        {"tooManyBlocks", [](std::string& i) { putU64(i, 16, uint64_t{1} << 40); }},
        {"anotherStrongSize", [](std::string& i) { putU32(i, 56, 32); }},
        {"anotherDigest", [](std::string& i) { i[24] = static_cast<char>(~i[24]); }},
        {"oneEntryMissing", [](std::string& i) { i.resize(i.size() - 20); }},
        {"oneByteMissing", [](std::string& i) { i.resize(i.size() - 1); }},
        {"oneByteTooMany", [](std::string& i) { i += '\0'; }},
        {"lengthForMoreBlocks", [](std::string& i) { putU64(i, 16, 3 * block + 1); }},
    };
    for (const badIndex& row : cases) {
        std::string index = good;
        row.spoil(index);
        EXPECT_FALSE(parseBlockIndex(index, digest)) << row.name;
    }
    EXPECT_FALSE(parseBlockIndex(good, test::sha256Hex("another file")));
}

TEST(blockIndex, sizeLimitIsTheHeaderAndTwentyFourBytesPerBlock) {
    const std::string file = test::patternedBytes(5 * block, 5);
    auto header = parseBlockIndexHeader(test::publishedIndex(file));
    ASSERT_TRUE(header);
    EXPECT_EQ(blockIndexSizeLimit(*header), 64 + 24 * 5);
}

TEST(blockIndex, rollingTheWeakSumEqualsSummingEachWindow) {
    const std::string bytes = test::patternedBytes(200'000, 6) + std::string(70'000, '\xff');
    for (size_t window : {size_t{1}, size_t{7}, size_t{4096}, size_t{65536}}) {
        uint32_t sum = weakBlockSum(std::string_view(bytes).substr(0, window));
        for (size_t at = 1; at + window <= bytes.size(); at += 1) {
            sum = rollWeakBlockSum(sum, window, static_cast<unsigned char>(bytes[at - 1]),
                                   static_cast<unsigned char>(bytes[at + window - 1]));
            if (at % 997 == 0 || at + window == bytes.size()) {
                ASSERT_EQ(sum, weakBlockSum(std::string_view(bytes).substr(at, window))) << window << " at " << at;
            }
        }
    }
}

// Where each block of `newer` is found in the older copy `older`.
std::vector<int64_t> sourcesIn(const std::string& older, const std::string& newer) {
    test::tempDir dir;
    test::writeFile(dir / "older", older);
    auto index = parseBlockIndex(test::publishedIndex(newer), test::sha256Hex(newer));
    if (!index) throw std::runtime_error(index.error().message);
    auto sources = findKnownBlocks(*index, dir / "older");
    if (!sources) throw std::runtime_error(sources.error().message);
    return *sources;
}

TEST(blockIndex, findsBlocksWhereverTheyStandInTheOlderCopy) {
    const std::string older = test::patternedBytes(6 * block + 100, 8);
    // Moved: the older copy's blocks 4 and 1 first, then a stretch at an odd offset, then its tail.
    const std::string newer = older.substr(4 * block, block) + older.substr(block, block) +
                              older.substr(2 * block + 33, block) + test::patternedBytes(block, 9) +
                              older.substr(6 * block, 100);
    EXPECT_EQ(sourcesIn(older, newer), (std::vector<int64_t>{4 * block, block, 2 * block + 33, noSource, 6 * block}));
    // An older copy shorter than one block holds no full block, only a matching tail.
    EXPECT_EQ(sourcesIn(older.substr(6 * block), newer),
              (std::vector<int64_t>{noSource, noSource, noSource, noSource, 0}));
    EXPECT_EQ(sourcesIn("", newer), (std::vector<int64_t>(5, noSource)));
    EXPECT_EQ(sourcesIn(older, ""), std::vector<int64_t>{});
}

// The older copy is read a window at a time: blocks that straddle the edges of those windows, and
// a search that rolls over the edges, find the same blocks as everywhere else.
TEST(blockIndex, findsBlocksAcrossTheEdgesOfWhatIsReadAtATime) {
    const std::string older = test::patternedBytes(70 * block + 5, 11);
    std::string newer;
    std::vector<int64_t> expected;
    // Blocks off the block grid that cross each MiB of the copy, the last one ending with it, with
    // a changed block after some: the search rolls byte by byte from one to the next.
    for (int64_t at : {int64_t{15} * block + 1, int64_t{31} * block + block / 2, int64_t{47} * block + 3,
                       int64_t{63} * block + 7, int64_t{69} * block + 5}) {
        newer += older.substr(static_cast<size_t>(at), block);
        expected.push_back(at);
        if (expected.size() % 2 == 0) {
            // Other seeds of the pattern are stretches of the same sequence: a block found nowhere
            // is this one with every bit turned.
            std::string changed = older.substr(static_cast<size_t>(at), block);
            for (char& c : changed)
                c = static_cast<char>(~c);
            newer += changed;
            expected.push_back(noSource);
        }
    }
    EXPECT_EQ(sourcesIn(older, newer), expected);
}

TEST(blockIndex, anUnreadableOlderCopyIsAnError) {
    const std::string file = test::patternedBytes(block, 10);
    auto index = parseBlockIndex(test::publishedIndex(file), test::sha256Hex(file));
    ASSERT_TRUE(index);
    test::tempDir dir;
    EXPECT_FALSE(findKnownBlocks(*index, dir / "absent"));
    EXPECT_FALSE(findKnownBlocks(*index, dir.path));
}

// A header for `blocks` full blocks and a last one of `tail` bytes (0: none).
blockIndexHeader headerOf(int64_t blocks, int64_t tail = 0) {
    blockIndexHeader header;
    header.blockSize = block;
    header.fileLength = blocks * block + tail;
    header.blockCount = blocks + (tail > 0 ? 1 : 0);
    return header;
}

// Sources with every block in place except those listed.
std::vector<int64_t> allKnownBut(int64_t count, std::vector<int64_t> missing) {
    std::vector<int64_t> sources(static_cast<size_t>(count));
    for (int64_t j = 0; j < count; ++j)
        sources[static_cast<size_t>(j)] = j * block;
    for (int64_t j : missing)
        sources[static_cast<size_t>(j)] = noSource;
    return sources;
}

// The fetched pieces of a plan as (offset, length).
std::vector<std::pair<int64_t, int64_t>> fetchedPieces(const patchPlan& plan) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const patchPiece& piece : plan.pieces)
        if (piece.source == noSource) out.emplace_back(piece.offset, piece.length);
    return out;
}

TEST(patchPlan, mergesCloseRangesAndCoversTheFileInOrder) {
    struct planCase {
        const char* name;
        blockIndexHeader header;
        std::vector<int64_t> sources;
        std::vector<std::pair<int64_t, int64_t>> fetched;
    };
    const std::vector<planCase> cases = {
        {"nothingMissing", headerOf(4), allKnownBut(4, {}), {}},
        {"adjacentBlocksAreOneRange", headerOf(8), allKnownBut(8, {2, 3}), {{2 * block, 2 * block}}},
        {"oneBlockApartStaysTwoRanges", headerOf(8), allKnownBut(8, {2, 4}), {{2 * block, block}, {4 * block, block}}},
        {"shortLastBlock", headerOf(3, 500), allKnownBut(4, {3}), {{3 * block, 500}}},
        {"everythingMissing", headerOf(2, 1), allKnownBut(3, {0, 1, 2}), {{0, 2 * block + 1}}},
    };
    for (const planCase& row : cases) {
        const patchPlan plan = planPatch(row.header, row.sources);
        EXPECT_EQ(fetchedPieces(plan), row.fetched) << row.name;
        int64_t covered = 0, fetched = 0;
        for (const patchPiece& piece : plan.pieces) {
            EXPECT_EQ(piece.offset, covered) << row.name;
            covered += piece.length;
            if (piece.source == noSource) fetched += piece.length;
        }
        EXPECT_EQ(covered, row.header.fileLength) << row.name;
        EXPECT_EQ(plan.fetchedBytes, fetched) << row.name;
        EXPECT_EQ(plan.requests, static_cast<int>(row.fetched.size())) << row.name;
    }
}

TEST(patchPlan, neverMoreThanSixtyFourRequestsClosestMergedFirst) {
    // 100 missing blocks, two known blocks apart, except one pair three apart: the 36 merges needed
    // join the closest gaps, the earliest first, and leave the wider gap alone.
    std::vector<int64_t> missing;
    for (int64_t i = 0; i < 100; ++i)
        missing.push_back(i * 3 + (i >= 50 ? 1 : 0));
    const int64_t count = missing.back() + 2;
    const patchPlan plan = planPatch(headerOf(count), allKnownBut(count, missing));
    EXPECT_EQ(plan.requests, patchMaxRequests);
    const auto fetched = fetchedPieces(plan);
    ASSERT_EQ(fetched.size(), 64u);
    // The first 36 gaps joined: one range from block 0 to block 108.
    EXPECT_EQ(fetched[0], std::make_pair(int64_t{0}, 109 * block));
    for (size_t i = 1; i < fetched.size(); ++i)
        EXPECT_EQ(fetched[i].second, block) << i;
    // The older copy's blocks lie one after the other, so each known stretch is one copied piece.
    for (const patchPiece& piece : plan.pieces)
        if (piece.source != noSource) {
            EXPECT_EQ(piece.source, piece.offset);
        }
}

}  // namespace
}  // namespace quillmar
