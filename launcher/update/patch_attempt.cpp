/*
 * Builds a file's new version from an older copy on disk plus ranges of the published file.
 * assemble fetches the block index, has findKnownBlocks locate its blocks in the older copy and
 * asks planPatch for pieces in output order. It then walks those pieces: known ones are copied
 * with pread, the rest are fetched over one rangeSession. Every piece is appended through one
 * assembly, which writes the partial file, feeds the SHA-256 and reports progress. Only a matching
 * digest lets atomicReplace install the partial file, and patchFromOlderCopy deletes that file on
 * any failure.
 */
#include "update/patch_attempt.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "app/file_digest.hpp"
#include "app/files.hpp"
#include "app/player_texts.hpp"
#include "app/scoped_fd.hpp"
#include "app/text.hpp"
#include "net/atomic_replace.hpp"
#include "net/download.hpp"
#include "net/range_fetch.hpp"
#include "update/block_index.hpp"
#include "update/patch_plan.hpp"

namespace quillmar {
namespace {

constexpr size_t copyPieceBytes = size_t{1} << 20;

// The index, refused as soon as its header shows it is not the one wanted or it outgrows the
// size its header allows.
result<blockIndex> fetchBlockIndex(rangeSession& session, const std::string& url, const std::string& expected) {
    auto bytes = fetchDocument(session, blockIndexURL(url), [&expected](std::string_view received) -> result<> {
        // Until a whole header has arrived there is nothing to judge, so a shorter prefix passes.
        if (received.size() < blockIndexHeaderBytes) return {};
        auto header = parseBlockIndexHeader(received);
        if (!header) return fail(header.error());
        // Case is ignored because the digests are hexadecimal text.
        if (!equalsIgnoringCase(header->digest, expected)) return fail("block index describes another file");
        // The header's own block count bounds how much index is accepted, so the download cannot
        // grow past it.
        if (static_cast<int64_t>(received.size()) > blockIndexSizeLimit(*header))
            return fail("block index longer than its block count allows");
        return {};
    });
    if (!bytes) return fail(bytes.error());
    // The fully received document is parsed with expected passed again.
    return parseBlockIndex(*bytes, expected);
}

// The partial file being written in output order, digested and reported as it grows.
struct assembly {
    std::string partPath;
    scopedFd part;
    sha256Stream digest;
    int64_t written = 0;  // W: bytes in the partial file so far
    int64_t total = 0;    // T: the file's length
    // label and reporter are references, so an assembly must not outlive the arguments of
    // assemble.
    const std::string& label;
    int from;
    int to;
    const statusReporter& reporter;
    int64_t shownMegabytes = -1;  // what the last report showed
    int shownPercent = -1;

