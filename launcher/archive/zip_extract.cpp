#include "archive/zip_extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "app/files.hpp"
#include "app/scoped_fd.hpp"
#include "app/text.hpp"
#include "archive/raw_inflate.hpp"

namespace quillmar {
namespace {

// "zip: <libzip's text>", with the system's or zlib's own words when the failure came from there.
std::string zipErrorText(int zipCode, int systemErrno) {
    zip_error_t bare;
    zip_error_init(&bare);
    zip_error_set(&bare, zipCode, 0);
    std::string base = zip_error_strerror(&bare);
    const int detailKind = zip_error_system_type(&bare);
    zip_error_fini(&bare);
    // libzip appends the detail's text itself ("Read error: Success" for none); we add our own.
    if (detailKind != ZIP_ET_NONE) base = base.substr(0, base.find(':'));
    std::string text = "zip: " + lowerFirstWord(base);
    if (detailKind == ZIP_ET_SYS && systemErrno != 0) text += ": " + errnoText(systemErrno);
    if (detailKind == ZIP_ET_ZLIB && systemErrno != 0) text += ": " + std::string(zError(systemErrno));
    return text;
}

std::string zipErrorText(zip_error_t* err) { return zipErrorText(zip_error_code_zip(err), zip_error_code_system(err)); }

// What one extraction reuses from entry to entry: the copy blocks and the inflate state.
struct entryBuffers {
    std::vector<unsigned char> in = std::vector<unsigned char>(copyBlockSize);   // compressed bytes
    std::vector<unsigned char> out = std::vector<unsigned char>(copyBlockSize);  // bytes for the file
    rawInflater inflater;
};

// The texts libzip gives the failures that the inflate loop finds itself, so that a damaged
// entry reads the same whoever found it.
std::string zipCrcError() { return zipErrorText(ZIP_ER_CRC, 0); }      // CRC-32 mismatch
std::string zipSizeError() { return zipErrorText(ZIP_ER_INCONS, 0); }  // length mismatch

// Copies an entry as libzip reads it: stored, or inflated by libzip with zlib. libzip checks the
// CRC-32 (and, of a stored entry, the length) at its end.
result<> copyThroughLibzip(zip_file_t* data, int fd, const std::string& shown, entryBuffers& buffers) {
    for (;;) {
        const zip_int64_t n = zip_fread(data, buffers.out.data(), buffers.out.size());
        // A damaged entry shows here, at the latest at its end; until then its bytes only reach
        // the temporary.
        if (n < 0) return fail(zipErrorText(zip_file_get_error(data)));
        if (n == 0) return {};
        const std::string_view bytes(reinterpret_cast<const char*>(buffers.out.data()), static_cast<size_t>(n));
        if (auto written = writeAll(fd, bytes, shown); !written) return fail(written.error());
    }
}

// Inflates a deflated entry from its compressed bytes, as libzip hands them out unchanged, and
// checks the CRC-32 and length that the central directory records once the stream has ended.
// Compressed bytes after the stream's end are not read, as libzip's own inflating does not.
// Returns false, with part of the entry written, when ISA-L finds the data damaged.
result<bool> inflateEntry(zip_file_t* compressed, const zip_stat_t& st, int fd, const std::string& shown,
                          entryBuffers& buffers) {
    rawInflater& inflater = buffers.inflater;
    startStream(inflater);
    size_t inPos = 0, inEnd = 0;
    bool inputEnded = false;
    for (;;) {
        if (inPos == inEnd && !inputEnded) {
            const zip_int64_t n = zip_fread(compressed, buffers.in.data(), buffers.in.size());
            if (n < 0) return fail(zipErrorText(zip_file_get_error(compressed)));
            inPos = 0;
            inEnd = static_cast<size_t>(n);
            inputEnded = n == 0;
        }
        const inflateOutcome step =
            inflateSome(inflater, buffers.in.data() + inPos, inEnd - inPos, buffers.out.data(), buffers.out.size());
        inPos += step.consumed;
        // ISA-L takes input or gives output on every call it has both for: no progress is damage too.
        if (step.step == inflateStep::damaged || (step.consumed == 0 && step.written == 0 && inPos < inEnd)) {
            return false;
        }
        if (step.written > 0) {
            const std::string_view bytes(reinterpret_cast<const char*>(buffers.out.data()), step.written);
            if (auto written = writeAll(fd, bytes, shown); !written) return fail(written.error());
        }
        if (step.step == inflateStep::ended) break;
        // The compressed bytes ran out before the stream's end. What came out is judged by its
        // CRC-32 and length like any other, as libzip judged it: a cut-short output fails the
        // CRC-32 check, and output that matches both is the entry's recorded content.
        if (inputEnded && step.written == 0) break;
    }
    if ((st.valid & ZIP_STAT_CRC) && inflater.crc != st.crc) return fail(zipCrcError());
    if ((st.valid & ZIP_STAT_SIZE) && inflater.produced != st.size) return fail(zipSizeError());
    return true;
}

// Writes the entry again from its start, inflated by libzip with zlib: after ISA-L refused its
// data, zlib decides, as it did before ISA-L inflated entries, whether and where the data is
// damaged and in which words; data that zlib takes is written whole.
result<> rewriteThroughLibzip(::zip* archive, zip_uint64_t index, int fd, const std::string& shown,
                              entryBuffers& buffers) {
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return fail(localFileError("write", shown, errno));
    zip_file_t* data = zip_fopen_index(archive, index, 0);
    if (data == nullptr) return fail(zipErrorText(zip_get_error(archive)));
    auto copied = copyThroughLibzip(data, fd, shown, buffers);
    zip_fclose(data);
    return copied;
}

// Streams one zip entry into its file below the destination.
result<> writeZipEntry(::zip* archive, zip_uint64_t index, extractDestination& dest, const std::string& relative,
                       unsigned perm, entryBuffers& buffers) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0) return fail(zipErrorText(zip_get_error(archive)));
    // Only stored and deflated entries are accepted, whatever else the library could decode.
    const bool deflated = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE;
    if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE && !deflated) {
        return fail(zipErrorText(ZIP_ER_COMPNOTSUPP, 0));
    }
    // A deflated entry's bytes come as they are stored and are inflated here; an encrypted one
    // still fails to open, for want of a password, as it did when libzip inflated it.
    zip_file_t* data = zip_fopen_index(archive, index, deflated ? ZIP_FL_COMPRESSED : 0);
    if (data == nullptr) return fail(zipErrorText(zip_get_error(archive)));
    const auto copy = [&](int fd, const std::string& shown) -> result<> {
        if (!deflated) return copyThroughLibzip(data, fd, shown, buffers);
        auto inflated = inflateEntry(data, st, fd, shown, buffers);
        if (!inflated) return fail(inflated.error());
        if (*inflated) return {};
        return rewriteThroughLibzip(archive, index, fd, shown, buffers);
    };
    // A close failure of a zip entry's file is not reported.
    auto written = replaceFileBelow(dest, relative, perm, copy, closeErrors::ignored);
    zip_fclose(data);
    return written;
}

}  // namespace

