// The typeface: Inter Regular and Bold, compiled into the program, and for every character Inter
// lacks a fallback font that fontconfig finds among the system's fonts. Fallbacks are looked for
// and opened only when such a character first appears, so text that Inter covers costs nothing
// more. Text is shaped by HarfBuzz (text_shaper.hpp); FreeType rasterises each glyph at the em
// size into one atlas (glyph_atlas.hpp) the first time it is drawn. Works without a GPU: the
// atlas lives on the CPU, and the window backend uploads it when its generation changes.
//
// Index:
//   fontWeight           regular or bold
//   fontFace             one (weight, pixel size): its vertical metrics for layout
//   shapedGlyph          one glyph of a shaped line: font, size, glyph index, position, source
//   fontCollection       opaque: the fonts, their sizes, the atlas and the shaping caches
//   newFontCollection    creates a collection at a scale
//   setFontScale         a new px-per-sp scale: sizes, atlas and caches start again for it
//   faceFor              the face for (weight, size in sp)
//   faceRequest          one (weight, size in sp) to prepare ahead
//   prepareFaces         sets up several sizes at start (metrics and shaping fonts)
//   atlasGeneration      increments whenever the atlas's pixels change
//   fontAtlasOf          the glyph atlas behind a collection (the renderer uploads and samples it)
//   ensureGlyphs         rasterises the glyphs of a line that the atlas does not hold yet
//   nextCodepoint        decodes one UTF-8 character
//   textWidth            width of one shaped line of text in px (no line breaks)
//
// Sizes are exact to 1/64 px (sp x scale in FreeType's 26.6 units, not rounded to whole pixels), so
// text scales as the boxes around it do at any density; the line metrics (ascent, descent) are
// whole pixels. Every size is the em size, as in any other program: Inter at 22 px has 16 px
// capitals. Hinted glyphs drawn at whole-pixel positions are what keeps 11-14 sp text sharp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/error.hpp"

namespace quillmar {

enum class fontWeight : std::uint8_t { regular, bold };

// One size of one weight. Fallback glyphs are drawn at the same em size on Inter's lines.
struct fontFace {
    fontWeight weight = fontWeight::regular;
    int em64 = 0;        // the em size in 1/64 px: what is shaped and rasterised
    int px = 0;          // the em size rounded to whole pixels, for reading
    int ascent = 0;      // baseline below the line box's top, px
    int descent = 0;     // bottom of the line box below the baseline, px (positive)
    int lineHeight = 0;  // ascent + descent: distance between two lines' baselines
};

// A glyph placed on a line. `key` names the font file, the pixel size and the glyph index
// together; it is also the glyph's key in the atlas.
struct shapedGlyph {
    std::uint64_t key = 0;
    float x = 0, y = 0;         // origin from the line's start, on its baseline, px (y grows down)
    std::uint32_t cluster = 0;  // byte offset in the source text of the character(s) it shows
};

struct fontCollection;
struct glyphAtlas;

// A collection at `pxPerSp`. Error when the compiled-in font data cannot be read:
// "font atlas: could not rasterise Inter".
result<std::shared_ptr<fontCollection>> newFontCollection(float pxPerSp);

// Switches to a new scale; no-op when unchanged. The atlas and the shaping caches start empty.
void setFontScale(fontCollection& fonts, float pxPerSp);

// The face for `sizeSp` sp in `weight` at the collection's scale.
fontFace faceFor(fontCollection& fonts, fontWeight weight, float sizeSp);

// One wanted face, for prepareFaces.
struct faceRequest {
    fontWeight weight = fontWeight::regular;
    float sizeSp = 16;
};
// Sets up the metrics and shaping fonts of the sizes a window uses, so its first frame does not.
void prepareFaces(fontCollection& fonts, std::span<const faceRequest> faces);

// Increments whenever the atlas's pixels or size change; the GPU copy is stale when it differs.
std::uint64_t atlasGeneration(const fontCollection& fonts);

// The atlas holding the glyphs (the renderer uploads it and draws from it).
glyphAtlas& fontAtlasOf(fontCollection& fonts);

// Rasterises into the atlas every glyph of `glyphs` that it does not hold yet. Returns false
// when the atlas had to be emptied to make room (glyphs placed earlier in the same frame are
// then gone: the caller asks for another frame).
bool ensureGlyphs(fontCollection& fonts, std::span<const shapedGlyph> glyphs);

// Decodes the UTF-8 character at `text[pos]`; sets `length` to its byte count (at least 1: a
// malformed byte is read as one U+FFFD).
char32_t nextCodepoint(std::string_view text, std::size_t pos, std::size_t& length);

// Width of `line` (which holds no line breaks) shaped in `face`: advances with kerning, px.
float textWidth(fontCollection& fonts, const fontFace& face, std::string_view line);

}  // namespace quillmar
