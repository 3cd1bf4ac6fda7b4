// A patch: the new version of a file put together from an older copy on disk and the ranges of
// the published file the older copy lacks, proven by the same whole-file digest as a download.
//
// Index:
//   blockIndexURL        where the block index of a file is published: URL + ".blocks"
//   canTryPatch          whether a patch may be tried for a destination now
//   patchFromOlderCopy   one patch attempt at one location

#pragma once

#include <string>

#include "app/error.hpp"
#include "app/status_reporter.hpp"

namespace quillmar {

// url + ".blocks".
std::string blockIndexURL(const std::string& url);

// True when a patch may be tried: a digest is expected (it alone proves the result), the older
// copy is a regular file, and no partial file lies beside the destination (that one is resumed).
bool canTryPatch(const std::string& destination, const std::string& olderCopy, const std::string& expected);

// Fetches blockIndexURL(url), finds its blocks in `olderCopy`, and writes the new file into the
// destination's partial file strictly in order: known blocks copied, the rest fetched with
// single-range requests on one connection. The result replaces the destination only when its
// SHA-256 equals `expected`. Progress is reported as a download's ("<label> (<MB>MB)..." between
// from and to, by bytes written). Any doubt fails, with the partial file deleted, so that the
// caller's full download starts from nothing: no usable index (missing, for another file, of a
// wrong length or larger than its block count allows), a fetch of more than half the file, an
// answer that is not the exact range asked, or a digest mismatch.
result<> patchFromOlderCopy(const std::string& url, const std::string& destination, const std::string& olderCopy,
                            const std::string& expected, const std::string& label, int from, int to,
                            const statusReporter& reporter);

}  // namespace quillmar