zipEntryMode zipModeFor(std::uint8_t madeByHost, std::uint32_t externalAttributes, const std::string& storedName) {
    zipEntryMode mode;
    switch (madeByHost) {
        case ZIP_OPSYS_UNIX:
        case ZIP_OPSYS_OS_X: {
            const std::uint32_t unixMode = externalAttributes >> 16;
            mode.perm = unixMode & 07777;
            mode.directory = (unixMode & 0170000) == 0040000;
            break;
        }
        case ZIP_OPSYS_DOS:
        case ZIP_OPSYS_MVS:  // 11, which zip tools write for NTFS
        case ZIP_OPSYS_VFAT: {
            const std::uint32_t dosAttributes = externalAttributes & 0xFF;
            mode.directory = (dosAttributes & 0x10) != 0;
            mode.perm = mode.directory ? 0777 : 0666;
            if (dosAttributes & 0x01) mode.perm &= ~0222u;
            break;
        }
        default: mode.recorded = false; break;  // no permission bits at all
    }
    if (!storedName.empty() && storedName.back() == '/') mode.directory = true;
    return mode;
}

void zipCloser::operator()(::zip* archive) const {
    if (archive != nullptr) zip_discard(archive);  // read-only: nothing to write back
}

result<zipReader> openZipReader(const std::string& archivePath) {
    scopedFd file(::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return fail(pathErrorText("open", archivePath, errno));
    struct stat st{};
    if (::fstat(file.fd, &st) == 0 && S_ISDIR(st.st_mode)) return fail(pathErrorText("read", archivePath, EISDIR));
    int code = 0;
    ::zip* archive = zip_fdopen(file.fd, 0, &code);
    if (archive == nullptr) return fail(zipErrorText(code, errno));
    (void)file.release();  // the archive owns it now, and zip_discard closes it
    return zipReader(archive);
}

result<> extractZipEntries(::zip* archive, const std::string& destDir, const entryPlacer& place, ownerAccess access) {
    extractDestination dest(destDir, access);
    entryBuffers buffers;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* rawName = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
        if (rawName == nullptr) return fail(zipErrorText(zip_get_error(archive)));
        const std::string name = rawName;
        auto placed = place(name);
        if (!placed) return fail(placed.error());
        if (!*placed) continue;
        const std::string& relative = **placed;

        zip_uint8_t host = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, index, 0, &host, &attributes) != 0) {
            return fail(zipErrorText(zip_get_error(archive)));
        }
        const zipEntryMode mode = zipModeFor(host, attributes, name);
        if (mode.directory) {
            // A directory's own recorded bits are not used: a 0500 directory would lock out its files.
            if (auto made = makeDirsBelow(dest, relative); !made) return fail(made.error());
            continue;
        }
        // Files the player must always read and write are made as MS-DOS ones when nothing is recorded.
        const unsigned perm = !mode.recorded && access == ownerAccess::readAndWrite ? 0666u : mode.perm;
        if (auto written = writeZipEntry(archive, index, dest, relative, perm, buffers); !written)
            return fail(written.error());
    }
    return {};
}

}  // namespace quillmar
