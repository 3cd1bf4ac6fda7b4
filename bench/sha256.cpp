// Benchmark driver: fileSHA256 of one file. Prints the digest and the elapsed seconds.
//
//   bench_sha256 FILE
#include <chrono>
#include <cstdio>

#include "app/file_digest.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_sha256 FILE\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    auto digest = quillmar::fileSHA256(argv[1]);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!digest) {
        std::fprintf(stderr, "%s\n", digest.error().message.c_str());
        return 1;
    }
    std::printf("%s %.3f\n", digest->c_str(), seconds);
    return 0;
}
