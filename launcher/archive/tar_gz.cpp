#include "archive/tar_gz.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/files.hpp"
#include "app/scoped_fd.hpp"
#include "app/text.hpp"
#include "archive/raw_inflate.hpp"

namespace quillmar {
namespace {

// ---- gzip stream feeding the tar reader ----------------------------------------------------
//
// The tar reader gets its bytes from our own gzip loop rather than from the library's gzip
// filter, because that filter does not check a member's CRC-32 and length: a damaged runtime
// download would unpack silently. The loop reads each member's header and trailer itself and
// inflates the deflate data between them with ISA-L (raw_inflate.hpp). It checks what zlib's gzip
// reading checked, in the same order, and fails with the same texts.
//
// ISA-L finds damage in deflate data, but not at the byte where zlib finds it: it may hand out
// less than zlib would have before the fault, or bytes past it. So a member that ISA-L refuses is
// read again from its start with zlib, which hands out exactly what it handed out before this
// loop used ISA-L, and fails with its own words, or finishes the member if it finds nothing wrong.
// The bytes ISA-L handed out before it refused are correct (ISA-L checks what it returns when it
// does not fail) and are not handed out twice.
//
// The loop also keeps the last two blocks it handed to the tar reader, so that an entry's own
// 512-byte header can be read back (see tarTypeflag).

// Decompressed bytes handed to the tar reader in one block, and where they start in the stream.
struct deliveredBlock {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(size_t{1024} * 1024);
    std::uint64_t start = 0;  // offset in the decompressed stream
    size_t size = 0;          // bytes of `bytes` in use
};

// Room before the input: the few bytes the inflater read past a member's end go back there.
constexpr size_t inputHeadroom = 16;

struct gzipSource {
    scopedFd file;
    std::string path;
    rawInflater inflater;
    // The file's bytes, read after inputHeadroom; [inPos, inEnd) not yet used.
    std::vector<unsigned char> in = std::vector<unsigned char>(inputHeadroom + size_t{256} * 1024);
    size_t inPos = inputHeadroom;
    size_t inEnd = inputHeadroom;
    std::uint64_t fileRead = 0;         // bytes read from the file so far
    std::uint64_t memberDataStart = 0;  // file offset of the current member's deflate data
    // zlib reading the current member again, after ISA-L refused it.
    z_stream zlib{};
    bool zlibReady = false;          // inflateInit2 done
    bool zlibActive = false;         // the current member is zlib's
    std::uint64_t zlibSkip = 0;      // output bytes of the member that ISA-L already handed out
    std::uint32_t zlibCrc = 0;       // CRC-32 of zlib's output of the member, skipped bytes included
    std::uint64_t zlibProduced = 0;  // zlib's output of the member, skipped bytes included
    // The reader may use a block until it asks for the next one, so blocks alternate: the one
    // handed out before the current one is still intact when a header is looked up.
    std::array<deliveredBlock, 2> blocks;
    size_t current = 1;  // index of the block handed out last
    std::uint64_t deliveredBytes = 0;
    bool inMember = true;  // inside a member (or at the start of the first one)
    bool inputEnded = false;
    bool finished = false;
    result<> readOutcome;  // a failure of our own reading (file or gzip), ahead of the tar reader's

