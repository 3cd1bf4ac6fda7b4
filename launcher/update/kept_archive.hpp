// The cache archive kept after its extraction as "cache-previous.zip", the older copy the next
// cache update patches from.
//
// Index:
//   keptCacheArchivePath   "cache-previous.zip" in the launcher directory
//   keepCacheArchive       keeps an extracted archive there when the disk can spare it, else deletes it
#pragma once

#include <string>

namespace quillmar {

// launcherDir/cache-previous.zip.
std::string keptCacheArchivePath();

// After a successful extraction: moves `archive` onto keptCacheArchivePath() when the file system
// still has at least the archive's size free with it kept (the copy it replaces counts as free);
// otherwise deletes the archive and any kept copy, as the disk is short. Failures end in the
// archive being deleted; nothing is reported.
void keepCacheArchive(const std::string& archive);

}  // namespace quillmar
