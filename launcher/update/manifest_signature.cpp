/*
 * Checks a fetched version.json against a detached Ed25519 signature, and keeps a floor of
 * accepted sequences. fetchPublishedVersion fetches the manifest and derives the signature URL. It
 * then hands the signature text, the raw manifest body and the stored floor to
 * checkManifestSignature, which parses the three lines, rebuilds the signed message and tries each
 * built-in key. The floor lives in manifestSequenceFile: loadAcceptedSequence reads it, and gives
 * 0 when it is unusable. keepAcceptedSequence is a separate call, so fetching and checking write
 * nothing; the floor rises only when it is called.
 */
#include "update/manifest_signature.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>

#include "app/base64.hpp"
#include "app/build_config.hpp"
#include "app/files.hpp"
#include "app/manifest_keys.hpp"
#include "app/paths.hpp"
#include "app/replace_file.hpp"
#include "app/scoped_fd.hpp"
#include "net/http.hpp"

namespace quillmar {
namespace {

constexpr size_t ed25519SignatureBytes = 64;
constexpr size_t sequenceDigitsMax = 20;  // 2^64 - 1 has 20 digits

// A sequence written in decimal: digits only, no leading zero, below 2^64.
std::optional<std::uint64_t> readSequence(std::string_view digits) {
    // An empty string or more than 20 digits is refused at once. Twenty digits can still exceed
    // 2^64 - 1 (99999999999999999999, for example), and from_chars reports that as out of range
    // below.
    if (digits.empty() || digits.size() > sequenceDigitsMax) return std::nullopt;
    // Leading zeros are refused so each number has one spelling; a lone "0" still passes.
    if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
    // Only ASCII digits pass, so a sign, a space or a "+" is refused here.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // ec catches a value past 2^64 - 1; the end check also demands that every character was
    // consumed.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The lines of `text`, each without its line feed; nothing when the last one has none.
std::optional<std::vector<std::string_view>> linesOf(std::string_view text) {
    // Requiring the final line feed means find always succeeds inside the loop, so end is never
    // npos. "a\nb" yields nothing, and "a\n\n" yields "a" and an empty line.
    if (text.empty() || text.back() != '\n') return std::nullopt;
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Returns the 32 raw digest bytes, not hex, or an empty string if EVP_Digest fails.
std::string sha256Bytes(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) return {};
    return {reinterpret_cast<const char*>(digest.data()), size};
}

std::unexpected<error> malformed(std::string_view what) {
    return fail("malformed signature file: " + std::string(what));
}

// The stored format is decimal and a line feed, which loadAcceptedSequence requires when it reads
// the file back.
std::string sequenceLine(std::uint64_t sequence) { return std::to_string(sequence) + "\n"; }

// Writes the sequence beside its file and renames it into place, so a crash leaves the old number
// or the new one, never a cut one.
result<> writeAcceptedSequence(std::uint64_t sequence) {
    const std::string path = manifestSequenceFile();
    // The temporary sits in the same directory as the target, so the rename replaces the target in
    // one step.
    const std::string temp = path + ".tmp";
    scopedFd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.fd < 0) return fail(localFileError("open", temp, errno));
    const std::string text = sequenceLine(sequence);
    const auto write = [&text](int fd, const std::string& shown) { return writeAll(fd, text, shown); };
    return renameIntoPlace({.name = temp, .file = std::move(file)}, path, write, closeErrors::reported,
                           {.temporary = temp, .target = path});
}

}  // namespace

// The lines are checked in order, and the first wrong one names the error. "sequence 007" fails at
// the second line; a fourth line, or a missing final line feed, fails at the first check.
result<manifestSignature> parseManifestSignature(std::string_view text) {
    const auto lines = linesOf(text);
    if (!lines || lines->size() != 3) return malformed("it is not three lines, each ending in a line feed");
    if ((*lines)[0] != signatureFormatLine)
        return malformed("the first line is not \"" + std::string(signatureFormatLine) + "\"");

    constexpr std::string_view sequencePrefix = "sequence ";
    const std::string_view second = (*lines)[1];
    // A second line without the prefix becomes nullopt and shares the error of a bad number.
    const auto sequence =
        second.starts_with(sequencePrefix) ? readSequence(second.substr(sequencePrefix.size())) : std::nullopt;
    if (!sequence) return malformed("the second line is not \"sequence N\" with N a number below 2^64");

    constexpr std::string_view signaturePrefix = "signature ";
    const std::string_view third = (*lines)[2];
    const auto signature =
        third.starts_with(signaturePrefix) ? decodeBase64(third.substr(signaturePrefix.size())) : std::nullopt;
    // A valid base64 text that decodes to any length other than 64 bytes is refused too.
    if (!signature || signature->size() != ed25519SignatureBytes)
        return malformed("the third line is not \"signature\" and 64 bytes in base64");
    return manifestSignature{*sequence, *signature};
}

// Example: sequence 5 gives the 29-character format line, "\n", the bytes 00 00 00 00 00 00 00 05,
// then 32 digest bytes, 70 bytes in all.
std::string signedManifestMessage(std::uint64_t sequence, std::string_view manifest) {
    std::string message(signatureFormatLine);
    message += '\n';
    // The loop is big-endian: shift 56 puts the highest byte first, down to shift 0 for the
    // lowest.
    for (int shift = 56; shift >= 0; shift -= 8)
        message += static_cast<char>((sequence >> shift) & 0xff);
    message += sha256Bytes(manifest);
    return message;
}

result<std::uint64_t> checkManifestSignature(std::string_view signatureText, std::string_view manifest,
                                             const std::vector<std::string>& keys, std::uint64_t acceptedSequence) {
    auto parsed = parseManifestSignature(signatureText);
    if (!parsed) return fail(parsed.error());
    const std::string message = signedManifestMessage(parsed->sequence, manifest);
    // One verifying key suffices. A key whose DER form cannot be built counts as not verifying; it
    // does not fail the whole check.
    const bool verified = std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
        auto der = manifestKeyDER(key);
        return der && ed25519Verifies(*der, message, parsed->signature);
    });
    // The signature is verified before the sequence is compared, so a signature that fails reports
    // no sequence comparison.
    if (!verified) return fail("signature matches no built-in key");
    // The same sequence again is the same release fetched again; only a lower one is a replay.
    if (parsed->sequence < acceptedSequence)
        return fail("sequence " + std::to_string(parsed->sequence) + " is lower than " +
                    std::to_string(acceptedSequence) + ", the highest accepted so far");
    return parsed->sequence;
}