    ~gzipSource() {
        if (zlibReady) inflateEnd(&zlib);
    }
};

// Refills the input buffer; false on end of file (or a read error, recorded).
bool refill(gzipSource& g) {
    if (g.inputEnded) return false;
    for (;;) {
        const ssize_t n = ::read(g.file.fd, g.in.data() + inputHeadroom, g.in.size() - inputHeadroom);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            g.readOutcome = fail(pathErrorText("read", g.path, errno));
            return false;
        }
        if (n == 0) {
            g.inputEnded = true;
            return false;
        }
        g.inPos = inputHeadroom;
        g.inEnd = inputHeadroom + static_cast<size_t>(n);
        g.fileRead += static_cast<std::uint64_t>(n);
        return true;
    }
}

// The next input byte; nullopt at the end of the file or on a read error (recorded).
std::optional<unsigned char> nextByte(gzipSource& g) {
    if (g.inPos == g.inEnd && !refill(g)) return std::nullopt;
    return g.in[g.inPos++];
}

// The file offset of the next input byte.
std::uint64_t inputOffset(const gzipSource& g) { return g.fileRead - (g.inEnd - g.inPos); }

// Failures of the framing, worded as zlib's gzip reading worded them.
error gzipTruncated(const gzipSource& g) {
    return g.readOutcome ? makeError("gzip: unexpected end of file") : g.readOutcome.error();
}
error gzipBadHeader() { return makeError("gzip: invalid header"); }
error gzipBadChecksum() { return makeError("gzip: invalid checksum"); }

// zlib's text for a failure of its gzip reading.
error gzipDataError(const z_stream& z, int code) {
    if (code == Z_MEM_ERROR) return makeError("gzip: out of memory");
    const std::string msg = z.msg ? z.msg : "";
    if (msg == "incorrect header check" || msg == "unknown compression method" || msg == "unknown header flags set" ||
        msg == "header crc mismatch") {
        return gzipBadHeader();
    }
    if (msg == "incorrect data check" || msg == "incorrect length check") return gzipBadChecksum();
    return makeError("gzip: " + (msg.empty() ? std::string("corrupt data") : msg));
}

// Reads a member's header, checking what zlib checks in the order zlib checks it: the two
// signature bytes, the method (deflate), no reserved flag, and the header's CRC-16 when it has
// one. The optional fields are skipped.
result<> readMemberHeader(gzipSource& g) {
    std::uint32_t crc = 0;
    const auto take = [&](size_t count, unsigned char* out) -> bool {
        for (size_t i = 0; i < count; ++i) {
            const auto b = nextByte(g);
            if (!b) return false;
            crc = static_cast<std::uint32_t>(::crc32(crc, &*b, 1));
            if (out != nullptr) out[i] = *b;
        }
        return true;
    };
    const auto skipString = [&]() -> bool {
        for (unsigned char b = 1; b != 0;) {
            if (!take(1, &b)) return false;
        }
        return true;
    };
    std::array<unsigned char, 2> two{};
    if (!take(2, two.data())) return fail(gzipTruncated(g));
    if (two[0] != 0x1F || two[1] != 0x8B) return fail(gzipBadHeader());
    if (!take(2, two.data())) return fail(gzipTruncated(g));
    const unsigned method = two[0], flags = two[1];
    constexpr unsigned headerCrc = 0x02, extra = 0x04, name = 0x08, comment = 0x10, reserved = 0xE0;
    if (method != Z_DEFLATED || (flags & reserved) != 0) return fail(gzipBadHeader());
    if (!take(6, nullptr)) return fail(gzipTruncated(g));  // modification time, extra flags, system
    if (flags & extra) {
        if (!take(2, two.data())) return fail(gzipTruncated(g));
        if (!take(two[0] | (size_t{two[1]} << 8), nullptr)) return fail(gzipTruncated(g));
    }
    if ((flags & name) && !skipString()) return fail(gzipTruncated(g));
    if ((flags & comment) && !skipString()) return fail(gzipTruncated(g));
    if (flags & headerCrc) {
        const std::uint32_t expected = crc & 0xFFFF;
        if (!take(2, two.data())) return fail(gzipTruncated(g));
        if ((two[0] | (std::uint32_t{two[1]} << 8)) != expected) return fail(gzipBadHeader());
    }
    g.memberDataStart = inputOffset(g);
    startStream(g.inflater);
    g.inMember = true;
    return {};
}

// After ISA-L ended a member's deflate data: the bytes it read past the end go back in front of
// the input not yet used.
void giveBackReadAhead(gzipSource& g) {
    unsigned char ahead[8];
    const size_t count = takeReadAhead(g.inflater, ahead);
    // The input never starts less than the headroom into its buffer, and the headroom is larger
    // than 8 bytes: there is always room for them in front of the bytes not yet used.
    g.inPos -= count;
    std::memcpy(g.in.data() + g.inPos, ahead, count);
}

// Reads a member's trailer and checks the CRC-32 first, the length (modulo 2^32) second, against
// those of the member's output.
result<> readMemberTrailer(gzipSource& g, std::uint32_t outputCrc, std::uint64_t outputLength) {
    const auto word = [&]() -> std::optional<std::uint32_t> {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const auto b = nextByte(g);
            if (!b) return std::nullopt;
            value |= std::uint32_t{*b} << (8 * i);
        }
        return value;
    };
    const auto crc = word();
    if (!crc) return fail(gzipTruncated(g));
    if (*crc != outputCrc) return fail(gzipBadChecksum());
    const auto length = word();
    if (!length) return fail(gzipTruncated(g));
    if (*length != static_cast<std::uint32_t>(outputLength)) return fail(gzipBadChecksum());
    g.inMember = false;
    return {};
}

