// Undoing the gzip content coding of a response body, so that its end can be proven. libcurl's own
// decoding takes a gzip stream that stops early for a whole one; here the stream counts only once
// its end and its trailer (CRC-32 and length) have arrived and matched. Internal to the network layer.
//
// Index:
//   contentCoding         what a Content-Encoding value asks of the receiver
//   contentCodingOf       reads a Content-Encoding value
//   gzipBodyDecoder       the zlib stream of one body and how far it got
//   inflateBodyPiece      decodes received bytes and hands the result on
//   gzipBodyUnfinished    why a body that stopped arriving is not whole, "" when it is
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/error.hpp"

struct z_stream_s;  // zlib's stream state (zlib.h)

namespace quillmar {

// What a Content-Encoding value asks of the receiver.
enum class contentCoding {
    none,         // absent, or only "identity": the bytes are the body
    gzip,         // "gzip" or "x-gzip"
    unsupported,  // anything else, or more than one coding: the launcher asked for gzip alone
};

// Reads a Content-Encoding value ("gzip", "identity, gzip", "br", ...) without regard to case.
contentCoding contentCodingOf(std::string_view value);

// The zlib stream of one gzip body.
struct gzipBodyDecoder {
    gzipBodyDecoder();
    ~gzipBodyDecoder();
    gzipBodyDecoder(const gzipBodyDecoder&) = delete;
    gzipBodyDecoder& operator=(const gzipBodyDecoder&) = delete;

    std::unique_ptr<z_stream_s> stream;
    bool started = false;      // zlib accepted the stream (inflateInit2), so it must be ended
    bool receivedAny = false;  // at least one byte of the stream arrived
    bool ended = false;        // the stream's end and its trailer arrived and matched
    std::string damage;        // why the stream was refused (zlib's words), "" while it is sound
};

// Decodes `received` and hands each decoded piece to `deliver`. Returns the first failure of
// `deliver` unchanged; a stream that is not valid gzip, or bytes after its end, set `damage` and
// fail with it.
result<> inflateBodyPiece(gzipBodyDecoder& decoder, std::string_view received,
                          const std::function<result<>(const char*, size_t)>& deliver);

// After the body's last byte: "" when the stream ended with its trailer (or no byte of it came at
// all, an empty body), otherwise why the body is not whole.
std::string gzipBodyUnfinished(const gzipBodyDecoder& decoder);

}  // namespace quillmar
