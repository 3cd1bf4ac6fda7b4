// The block index published beside a file ("NAME.blocks"), and the search for its blocks in an
// older copy of the file, so that only the blocks the older copy lacks need to be fetched.
//
// Index:
//   blockIndexHeaderBytes   size of the fixed header (64)
//   blockIndexEntryBytes    size of one block's entry (20)
//   blockStrongBytes        bytes of SHA-256 kept per block (16)
//   blockIndexMaxBlocks     the most blocks an index may describe
//   blockIndexHeader        what the header says: block size, file length and digest
//   blockSums               one block's weak and strong checksums
//   blockIndex              a whole parsed index
//   parseBlockIndexHeader   reads and checks the first 64 bytes
//   blockIndexSizeLimit     the most bytes an index with this header may take: 64 + 24 per block
//   parseBlockIndex         reads and checks a whole index against the expected digest
//   blockLength             the length of block j (only the last one may be shorter)
//   weakBlockSum            the weak checksum of some bytes (zlib's Adler-32)
//   rollWeakBlockSum        the weak checksum of a window moved on by one byte
//   strongBlockSum          the strong checksum of some bytes (SHA-256, first 16 bytes)
//   noSource                marks a block the older copy does not hold
//   findKnownBlocks         where in an older copy each block of the index can be found
//
// The format, all integers little-endian:
//   header (64 bytes): "QMBLOCKS", u32 format version (1), u32 block size, u64 file length,
//     32 bytes SHA-256 of the whole file, u32 strong bytes per block (16), u32 zero
//   then for each block, in file order: u32 Adler-32 of the block, 16 bytes of its SHA-256
// The block count is the file length divided by the block size, rounded up; the index is exactly
// 64 + 20 bytes per block long. The checksums only find candidate bytes: what counts in the end is
// the whole file's digest, taken of the assembled file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.hpp"

namespace quillmar {

inline constexpr size_t blockIndexHeaderBytes = 64;                   // the fixed header
inline constexpr size_t blockStrongBytes = 16;                        // SHA-256 bytes kept per block
inline constexpr size_t blockIndexEntryBytes = 4 + blockStrongBytes;  // Adler-32 + strong bytes
// A bound on what one index may make the launcher hold (4,194,304 blocks: 256 GiB at 64 KiB).
inline constexpr int64_t blockIndexMaxBlocks = int64_t{1} << 22;

// The header of an index, checked for sense (version, block size, block count within bounds).
struct blockIndexHeader {
    uint32_t blockSize = 0;  // bytes per block; every block but the last is this long
    int64_t fileLength = 0;  // bytes in the described file
    std::string digest;      // its SHA-256, 64 lower-case hexadecimal digits
    int64_t blockCount = 0;  // fileLength / blockSize, rounded up
};

// One block's checksums.
struct blockSums {
    uint32_t weak = 0;                                     // Adler-32 of the block
    std::array<unsigned char, blockStrongBytes> strong{};  // first bytes of its SHA-256
};

// A whole index.
struct blockIndex {
    blockIndexHeader header;        // what it describes
    std::vector<blockSums> blocks;  // one entry per block, in file order
};

// Reads the first blockIndexHeaderBytes of an index. Fails with a reason when they are too few, the
// magic or version is not this format's, or the block size or count lies out of bounds.
result<blockIndexHeader> parseBlockIndexHeader(std::string_view bytes);

// The most bytes a download of an index with this header may take: 64 + 24 per block.
int64_t blockIndexSizeLimit(const blockIndexHeader& header);

// Parses a whole index and accepts it only when it describes the file whose digest is
// `expectedDigest` (letter case ignored) and its length is exactly 64 + 20 per block.
result<blockIndex> parseBlockIndex(std::string_view bytes, std::string_view expectedDigest);

// The length of block `block` of the indexed file.
int64_t blockLength(const blockIndexHeader& header, int64_t block);

// Adler-32 of `bytes`, as zlib computes it.
uint32_t weakBlockSum(std::string_view bytes);

// The Adler-32 of a `window`-byte window after it moved one byte on: `out` left it, `in` joined it.
uint32_t rollWeakBlockSum(uint32_t sum, size_t window, unsigned char out, unsigned char in);

// The first blockStrongBytes of the SHA-256 of `bytes`.
std::array<unsigned char, blockStrongBytes> strongBlockSum(std::string_view bytes);

// Marks a block that must be fetched.
inline constexpr int64_t noSource = -1;

// For each block of `index`, an offset in the file at `olderCopy` where the same bytes stand
// (weak checksum rolled over every position, hits confirmed by the strong one), or noSource.
// Full-size blocks are found anywhere; a shorter last block at the older copy's end or at its own
// offset. Fails only when the older copy cannot be opened or read.
result<std::vector<int64_t>> findKnownBlocks(const blockIndex& index, const std::string& olderCopy);

}  // namespace quillmar