// Hands the current member to zlib from its deflate data's start, the first `handedOut` bytes of
// its output to be skipped.
result<> startZlibMember(gzipSource& g, std::uint64_t handedOut) {
    if (::lseek(g.file.fd, static_cast<off_t>(g.memberDataStart), SEEK_SET) < 0) {
        return fail(pathErrorText("seek", g.path, errno));
    }
    g.fileRead = g.memberDataStart;
    g.inPos = g.inEnd = inputHeadroom;
    g.inputEnded = false;
    const int rc = g.zlibReady ? inflateReset(&g.zlib) : inflateInit2(&g.zlib, -MAX_WBITS);
    if (rc != Z_OK) return fail("gzip: out of memory");
    g.zlibReady = true;
    g.zlibActive = true;
    g.zlibSkip = handedOut;
    g.zlibCrc = 0;
    g.zlibProduced = 0;
    return {};
}

// One step of zlib through the current member, into out[filled...]; skipped bytes land there
// too but are not counted in.
void zlibStep(gzipSource& g, std::vector<unsigned char>& out, size_t& filled) {
    if (g.inPos == g.inEnd && !refill(g) && !g.readOutcome) return;
    const bool inputLeft = g.inPos < g.inEnd;
    const size_t room = out.size() - filled;
    g.zlib.next_in = g.in.data() + g.inPos;
    g.zlib.avail_in = static_cast<uInt>(g.inEnd - g.inPos);
    g.zlib.next_out = out.data() + filled;
    g.zlib.avail_out = static_cast<uInt>(g.zlibSkip > 0 && g.zlibSkip < room ? g.zlibSkip : room);
    const uInt roomGiven = g.zlib.avail_out;
    const int rc = inflate(&g.zlib, Z_NO_FLUSH);
    g.inPos = g.inEnd - g.zlib.avail_in;  // zlib keeps no input past a stream's end
    const size_t written = roomGiven - g.zlib.avail_out;
    g.zlibCrc = static_cast<std::uint32_t>(crc32(g.zlibCrc, out.data() + filled, static_cast<uInt>(written)));
    g.zlibProduced += written;
    if (g.zlibSkip > 0) {
        g.zlibSkip -= written;
    } else {
        filled += written;
    }
    if (rc == Z_STREAM_END) {
        g.zlibActive = false;
        if (auto trailer = readMemberTrailer(g, g.zlibCrc, g.zlibProduced); !trailer) g.readOutcome = trailer;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        g.readOutcome = fail(gzipDataError(g.zlib, rc));
    } else if (!inputLeft && written == 0) {
        g.readOutcome = fail(gzipTruncated(g));  // the file ended inside the member
    }
}

// Between members: zero bytes (block padding after the last member) are skipped; anything else
// must be a new member. Returns false when the stream is over (or a read failed, recorded).
bool atNextMember(gzipSource& g) {
    for (;;) {
        while (g.inPos < g.inEnd && g.in[g.inPos] == 0)
            ++g.inPos;
        if (g.inPos < g.inEnd) return true;
        if (!refill(g)) return false;
    }
}

