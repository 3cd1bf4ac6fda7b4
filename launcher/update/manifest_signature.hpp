// The publisher's signature of version.json, checked before the manifest is trusted when the
// build carries keys, and the sequence that keeps an older signed release from being replayed.
//
// Index:
//   signatureFileLimit      the largest signature file the launcher reads (4 KiB)
//   signatureFormatLine     the first line of a signature file
//   manifestSignature       what a signature file says
//   parseManifestSignature  reads a signature file's three lines, strictly
//   signedManifestMessage   the bytes the publisher signs: context, sequence, manifest digest
//   checkManifestSignature  a signature file against the manifest, the keys and the stored sequence
//   signatureURL            where the signature of a manifest fetched from a URL is
//   loadAcceptedSequence    the highest sequence this home has accepted; 0 when none
//   keepAcceptedSequence    stores a checked manifest's sequence when it is higher
//   fetchPublishedVersion   fetchRemoteVersion, then, with keys built in, its signature checked
//
// The signature file, beside version.json as version.json.sig, is three lines, each ending in a
// line feed:
//   quillmar-manifest-signature 1
//   sequence N          N: decimal, no sign or leading zero, below 2^64; raised with every release
//   signature BASE64    the Ed25519 signature of signedManifestMessage(N, the manifest's bytes)
// Nothing else may be in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.hpp"
#include "update/manifest.hpp"

namespace quillmar {

// A signature file is three short lines; anything larger is not one.
inline constexpr int64_t signatureFileLimit = 4096;

// The first line, without its line feed. It names the format, and with its line feed it is also
// the context the signed message starts with, so a signature made for anything else never fits.
inline constexpr std::string_view signatureFormatLine = "quillmar-manifest-signature 1";

// The content of a signature file.
struct manifestSignature {
    std::uint64_t sequence = 0;  // the release's number in the publisher's order
    std::string signature;       // 64 bytes of Ed25519 signature
};

// The three lines of `text`; "malformed signature file: ..." saying which line is wrong.
result<manifestSignature> parseManifestSignature(std::string_view text);

// signatureFormatLine and "\n", the sequence as 8 bytes big-endian, and the 32-byte SHA-256 of
// `manifest`.
std::string signedManifestMessage(std::uint64_t sequence, std::string_view manifest);

// The sequence of `signatureText` when it is a well-formed signature file whose signature over
// `manifest` verifies under one of `keys` (base64 public keys) and whose sequence is not below
// `acceptedSequence`. The error is the cause alone ("signature matches no built-in key",
// "sequence 3 is lower than 7, the highest accepted so far", or the parser's).
result<std::uint64_t> checkManifestSignature(std::string_view signatureText, std::string_view manifest,
                                             const std::vector<std::string>& keys, std::uint64_t acceptedSequence);

// `manifestURL` with ".sig" added to its path, the query kept: ".../version.json.sig?t=...".
std::string signatureURL(const std::string& manifestURL);

// The sequence stored in manifestSequenceFile; 0 when there is none or it cannot be read.
std::uint64_t loadAcceptedSequence();

// Stores the manifest's signedSequence in manifestSequenceFile when it is higher than the stored
// one, replacing the file whole (mode 0644). Nothing for a manifest that was not signed. Fails
// with the file-system error.
result<> keepAcceptedSequence(const remoteVersion& manifest);

// The remote manifest as fetchRemoteVersion gives it. With keys built in, its signature is then
// fetched from the same host with the same query and checked; on any failure the fetch fails with
// "remote version.json is not signed by the publisher (<cause>)", and on success signedSequence
// holds the sequence. Without keys nothing more is asked for.
result<remoteVersion> fetchPublishedVersion();

}  // namespace quillmar
