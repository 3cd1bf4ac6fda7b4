// The game cache archive: unpacking "cache.zip" into the game's cache directory, and telling
// whether a usable cache is installed there.
//
// Index:
//   minimumCacheDataSize    the size from which the data file counts as complete
//   normalizeZipEntryName   maps a stored name onto the cache directory (known roots stripped)
//   extractCacheZip         unpacks the archive into a directory; adds and overwrites, deletes only
//                           what a killed extraction left of its own temporaries
//   isCacheInstalled        true when cacheDir holds a big enough data file and a non-empty index
#pragma once

#include <cstdint>
#include <string>

#include "app/error.hpp"

namespace quillmar {

// Size from which "main_file_cache.dat2" counts as a complete data file.
inline constexpr std::uint64_t minimumCacheDataSize = 50'000'000;

// "\" becomes "/", then the first matching root of "Cache/LIVE/", "Cache/", "LIVE/" and
// ".quillmar_live/cache/LIVE/" is stripped once; empty stays empty.
std::string normalizeZipEntryName(const std::string& name);

// Unpacks the zip at `archivePath` below `destDir`. Names that normalise to nothing or hold ".."
// are skipped; an entry that would land outside fails with "bad zip entry: NAME". Each file is
// replaced whole (an interrupted run leaves the old or the new file, never a cut one); the
// temporaries a killed run left of the files it writes are deleted. `destDir` itself may be a
// link, and so may a directory inside it that the player placed there: it is followed (a link to
// anything else where a directory is needed is an error). Entries written before a failure stay.
// Every file gets at least owner read and write: an entry whose host records no bits is made
// 0666 as an MS-DOS one, owner read and write are added to any other (umask applies), and a file
// the player owns is replaced whatever its mode, keeping it plus 0600. Someone else's file that
// the player may not write stops the extraction with "open PATH: permission denied".
result<> extractCacheZip(const std::string& archivePath, const std::string& destDir);

// True when cacheDir() holds "main_file_cache.dat2" of at least 50,000,000 bytes and a non-empty
// "main_file_cache.idx255" (links followed, directories never count).
bool isCacheInstalled();

}  // namespace quillmar
