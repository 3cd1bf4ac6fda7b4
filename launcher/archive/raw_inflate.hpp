// Raw deflate streams, inflated with Intel ISA-L: the data of deflated zip entries and of gzip
// members. The callers own the framing around a stream (zip headers, gzip header and trailer)
// and check what came out against it.
//
// Index:
//   rawInflater       one stream at a time, with the CRC-32 and length of what it produced
//   inflateStep       what one call did: wants more input or room, reached the end, or failed
//   startStream       makes the inflater ready for a new stream
//   inflateSome       inflates from one input buffer into one output buffer
//   takeReadAhead     the bytes past a finished stream that the inflater had already taken in
//
// ISA-L inflates large entries two to three times as fast as zlib and computes the CRC-32 of its
// output as it goes, with the carry-less multiply instructions. It tells a damaged stream apart by
// a coarse code only; the callers turn that into their own texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct inflate_state;  // ISA-L's inflate state (isa-l/igzip_lib.h)

namespace quillmar {

// The state of one raw deflate stream. Allocated once and reused for every stream of an archive.
struct rawInflater {
    rawInflater();
    ~rawInflater();
    rawInflater(const rawInflater&) = delete;
    rawInflater& operator=(const rawInflater&) = delete;

    std::unique_ptr<inflate_state> state;
    std::uint32_t crc = 0;       // CRC-32 of everything produced since startStream
    std::uint64_t produced = 0;  // bytes produced since startStream (not cut to 32 bits)
};

enum class inflateStep {
    more,     // the input is used up or the output is full: call again with more of either
    ended,    // the stream's last block is done and all of its bytes were handed out
    damaged,  // the data is not a valid deflate stream
};

// What one inflateSome call did.
struct inflateOutcome {
    inflateStep step = inflateStep::more;
    std::size_t consumed = 0;  // input bytes taken (some may be read ahead: see takeReadAhead)
    std::size_t written = 0;   // output bytes written
    int code = 0;              // for `damaged`: ISA-L's code (ISAL_INVALID_BLOCK and the like)
};

// Forgets the previous stream; the CRC-32 and length start from zero.
void startStream(rawInflater& inflater);

// Inflates from `in` into `out`. A call that ends the stream stops there; the input after the
// stream's end is not consumed, except for what takeReadAhead hands back.
inflateOutcome inflateSome(rawInflater& inflater, const unsigned char* in, std::size_t inSize, unsigned char* out,
                           std::size_t outSize);

// After `ended`: the whole bytes after the stream's last bit that the inflater had already taken
// in (at most 8), in order, written to `out`; their count is returned. The caller puts them back
// in front of the input it has not given the inflater yet.
std::size_t takeReadAhead(rawInflater& inflater, unsigned char out[8]);

}  // namespace quillmar
