// Gzip-compressed tar archives, as a Java runtime is shipped.
//
// Index:
//   extractTarGzEntries   unpacks a tar.gz where the placer says: files and directories only
//
// The tar reader gets its bytes from our own gzip loop (ISA-L, and zlib for a member ISA-L
// refuses) rather than from libarchive's gzip filter, because that filter does not check a
// member's CRC-32 and length: a damaged download would unpack silently. Entries are told apart by their own type flag,
// not by the reader's idea of the file type: "0" or NUL is a file (mode & 0777), "5" a directory (0755), every other
// flag is skipped (links, devices, FIFOs, GNU and vendor types). GNU "L"/"K" and PAX "x"/"g" headers are extensions of
// the entry that follows, not entries.
#pragma once

#include <string>

#include "app/error.hpp"
#include "archive/extract_target.hpp"

namespace quillmar {

// Unpacks the tar.gz at `archivePath` below `destDir`; the whole gzip stream is read, so the last
// member's checksum is checked too. Entries written before a failure stay.
result<> extractTarGzEntries(const std::string& archivePath, const std::string& destDir, const entryPlacer& place);

}  // namespace quillmar
