#include "archive/raw_inflate.hpp"

#include <isa-l/igzip_lib.h>

#include <limits>

namespace quillmar {

rawInflater::rawInflater() : state(std::make_unique<inflate_state>()) { startStream(*this); }

rawInflater::~rawInflater() = default;

void startStream(rawInflater& inflater) {
    isal_inflate_init(inflater.state.get());
    // The gzip CRC-32 of the output, with no wrapper read: it is the zip CRC-32 too.
    inflater.state->crc_flag = ISAL_GZIP_NO_HDR;
    inflater.crc = 0;
    inflater.produced = 0;
}

inflateOutcome inflateSome(rawInflater& inflater, const unsigned char* in, std::size_t inSize, unsigned char* out,
                           std::size_t outSize) {
    // ISA-L counts in 32 bits; callers use blocks far below that.
    constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max();
    inflate_state& s = *inflater.state;
    s.next_in = const_cast<unsigned char*>(in);  // ISA-L does not write through it
    s.avail_in = static_cast<std::uint32_t>(inSize < limit ? inSize : limit);
    s.next_out = out;
    s.avail_out = static_cast<std::uint32_t>(outSize < limit ? outSize : limit);
    const std::uint32_t inBefore = s.avail_in, outBefore = s.avail_out;
    const int rc = isal_inflate(&s);

    inflateOutcome outcome;
    outcome.consumed = inBefore - s.avail_in;
    outcome.written = outBefore - s.avail_out;
    inflater.produced += outcome.written;
    inflater.crc = s.crc;
    if (rc < 0) {
        outcome.step = inflateStep::damaged;
        outcome.code = rc;
    } else if (s.block_state == ISAL_BLOCK_FINISH) {
        outcome.step = inflateStep::ended;
    }
    return outcome;
}

std::size_t takeReadAhead(rawInflater& inflater, unsigned char out[8]) {
    inflate_state& s = *inflater.state;
    if (s.read_in_length <= 0) return 0;
    // The bit buffer holds the next unread bit lowest. The stream ended inside a byte whose
    // remaining bits are padding; whole bytes after it follow in order.
    const int padding = s.read_in_length % 8;
    std::uint64_t bits = padding == 0 ? s.read_in : s.read_in >> padding;
    const std::size_t count = static_cast<std::size_t>(s.read_in_length / 8);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<unsigned char>(bits & 0xFF);
        bits >>= 8;
    }
    s.read_in = 0;
    s.read_in_length = 0;
    return count;
}

}  // namespace quillmar