// Fills `out` with decompressed data as far as it goes; 0 means the stream ended (or failed).
size_t inflateSome(gzipSource& g, std::vector<unsigned char>& out) {
    size_t filled = 0;
    while (filled < out.size() && !g.finished && g.readOutcome) {
        if (!g.inMember) {
            if (!atNextMember(g)) {
                if (g.readOutcome) g.finished = true;
                break;
            }
            if (auto header = readMemberHeader(g); !header) g.readOutcome = header;
            continue;
        }
        if (g.zlibActive) {
            zlibStep(g, out, filled);
            continue;
        }
        if (g.inPos == g.inEnd && !refill(g) && !g.readOutcome) break;
        const bool inputLeft = g.inPos < g.inEnd;
        const inflateOutcome step =
            inflateSome(g.inflater, g.in.data() + g.inPos, g.inEnd - g.inPos, out.data() + filled, out.size() - filled);
        g.inPos += step.consumed;
        // ISA-L takes input or gives output on every call it has both for: no progress is damage too.
        if (step.step == inflateStep::damaged || (step.consumed == 0 && step.written == 0 && inputLeft)) {
            // What this call wrote is dropped: zlib decides what comes before the fault.
            if (auto started = startZlibMember(g, g.inflater.produced - step.written); !started)
                g.readOutcome = started;
            continue;
        }
        filled += step.written;
        if (step.step == inflateStep::ended) {
            giveBackReadAhead(g);
            if (auto trailer = readMemberTrailer(g, g.inflater.crc, g.inflater.produced); !trailer) {
                g.readOutcome = trailer;
            }
        } else if (!inputLeft && step.written == 0) {
            g.readOutcome = fail(gzipTruncated(g));  // the file ended inside the member
        }
    }
    return filled;
}

// Opens the file and reads its gzip header, so that a bad header fails before any entry.
result<> openGzip(gzipSource& g, const std::string& path) {
    g.path = path;
    g.file = scopedFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (g.file.fd < 0) return fail(pathErrorText("open", path, errno));
    return readMemberHeader(g);
}

la_ssize_t readDecompressed(struct archive* a, void* context, const void** buffer) {
    auto& g = *static_cast<gzipSource*>(context);
    g.current = 1 - g.current;
    deliveredBlock& block = g.blocks[g.current];
    block.start = g.deliveredBytes;
    block.size = inflateSome(g, block.bytes);
    g.deliveredBytes += block.size;
    *buffer = block.bytes.data();
    if (block.size == 0 && !g.readOutcome) {
        archive_set_error(a, EIO, "%s", g.readOutcome.error().message.c_str());
        return -1;
    }
    return static_cast<la_ssize_t>(block.size);
}

// Copies the decompressed bytes [offset, offset + size) from the two kept blocks; false when
// they are no longer (or not yet) all there.
bool copyDelivered(const gzipSource& g, std::uint64_t offset, size_t size, unsigned char* out) {
    size_t found = 0;
    for (const deliveredBlock& block : g.blocks) {
        const std::uint64_t from = std::max(offset, block.start);
        const std::uint64_t to = std::min(offset + size, block.start + block.size);
        if (from >= to) continue;
        std::memcpy(out + (from - offset), block.bytes.data() + (from - block.start), to - from);
        found += to - from;
    }
    return found == size;
}

// Our own reader's failure when there was one, else the tar reader's text.
error tarError(struct archive* a, const gzipSource& g) {
    if (!g.readOutcome) return g.readOutcome.error();
    const char* text = archive_error_string(a);
    return makeError("tar: " + lowerFirstWord(text ? text : "read error"));
}

struct archiveCloser {
    void operator()(struct archive* a) const { archive_read_free(a); }
};

// Streams one regular tar entry into its file below the destination.
result<> writeTarEntry(struct archive* a, const gzipSource& g, extractDestination& dest, const std::string& relative,
                       unsigned perm) {
    const auto copy = [&](int fd, const std::string& shown) -> result<> {
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int rc = archive_read_data_block(a, &block, &size, &offset);
            if (rc == ARCHIVE_EOF) return {};
            if (rc < ARCHIVE_WARN) return fail(tarError(a, g));
            if (size == 0) continue;
            if (::lseek(fd, offset, SEEK_SET) < 0) return fail(localFileError("seek", shown, errno));
            if (auto written = writeAll(fd, std::string_view(static_cast<const char*>(block), size), shown); !written)
                return fail(written.error());
        }
    };
    return replaceFileBelow(dest, relative, perm, copy, closeErrors::reported);
}

