// Builders for zip and tar.gz fixtures, made in code by real archive writers (libzip, libarchive,
// zlib), so each test shows exactly what its archive holds.
//
// Index:
//   entryKind       file, directory, symbolic link, hard link, devices, FIFO
//   archiveEntry    one entry: stored name, content, mode, kind, zip made-by host, raw tar type
//   writeZip        a zip archive of the entries (deflated unless `stored`); duplicate names allowed
//   appendZip       adds entries to an existing zip, whose own entries are kept as they are stored
//   tarFormat       ustar, PAX or GNU headers for the tar writer
//   tarBytes        an uncompressed tar archive of the entries
//   gzipBytes       one gzip member holding the data
//   writeTarGz      tarBytes + gzipBytes into a file
//   flipByteAfter   damages a file: flips one byte just after the first occurrence of a marker
//   zipField        a recorded field of a zip entry: CRC-32, compressed or uncompressed size
//   changeZipField  records a wrong value: rewrites a field in the entry's local and central headers
//   gzipMember      one gzip member with a chosen header and deflate data, the trailer given
//   rawDeflate      the raw deflate stream of data, at a zlib compression level
//   rawDeflateOpen  the same without its last block, for hand-made blocks to follow
//
// Example:
//   writeZip(dir / "a.zip", {{.name = "bin/java", .content = "#!/bin/sh\n", .mode = 0755}});
//   writeTarGz(dir / "a.tar.gz", {{.name = "lib", .kind = entryKind::directory}}, tarFormat::gnu);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmar::test {

enum class entryKind { file, directory, symlink, hardlink, charDevice, blockDevice, fifo };

struct archiveEntry {
    std::string name{};                // stored byte for byte ("../x", "/etc/x", "a\\b" included)
    std::string content{};             // file data; the target of a symbolic or hard link
    unsigned mode = 0644;              // permission bits, set-user-ID, set-group-ID and sticky included
    entryKind kind = entryKind::file;  // what the entry records itself to be

    // zip only
    std::uint8_t madeByHost = 3;                        // high byte of version-made-by: 3 Unix, 0 MS-DOS, 10 NTFS...
    std::optional<std::uint32_t> externalAttributes{};  // replaces the attributes derived from kind, mode and host
    bool stored = false;                                // stored rather than deflated
    std::optional<std::int32_t> zipMethod{};            // another libzip method (ZIP_CM_BZIP2...), overriding `stored`
    std::string password{};                             // when set: encrypted with AES-256 under it

    // tar only
    std::optional<char> tarTypeflag{};  // when set: a hand-made ustar header with this type flag ('\0' too)
};

// Writes a zip archive. External attributes follow the host: Unix hosts (3, 19) get the type and
// mode in the upper 16 bits, MS-DOS hosts (0, 11, 14) the directory (0x10) and read-only (0x01,
// when the mode has no owner write bit) attributes, other hosts nothing.
void writeZip(const std::string& path, const std::vector<archiveEntry>& entries);

// Adds the entries after those of the zip at `path`, as writeZip writes them. The entries already
// there are copied as they are stored, not compressed again: a big fixture is packed only once.
void appendZip(const std::string& path, const std::vector<archiveEntry>& entries);

enum class tarFormat { ustar, pax, gnu };

// An uncompressed tar archive, ended by two zero blocks.
std::string tarBytes(const std::vector<archiveEntry>& entries, tarFormat format = tarFormat::pax);

// One complete gzip member of `data`.
std::string gzipBytes(const std::string& data);

// Writes gzipBytes(tarBytes(entries, format)) to `path`.
void writeTarGz(const std::string& path, const std::vector<archiveEntry>& entries, tarFormat format = tarFormat::pax);

// Flips the byte `distance` bytes after the start of the first occurrence of `marker` in the file.
// Throws when the marker is absent.
void flipByteAfter(const std::string& path, const std::string& marker, std::size_t distance);

enum class zipField { crc, compressedSize, uncompressedSize };

// Replaces `field` of the entry named `name` with `change` of its value, in its local header and in
// its central-directory header alike, as a writer that got the value wrong would. The data stays
// as it is. Throws when the entry is absent.
void changeZipField(const std::string& path, const std::string& name, zipField field,
                    const std::function<std::uint32_t(std::uint32_t)>& change);

// The raw deflate stream of `data` (no header, no trailer), compressed at `level` (0 to 9). With a
// `dictionary`, matches may reach back into it: inflated without it, they reach before the start.
std::string rawDeflate(const std::string& data, int level = 6, const std::string& dictionary = "");

// The raw deflate stream of `data` without its last block: it ends with a full flush, byte
// aligned, so that blocks written by hand can follow.
std::string rawDeflateOpen(const std::string& data);

// One gzip member: a header with the flag byte `flags` (FHCRC 0x02, FEXTRA 0x04, FNAME 0x08 and
// FCOMMENT 0x10 get their fields, the header CRC-16 correct), then `deflateData` as it is, then the
// trailer: CRC-32 and length of `data`, each plus its own shift (modulo 2^32).
std::string gzipMember(const std::string& data, const std::string& deflateData, unsigned flags = 0,
                       std::uint32_t crcShift = 0, std::uint32_t lengthShift = 0);

}  // namespace quillmar::test