std::string signatureURL(const std::string& manifestURL) {
    // Example: ".../version.json?t=17" becomes ".../version.json.sig?t=17"; without a "?", ".sig"
    // is simply appended.
    const size_t query = manifestURL.find('?');
    if (query == std::string::npos) return manifestURL + ".sig";
    return manifestURL.substr(0, query) + ".sig" + manifestURL.substr(query);
}

std::uint64_t loadAcceptedSequence() {
    // The file only guards against a replay from the network; whoever can damage it can replace
    // client.jar itself. A damaged file therefore sets no floor, rather than refusing every
    // release from then on.
    const auto text = readRegularFile(manifestSequenceFile(), 64);
    // Example: "12\n" gives 12, while "12" without a line feed, an empty file or "012\n" gives 0.
    if (!text || text->empty() || text->back() != '\n') return 0;
    return readSequence(std::string_view(*text).substr(0, text->size() - 1)).value_or(0);
}

result<> keepAcceptedSequence(const remoteVersion& manifest) {
    // Equal or lower sequences are not written, so the floor never falls and fetching the same
    // release again causes no write.
    if (!manifest.signedSequence || *manifest.signedSequence <= loadAcceptedSequence()) return {};
    return writeAcceptedSequence(*manifest.signedSequence);
}

result<remoteVersion> fetchPublishedVersion() {
    auto fetched = fetchRemoteVersion();
    if (!fetched) return fetched;
    const std::vector<std::string> keys = manifestKeys();
    // A build without keys returns the manifest unchecked, with signedSequence empty, so
    // keepAcceptedSequence later writes nothing for it.
    if (keys.empty()) return fetched;
    const auto notSigned = [](const error& cause) {
        return fail("remote version.json is not signed by the publisher (" + cause.message + ")");
    };
    // fetched->url carries the manifest's query, so the signature request carries the same one.
    auto signature = httpGetBytes(signatureURL(fetched->url), signatureFileLimit);
    if (!signature) return notSigned(signature.error());
    // The signature is checked over raw, the body as received, not over anything rebuilt from the
    // decoded record.
    auto sequence = checkManifestSignature(*signature, fetched->raw, keys, loadAcceptedSequence());
    if (!sequence) return notSigned(sequence.error());
    fetched->signedSequence = *sequence;
    return fetched;
}

}  // namespace quillmar
