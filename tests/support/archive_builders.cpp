/*
 * Builds zip and tar.gz test fixtures and can then damage them on demand. Zip output goes through
 * libzip in addZipEntries, which writes a repeated name under a substitute name of equal length
 * and then rewrites the file bytes to restore it. Tar output joins per-entry blocks and tarBytes
 * closes it with one pair of zero blocks; each entry is either a hand-made ustar header or
 * libarchive output with its end blocks cut off. Compression runs through zlib in deflateWhole,
 * and gzipMember builds gzip framing by hand around given deflate data. flipByteAfter and
 * changeZipField read a finished file, patch bytes and write it back, so they run after a writer.
 */
#include "support/archive_builders.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <zip.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "support/temp_dir.hpp"

namespace quillmar::test {

namespace {

// Maps an entry kind to its st_mode file-type bits. A hard link counts as a regular file, because
// the zip attributes have no type of their own for it.
unsigned unixTypeBits(entryKind kind) {
    switch (kind) {
        case entryKind::file: return S_IFREG;
        case entryKind::directory: return S_IFDIR;
        case entryKind::symlink: return S_IFLNK;
        case entryKind::hardlink: return S_IFREG;
        case entryKind::charDevice: return S_IFCHR;
        case entryKind::blockDevice: return S_IFBLK;
        case entryKind::fifo: return S_IFIFO;
    }
    return S_IFREG;
}

// An explicit externalAttributes value wins over anything derived from kind, mode and host.
std::uint32_t zipAttributesFor(const archiveEntry& e) {
    if (e.externalAttributes) return *e.externalAttributes;
    const bool dir = e.kind == entryKind::directory;
    switch (e.madeByHost) {
        case 3:
        // Unix layout: type and mode in the high 16 bits, plus the MS-DOS directory bit. A 0755
        // file gives (0100000|0755)<<16 = 0x81ED0000, and a 0755 directory gives 0x41ED0010.
        case 19: return ((unixTypeBits(e.kind) | (e.mode & 07777)) << 16) | (dir ? 0x10u : 0u);
        case 0:
        case 11:
        // MS-DOS layout: 0x10 for a directory, 0x01 (read-only) when the owner write bit 0200 is
        // clear. Mode 0444 gives 0x01, and mode 0644 gives 0.
        case 14: return (dir ? 0x10u : 0u) | ((e.mode & 0200) ? 0u : 0x01u);
        default: return 0;
    }
}

// libzip refuses two entries with one name, so a repeated name is written under a stand-in of
// the same length and patched back into the headers afterwards.
std::string standInName(const std::string& name, const std::set<std::string>& taken) {
    // Changes only the last character, trying 'A' to 'Z' and taking the first that is neither
    // taken nor the name itself; "a/b.txt" becomes "a/b.txA". Keeping the length means the later
    // byte patch shifts no offsets.
    if (name.empty()) throw std::runtime_error("writeZip: a repeated empty name cannot be built");
    for (char c = 'A'; c <= 'Z'; ++c) {
        std::string candidate = name;
        candidate.back() = c;
        if (!taken.count(candidate) && candidate != name) return candidate;
    }
    throw std::runtime_error("writeZip: no stand-in name for " + name);
}

std::string readAll(const std::string& path) { return readFile(path); }

void writeAll(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << data;
}

// ---- tar ----

std::string octal(std::uint64_t value, size_t width) {
    // width includes the terminating NUL
    std::string digits(width - 1, '0');
    // Fills digits from the right and stops when value reaches zero, so leading zeros stay. For
    // example, octal(0644, 8) gives "0000644", and the header's zero fill supplies the NUL.
    for (size_t i = width - 1; i-- > 0 && value > 0; value >>= 3)
        digits[i] = static_cast<char>('0' + (value & 7));
    return digits;
}

// Copies at most `width` bytes and adds no terminator, so a 100-byte name fills its field with no
// NUL. The block is 512 bytes, so every offset used here fits.
void put(std::string& block, size_t offset, const std::string& text, size_t width) {
    std::memcpy(block.data() + offset, text.data(), std::min(text.size(), width));
}

std::string padded(const std::string& data) {
    std::string out = data;
    // Rounds up to a whole number of 512-byte blocks: 0 bytes stay 0, and 1 to 512 bytes become
    // 512.
    out.resize((data.size() + 511) / 512 * 512, '\0');
    return out;
}

// A ustar header written by hand, for type flags and names no tar writer produces.
std::string rawTarEntry(const archiveEntry& e) {
    std::string h(512, '\0');
    put(h, 0, e.name, 100);
    put(h, 100, octal(e.mode & 07777, 8), 8);
    put(h, 108, octal(1000, 8), 8);
    put(h, 116, octal(1000, 8), 8);
    put(h, 124, octal(e.content.size(), 12), 12);
    put(h, 136, octal(1700000000, 12), 12);
    // The checksum field must hold eight spaces while the sum is taken, as ustar defines it.
    put(h, 148, std::string(8, ' '), 8);
    // Written as given, so '\0' or any flag the tar writer would never emit is possible; the
    // content size is still recorded.
    h[156] = *e.tarTypeflag;
    put(h, 257,
        std::string("ustar\0"
                    "00",
                    8),
        8);
    unsigned sum = 0;
    for (unsigned char c : h)
        sum += c;
    // Six octal digits, then NUL and space, make up the 8-byte checksum field.
    put(h, 148, octal(sum, 7) + std::string("\0 ", 2), 8);
    return h + padded(e.content);
}

// libarchive write callback: appends every chunk to the std::string passed as the client context
// and reports all bytes as written.
la_ssize_t appendToString(struct archive*, void* context, const void* data, size_t size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

// One entry through libarchive's tar writer, without the end-of-archive blocks.
std::string writtenTarEntry(const archiveEntry& e, tarFormat format) {
    std::string out;
    std::unique_ptr<struct archive, int (*)(struct archive*)> a(archive_write_new(), archive_write_free);
    switch (format) {
        case tarFormat::ustar: archive_write_set_format_ustar(a.get()); break;
        case tarFormat::pax: archive_write_set_format_pax_restricted(a.get()); break;
        case tarFormat::gnu: archive_write_set_format_gnutar(a.get()); break;
    }
    archive_write_set_bytes_per_block(a.get(), 512);
    archive_write_set_bytes_in_last_block(a.get(), 1);
    if (archive_write_open(a.get(), &out, nullptr, appendToString, nullptr) != ARCHIVE_OK) {
        throw std::runtime_error(std::string("tar writer: ") + archive_error_string(a.get()));
    }
    std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(archive_entry_new(),
                                                                                 archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.name.c_str());
    archive_entry_set_perm(entry.get(), e.mode & 07777);
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    archive_entry_set_uid(entry.get(), 1000);
    archive_entry_set_gid(entry.get(), 1000);
    bool hasData = false;
    switch (e.kind) {
        case entryKind::file:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
            hasData = true;
            break;
        case entryKind::directory: archive_entry_set_filetype(entry.get(), AE_IFDIR); break;
        case entryKind::symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), e.content.c_str());
            break;
        case entryKind::hardlink:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_hardlink(entry.get(), e.content.c_str());
            archive_entry_set_size(entry.get(), 0);
            break;
        case entryKind::charDevice:
            archive_entry_set_filetype(entry.get(), AE_IFCHR);
            archive_entry_set_rdev(entry.get(), makedev(1, 3));
            break;
        case entryKind::blockDevice:
            archive_entry_set_filetype(entry.get(), AE_IFBLK);
            archive_entry_set_rdev(entry.get(), makedev(8, 0));
            break;
        case entryKind::fifo: archive_entry_set_filetype(entry.get(), AE_IFIFO); break;
    }
    // Warnings are accepted, so a header libarchive must adjust is still written; only
    // ARCHIVE_FAILED and worse throw.
    if (archive_write_header(a.get(), entry.get()) < ARCHIVE_WARN) {
        throw std::runtime_error(std::string("tar writer: ") + archive_error_string(a.get()));
    }
    if (hasData && !e.content.empty() &&
        archive_write_data(a.get(), e.content.data(), e.content.size()) != static_cast<la_ssize_t>(e.content.size())) {
        throw std::runtime_error(std::string("tar writer: ") + archive_error_string(a.get()));
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK) {
        throw std::runtime_error(std::string("tar writer: ") + archive_error_string(a.get()));
    }
    if (out.size() < 1024) throw std::runtime_error("tar writer: short output");
    out.resize(out.size() - 1024);  // the two end blocks; the caller ends the archive once
    return out;
}

// Adds the entries to the archive zip_open gives for `openFlags`, after the entries it holds.
void addZipEntries(const std::string& path, int openFlags, const std::vector<archiveEntry>& entries) {
    int code = 0;
    // With flags 0, used by appendZip, the file must already exist; the names of its entries go
    // into `taken`, so a new entry that repeats one of them also gets a substitute name.
    zip_t* z = zip_open(path.c_str(), openFlags, &code);
    if (z == nullptr) throw std::runtime_error("writeZip: cannot open " + path);
    std::set<std::string> taken;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        if (const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)) taken.insert(name);
    }
    std::map<std::string, std::string> patches;  // stand-in -> real name
    for (const auto& e : entries) {
        std::string name = e.name;
        if (taken.count(name)) {
            name = standInName(e.name, taken);
            patches[name] = e.name;
        }
        taken.insert(name);
        // The buffer is not copied and the source does not own it, so `entries` must outlive
        // zip_close below, which it does here.
        zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
        const zip_int64_t index = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_RAW);
        if (index < 0) {
            zip_source_free(src);
            const std::string why = zip_strerror(z);
            // zip_discard drops every change, so a failed call leaves the file on disk as it was,
            // or never creates it.
            zip_discard(z);
            throw std::runtime_error("writeZip: cannot add " + e.name + ": " + why);
        }
        const auto idx = static_cast<zip_uint64_t>(index);
        // Precedence: an explicit zipMethod, then `stored`, then deflate.
        const zip_int32_t method = e.zipMethod ? *e.zipMethod : e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        if (zip_set_file_compression(z, idx, method, 0) != 0) {
            zip_discard(z);
            throw std::runtime_error("writeZip: compression method not available for " + e.name);
        }
        // An empty password means no encryption.
        if (!e.password.empty() && zip_file_set_encryption(z, idx, ZIP_EM_AES_256, e.password.c_str()) != 0) {
            zip_discard(z);
            throw std::runtime_error("writeZip: encryption not available for " + e.name);
        }
        zip_file_set_external_attributes(z, idx, 0, e.madeByHost, zipAttributesFor(e));
        zip_file_set_mtime(z, idx, 1700000000, 0);
    }
    // The data is read and written only here; on failure the handle is still open and must be
    // discarded.
    if (zip_close(z) != 0) {
        const std::string why = zip_strerror(z);
        zip_discard(z);
        throw std::runtime_error("writeZip: cannot write " + path + ": " + why);
    }
    if (patches.empty()) return;
    std::string bytes = readAll(path);
    for (const auto& [standIn, real] : patches) {
        // Replaces every occurrence of the substitute name in the file bytes, local and central
        // headers alike. Equal lengths keep all recorded offsets valid.
        for (size_t at = bytes.find(standIn); at != std::string::npos; at = bytes.find(standIn, at + 1)) {
            bytes.replace(at, standIn.size(), real);
        }
    }
    writeAll(path, bytes);
}

}  // namespace

