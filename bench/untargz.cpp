// Benchmark driver: unpacks a Java runtime tar.gz with extractTarGzPreserve.
// Usage: bench_untargz ARCHIVE DEST   (DEST is created first, as the staging directory is)
#include <cstdio>

#include "app/paths.hpp"
#include "java/runtime_archive.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ARCHIVE DEST\n", argv[0]);
        return 2;
    }
    if (auto made = quillmar::makeDirs(argv[2]); !made) {
        std::fprintf(stderr, "%s\n", made.error().message.c_str());
        return 1;
    }
    if (auto r = quillmar::extractTarGzPreserve(argv[1], argv[2]); !r) {
        std::fprintf(stderr, "%s\n", r.error().message.c_str());
        return 1;
    }
    return 0;
}
