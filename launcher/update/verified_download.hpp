// Downloads that end with the expected SHA-256 digest: retried, and tried at several locations.
//
// Index:
//   downloadAttempts             attempts per location (5)
//   retryPause                   the pause before attempt n (n seconds)
//   retryPauseOverride           replaces the sleeper of those pauses (tests only)
//   verifyFileSHA256             compares a file's digest with an expected one (letter case ignored)
//   productionAssetURL           the download site's location of an asset
//   assetDownloadURLs            the candidate locations of an asset, site first, without repeats
//   downloadFileVerified         download + verify, up to 5 attempts at one location
//   downloadVerifiedFromMirrors  downloadFileVerified at each location in turn until one succeeds
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/error.hpp"
#include "app/file_digest.hpp"  // fileSHA256 and sha256Stream, which the checks below use
#include "app/status_reporter.hpp"
#include "app/test_override.hpp"

namespace quillmar {

// Attempts at one location before it counts as failed.
inline constexpr int downloadAttempts = 5;

// The pause before attempt `attempt` (2..5): that many seconds.
std::chrono::seconds retryPause(int attempt);

// How a pause is taken; the launcher sleeps for real.
using pauseFunction = std::function<void(std::chrono::seconds)>;

// For tests only: while a test holds a function here, every retry pause calls it instead of sleeping.
extern testOverride<pauseFunction> retryPauseOverride;

// Success when `expected` is empty (the file is not read) or equals the file's digest apart
// from letter case; otherwise "hash check failed for <name>: <cause>" or
// "hash mismatch for <name> (expected <expected>, got <digest>)".
result<> verifyFileSHA256(const std::string& path, const std::string& expected);

// "https://<download host>/downloads/<fileName>".
std::string productionAssetURL(const std::string& fileName);

// productionAssetURL(fileName), then `primary`, then `fallback`; each trimmed of white space,
// dropped when empty or already listed.
std::vector<std::string> assetDownloadURLs(const std::string& primary, const std::string& fallback,
                                           const std::string& fileName);

// Up to 5 attempts of downloadFile + a digest check with verifyFileSHA256's texts, reporting
// "Retrying download (n/5)..." and pausing n seconds before attempt n. The digest is taken as the
// bytes are written (those a resumed attempt keeps are read from the partial file first), so the
// finished file is not read again. The partial file survives only a transient failure.
// After the fifth failure: "download failed after 5 attempts: <last error>".
result<> downloadFileVerified(const std::string& url, const std::string& destination, const std::string& expected,
                              const std::string& label, int from, int to, const statusReporter& reporter);

// downloadFileVerified at each URL in order, reporting "<label> (trying mirror i/n)..." before
// every URL after the first; the first success ends it, else the last URL's error is returned.
// When `olderCopy` names an earlier version of the file, each location first tries a patch from
// it (patch_attempt.hpp) where canTryPatch allows; a patch that fails leaves the location's full
// download to start from nothing, as if no patch had been tried.
result<> downloadVerifiedFromMirrors(const std::vector<std::string>& urls, const std::string& destination,
                                     const std::string& expected, const std::string& label, int from, int to,
                                     const statusReporter& reporter, const std::string& olderCopy = "");

}  // namespace quillmar
