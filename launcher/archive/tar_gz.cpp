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

namespace quillmar {
namespace {

// ---- gzip stream feeding the tar reader ----------------------------------------------------
//
// The tar reader gets its bytes from our own zlib loop rather than from the library's gzip
// filter, because that filter does not check a member's CRC-32 and length: a damaged runtime
// download would unpack silently.
//
// The loop also keeps the last two blocks it handed to the tar reader, so that an entry's own
// 512-byte header can be read back (see tarTypeflag).

// Decompressed bytes handed to the tar reader in one block, and where they start in the stream.
struct deliveredBlock {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(size_t{1024} * 1024);
    std::uint64_t start = 0;  // offset in the decompressed stream
    size_t size = 0;          // bytes of `bytes` in use
};

struct gzipSource {
    scopedFd file;
    std::string path;
    z_stream z{};
    bool zInit = false;
    gz_header header{};
    std::vector<unsigned char> in = std::vector<unsigned char>(size_t{256} * 1024);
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
        if (zInit) inflateEnd(&z);
    }
};

// Refills the input buffer; false on end of file (or a read error, recorded).
bool refill(gzipSource& g) {
    if (g.inputEnded) return false;
    for (;;) {
        const ssize_t n = ::read(g.file.fd, g.in.data(), g.in.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            g.readOutcome = fail(pathErrorText("read", g.path, errno));
            return false;
        }
        if (n == 0) {
            g.inputEnded = true;
            return false;
        }
        g.z.next_in = g.in.data();
        g.z.avail_in = static_cast<uInt>(n);
        return true;
    }
}

error gzipDataError(const z_stream& z, int code) {
    if (code == Z_MEM_ERROR) return makeError("gzip: out of memory");
    const std::string msg = z.msg ? z.msg : "";
    if (msg == "incorrect header check" || msg == "unknown compression method" || msg == "unknown header flags set" ||
        msg == "header crc mismatch") {
        return makeError("gzip: invalid header");
    }
    if (msg == "incorrect data check" || msg == "incorrect length check") return makeError("gzip: invalid checksum");
    return makeError("gzip: " + (msg.empty() ? std::string("corrupt data") : msg));
}

// Between members: zero bytes (block padding after the last member) are skipped; anything else
// must be a new member. Returns false when the stream is over.
bool startNextMember(gzipSource& g) {
    for (;;) {
        while (g.z.avail_in > 0 && *g.z.next_in == 0) {
            ++g.z.next_in;
            --g.z.avail_in;
        }
        if (g.z.avail_in > 0) break;
        if (!refill(g)) return false;
    }
    inflateReset(&g.z);
    g.inMember = true;
    return true;
}

// Fills `out` with decompressed data as far as it goes; 0 means the stream ended (or failed).
size_t inflateSome(gzipSource& g, std::vector<unsigned char>& out) {
    g.z.next_out = out.data();
    g.z.avail_out = static_cast<uInt>(out.size());
    while (g.z.avail_out > 0 && !g.finished && g.readOutcome) {
        if (!g.inMember) {
            if (!startNextMember(g)) {
                if (g.readOutcome) g.finished = true;
                break;
            }
        }
        if (g.z.avail_in == 0 && !refill(g)) {
            if (g.readOutcome) g.readOutcome = fail("gzip: unexpected end of file");
            break;
        }
        const int rc = inflate(&g.z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            g.inMember = false;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            g.readOutcome = fail(gzipDataError(g.z, rc));
        }
    }
    return out.size() - g.z.avail_out;
}

// Opens the file and reads its gzip header, so that a bad header fails before any entry.
result<> openGzip(gzipSource& g, const std::string& path) {
    g.path = path;
    g.file = scopedFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (g.file.fd < 0) return fail(pathErrorText("open", path, errno));
    if (inflateInit2(&g.z, 16 + MAX_WBITS) != Z_OK) return fail("gzip: out of memory");
    g.zInit = true;
    inflateGetHeader(&g.z, &g.header);
    unsigned char none = 0;
    while (g.header.done == 0) {
        if (g.z.avail_in == 0 && !refill(g)) {
            if (!g.readOutcome) return g.readOutcome;
            return fail("gzip: unexpected end of file");
        }
        g.z.next_out = &none;  // no room: inflate stops right after the header
        g.z.avail_out = 0;
        const int rc = inflate(&g.z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_BUF_ERROR && rc != Z_STREAM_END) return fail(gzipDataError(g.z, rc));
        if (rc == Z_BUF_ERROR && g.z.avail_in > 0) break;  // no progress without room: stop, never spin
    }
    return {};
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
                return written;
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
    if (auto opened = openGzip(source, archivePath); !opened) return opened;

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
        if (auto written = writeTarEntry(reader.get(), source, dest, relative, perm); !written) return written;
    }
    // Read the gzip stream to its very end so that the last member's checksum is checked too.
    while (!source.finished && source.readOutcome)
        inflateSome(source, source.blocks[0].bytes);
    if (!source.readOutcome) return source.readOutcome;
    return {};
}

}  // namespace quillmar
