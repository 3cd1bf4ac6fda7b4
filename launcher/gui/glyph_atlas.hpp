// The glyph atlas: one RGBA texture's pixels on the CPU, white with the glyphs' coverage as alpha,
// filled shelf by shelf as glyphs are first drawn. It grows (doubling its height, the pixels kept
// where they are) when a glyph does not fit, and starts again empty when it cannot grow any more.
// A corner of opaque white serves fills and strokes, so one texture draws everything but pictures.
//
// Index:
//   glyphSlot          where a glyph's bitmap lies in the atlas and where it sits on its origin
//   glyphAtlas         the pixels, their size and generation, the slots, the GPU texture's handle
//   atlasWidth         the fixed width of the atlas, px
//   atlasMaxHeight     the height past which the atlas starts again instead of growing
//   resetGlyphAtlas    empties the atlas (only the white corner stays)
//   findGlyph          the slot of a glyph, or null when the atlas does not hold it
//   addGlyph           copies a coverage bitmap into the atlas; grows or starts again as needed
//   whitePixelUv       texture coordinates of a white texel
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "gui/geometry.hpp"

namespace quillmar {

struct glyphSlot {
    int x = 0, y = 0;       // top-left of the bitmap in the atlas, px
    int w = 0, h = 0;       // bitmap size; 0 for a glyph that draws nothing (a space)
    int left = 0, top = 0;  // bitmap's left edge right of the origin, top edge above the baseline
};

struct glyphAtlas {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // width x height x 4
    std::uint64_t generation = 0;    // increments whenever `rgba` or the size changes
    std::uint64_t resets = 0;        // times the atlas was full and started again
    void* texture = nullptr;         // the renderer's texture handle, set when it uploads
    std::unordered_map<std::uint64_t, glyphSlot> slots;
    int shelfX = 0, shelfY = 0, shelfHeight = 0;  // the shelf being filled
};

inline constexpr int atlasWidth = 1024;
inline constexpr int atlasMaxHeight = 4096;

void resetGlyphAtlas(glyphAtlas& atlas);

const glyphSlot* findGlyph(const glyphAtlas& atlas, std::uint64_t key);

// Stores a `w` x `h` coverage bitmap (rows `pitch` bytes apart) under `key`. When the atlas is
// full at its largest it starts again empty first, and `reset` is set. Returns the new slot.
const glyphSlot* addGlyph(glyphAtlas& atlas, std::uint64_t key, int w, int h, int left, int top,
                          const std::uint8_t* coverage, int pitch, bool& reset);

pointF whitePixelUv(const glyphAtlas& atlas);

}  // namespace quillmar
