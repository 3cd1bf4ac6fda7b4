// Unpacking a downloaded Java runtime archive (zip or gzip-compressed tar) so that the unpacked
// files keep their recorded permission bits. The archive formats themselves live in archive/.
//
// Index:
//   detectArchiveKind      "zip" or "targz", by the file's first two bytes
//   extractJREArchive      detects the kind and runs the matching extractor
//   extractZipPreserve     zip into a directory, modes by the made-by host rule
//   extractTarGzPreserve   tar.gz into a directory; only regular files and directories
//
// Archives are outside input. No entry is ever written as a link: links and device entries of a
// tar are skipped, and those of a zip become ordinary files; so a link already in the destination
// is the player's, followed where it leads to a directory and replaced where a file goes, and no
// entry name leaves the destination (archive/extract_target.hpp). Every entry is streamed in
// small blocks to a temporary beside its file and renamed over it once complete and checked, so
// an interrupted extraction leaves whole files only. After a failure the entries already written
// stay; removing a half-filled destination is the caller's job.
#pragma once

#include <string>

#include "app/error.hpp"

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

}  // namespace quillmar
