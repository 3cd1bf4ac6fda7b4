// The launcher's own Java runtime: deciding whether one is needed, downloading it from the Eclipse
// Adoptium API, checking it against the published SHA-256, and installing it in managedJREDir().
//
// Index:
//   buildAdoptiumJREURL          the download request for the latest Java 11 JRE for Linux x64
//   buildAdoptiumJREAssetsURL    the asset listing of the same selection, which carries its checksum
//   adoptiumJREChecksum          the SHA-256 (lower-case hex) that a listing gives for the package
//   ensureManagedJRE             makes sure a runtime in the client Java range exists
//   installJREFromArchive        unpacks an archive through a staging directory into a target
//   findJRERoot                  the runtime root below a directory, depth-first in byte order
//   ensureUnixExecuteBits        sets 0755 on every file of a runtime's bin directories
//
// Files in launcherDir(): "jre" (the runtime), "jre-download" (the archive, deleted after a
// successful install; deleted too when its checksum does not match), "jre-download.part" (a
// partial download, resumed by the next call) and "jre-staging" (removed at the end of every
// install).
#pragma once

#include <string>

#include "app/error.hpp"
#include "app/status_reporter.hpp"

namespace quillmar {

inline constexpr int adoptiumFeatureVersion = 11;  // the Java release the launcher installs

// "https://<api host>/v3/binary/latest/11/ga/linux/x64/jre/hotspot/normal/eclipse?project=jdk".
// Never fails; the result type leaves room for a host that cannot form a URL.
result<std::string> buildAdoptiumJREURL();

// "https://<api host>/v3/assets/latest/11/hotspot?architecture=x64&image_type=jre&os=linux&vendor=eclipse".
std::string buildAdoptiumJREAssetsURL();

// The checksum of the first listed package that matches the binary request (Linux, x64, JRE,
// HotSpot, normal heap, project jdk; a field the listing leaves out is not checked). Errors name
// what is wrong: not JSON, no matching package, or a checksum that is not 64 hex digits.
result<std::string> adoptiumJREChecksum(const std::string& listingJson);

// Returns success when an install-dir runtime, the managed runtime, JAVA_HOME or PATH offers a
// compatible java (deleting a managed runtime outside the range first, but never one whose probe
// ran out of time: then the call fails instead of installing over it); otherwise downloads,
// verifies, installs and validates a Java 11 runtime. Runs whole under the update lock (see
// app/update_lock.hpp); `report` gets the waiting text while another launcher holds it, and the
// download and install statuses; nothing else is reported when no download is needed.
result<> ensureManagedJRE(const statusReporter& report);

// Replaces `target` with the runtime inside `archive` (zip or tar.gz): unpacks into
// launcherDir()/jre-staging, finds the root, sets execute bits and renames (or copies) it into place.
result<> installJREFromArchive(const std::string& archive, const std::string& target);

// `dir` itself when javaExecutableForHome finds a java there; otherwise the first root found in
// its subdirectories, taken in byte order of their names, without following links. Empty if none.
std::string findJRERoot(const std::string& dir);

// Sets mode exactly 0755 on every non-directory entry (links followed) of root/bin, root/jre/bin
// and root/Contents/Home/bin; subdirectories are not entered. Failures are ignored.
void ensureUnixExecuteBits(const std::string& root);

}  // namespace quillmar
