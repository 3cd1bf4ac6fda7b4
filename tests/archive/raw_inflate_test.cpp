// The raw deflate stream under the zip entries and gzip members: wherever the input is cut into
// pieces, the stream's output, CRC-32 and length come out whole, and the bytes after its end come
// back (the gzip trailer and the next member live there).
#include <zlib.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "archive/raw_inflate.hpp"
#include "support/archive_builders.hpp"

namespace quillmar {
namespace {

std::string mixedBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[i] = i % 3 == 0 ? static_cast<char>(generator() & 0xFF) : "abcdefgh"[generator() % 8];
    return out;
}

TEST(rawInflate, StreamEndsWhereItEndsWhateverThePiecesOfInput) {
    const std::string after = "AFTER-THE-STREAM: the bytes that follow it";
    const std::string datas[] = {"", "x", mixedBytes(70000, 1), mixedBytes(300000, 2)};
    rawInflater inflater;  // one for every stream, as an extraction uses it
    for (const std::string& data : datas)
        for (int level : {0, 1, 6, 9})
            for (size_t piece :
                 {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{8}, size_t{13}, size_t{4096}, size_t{1} << 30}) {
                SCOPED_TRACE(std::to_string(data.size()) + " bytes, level " + std::to_string(level) + ", pieces of " +
                             std::to_string(piece));
                const std::string stream = test::rawDeflate(data, level) + after;
                startStream(inflater);
                std::string output, input;
                size_t fed = 0, used = 0;
                unsigned char out[1000];  // smaller than a stored block: the output fills up too
                for (;;) {
                    if (used == input.size()) {
                        ASSERT_LT(fed, stream.size()) << "the stream did not end";
                        input = stream.substr(fed, piece);  // a new buffer each time, as a refill is
                        fed += input.size();
                        used = 0;
                    }
                    const inflateOutcome step =
                        inflateSome(inflater, reinterpret_cast<const unsigned char*>(input.data()) + used,
                                    input.size() - used, out, sizeof out);
                    used += step.consumed;
                    output.append(reinterpret_cast<const char*>(out), step.written);
                    ASSERT_NE(step.step, inflateStep::damaged) << step.code;
                    if (step.step == inflateStep::ended) break;
                }
                unsigned char ahead[8];
                const size_t count = takeReadAhead(inflater, ahead);
                EXPECT_EQ(
                    std::string(reinterpret_cast<const char*>(ahead), count) + input.substr(used) + stream.substr(fed),
                    after);
                EXPECT_EQ(output, data);
                EXPECT_EQ(inflater.produced, data.size());
                EXPECT_EQ(inflater.crc,
                          crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
            }
}

}  // namespace
}  // namespace quillmar
