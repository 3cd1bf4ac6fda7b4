#include "update/block_index.hpp"

#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "app/files.hpp"
#include "app/text.hpp"

namespace quillmar {
namespace {

constexpr std::string_view magic = "QMBLOCKS";
constexpr uint32_t formatVersion = 1;
// Blocks smaller than this make an index as large as the changes it saves; larger ones change
// whole for any small edit.
constexpr uint32_t smallestBlock = 4096;
constexpr uint32_t largestBlock = 64u << 20;
constexpr uint32_t adlerModulus = 65521;

uint32_t readU32(std::string_view bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

uint64_t readU64(std::string_view bytes, size_t at) {
    return static_cast<uint64_t>(readU32(bytes, at)) | static_cast<uint64_t>(readU32(bytes, at + 4)) << 32;
}

std::string hexOf(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The bytes of the previous copy read at a time: small enough to stay in the CPU's cache while
// they are summed and hashed, and allocated once, since every fresh page of a buffer costs a fault.
constexpr size_t readWindowBytes = size_t{1} << 20;

// The previous copy, read through a window that slides over it: it is never held whole.
struct slidingReader {
    int fd = -1;
    std::string path;
    int64_t fileLength = 0;
    std::unique_ptr<char[]> buffer;
    size_t capacity = 0;      // bytes buffer can hold
    size_t filled = 0;        // bytes of buffer read from the file
    int64_t bufferStart = 0;  // file offset of buffer[0]

    // Makes [from, from + length) available; false on a read failure (errorText says why).
    result<std::string_view> span(int64_t from, size_t length) {
        const int64_t end = from + static_cast<int64_t>(length);
        if (from >= bufferStart && end <= bufferStart + static_cast<int64_t>(filled))
            return std::string_view(buffer.get() + (from - bufferStart), length);
        const size_t want = std::max(length, readWindowBytes);
        const size_t fill = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), fileLength - from));
        if (fill > capacity) {
            buffer = std::make_unique_for_overwrite<char[]>(fill);
            capacity = fill;
        }
        bufferStart = from;
        filled = 0;
        while (filled < fill) {
            const ssize_t n = ::pread(fd, buffer.get() + filled, fill - filled, from + static_cast<int64_t>(filled));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(localFileError("read", path, errno));
            if (n == 0) return fail("read " + path + ": the file became shorter while it was read");
            filled += static_cast<size_t>(n);
        }
        return std::string_view(buffer.get(), length);
    }
};

// A spread of the weak sums over a bit table, so most positions are passed over without a map lookup.
struct weakFilter {
    std::vector<uint64_t> bits = std::vector<uint64_t>(size_t{1} << 14);  // 2^20 bits
    static size_t slot(uint32_t weak) { return (weak * 2654435761u) >> 12; }
    void add(uint32_t weak) { bits[slot(weak) >> 6] |= uint64_t{1} << (slot(weak) & 63); }
    bool mayHold(uint32_t weak) const { return (bits[slot(weak) >> 6] >> (slot(weak) & 63)) & 1; }
};

}  // namespace

result<blockIndexHeader> parseBlockIndexHeader(std::string_view bytes) {
    if (bytes.size() < blockIndexHeaderBytes) return fail("block index shorter than its header");
    if (bytes.substr(0, magic.size()) != magic) return fail("not a block index");
    if (readU32(bytes, 8) != formatVersion)
        return fail("block index format version " + std::to_string(readU32(bytes, 8)) + " is not known");
    blockIndexHeader header;
    header.blockSize = readU32(bytes, 12);
    if (header.blockSize < smallestBlock || header.blockSize > largestBlock)
        return fail("block index block size " + std::to_string(header.blockSize) + " out of bounds");
    const uint64_t length = readU64(bytes, 16);
    const uint64_t count = length / header.blockSize + (length % header.blockSize != 0 ? 1 : 0);
    if (count > static_cast<uint64_t>(blockIndexMaxBlocks)) return fail("block index describes too many blocks");
    header.fileLength = static_cast<int64_t>(length);
    header.blockCount = static_cast<int64_t>(count);
    header.digest = hexOf(bytes.substr(24, 32));
    if (readU32(bytes, 56) != blockStrongBytes || readU32(bytes, 60) != 0)
        return fail("block index strong checksum size not known");
    return header;
}

int64_t blockIndexSizeLimit(const blockIndexHeader& header) {
    return static_cast<int64_t>(blockIndexHeaderBytes) + 24 * header.blockCount;
}

result<blockIndex> parseBlockIndex(std::string_view bytes, std::string_view expectedDigest) {
    auto header = parseBlockIndexHeader(bytes);
    if (!header) return fail(header.error());
    if (!equalsIgnoringCase(header->digest, expectedDigest))
        return fail("block index describes another file (" + header->digest + ")");
    const auto expectedSize =
        static_cast<uint64_t>(blockIndexHeaderBytes) + blockIndexEntryBytes * static_cast<uint64_t>(header->blockCount);
    if (bytes.size() != expectedSize)
        return fail("block index holds " + std::to_string(bytes.size()) + " bytes, its block count needs " +
                    std::to_string(expectedSize));
    blockIndex index;
    index.header = *header;
    index.blocks.resize(static_cast<size_t>(header->blockCount));
    for (size_t i = 0; i < index.blocks.size(); ++i) {
        const size_t at = blockIndexHeaderBytes + i * blockIndexEntryBytes;
        index.blocks[i].weak = readU32(bytes, at);
        std::memcpy(index.blocks[i].strong.data(), bytes.data() + at + 4, blockStrongBytes);
    }
    return index;
}

