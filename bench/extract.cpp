// Benchmark driver: unpacks one archive the way the launcher does.
// Usage: bench_extract zip|targz ARCHIVE DEST
//   zip    a game cache zip, with extractCacheZip
//   targz  a Java runtime tar.gz, with extractTarGzPreserve
// DEST is created first, as the update run creates the cache directory and the runtime install
// its staging directory.
#include <cstdio>
#include <string_view>

#include "app/paths.hpp"
#include "java/runtime_archive.hpp"
#include "update/cache_archive.hpp"

int main(int argc, char** argv) {
    const std::string_view kind = argc == 4 ? argv[1] : "";
    if (kind != "zip" && kind != "targz") {
        std::fprintf(stderr, "usage: %s zip|targz ARCHIVE DEST\n", argv[0]);
        return 2;
    }
    if (auto made = quillmar::makeDirs(argv[3]); !made) {
        std::fprintf(stderr, "%s\n", made.error().message.c_str());
        return 1;
    }
    auto extracted =
        kind == "zip" ? quillmar::extractCacheZip(argv[2], argv[3]) : quillmar::extractTarGzPreserve(argv[2], argv[3]);
    if (!extracted) {
        std::fprintf(stderr, "%s\n", extracted.error().message.c_str());
        return 1;
    }
    return 0;
}