    result<> append(std::string_view bytes) {
        if (auto stored = writeAll(part.fd, bytes, partPath); !stored) return fail(stored.error());
        addToSHA256(digest, bytes);
        written += static_cast<int64_t>(bytes.size());
        // Without a known total or a reporter, bytes are still written and digested, just not
        // reported.
        if (total <= 0 || !reporter) return {};
        // Reported only when what it shows changes: whole megabytes or the percent.
        const int64_t megabytes = written / 1048576;
        const int percent = downloadPercent(written, total, from, to);
        // Example: at 3.5 MB of 10 MB, megabytes is 3; the next report comes when that reaches 4
        // or the percent moves.
        if (megabytes != shownMegabytes || percent != shownPercent) {
            reporter(stages::transferProgressText(label, megabytes), percent);
            shownMegabytes = megabytes;
            shownPercent = percent;
        }
        return {};
    }
};

// `buffer` holds copyPieceBytes; one serves every piece, since each fresh page costs a fault.
result<> copyFromOlder(int olderFd, const std::string& olderCopy, int64_t source, int64_t length, char* buffer,
                       assembly& out) {
    while (length > 0) {
        // Each round reads at most 1 MiB, so a copied stretch of any length fits the one buffer.
        const size_t want = static_cast<size_t>(std::min<int64_t>(length, copyPieceBytes));
        const ssize_t n = ::pread(olderFd, buffer, want, source);
        // An interrupted read is retried at the same offset.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(localFileError("read", olderCopy, errno));
        // A zero read means the older copy ended before source + length, where the plan expected
        // bytes.
        if (n == 0) return fail("read " + olderCopy + ": the file became shorter while it was read");
        if (auto added = out.append(std::string_view(buffer, static_cast<size_t>(n))); !added) return added;
        // pread may return fewer bytes than asked; advancing by n leaves the rest for the next
        // round.
        source += n;
        length -= n;
    }
    return {};
}

result<> assemble(const std::string& url, const std::string& destination, const std::string& olderCopy,
                  const std::string& expected, const std::string& label, int from, int to,
                  const statusReporter& reporter) {
    // One session serves the index and every range.
    rangeSession session = openRangeSession();
    auto index = fetchBlockIndex(session, url, expected);
    if (!index) return fail(index.error());
    auto sources = findKnownBlocks(*index, olderCopy);
    if (!sources) return fail(sources.error());
    const patchPlan plan = planPatch(index->header, *sources);
    // Past half the file a patch could cost more than the download it replaces.
    if (plan.fetchedBytes * 2 > index->header.fileLength)
        return fail("a patch would fetch " + std::to_string(plan.fetchedBytes) + " of " +
                    std::to_string(index->header.fileLength) + " bytes");

    auto older = openRegularFile(olderCopy);
    if (!older) return fail(older.error());
    auto digest = startSHA256();
    if (!digest) return fail(digest.error());
    // The fields are filled in declaration order: W starts at 0, T is the index's file length, and
    // the shown values start at -1 so the first append always reports.
    assembly out{partPathFor(destination),
                 scopedFd(),
                 std::move(*digest),
                 0,
                 index->header.fileLength,
                 label,
                 from,
                 to,
                 reporter,
                 -1,
                 -1};
    // The file is truncated because pieces are appended from output offset 0.
    out.part = scopedFd(::open(out.partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (out.part.fd < 0) return fail(localFileError("open", out.partPath, errno));
    // The buffer is left uninitialised; each pread fills the part that is then used.
    const auto copyBuffer = std::make_unique_for_overwrite<char[]>(copyPieceBytes);
    for (const patchPiece& piece : plan.pieces) {
        result<> done =
            piece.source != noSource
                ? copyFromOlder(older->fd, olderCopy, piece.source, piece.length, copyBuffer.get(), out)
                : fetchRange(session, url, piece.offset, piece.offset + piece.length - 1, index->header.fileLength,
                             [&out](std::string_view bytes) { return out.append(bytes); });
        if (!done) return done;
    }
    // The close is checked before the digest, so an error reported only at close is not missed.
    if (const int err = out.part.close(); err != 0) return fail(localFileError("close", out.partPath, err));
    const std::string got = finishSHA256(out.digest);
    if (!equalsIgnoringCase(got, expected))
        return fail("patched " + baseName(destination) + " has digest " + got + ", not " + expected);
    // Only a matching digest reaches the replace; every earlier failure leaves the destination
    // untouched.
    return atomicReplace(out.partPath, destination);
}

}  // namespace

std::string blockIndexURL(const std::string& url) { return url + ".blocks"; }

bool canTryPatch(const std::string& destination, const std::string& olderCopy, const std::string& expected) {
    // Without a digest a patched result could not be proven, so no patch is tried.
    if (expected.empty() || !isRegularFile(olderCopy)) return false;
    struct stat info{};
    // Only a definite ENOENT allows a patch; an existing partial file, or any other lstat error,
    // refuses it. lstat does not follow links, so a dangling symlink counts as present.
    return ::lstat(partPathFor(destination).c_str(), &info) != 0 && errno == ENOENT;
}

result<> patchFromOlderCopy(const std::string& url, const std::string& destination, const std::string& olderCopy,
                            const std::string& expected, const std::string& label, int from, int to,
                            const statusReporter& reporter) {
    auto patched = assemble(url, destination, olderCopy, expected, label, from, to, reporter);
    // Deleting the partial file keeps a half-built patch from being taken up as a download to
    // resume.
    if (!patched) discardPartFile(destination);
    return patched;
}

}  // namespace quillmar