void writeZip(const std::string& path, const std::vector<archiveEntry>& entries) {
    // Creates the file, or truncates one that already exists.
    addZipEntries(path, ZIP_CREATE | ZIP_TRUNCATE, entries);
}

void appendZip(const std::string& path, const std::vector<archiveEntry>& entries) { addZipEntries(path, 0, entries); }

std::string tarBytes(const std::vector<archiveEntry>& entries, tarFormat format) {
    std::string out;
    for (const auto& e : entries)
        out += e.tarTypeflag ? rawTarEntry(e) : writtenTarEntry(e, format);
    // Each entry above is given without end blocks, so the archive is closed once here.
    out.append(1024, '\0');
    return out;
}

namespace {

// One deflate pass over `data` in the framing `windowBits` selects (negative: raw, 16 + 15:
// gzip), ended by `flush`: Z_FINISH closes the stream, Z_FULL_FLUSH leaves it open and byte aligned.
std::string deflateWhole(const std::string& who, const std::string& data, int level, int windowBits, int flush,
                         const std::string& dictionary = "") {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error(who + ": deflateInit2 failed");
    }
    if (!dictionary.empty() && deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                                                    static_cast<uInt>(dictionary.size())) != Z_OK) {
        deflateEnd(&z);
        throw std::runtime_error(who + ": deflateSetDictionary failed");
    }
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, flush);
    const bool whole = z.avail_in == 0 && z.avail_out > 0;
    deflateEnd(&z);
    // Z_FINISH must reach Z_STREAM_END; a flush must return Z_OK with all input taken and space
    // left, or the output may be cut short.
    const bool done = flush == Z_FINISH ? rc == Z_STREAM_END : rc == Z_OK && whole;
    if (!done) throw std::runtime_error(who + ": deflate failed");
    // total_out keeps its value after deflateEnd and trims the buffer to the bytes actually
    // produced.
    out.resize(z.total_out);
    return out;
}

}  // namespace