// True when the block's checksum field matches its bytes, summed unsigned or (as some old
// writers did) signed, with the field itself counted as spaces.
bool tarChecksumMatches(const unsigned char* header) {
    constexpr size_t field = 148, fieldEnd = 156;
    size_t i = field;
    while (i < fieldEnd && (header[i] == ' ' || header[i] == '\0'))
        ++i;
    std::uint64_t stored = 0;
    bool digits = false;
    for (; i < fieldEnd && header[i] >= '0' && header[i] <= '7'; ++i) {
        stored = stored * 8 + static_cast<unsigned>(header[i] - '0');
        digits = true;
    }
    if (!digits) return false;
    std::int64_t unsignedSum = 0, signedSum = 0;
    for (size_t k = 0; k < 512; ++k) {
        const unsigned char c = (k >= field && k < fieldEnd) ? ' ' : header[k];
        unsignedSum += c;
        signedSum += static_cast<signed char>(c);
    }
    return static_cast<std::int64_t>(stored) == unsignedSum || static_cast<std::int64_t>(stored) == signedSum;
}

// The type flag of the entry whose header the tar reader has just returned.
//
// The reader does not expose the flag, and its file type is not the flag: it makes regular files
// of "7", "N" and unknown flags, a directory of "D", and a directory of a "0" entry whose name
// ends in "/". Only the flag may decide here, so it is read from the header itself. After the
// reader returns an entry it has consumed the stream up to the entry's data, and the entry's own
// ustar header is the 512 bytes right before that point: PAX records and GNU long names come
// before it. (GNU sparse entries can carry more between header and data; they are skipped before
// this is asked.) The source still holds those bytes, and the checksum proves they are a header.
result<char> tarTypeflag(struct archive* a, const gzipSource& g, const std::string& name) {
    const la_int64_t dataStart = archive_filter_bytes(a, 0);
    std::array<unsigned char, 512> header{};
    if (dataStart < static_cast<la_int64_t>(header.size()) ||
        !copyDelivered(g, static_cast<std::uint64_t>(dataStart) - header.size(), header.size(), header.data()) ||
        !tarChecksumMatches(header.data())) {
        return fail("tar: cannot read the header of " + name);
    }
    constexpr size_t typeflagOffset = 156;
    return static_cast<char>(header[typeflagOffset]);
}

}  // namespace

result<> extractTarGzEntries(const std::string& archivePath, const std::string& destDir, const entryPlacer& place) {
    gzipSource source;
    if (auto opened = openGzip(source, archivePath); !opened) return fail(opened.error());

    std::unique_ptr<struct archive, archiveCloser> reader(archive_read_new());
    if (!reader) return fail("tar: out of memory");
    archive_read_support_filter_none(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open(reader.get(), &source, nullptr, readDecompressed, nullptr) != ARCHIVE_OK) {
        return fail(tarError(reader.get(), source));
    }
    extractDestination dest(destDir);
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int rc = archive_read_next_header(reader.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc == ARCHIVE_RETRY) continue;
        if (rc < ARCHIVE_WARN) return fail(tarError(reader.get(), source));

        const char* rawName = archive_entry_pathname(entry);
        const std::string name = rawName ? rawName : "";
        auto placed = place(name);
        if (!placed) return fail(placed.error());
        if (!*placed) continue;
        const std::string& relative = **placed;
        if (archive_entry_sparse_count(entry) > 0) continue;  // GNU sparse files, in any of their forms
        auto flag = tarTypeflag(reader.get(), source, name);
        if (!flag) return fail(flag.error());
        if (*flag == '5') {
            if (auto made = makeDirsBelow(dest, relative); !made) return fail(made.error());
            continue;
        }
        if (*flag != '0' && *flag != '\0') continue;  // links, devices, FIFOs, GNU and vendor types
        // A file named like a directory is still a file, but the reader has taken it for a
        // directory and dropped its data: it would read that data as the next header.
        if (archive_entry_filetype(entry) == AE_IFDIR && archive_entry_size(entry) > 0) {
            return fail("tar: cannot read the data of " + name + ": a file whose name ends in \"/\"");
        }
        const unsigned perm = static_cast<unsigned>(archive_entry_perm(entry)) & 0777;
        if (auto written = writeTarEntry(reader.get(), source, dest, relative, perm); !written)
            return fail(written.error());
    }
    // Read the gzip stream to its very end so that the last member's checksum is checked too.
    while (!source.finished && source.readOutcome)
        inflateSome(source, source.blocks[0].bytes);
    if (!source.readOutcome) return source.readOutcome;
    return {};
}

}  // namespace quillmar
