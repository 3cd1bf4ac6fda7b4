// The version manifest: which client and cache are current, where to get them, their digests.
//
// Index:
//   versionInfo          the manifest record (eight texts, empty when absent)
//   remoteVersion        a fetched manifest: the record, the body exactly as received, its URL
//                        and, once its signature is checked, the publisher's sequence
//   decodeVersion        strict JSON decoding, falling back to parseSimpleVersion
//   parseSimpleVersion   the lenient reader for documents that are not strict JSON
//   remoteVersionURL     the manifest's location with the cache-busting "?t=<epoch ms>" query
//   fetchRemoteVersion   GET the remote manifest and decode it
//   loadLocalVersion     read the copy kept after the last update (never fails)
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/error.hpp"

namespace quillmar {

// The manifest record. JSON keys: "version", "timestamp", "client_hash", "cache_hash",
// "client_url", "cache_url", "client_url_fallback", "cache_url_fallback".
struct versionInfo {
    std::string Version{};            // release version; only tested for being non-empty
    std::string Timestamp{};          // release time; carried, never interpreted
    std::string ClientHash{};         // SHA-256 of client.jar, hexadecimal
    std::string CacheHash{};          // SHA-256 of cache.zip, hexadecimal
    std::string ClientURL{};          // primary location of client.jar
    std::string CacheURL{};           // primary location of cache.zip
    std::string ClientURLFallback{};  // fallback location of client.jar
    std::string CacheURLFallback{};   // fallback location of cache.zip

    bool operator==(const versionInfo&) const = default;
};

// A fetched manifest: the decoded record and the body exactly as it arrived.
struct remoteVersion {
    versionInfo info;
    std::string raw;
    std::string url{};                              // where it was fetched, query included
    std::optional<std::uint64_t> signedSequence{};  // the publisher's sequence once its signature is checked
};

// Strict JSON decoding (member names matched without regard to case, the last of repeated
// members wins, null leaves a field alone); on any error, parseSimpleVersion of the same text.
versionInfo decodeVersion(std::string_view document);

// The lenient reader: strips white space, quotes and braces, splits at "," and then at the first
// ":", and takes exact key matches. Never fails.
versionInfo parseSimpleVersion(std::string_view text);

// "https://<manifest host>/quillmar-hub/releases/main/version.json?t=<ms since the epoch at now>".
std::string remoteVersionURL(std::chrono::system_clock::time_point now);

// Fetches and decodes the remote manifest. Fails with the transfer's error, with
// "remote version.json is empty or invalid" when it names no client URL, client digest or version,
// or with "remote version.json has a malformed client_hash" (cache_hash) when a digest is neither
// empty nor 64 hexadecimal digits.
result<remoteVersion> fetchRemoteVersion();

// The local copy of the manifest, decoded; an all-empty record when it cannot be read.
versionInfo loadLocalVersion();

}  // namespace quillmar
