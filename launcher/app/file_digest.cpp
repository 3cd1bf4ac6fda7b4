#include "app/file_digest.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

#include "app/files.hpp"
#include "app/scoped_fd.hpp"

namespace quillmar {
namespace {

constexpr int slotCount = 3;  // one being read, one being hashed, one spare so neither side waits

// One buffer of the ring between the reading thread and the hashing thread.
struct readSlot {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(fileSHA256ReadBytes);
    size_t size = 0;    // bytes read into this slot; short only at the end of what is read
    int err = 0;        // errno of a failed read
    bool last = false;  // nothing follows this slot: the end of the file or of the bytes asked for, or an error
};

// Fills the slot up to its capacity or the bytes still wanted, so only the last slot is short.
void fillSlot(int fd, readSlot& slot, uint64_t& wanted) {
    slot.size = 0;
    slot.err = 0;
    slot.last = false;
    const size_t room = static_cast<size_t>(std::min<uint64_t>(slot.bytes.size(), wanted));
    while (slot.size < room) {
        const ssize_t n = ::read(fd, slot.bytes.data() + slot.size, room - slot.size);
        if (n == 0) {
            slot.last = true;
            break;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            slot.err = errno;
            slot.last = true;
            break;
        }
        slot.size += static_cast<size_t>(n);
    }
    wanted -= slot.size;
    if (wanted == 0) slot.last = true;
}

std::string hexDigest(EVP_MD_CTX* ctx) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx, digest, &size);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(size_t{size} * 2);
    for (unsigned int i = 0; i < size; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    return text;
}

// Feeds up to `wanted` bytes of the file at `path` to the digest, from its start.
result<> digestFileStart(EVP_MD_CTX* ctx, const std::string& path, uint64_t wanted) {
    // A named pipe in place of a download must fail the check, not hang the run.
    auto opened = openRegularFile(path);
    if (!opened) return fail(opened.error());
    const int fd = opened->fd;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    // Copying a file out of the page cache costs about a seventh of hashing it; a second thread
    // reads the next block while this one hashes, so the wall time is the hashing alone. Reads
    // stay plain reads: a mapping would turn a file truncated under us into SIGBUS.
    std::array<readSlot, slotCount> slots;
    std::counting_semaphore<slotCount> freeSlots(slotCount);
    std::counting_semaphore<slotCount> filledSlots(0);
    std::thread reader([&] {
        for (int i = 0;; i = (i + 1) % slotCount) {
            freeSlots.acquire();
            fillSlot(fd, slots[i], wanted);
            const bool last = slots[i].last;
            filledSlots.release();
            if (last) return;
        }
    });
    int readError = 0;
    for (int i = 0;; i = (i + 1) % slotCount) {
        filledSlots.acquire();
        const readSlot& slot = slots[i];
        EVP_DigestUpdate(ctx, slot.bytes.data(), slot.size);
        readError = slot.err;
        const bool last = slot.last;
        freeSlots.release();
        if (last) break;
    }
    reader.join();
    if (readError != 0) return fail(pathErrorText("read", path, readError));
    return {};
}

}  // namespace

void sha256ContextFree::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

result<sha256Stream> startSHA256() {
    sha256Stream stream{.ctx = std::unique_ptr<EVP_MD_CTX, sha256ContextFree>(EVP_MD_CTX_new())};
    if (!stream.ctx || EVP_DigestInit_ex(stream.ctx.get(), EVP_sha256(), nullptr) != 1) {
        return fail("sha256: cannot start the digest");
    }
    return stream;
}

void addToSHA256(sha256Stream& stream, std::string_view bytes) {
    EVP_DigestUpdate(stream.ctx.get(), bytes.data(), bytes.size());
}

result<> addFileStartToSHA256(sha256Stream& stream, const std::string& path, int64_t maxBytes) {
    if (maxBytes <= 0) return {};
    return digestFileStart(stream.ctx.get(), path, static_cast<uint64_t>(maxBytes));
}

std::string finishSHA256(sha256Stream& stream) { return hexDigest(stream.ctx.get()); }

result<std::string> fileSHA256(const std::string& path) {
    auto stream = startSHA256();
    if (!stream) return fail(stream.error());
    if (auto read = digestFileStart(stream->ctx.get(), path, UINT64_MAX); !read) return fail(read.error());
    return finishSHA256(*stream);
}

}  // namespace quillmar
