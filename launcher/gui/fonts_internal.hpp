// What a font collection holds, for the units of the text machinery (fonts.cpp, text_shaper.cpp)
// and their tests; the screens see fontCollection as opaque.
//
// Index:
//   fontFile          one font file: FreeType rasterises from it, HarfBuzz shapes with it
//   paragraphShape    a shaped paragraph (text_shaper.hpp)
//   fontCollection    the files, the faces in use, the atlas, fontconfig and the shaping cache
//   regularFile, boldFile   the indices of Inter's two files
//   fileFor           the font file that draws a character (Inter, else a fallback, opened now)
//   shapingFont       a file's HarfBuzz font scaled to an em size in 1/64 px
//   glyphKey, keyFile, keyEm64, keyGlyph   pack and unpack (file, em size in 1/64 px, glyph index)
//   cachedParagraph, storeParagraph   the shaping cache (two generations: recent and older)
#pragma once

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gui/fonts.hpp"
#include "gui/glyph_atlas.hpp"

namespace quillmar {

struct fontFile {
    FT_Face ft = nullptr;
    hb_blob_t* blob = nullptr;
    hb_face_t* hbFace = nullptr;
    hb_font_t* probe = nullptr;                 // unscaled, for "does it have this character"
    std::unordered_map<int, hb_font_t*> sized;  // em size in 1/64 px -> font scaled to it
    std::string path;                           // empty: compiled in
    int index = 0;                              // face index inside a collection file
    bool embolden = false;                      // bold asked of a font without a bold face
    fontWeight weight = fontWeight::regular;    // the weight it was chosen for
    int ftEm64 = 0;                             // the em size FreeType is set to now, 1/64 px
};

struct paragraphShape;

struct fontCollection {
    FT_Library ft = nullptr;
    float pxPerSp = 1;
    std::vector<std::unique_ptr<fontFile>> files;          // Inter Regular, Inter Bold, then fallbacks
    std::map<std::pair<fontWeight, int>, fontFace> faces;  // by weight and em size in 1/64 px
    glyphAtlas atlas;
    FcConfig* fontconfig = nullptr;                      // started on the first character Inter lacks
    std::unordered_map<std::uint64_t, int> fallbackFor;  // (weight, character) -> file, -1: none has it
    int fallbacksOpened = 0;
    hb_buffer_t* buffer = nullptr;  // reused by every shaping call
    std::unordered_map<std::string, std::shared_ptr<paragraphShape>> recentShapes, olderShapes;

    fontCollection() = default;
    fontCollection(const fontCollection&) = delete;
    fontCollection& operator=(const fontCollection&) = delete;
    ~fontCollection();
};

inline constexpr int regularFile = 0;
inline constexpr int boldFile = 1;

// The file whose font draws `c` in `weight`: Inter when it has the character, else a fallback
// already open that has it, else the best one fontconfig names (opened now); Inter when no font
// has it (its missing glyph shows). Marks and invisible format characters stay with `previous`
// (the file of the character before them, -1 at the start) when that file has them.
int fileFor(fontCollection& fonts, fontWeight weight, char32_t c, int previous);

hb_font_t* shapingFont(fontCollection& fonts, int file, int em64);

constexpr std::uint64_t glyphKey(int file, int em64, std::uint32_t glyph) {
    return (static_cast<std::uint64_t>(file) << 48) | (static_cast<std::uint64_t>(em64 & 0xFFFF) << 32) | glyph;
}
constexpr int keyFile(std::uint64_t key) { return static_cast<int>(key >> 48); }
constexpr int keyEm64(std::uint64_t key) { return static_cast<int>((key >> 32) & 0xFFFF); }
constexpr std::uint32_t keyGlyph(std::uint64_t key) { return static_cast<std::uint32_t>(key & 0xFFFFFFFFu); }

// The shaping cache, keyed by weight, size and text. Entries used recently survive; when the
// recent generation grows past its limit it becomes the older one and the oldest is dropped.
std::shared_ptr<paragraphShape> cachedParagraph(fontCollection& fonts, const std::string& key);
void storeParagraph(fontCollection& fonts, const std::string& key, std::shared_ptr<paragraphShape> shape);

}  // namespace quillmar
