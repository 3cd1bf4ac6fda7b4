#include "gui/fonts.hpp"

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "gui/inter_font_data.hpp"

namespace quillmar {

struct fontCollection {
    ImFontAtlas atlas;
    float pxPerSp = 1;
    std::uint64_t generation = 0;
    std::map<std::pair<fontWeight, int>, ImFont*> faces;    // (weight, px) -> baked font
    std::vector<std::pair<fontWeight, float>> requestedSp;  // every (weight, sp) asked for, to rebake on a new scale
};

namespace {

// Latin-1 plus the general punctuation the texts use (dashes, curly quotes, bullet, the
// ellipsis "…") and the euro sign. Everything else falls back to '?'.
constexpr ImWchar glyphRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0x20AC, 0x20AC, 0};

int pxFor(float sizeSp, float pxPerSp) { return std::max(1, static_cast<int>(std::lround(sizeSp * pxPerSp))); }

ImFont* addFace(fontCollection& fonts, fontWeight weight, int px) {
    const auto data = weight == fontWeight::bold ? interBoldData() : interRegularData();
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;  // the bytes are compiled in and never freed
    cfg.PixelSnapH = true;
    // Light hinting snaps only vertically: crisp baselines and stems at small sizes while
    // keeping Inter's spacing.
    cfg.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    ImFont* font =
        fonts.atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data.data()), static_cast<int>(data.size()),
                                         static_cast<float>(px), &cfg, glyphRanges);
    fonts.faces[{weight, px}] = font;
    return font;
}

bool rebuild(fontCollection& fonts) {
    fonts.atlas.ClearTexData();
    const bool ok = fonts.atlas.Build();
    ++fonts.generation;
    return ok;
}

bool alreadyRequested(const fontCollection& fonts, fontWeight weight, float sizeSp) {
    return std::find(fonts.requestedSp.begin(), fonts.requestedSp.end(), std::pair{weight, sizeSp}) !=
           fonts.requestedSp.end();
}

// Bakes what is missing; returns whether the atlas had to be rebuilt.
bool bakeMissing(fontCollection& fonts, std::span<const faceRequest> faces) {
    bool added = false;
    for (const faceRequest& f : faces) {
        if (!alreadyRequested(fonts, f.weight, f.sizeSp)) fonts.requestedSp.emplace_back(f.weight, f.sizeSp);
        const int px = pxFor(f.sizeSp, fonts.pxPerSp);
        if (fonts.faces.contains({f.weight, px})) continue;
        addFace(fonts, f.weight, px);
        added = true;
    }
    if (added) rebuild(fonts);
    return added;
}

fontFace describe(ImFont* font, fontWeight weight, int px) {
    fontFace face;
    face.font = font;
    face.weight = weight;
    face.px = px;
    face.ascent = static_cast<int>(std::ceil(font->Ascent));
    face.descent = static_cast<int>(std::ceil(-font->Descent));
    face.lineHeight = face.ascent + face.descent;
    return face;
}

}  // namespace

result<std::shared_ptr<fontCollection>> newFontCollection(float pxPerSp) {
    auto fonts = std::make_shared<fontCollection>();
    fonts->pxPerSp = pxPerSp > 0 ? pxPerSp : 1;
    fonts->atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    fonts->atlas.Flags = ImFontAtlasFlags_NoMouseCursors | ImFontAtlasFlags_NoBakedLines;
    const faceRequest base[] = {{fontWeight::regular, 16}, {fontWeight::bold, 16}};
    bakeMissing(*fonts, base);
    for (const auto& [key, font] : fonts->faces) {
        if (!fonts->atlas.IsBuilt() || font->Glyphs.Size == 0) return fail("font atlas: could not rasterise Inter");
    }
    return fonts;
}

void setFontScale(fontCollection& fonts, float pxPerSp) {
    if (pxPerSp <= 0 || pxPerSp == fonts.pxPerSp) return;
    fonts.pxPerSp = pxPerSp;
    // ImFont objects cannot be removed one by one: start a fresh atlas with the sizes in use.
    fonts.atlas.Clear();
    fonts.faces.clear();
    for (const auto& [weight, sizeSp] : fonts.requestedSp) {
        const int px = pxFor(sizeSp, pxPerSp);
        if (!fonts.faces.contains({weight, px})) addFace(fonts, weight, px);
    }
    rebuild(fonts);
}

fontFace faceFor(fontCollection& fonts, fontWeight weight, float sizeSp) {
    const int px = pxFor(sizeSp, fonts.pxPerSp);
    auto it = fonts.faces.find({weight, px});
    if (it == fonts.faces.end() || !alreadyRequested(fonts, weight, sizeSp)) {
        const faceRequest one[] = {{weight, sizeSp}};
        bakeMissing(fonts, one);
        it = fonts.faces.find({weight, px});
    }
    return describe(it->second, weight, px);
}

void prepareFaces(fontCollection& fonts, std::span<const faceRequest> faces) { bakeMissing(fonts, faces); }

std::uint64_t atlasGeneration(const fontCollection& fonts) { return fonts.generation; }

ImFontAtlas& fontAtlasOf(fontCollection& fonts) { return fonts.atlas; }

char32_t nextCodepoint(std::string_view text, std::size_t pos, std::size_t& length) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, text.data() + pos, text.data() + text.size());
    length = static_cast<std::size_t>(std::max(n, 1));
    return static_cast<char32_t>(c);
}

float advanceOf(const fontFace& face, char32_t c) {
    if (face.font == nullptr) return 0;
    return face.font->GetCharAdvance(static_cast<ImWchar>(c <= 0xFFFF ? c : 0xFFFD));
}

float textWidth(const fontFace& face, std::string_view line) {
    float w = 0;
    for (std::size_t pos = 0; pos < line.size();) {
        std::size_t len = 0;
        w += advanceOf(face, nextCodepoint(line, pos, len));
        pos += len;
    }
    return w;
}

}  // namespace quillmar
