#include "gui/glyph_atlas.hpp"

#include <algorithm>
#include <cstring>

namespace quillmar {

namespace {

// The white corner: 2x2 texels at (0, 0), sampled where the four meet, so linear filtering only
// ever mixes white with white. Glyphs keep one empty texel between each other for the same reason.
constexpr int whiteSize = 2;
constexpr int padding = 1;
constexpr int firstHeight = 128;

void paintWhite(glyphAtlas& atlas) {
    for (int y = 0; y < whiteSize; ++y) {
        for (int x = 0; x < whiteSize; ++x) {
            std::uint8_t* p = &atlas.rgba[(static_cast<std::size_t>(y) * atlasWidth + x) * 4];
            p[0] = p[1] = p[2] = p[3] = 255;
        }
    }
}

// Doubles the height; the rows already there keep their place, so every slot stays valid.
bool grow(glyphAtlas& atlas) {
    if (atlas.height >= atlasMaxHeight) return false;
    atlas.height = std::min(atlas.height * 2, atlasMaxHeight);
    atlas.rgba.resize(static_cast<std::size_t>(atlas.width) * atlas.height * 4, 0);
    // The new rows are transparent white, like the rest of the empty space.
    return true;
}

// Finds room for a w x h box (padding included) on the shelves; false when there is none.
bool place(glyphAtlas& atlas, int w, int h, int& x, int& y) {
    if (w > atlas.width) return false;
    if (atlas.shelfX + w > atlas.width) {  // the shelf is full: open the next one below it
        atlas.shelfY += atlas.shelfHeight;
        atlas.shelfX = 0;
        atlas.shelfHeight = 0;
    }
    while (atlas.shelfY + h > atlas.height) {
        if (!grow(atlas)) return false;
    }
    x = atlas.shelfX;
    y = atlas.shelfY;
    atlas.shelfX += w;
    atlas.shelfHeight = std::max(atlas.shelfHeight, h);
    return true;
}

}  // namespace

void resetGlyphAtlas(glyphAtlas& atlas) {
    atlas.width = atlasWidth;
    atlas.height = firstHeight;
    atlas.rgba.assign(static_cast<std::size_t>(atlas.width) * atlas.height * 4, 0);
    // Empty texels are white with alpha 0, so filtering at a glyph's edge never darkens it.
    for (std::size_t i = 0; i < atlas.rgba.size(); i += 4)
        atlas.rgba[i] = atlas.rgba[i + 1] = atlas.rgba[i + 2] = 255;
    paintWhite(atlas);
    atlas.slots.clear();
    atlas.shelfX = whiteSize + padding;
    atlas.shelfY = 0;
    atlas.shelfHeight = whiteSize + padding;
    ++atlas.generation;
}

const glyphSlot* findGlyph(const glyphAtlas& atlas, std::uint64_t key) {
    const auto it = atlas.slots.find(key);
    return it == atlas.slots.end() ? nullptr : &it->second;
}

const glyphSlot* addGlyph(glyphAtlas& atlas, std::uint64_t key, int w, int h, int left, int top,
                          const std::uint8_t* coverage, int pitch, bool& reset) {
    glyphSlot slot{0, 0, w, h, left, top};
    if (w > 0 && h > 0) {
        const int boxW = std::min(w, atlas.width - padding) + padding, boxH = h + padding;
        if (!place(atlas, boxW, boxH, slot.x, slot.y)) {
            resetGlyphAtlas(atlas);
            ++atlas.resets;
            reset = true;
            if (!place(atlas, boxW, boxH, slot.x, slot.y)) {
                // Larger than the whole atlas: draw nothing rather than fail the frame.
                slot.w = slot.h = 0;
                return &(atlas.slots[key] = slot);
            }
        }
        slot.w = std::min(w, atlas.width - padding);
        for (int row = 0; row < h; ++row) {
            const std::uint8_t* src = coverage + static_cast<std::ptrdiff_t>(row) * pitch;
            std::uint8_t* dst = &atlas.rgba[(static_cast<std::size_t>(slot.y + row) * atlas.width + slot.x) * 4];
            for (int col = 0; col < slot.w; ++col)
                dst[col * 4 + 3] = src[col];
        }
        ++atlas.generation;
    }
    return &(atlas.slots[key] = slot);
}

pointF whitePixelUv(const glyphAtlas& atlas) {
    if (atlas.width == 0 || atlas.height == 0) return pointF{};
    return pointF{1.0f / static_cast<float>(atlas.width), 1.0f / static_cast<float>(atlas.height)};
}

}  // namespace quillmar
