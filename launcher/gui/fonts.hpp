// The typeface: Inter Regular and Bold, compiled into the program and rasterised by FreeType
// into one atlas that holds every (weight, pixel size) in use. Works without a GPU: the atlas
// is built on the CPU, and the window backend uploads it when its generation changes.
//
// Index:
//   fontWeight          regular or bold
//   fontFace            one baked (weight, pixel size): its metrics for layout
//   fontCollection      opaque: the atlas and the faces baked into it
//   newFontCollection   creates a collection at a scale and bakes the base faces
//   setFontScale        a new px-per-sp scale: every size in use is baked again for it
//   faceFor             the face for (weight, size in sp), baked on first use
//   faceRequest         one (weight, size in sp) to bake ahead
//   prepareFaces        bakes several sizes at once (one atlas rebuild instead of one per size)
//   atlasGeneration     increments at every rebuild of the atlas
//   fontAtlasOf         the ImGui atlas behind a collection (for the renderer only)
//   nextCodepoint       decodes one UTF-8 character
//   advanceOf           horizontal advance of one character in px
//   textWidth           width of one line of text in px (no line breaks)
//
// Sizes are baked at whole pixels (sp x scale, rounded): hinted glyphs at whole-pixel sizes and
// positions are what keeps 11-14 sp text sharp. Each new size rebuilds the atlas once; call
// prepareFaces at start with the sizes the window uses so the first frame builds it once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "app/error.hpp"

struct ImFont;
struct ImFontAtlas;

namespace quillmar {

enum class fontWeight : std::uint8_t { regular, bold };

// A baked face. `font` stays valid across atlas rebuilds, until the next setFontScale.
struct fontFace {
    ImFont* font = nullptr;
    fontWeight weight = fontWeight::regular;
    int px = 0;          // the size it was baked at
    int ascent = 0;      // baseline below the line box's top, px
    int descent = 0;     // bottom of the line box below the baseline, px (positive)
    int lineHeight = 0;  // ascent + descent: distance between two lines' baselines
};

struct fontCollection;

// A collection at `pxPerSp`, with regular and bold baked at 16 sp. Error when the compiled-in
// font data cannot be rasterised: "font atlas: could not rasterise Inter".
result<std::shared_ptr<fontCollection>> newFontCollection(float pxPerSp);

// Rebakes every (weight, sp) requested so far at the new scale; no-op when unchanged.
void setFontScale(fontCollection& fonts, float pxPerSp);

// The face for `sizeSp` sp in `weight` at the collection's scale; bakes it when new.
fontFace faceFor(fontCollection& fonts, fontWeight weight, float sizeSp);

// One wanted face, for prepareFaces.
struct faceRequest {
    fontWeight weight = fontWeight::regular;
    float sizeSp = 16;
};
// Bakes every requested face that is missing, with a single atlas rebuild.
void prepareFaces(fontCollection& fonts, std::span<const faceRequest> faces);

// Increments whenever the atlas pixels change; the GPU copy is stale when it differs.
std::uint64_t atlasGeneration(const fontCollection& fonts);

// The ImGui atlas holding the glyphs (the renderer uploads it and draws from it).
ImFontAtlas& fontAtlasOf(fontCollection& fonts);

// Decodes the UTF-8 character at `text[pos]`; sets `length` to its byte count (at least 1, so a
// malformed byte is skipped as one replacement character).
char32_t nextCodepoint(std::string_view text, std::size_t pos, std::size_t& length);

// Advance of `c` in `face`, px; characters outside the baked ranges advance like '?'.
float advanceOf(const fontFace& face, char32_t c);

// Sum of the advances of `line` (which holds no line breaks).
float textWidth(const fontFace& face, std::string_view line);

}  // namespace quillmar
