/*
 * Links twelve asset files into the program's read-only data and maps each asset path to its
 * bytes. Each QUILLMAR_EMBED line places a file between a start label and an end label. The files
 * table pairs each path with that label pair. embeddedFile finds a path by a linear scan, and
 * embeddedPaths lists the table's paths in order.
 */
#include "app/assets_embed.hpp"

// The files are linked in with the assembler's .incbin: no generated source and no copy of the
// bytes in a header. CMakeLists.txt makes this unit depend on the files, so a changed picture is
// linked in again. QUILLMAR_ASSETS_DIR is the absolute path of the assets folder.
#define QUILLMAR_EMBED(symbol, file)                                                                         \
    asm(".section .rodata\n.balign 16\n" #symbol ":\n.incbin \"" QUILLMAR_ASSETS_DIR "/" file "\"\n" #symbol \
        "_end:\n.previous\n");                                                                               \
    extern "C" const std::byte symbol[], symbol##_end[];

// Each line emits symbol and symbol_end in .rodata, aligned to 16, and .previous returns to the
// section in use before. extern "C" keeps the C++ names unmangled, so they match the assembler
// labels. A file embedded here is reachable only once it also has a row in files.
QUILLMAR_EMBED(quillmar_bg_png, "bg.png")
QUILLMAR_EMBED(quillmar_icon_png, "icon.png")
QUILLMAR_EMBED(quillmar_icon_ico, "icon.ico")
QUILLMAR_EMBED(quillmar_new_1_png, "temp/new_1.png")
QUILLMAR_EMBED(quillmar_new_2_png, "temp/new_2.png")
QUILLMAR_EMBED(quillmar_new_3_png, "temp/new_3.png")
QUILLMAR_EMBED(quillmar_new_4_png, "temp/new_4.png")
QUILLMAR_EMBED(quillmar_new_5_png, "temp/new_5.png")
QUILLMAR_EMBED(quillmar_new_6_png, "temp/new_6.png")
QUILLMAR_EMBED(quillmar_new_7_png, "temp/new_7.png")
QUILLMAR_EMBED(quillmar_new_8_png, "temp/new_8.png")
QUILLMAR_EMBED(quillmar_new_9_png, "temp/new_9.png")

namespace quillmar {
namespace {

// A path as callers spell it ("assets/" prefix, forward slashes) and the half-open byte range
// [begin, end).
struct embedded {
    std::string_view path;
    const std::byte* begin;
    const std::byte* end;
};

// The row order is the order embeddedPaths returns.
const embedded files[] = {
    {"assets/bg.png", quillmar_bg_png, quillmar_bg_png_end},
    {"assets/icon.png", quillmar_icon_png, quillmar_icon_png_end},
    {"assets/icon.ico", quillmar_icon_ico, quillmar_icon_ico_end},
    {"assets/temp/new_1.png", quillmar_new_1_png, quillmar_new_1_png_end},
    {"assets/temp/new_2.png", quillmar_new_2_png, quillmar_new_2_png_end},
    {"assets/temp/new_3.png", quillmar_new_3_png, quillmar_new_3_png_end},
    {"assets/temp/new_4.png", quillmar_new_4_png, quillmar_new_4_png_end},
    {"assets/temp/new_5.png", quillmar_new_5_png, quillmar_new_5_png_end},
    {"assets/temp/new_6.png", quillmar_new_6_png, quillmar_new_6_png_end},
    {"assets/temp/new_7.png", quillmar_new_7_png, quillmar_new_7_png_end},
    {"assets/temp/new_8.png", quillmar_new_8_png, quillmar_new_8_png_end},
    {"assets/temp/new_9.png", quillmar_new_9_png, quillmar_new_9_png_end},
};

}  // namespace

// Matches exactly and case-sensitively: "assets/bg.png" finds the file, but "bg.png" gives
// nullopt. The span points straight into the linked data, with no copy, and stays valid for the
// life of the process.
std::optional<std::span<const std::byte>> embeddedFile(std::string_view path) {
    for (const embedded& file : files) {
        if (file.path == path) return std::span<const std::byte>(file.begin, file.end);
    }
    return std::nullopt;
}

// The views point at string literals, so they outlive the returned vector.
std::vector<std::string_view> embeddedPaths() {
    std::vector<std::string_view> paths;
    for (const embedded& file : files)
        paths.push_back(file.path);
    return paths;
}

}  // namespace quillmar
