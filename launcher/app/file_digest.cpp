#include "app/file_digest.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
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
    size_t size = 0;  // bytes read into this slot; short (or 0) only at the end of the file
    int err = 0;      // errno of a failed read; the reader stops after it
};

bool isLastSlot(const readSlot& slot) { return slot.err != 0 || slot.size < slot.bytes.size(); }

// Fills the slot up to its capacity, so only the last slot of a file is short.
void fillSlot(int fd, readSlot& slot) {
    slot.size = 0;
    slot.err = 0;
    while (slot.size < slot.bytes.size()) {
        const ssize_t n = ::read(fd, slot.bytes.data() + slot.size, slot.bytes.size() - slot.size);
        if (n == 0) return;
        if (n < 0) {
            if (errno == EINTR) continue;
            slot.err = errno;
            return;
        }
        slot.size += static_cast<size_t>(n);
    }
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

}  // namespace

result<std::string> fileSHA256(const std::string& path) {
    // A named pipe in place of a download must fail the check, not hang the run.
    auto opened = openRegularFile(path);
    if (!opened) return fail(opened.error());
    const int fd = opened->fd;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        return fail("sha256: cannot start the digest");
    }

    // Copying a file out of the page cache costs about a seventh of hashing it; a second thread
    // reads the next block while this one hashes, so the wall time is the hashing alone. Reads
    // stay plain reads: a mapping would turn a file truncated under us into SIGBUS.
    std::array<readSlot, slotCount> slots;
    std::counting_semaphore<slotCount> freeSlots(slotCount);
    std::counting_semaphore<slotCount> filledSlots(0);
    std::thread reader([&] {
        for (int i = 0;; i = (i + 1) % slotCount) {
            freeSlots.acquire();
            fillSlot(fd, slots[i]);
            const bool last = isLastSlot(slots[i]);
            filledSlots.release();
            if (last) return;
        }
    });
    int readError = 0;
    for (int i = 0;; i = (i + 1) % slotCount) {
        filledSlots.acquire();
        const readSlot& slot = slots[i];
        EVP_DigestUpdate(ctx.get(), slot.bytes.data(), slot.size);
        readError = slot.err;
        const bool last = isLastSlot(slot);
        freeSlots.release();
        if (last) break;
    }
    reader.join();
    if (readError != 0) return fail(pathErrorText("read", path, readError));
    return hexDigest(ctx.get());
}

}  // namespace quillmar
