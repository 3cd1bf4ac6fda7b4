// Zip archives, as both the game cache and a zipped Java runtime are unpacked: the made-by host
// rule for modes, and every entry streamed to its place through extract_target.hpp.
//
// Index:
//   zipEntryMode         what a zip entry becomes: directory or file, and its permission bits
//   zipModeFor           the made-by host rule that works that out
//   zipReader            an open zip archive, closed when it goes out of scope
//   openZipReader        opens a zip archive for reading
//   extractZipEntries    writes every entry of an open zip where the placer says
//
// Only stored and deflated entries are accepted, whatever else libzip could decode. libzip reads
// the archive; a stored entry is copied through it, and it checks its CRC-32 and length; a deflated
// entry's compressed bytes are inflated here (raw_inflate.hpp), and its CRC-32 and length are
// checked here at its end, with libzip's texts for the failures. Data that ISA-L refuses is
// inflated once more by libzip with zlib, which decides as it did before whether and how the
// entry fails. Links and device entries become ordinary files; links already in the destination
// are treated as extract_target.hpp says.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/error.hpp"
#include "archive/extract_target.hpp"

struct zip;  // libzip's archive handle (zip_t)

namespace quillmar {

// What a zip entry's central-directory header makes of it.
struct zipEntryMode {
    bool directory = false;  // create a directory rather than write a file
    unsigned perm = 0;       // permission bits for a file: 0777 plus 04000, 02000 and 01000
    bool recorded = true;    // false when the host records no permission bits at all (perm is 0)
};

// Reads the made-by host (3 and 19 Unix mode word; 0, 11 and 14 MS-DOS attributes; others
// nothing) and the stored name (a trailing "/" always means a directory).
zipEntryMode zipModeFor(std::uint8_t madeByHost, std::uint32_t externalAttributes, const std::string& storedName);

// Closes a libzip archive handle.
struct zipCloser {
    void operator()(::zip* archive) const;
};

// An open zip archive.
using zipReader = std::unique_ptr<::zip, zipCloser>;

// Opens a zip archive read-only through its central directory.
result<zipReader> openZipReader(const std::string& archivePath);

// Writes each entry, in central-directory order, below `destDir` where `place` says: directories
// with their parents at 0755, files with their zip mode (umask applies), or with the mode of the
// file they replace. With `access` readAndWrite, an entry whose host records no bits is made 0666
// as an MS-DOS one, and every file gains owner read and write (extract_target.hpp). The first
// failure, a CRC-32 or length mismatch included, is returned; a file whose entry fails keeps its
// old content.
result<> extractZipEntries(::zip* archive, const std::string& destDir, const entryPlacer& place, ownerAccess access);

}  // namespace quillmar
