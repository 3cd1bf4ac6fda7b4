#include "net/gzip_body.hpp"

#include <zlib.h>

#include <array>

#include "app/text.hpp"

namespace quillmar {
namespace {

// Decoded bytes are handed on in pieces of at most this size, so that a small body that inflates
// to a huge one is refused by the receiver before it is held.
constexpr size_t decodedPieceBytes = 32768;

// zlib's words for a damaged stream, or its code when it gave none.
std::string zlibDamage(const z_stream& z, int code) {
    if (z.msg != nullptr) return z.msg;
    return "zlib error " + std::to_string(code);
}

}  // namespace

contentCoding contentCodingOf(std::string_view value) {
    int codings = 0;
    bool gzip = false;
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string_view::npos) comma = value.size();
        const std::string_view coding = trimSpace(value.substr(start, comma - start));
        start = comma + 1;
        if (coding.empty() || equalsIgnoringCase(coding, "identity")) continue;
        ++codings;
        gzip = equalsIgnoringCase(coding, "gzip") || equalsIgnoringCase(coding, "x-gzip");
    }
    if (codings == 0) return contentCoding::none;
    return codings == 1 && gzip ? contentCoding::gzip : contentCoding::unsupported;
}

gzipBodyDecoder::gzipBodyDecoder() : stream(std::make_unique<z_stream>()) {
    // 16 + MAX_WBITS: a gzip wrapper only; zlib checks its header, CRC-32 and length itself.
    started = inflateInit2(stream.get(), 16 + MAX_WBITS) == Z_OK;
    if (!started) damage = "cannot start the gzip decoder";
}

gzipBodyDecoder::~gzipBodyDecoder() {
    if (started) inflateEnd(stream.get());
}

result<> inflateBodyPiece(gzipBodyDecoder& decoder, std::string_view received,
                          const std::function<result<>(const char*, size_t)>& deliver) {
    if (received.empty()) return {};
    if (!decoder.damage.empty()) return fail(decoder.damage);
    decoder.receivedAny = true;
    if (decoder.ended) {
        // A second member, or garbage: either way not the one stream that was announced.
        decoder.damage = "data after the end of the gzip stream";
        return fail(decoder.damage);
    }
    z_stream& z = *decoder.stream;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(received.data()));
    z.avail_in = static_cast<uInt>(received.size());
    std::array<char, decodedPieceBytes> piece;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(piece.data());
        z.avail_out = static_cast<uInt>(piece.size());
        const int code = inflate(&z, Z_NO_FLUSH);
        if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) {
            decoder.damage = zlibDamage(z, code);
            return fail(decoder.damage);
        }
        const size_t produced = piece.size() - z.avail_out;
        if (produced > 0) {
            if (auto handed = deliver(piece.data(), produced); !handed) return fail(handed.error());
        }
        if (code == Z_STREAM_END) {
            decoder.ended = true;
            if (z.avail_in > 0) {
                decoder.damage = "data after the end of the gzip stream";
                return fail(decoder.damage);
            }
            return {};
        }
        // Z_BUF_ERROR: no progress was possible, so all input is taken and all output handed on.
        if (code == Z_BUF_ERROR || (z.avail_in == 0 && z.avail_out > 0)) return {};
    }
}

std::string gzipBodyUnfinished(const gzipBodyDecoder& decoder) {
    if (decoder.ended || !decoder.receivedAny) return "";
    return "gzip stream ends before its end and trailer";
}

}  // namespace quillmar
