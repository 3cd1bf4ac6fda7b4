// Unpacking a downloaded Java runtime archive (zip or gzip-compressed tar) so that the unpacked
// files keep their recorded permission bits, plus the zip machinery the game cache shares.
//
// Index:
//   detectArchiveKind      "zip" or "targz", by the file's first two bytes
//   extractJREArchive      detects the kind and runs the matching extractor
//   extractZipPreserve     zip into a directory, modes by the made-by host rule
//   extractTarGzPreserve   tar.gz into a directory; only regular files and directories
//   zipEntryMode           what a zip entry becomes: directory or file, and its permission bits
//   zipModeFor             the made-by host rule that works that out
//   zipReader              an open zip archive, closed when it goes out of scope
//   openZipReader          opens a zip archive for reading
//   zipEntryPlacer         the caller's naming rule: where an entry goes, or skip, or stop
//   extractZipEntries      writes every entry of an open zip where the placer says
//
// Archives are outside input. No entry is ever written through a link or as a link: links and
// device entries of a tar are skipped, and those of a zip become ordinary files; links already
// in the destination are never followed (java/extract_target.hpp). Every entry is streamed in
// small blocks to a temporary beside its file and renamed over it once complete and checked, so
// an interrupted extraction leaves whole files only. After a failure the entries already written
// stay; removing a half-filled destination is the caller's job.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/error.hpp"

struct zip;  // libzip's archive handle (zip_t)

namespace quillmar {

// "targz" for a file starting 0x1F 0x8B, "zip" for one starting "PK"; an empty file fails with
// an end-of-file error and anything else with "unrecognized Java runtime archive (not zip or gzip)".
result<std::string> detectArchiveKind(const std::string& archivePath);

// Unpacks a runtime archive of either kind into `destDir`.
result<> extractJREArchive(const std::string& archivePath, const std::string& destDir);

// Unpacks a zip archive into `destDir`, keeping permission, set-user-ID, set-group-ID and sticky bits.
result<> extractZipPreserve(const std::string& archivePath, const std::string& destDir);

// Unpacks a gzip-compressed tar archive into `destDir`: entries of type flag "0" or NUL become files
// with their mode & 0777, type "5" directories with 0755; every other type is skipped.
result<> extractTarGzPreserve(const std::string& archivePath, const std::string& destDir);

// What a zip entry's central-directory header makes of it.
struct zipEntryMode {
    bool directory = false;  // create a directory rather than write a file
    unsigned perm = 0;       // permission bits for a file: 0777 plus 04000, 02000 and 01000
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

// Where a stored entry goes: its path relative to the destination, cleaned, without ".." ("" is
// the destination itself); nullopt skips the entry silently; an error stops the extraction.
using zipEntryPlacer = std::function<result<std::optional<std::string>>(const std::string& storedName)>;

// Writes each entry, in central-directory order, below `destDir` where `place` says: directories
// with their parents at 0755, files with their zip mode (umask applies), or with the mode of the
// file they replace. The first failure, a checksum mismatch included, is returned; a file whose
// entry fails keeps its old content.
result<> extractZipEntries(::zip* archive, const std::string& destDir, const zipEntryPlacer& place);

}  // namespace quillmar