// 16 + MAX_WBITS asks zlib for gzip framing, with its own header and CRC-32/length trailer, at
// level 6.
std::string gzipBytes(const std::string& data) { return deflateWhole("gzipBytes", data, 6, 16 + MAX_WBITS, Z_FINISH); }

void writeTarGz(const std::string& path, const std::vector<archiveEntry>& entries, tarFormat format) {
    writeAll(path, gzipBytes(tarBytes(entries, format)));
}

void flipByteAfter(const std::string& path, const std::string& marker, std::size_t distance) {
    std::string bytes = readAll(path);
    const size_t at = bytes.find(marker);
    // Also throws when the marker is found but the byte `distance` past it lies beyond the end of
    // the file.
    if (at == std::string::npos || at + distance >= bytes.size()) {
        throw std::runtime_error("flipByteAfter: marker not found in " + path);
    }
    // XOR with a nonzero constant always changes the byte, and applying it again restores it.
    bytes[at + distance] = static_cast<char>(bytes[at + distance] ^ 0x5A);
    writeAll(path, bytes);
}

namespace {

// Assembles bytes at+3 down to at, so "\x01\x02\x03\x04" reads as 0x04030201. The caller must keep
// at+3 in range.
std::uint32_t readLe32(const std::string& bytes, size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

unsigned readLe16(const std::string& bytes, size_t at) {
    return static_cast<unsigned char>(bytes[at]) |
           (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8);
}

void writeLe32(std::string& bytes, size_t at, std::uint32_t v) {
    for (size_t i = 0; i < 4; ++i, v >>= 8)
        bytes[at + i] = static_cast<char>(v & 0xFF);
}

std::string le32(std::uint32_t v) {
    std::string out(4, '\0');
    writeLe32(out, 0, v);
    return out;
}

}  // namespace

void changeZipField(const std::string& path, const std::string& name, zipField field,
                    const std::function<std::uint32_t(std::uint32_t)>& change) {
    std::string bytes = readAll(path);
    // Where each header keeps the name's length, the name and the three fields.
    struct headerShape {
        std::string signature;
        size_t nameLength, name, crc, compressedSize, uncompressedSize;
    };
    const headerShape shapes[] = {
        {"PK\x03\x04", 26, 30, 14, 18, 22},  // local file header
        {"PK\x01\x02", 28, 46, 16, 20, 24},  // central-directory header
    };
    for (const auto& shape : shapes) {
        bool found = false;
        for (size_t at = bytes.find(shape.signature); at != std::string::npos;
             at = bytes.find(shape.signature, at + 1)) {
            // Skips a signature match too near the end to hold the fixed fields.
            if (at + shape.name > bytes.size()) continue;
            const size_t length = readLe16(bytes, at + shape.nameLength);
            // Both the bytes and the stored length must equal `name`, so "a.txt" does not match an
            // entry called "a.txt2".
            if (bytes.compare(at + shape.name, length, name) != 0 || length != name.size()) continue;
            const size_t offset = at + (field == zipField::crc              ? shape.crc
                                        : field == zipField::compressedSize ? shape.compressedSize
                                                                            : shape.uncompressedSize);
            // Only the first matching header of each kind is changed; the entry data itself is
            // untouched.
            writeLe32(bytes, offset, change(readLe32(bytes, offset)));
            found = true;
            break;
        }
        // Each of the two header kinds must hold the name, so a file with only a local header
        // throws after the local header has been patched in memory, without writing.
        if (!found) throw std::runtime_error("changeZipField: no header for " + name + " in " + path);
    }
    writeAll(path, bytes);
}

std::string rawDeflate(const std::string& data, int level, const std::string& dictionary) {
    return deflateWhole("rawDeflate", data, level, -MAX_WBITS, Z_FINISH, dictionary);
}

std::string rawDeflateOpen(const std::string& data) {
    return deflateWhole("rawDeflateOpen", data, 6, -MAX_WBITS, Z_FULL_FLUSH);
}

std::string gzipMember(const std::string& data, const std::string& deflateData, unsigned flags, std::uint32_t crcShift,
                       std::uint32_t lengthShift) {
    // Magic bytes and method 8 (deflate), then the caller's flag byte as given; the fields below
    // appear only for the flag bits handled here.
    std::string header("\x1f\x8b\x08", 3);
    header += static_cast<char>(flags);
    // MTIME as four little-endian bytes, then XFL 0 and OS byte 3.
    header += le32(1700000000) + std::string("\0\x03", 2);
    if (flags & 0x04) {
        const std::string extra("AB\x04\0xyzw", 8);  // one subfield "AB" of 4 bytes
        // XLEN is the two-byte little-endian length 8, followed by the subfield bytes.
        header += static_cast<char>(extra.size()) + std::string(1, '\0') + extra;
    }
    if (flags & 0x08) header += std::string("runtime.tar\0", 12);
    if (flags & 0x10) header += std::string("made by hand\0", 13);
    // The header CRC-16 is the low 16 bits of the CRC-32 of every header byte before it, so it
    // must be computed after the extra, name and comment fields are added.
    if (flags & 0x02) {
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(header.data()), static_cast<uInt>(header.size())));
        header += static_cast<char>(crc & 0xFF);
        header += static_cast<char>((crc >> 8) & 0xFF);
    }
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    // The trailer always describes `data`, not `deflateData`, so a mismatch between them or a
    // nonzero shift yields a member whose check fails when read.
    return header + deflateData + le32(crc + crcShift) + le32(static_cast<std::uint32_t>(data.size()) + lengthShift);
}

}  // namespace quillmar::test