int64_t blockLength(const blockIndexHeader& header, int64_t block) {
    const int64_t start = block * header.blockSize;
    return std::min<int64_t>(header.blockSize, header.fileLength - start);
}

uint32_t weakBlockSum(std::string_view bytes) {
    uLong sum = adler32(0L, Z_NULL, 0);
    // zlib takes at most a uInt's worth per call.
    while (!bytes.empty()) {
        const size_t piece = std::min<size_t>(bytes.size(), size_t{1} << 30);
        sum = adler32(sum, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(piece));
        bytes.remove_prefix(piece);
    }
    return static_cast<uint32_t>(sum);
}

uint32_t rollWeakBlockSum(uint32_t sum, size_t window, unsigned char out, unsigned char in) {
    // a = 1 + sum of bytes, b = sum of the window's running a's (both mod 65521); moving the
    // window drops `out` from a and its window-fold weight from b.
    const uint32_t a = sum & 0xffff;
    const uint32_t b = sum >> 16;
    const uint32_t newA = (a + adlerModulus - out + in) % adlerModulus;
    const uint64_t outWeight = (static_cast<uint64_t>(window % adlerModulus) * out) % adlerModulus;
    const uint32_t newB = static_cast<uint32_t>(
        (static_cast<uint64_t>(b) + adlerModulus - outWeight + newA + adlerModulus - 1) % adlerModulus);
    return newB << 16 | newA;
}

std::array<unsigned char, blockStrongBytes> strongBlockSum(std::string_view bytes) {
    unsigned char full[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::array<unsigned char, blockStrongBytes> out{};
    if (EVP_Digest(bytes.data(), bytes.size(), full, &length, EVP_sha256(), nullptr) == 1)
        std::memcpy(out.data(), full, out.size());
    return out;
}

result<std::vector<int64_t>> findKnownBlocks(const blockIndex& index, const std::string& olderCopy) {
    const blockIndexHeader& header = index.header;
    std::vector<int64_t> sources(index.blocks.size(), noSource);
    auto opened = openRegularFile(olderCopy);
    if (!opened) return fail(opened.error());
    const int64_t olderLength = ::lseek(opened->fd, 0, SEEK_END);
    if (olderLength < 0) return fail(localFileError("seek", olderCopy, errno));
    slidingReader reader{opened->fd, olderCopy, olderLength, nullptr, 0, 0, 0};

    const size_t blockSize = header.blockSize;
    const int64_t fullBlocks = header.fileLength / static_cast<int64_t>(blockSize);
    std::unordered_map<uint32_t, std::vector<int64_t>> byWeak;
    weakFilter filter;
    for (int64_t j = 0; j < fullBlocks; ++j) {
        byWeak[index.blocks[static_cast<size_t>(j)].weak].push_back(j);
        filter.add(index.blocks[static_cast<size_t>(j)].weak);
    }

    // Full-size blocks: the weak sum rolls over every position; a confirmed hit skips a whole block.
    // The positions are walked through one large span of the older copy at a time, so the roll
    // itself is a tight loop over bytes in memory.
    const auto block = static_cast<int64_t>(blockSize);
    int64_t at = 0;
    bool haveSum = false;
    uint32_t sum = 0;
    while (fullBlocks > 0 && at + block <= olderLength) {
        const auto spanLength =
            static_cast<size_t>(std::min<int64_t>(olderLength - at, std::max<int64_t>(block * 4, readWindowBytes)));
        auto window = reader.span(at, spanLength);
        if (!window) return fail(window.error());
        const auto* bytes = reinterpret_cast<const unsigned char*>(window->data());
        const bool reachesEnd = at + static_cast<int64_t>(spanLength) == olderLength;
        size_t i = 0;
        for (;;) {
            if (!haveSum) {
                sum = weakBlockSum(window->substr(i, blockSize));
                haveSum = true;
            }
            bool matched = false;
            if (filter.mayHold(sum)) {
                if (auto found = byWeak.find(sum); found != byWeak.end()) {
                    const auto strong = strongBlockSum(window->substr(i, blockSize));
                    for (int64_t j : found->second) {
                        if (index.blocks[static_cast<size_t>(j)].strong != strong) continue;
                        matched = true;
                        if (sources[static_cast<size_t>(j)] == noSource)
                            sources[static_cast<size_t>(j)] = at + static_cast<int64_t>(i);
                    }
                }
            }
            if (matched) {
                i += blockSize;
                haveSum = false;
                if (i + blockSize > spanLength) break;
                continue;
            }
            if (i + blockSize >= spanLength) break;  // the next byte lies beyond this span
            sum = rollWeakBlockSum(sum, blockSize, bytes[i], bytes[i + blockSize]);
            ++i;
        }
        at += static_cast<int64_t>(i);
        // Nothing more to roll into: the window's last byte is the older copy's.
        if (reachesEnd && haveSum) break;
    }

    // A shorter last block: where a file's tail usually stays, at the end or at its own offset.
    if (fullBlocks < header.blockCount) {
        const int64_t tail = header.blockCount - 1;
        const int64_t length = blockLength(header, tail);
        for (int64_t candidate : {olderLength - length, tail * static_cast<int64_t>(blockSize)}) {
            if (candidate < 0 || candidate + length > olderLength) continue;
            auto bytes = reader.span(candidate, static_cast<size_t>(length));
            if (!bytes) return fail(bytes.error());
            const blockSums& want = index.blocks[static_cast<size_t>(tail)];
            if (weakBlockSum(*bytes) == want.weak && strongBlockSum(*bytes) == want.strong) {
                sources[static_cast<size_t>(tail)] = candidate;
                break;
            }
        }
    }
    return sources;
}

}  // namespace quillmar
