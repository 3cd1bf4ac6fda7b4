/*
 * Manages the fonts behind all text. Inter's two compiled-in files open at creation as files 0 and
 * 1; fallback files join the same vector only when fileFor meets a character neither covers, found
 * through fontconfig and remembered per weight and character, -1 included. Each file pairs one
 * FreeType face, used for metrics and rasterising, with a HarfBuzz face that has one scaled font
 * per em size for shaping. Faces are memoised by weight and em size, glyphs enter the atlas on
 * first use through ensureGlyphs, and shaped paragraphs sit in a two-generation cache. A scale
 * change empties faces, shapes and atlas together.
 */
#include "gui/fonts.hpp"

#include <algorithm>
#include <cmath>

#include "gui/fonts_internal.hpp"
#include "gui/inter_font_data.hpp"

#include FT_SYNTHESIS_H

namespace quillmar {

namespace {

// Past this many texts shaped since the last turn, the recent generation of the shaping cache
// becomes the older one. A window's texts are a few dozen; this holds many frames of them.
constexpr std::size_t recentShapesLimit = 512;

// The em size of `sizeSp` at `pxPerSp`, in 1/64 px; at least one pixel.
int em64For(float sizeSp, float pxPerSp) {
    // Rounds to the nearest 1/64 px: 14 sp at 1.25 px per sp gives 14 * 1.25 * 64 = 1120, a 17.5
    // px em. The floor of 64 keeps a zero or negative size at one pixel.
    return std::max(64, static_cast<int>(std::lround(sizeSp * pxPerSp * 64.0f)));
}

int primaryOf(fontWeight weight) { return weight == fontWeight::bold ? boldFile : regularFile; }

bool hasCharacter(const fontFile& f, char32_t c) {
    hb_codepoint_t glyph = 0;
    // Glyph 0 is the font's missing-glyph box, so a character map entry that points to it counts
    // as absent.
    return hb_font_get_nominal_glyph(f.probe, c, &glyph) && glyph != 0;
}

hb_unicode_general_category_t categoryOf(char32_t c) {
    return hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
}

bool isMark(hb_unicode_general_category_t cat) {
    return cat == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK || cat == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           cat == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

// Controls and format characters (joiners, direction marks) draw nothing: never worth a fallback.
bool isInvisible(hb_unicode_general_category_t cat) {
    return cat == HB_UNICODE_GENERAL_CATEGORY_CONTROL || cat == HB_UNICODE_GENERAL_CATEGORY_FORMAT;
}

// Releases the scaled fonts before the face and blob they were made from, then nulls every
// pointer, so a later call on the same file finds nothing left to release.
void closeFile(fontFile& f) {
    for (auto& [px, font] : f.sized)
        hb_font_destroy(font);
    f.sized.clear();
    if (f.probe != nullptr) hb_font_destroy(f.probe);
    if (f.hbFace != nullptr) hb_face_destroy(f.hbFace);
    if (f.blob != nullptr) hb_blob_destroy(f.blob);
    if (f.ft != nullptr) FT_Done_Face(f.ft);
    f.probe = nullptr;
    f.hbFace = nullptr;
    f.blob = nullptr;
    f.ft = nullptr;
}

// The HarfBuzz side of a file whose FreeType face is open: the same bytes, shaped with
// HarfBuzz's own OpenType functions (advances and kerning from the font's tables).
bool attachShaping(fontFile& f, hb_blob_t* blob) {
    f.blob = blob;
    // The face index picks one face inside a collection file; compiled-in files use 0.
    f.hbFace = hb_face_create(blob, static_cast<unsigned>(f.index));
    f.probe = hb_font_create(f.hbFace);
    // A face with no glyphs means HarfBuzz could not read the bytes, which the caller treats as a
    // failed open.
    return hb_face_get_glyph_count(f.hbFace) > 0;
}

result<std::unique_ptr<fontFile>> openCompiledIn(FT_Library ft, std::span<const unsigned char> data,
                                                 fontWeight weight) {
    auto f = std::make_unique<fontFile>();
    f->weight = weight;
    // FreeType reads the font from `data` in place, so the bytes must live as long as the face;
    // compiled-in data does.
    if (FT_New_Memory_Face(ft, data.data(), static_cast<FT_Long>(data.size()), 0, &f->ft) != 0)
        return fail("font atlas: could not rasterise Inter");
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data.data()), static_cast<unsigned>(data.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    // Loading 'A' unscaled checks that the face yields a glyph before the collection relies on it.
    if (!attachShaping(*f, blob) || FT_Load_Char(f->ft, 'A', FT_LOAD_NO_SCALE) != 0) {
        closeFile(*f);
        return fail("font atlas: could not rasterise Inter");
    }
    return f;
}

// Opens a fallback file for `weight`, or finds it open already; -1 when it cannot be read or
// does not really have `c` in its character map.
int openFallbackFile(fontCollection& fonts, const std::string& path, int index, bool embolden, fontWeight weight,
                     char32_t c) {
    // Starts at 2 to skip Inter's two files. A file already open that lacks `c` gives -1 at once
    // rather than being opened a second time.
    for (std::size_t i = 2; i < fonts.files.size(); ++i) {
        const fontFile& f = *fonts.files[i];
        if (f.path == path && f.index == index && f.embolden == embolden && f.weight == weight)
            return hasCharacter(f, c) ? static_cast<int>(i) : -1;
    }
    auto f = std::make_unique<fontFile>();
    f->path = path;
    f->index = index;
    f->embolden = embolden;
    f->weight = weight;
    if (FT_New_Face(fonts.ft, path.c_str(), index, &f->ft) != 0) return -1;
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
    if (blob == nullptr || !FT_IS_SCALABLE(f->ft) || !attachShaping(*f, blob) || !hasCharacter(*f, c)) {
        // Before attachShaping stores the blob in the file, closeFile cannot see it, so it is
        // destroyed here; afterwards closeFile destroys it.
        if (f->blob == nullptr && blob != nullptr) hb_blob_destroy(blob);
        closeFile(*f);
        return -1;
    }
    fonts.files.push_back(std::move(f));
    // Files stay open until the collection is destroyed, so the index returned here stays valid
    // for the memo in fallbackFor.
    ++fonts.fallbacksOpened;
    return static_cast<int>(fonts.files.size()) - 1;
}

// Asks fontconfig for the sans-serif fonts in preference order and opens the first that has `c`.
int findFallback(fontCollection& fonts, fontWeight weight, char32_t c) {
    // fontconfig is loaded only on the first character Inter lacks; when it cannot load, every
    // later call also ends here with -1.
    if (fonts.fontconfig == nullptr) fonts.fontconfig = FcInitLoadConfigAndFonts();
    if (fonts.fontconfig == nullptr) return -1;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight == fontWeight::bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    // The pattern holds its own copy of the character set, so the local one can go at once.
    FcCharSetDestroy(wanted);
    FcConfigSubstitute(fonts.fontconfig, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult outcome = FcResultNoMatch;
    // Sorting without trimming ranks every font by closeness to the pattern, including fonts that
    // lack `c`; the loop below skips those by their character sets.
    FcFontSet* sorted = FcFontSort(fonts.fontconfig, pattern, FcFalse, nullptr, &outcome);
    int found = -1;
    for (int i = 0; sorted != nullptr && i < sorted->nfont && found < 0; ++i) {
        FcCharSet* has = nullptr;
        if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, c))
            continue;
        // Merges the request with the candidate, which yields the file, the face index and whether
        // the configuration asks for emboldening (bold asked of a font with no bold face).
        FcPattern* ready = FcFontRenderPrepare(fonts.fontconfig, pattern, sorted->fonts[i]);
        FcChar8* file = nullptr;
        int index = 0;
        FcBool embolden = FcFalse;
        if (ready != nullptr && FcPatternGetString(ready, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(ready, FC_INDEX, 0, &index);
            FcPatternGetBool(ready, FC_EMBOLDEN, 0, &embolden);
            // When this file cannot be opened or lacks `c` after all, `found` stays -1 and the
            // next candidate is tried.
            found = openFallbackFile(fonts, reinterpret_cast<const char*>(file), index, embolden == FcTrue, weight, c);
        }
        if (ready != nullptr) FcPatternDestroy(ready);
    }
    if (sorted != nullptr) FcFontSetDestroy(sorted);
    FcPatternDestroy(pattern);
    return found;
}

// At 72 dpi a point is a pixel, so the char size in 1/64 pt is the em size in 1/64 px.
void setEmSize(fontFile& f, int em64) {
    // One FreeType face serves every size of a file, so the size is set before each use;
    // remembering the last one skips repeated calls while a run of glyphs shares a size.
    if (f.ftEm64 == em64) return;
    FT_Set_Char_Size(f.ft, 0, em64, 72, 72);
    f.ftEm64 = em64;
}

fontFace describe(fontCollection& fonts, fontWeight weight, int em64) {
    // Metrics always come from Inter, so lines keep the same height when some of their glyphs come
    // from fallback fonts.
    fontFile& f = *fonts.files[static_cast<std::size_t>(primaryOf(weight))];
    setEmSize(f, em64);
    // FreeType rounds the scaled ascender up and the descender down to whole pixels.
    const FT_Size_Metrics& m = f.ft->size->metrics;
    fontFace face;
    face.weight = weight;
    face.em64 = em64;
    // Rounds to the nearest whole pixel: 1120/64ths gives (1120 + 32) / 64 = 18.
    face.px = (em64 + 32) / 64;
    face.ascent = static_cast<int>(m.ascender / 64);
    face.descent = static_cast<int>(-m.descender / 64);
    face.lineHeight = face.ascent + face.descent;
    return face;
}

// Rasterises one glyph into the atlas; a glyph FreeType cannot load draws nothing.
bool rasterise(fontCollection& fonts, std::uint64_t key) {
    const auto file = static_cast<std::size_t>(keyFile(key));
    bool reset = false;
    if (file >= fonts.files.size()) {
        // An index past the open files records an empty entry for the key and reports no reset.
        addGlyph(fonts.atlas, key, 0, 0, 0, 0, nullptr, 0, reset);
        return true;
    }
    fontFile& f = *fonts.files[file];
    setEmSize(f, keyEm64(key));
    const auto glyph = static_cast<FT_UInt>(keyGlyph(key));
    // Light hinting snaps only vertically: crisp baselines and stems at small sizes while
    // keeping the font's spacing, which the shaper computed without hinting.
    const bool loaded = FT_Load_Glyph(f.ft, glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) == 0;
    // Synthetic bold only works on outlines; any other glyph format is drawn as loaded.
    if (loaded && f.embolden && f.ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE) FT_GlyphSlot_Embolden(f.ft->glyph);
    const bool rendered = loaded && FT_Render_Glyph(f.ft->glyph, FT_RENDER_MODE_NORMAL) == 0 &&
                          f.ft->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
    if (!rendered) {
        addGlyph(fonts.atlas, key, 0, 0, 0, 0, nullptr, 0, reset);
        return true;
    }
    const FT_Bitmap& b = f.ft->glyph->bitmap;
    addGlyph(fonts.atlas, key, static_cast<int>(b.width), static_cast<int>(b.rows), f.ft->glyph->bitmap_left,
             f.ft->glyph->bitmap_top, b.buffer, b.pitch, reset);
    // addGlyph sets `reset` when it had to empty the atlas to make room, which the caller must
    // learn of to redraw.
    return !reset;
}

}  // namespace

fontCollection::~fontCollection() {
    for (auto& f : files)
        closeFile(*f);
    if (buffer != nullptr) hb_buffer_destroy(buffer);
    if (ft != nullptr) FT_Done_FreeType(ft);
    if (fontconfig != nullptr) FcConfigDestroy(fontconfig);
}

result<std::shared_ptr<fontCollection>> newFontCollection(float pxPerSp) {
    auto fonts = std::make_shared<fontCollection>();
    // A non-positive scale would give empty sizes, so it falls back to 1.
    fonts->pxPerSp = pxPerSp > 0 ? pxPerSp : 1;
    if (FT_Init_FreeType(&fonts->ft) != 0) return fail("font atlas: could not rasterise Inter");
    for (const auto& [data, weight] :
         {std::pair{interRegularData(), fontWeight::regular}, std::pair{interBoldData(), fontWeight::bold}}) {
        auto f = openCompiledIn(fonts->ft, data, weight);
        if (!f) return fail(f.error());
        fonts->files.push_back(std::move(*f));
    }
    fonts->buffer = hb_buffer_create();
    if (!hb_buffer_allocation_successful(fonts->buffer)) return fail("font atlas: could not rasterise Inter");
    resetGlyphAtlas(fonts->atlas);
    const faceRequest base[] = {{fontWeight::regular, 16}, {fontWeight::bold, 16}};
    // Runs after the atlas reset so the 16 sp faces in both weights are ready before the first
    // frame.
    prepareFaces(*fonts, base);
    return fonts;
}

void setFontScale(fontCollection& fonts, float pxPerSp) {
    // A non-positive scale is ignored, as is an unchanged one, so calling this every frame costs
    // nothing.
    if (pxPerSp <= 0 || pxPerSp == fonts.pxPerSp) return;
    fonts.pxPerSp = pxPerSp;
    // Every size in use changes: its glyphs and shapes are of no use any more.
    fonts.faces.clear();
    fonts.recentShapes.clear();
    fonts.olderShapes.clear();
    resetGlyphAtlas(fonts.atlas);
}

fontFace faceFor(fontCollection& fonts, fontWeight weight, float sizeSp) {
    const int em64 = em64For(sizeSp, fonts.pxPerSp);
    auto it = fonts.faces.find({weight, em64});
    // Sizes that round to the same em64 share one face entry.
    if (it == fonts.faces.end()) it = fonts.faces.emplace(std::pair{weight, em64}, describe(fonts, weight, em64)).first;
    return it->second;
}

void prepareFaces(fontCollection& fonts, std::span<const faceRequest> faces) {
    for (const faceRequest& r : faces) {
        const fontFace face = faceFor(fonts, r.weight, r.sizeSp);
        shapingFont(fonts, primaryOf(face.weight), face.em64);
    }
}

std::uint64_t atlasGeneration(const fontCollection& fonts) { return fonts.atlas.generation; }

glyphAtlas& fontAtlasOf(fontCollection& fonts) { return fonts.atlas; }

bool ensureGlyphs(fontCollection& fonts, std::span<const shapedGlyph> glyphs) {
    bool kept = true;
    for (const shapedGlyph& g : glyphs) {
        // rasterise comes first in the conjunction so it still runs for every missing glyph after
        // an earlier one has reset the atlas.
        if (findGlyph(fonts.atlas, g.key) == nullptr) kept = rasterise(fonts, g.key) && kept;
    }
    return kept;
}

char32_t nextCodepoint(std::string_view text, std::size_t pos, std::size_t& length) {
    length = 1;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) return b0;
    std::size_t n = 0;
    char32_t c = 0, least = 0;
    // Lead bytes 0xC0 and 0xC1 only start overlong encodings and 0xF5 and above go past U+10FFFF,
    // so they fall to the U+FFFD branch.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, c = b0 & 0x1Fu, least = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, c = b0 & 0x0Fu, least = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, c = b0 & 0x07u, least = 0x10000;
    } else {
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text is read as one U+FFFD of one byte, and decoding
    // resumes at the next byte.
    if (pos + n > text.size()) return 0xFFFD;
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (byte(pos + i) & 0x3Fu);
    }
    // Rejects overlong forms, values past U+10FFFF and surrogates. For example, C3 A9 decodes as
    // (0x03 << 6) | 0x29 = U+00E9 with length 2, while E0 80 80 decodes to 0, below 0x800, and
    // becomes U+FFFD with length 1.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
    length = n;
    return c;
}

int fileFor(fontCollection& fonts, fontWeight weight, char32_t c, int previous) {
    const int primary = primaryOf(weight);
    const hb_unicode_general_category_t cat = categoryOf(c);
    if (previous >= 0 && (isMark(cat) || isInvisible(cat))) {
        // An invisible character always stays with the run before it; a mark stays only when that
        // file has it, so it combines with its base character.
        if (isInvisible(cat) || hasCharacter(*fonts.files[static_cast<std::size_t>(previous)], c)) return previous;
    }
    if (hasCharacter(*fonts.files[static_cast<std::size_t>(primary)], c)) return primary;
    // Neither an invisible character nor U+FFFD starts a fallback search; Inter, or the previous
    // run's file, draws it.
    if (isInvisible(cat) || c == 0xFFFD) return previous >= 0 ? previous : primary;
    // The weight sits above the 21-bit character, so regular and bold look up their fallbacks
    // separately.
    const std::uint64_t memo = (static_cast<std::uint64_t>(weight) << 32) | c;
    if (const auto it = fonts.fallbackFor.find(memo); it != fonts.fallbackFor.end())
        return it->second >= 0 ? it->second : primary;
    int found = -1;
    for (std::size_t i = 2; i < fonts.files.size() && found < 0; ++i) {
        if (fonts.files[i]->weight == weight && hasCharacter(*fonts.files[i], c)) found = static_cast<int>(i);
    }
    if (found < 0) found = findFallback(fonts, weight, c);
    fonts.fallbackFor[memo] = found;
    return found >= 0 ? found : primary;
}

hb_font_t* shapingFont(fontCollection& fonts, int file, int em64) {
    fontFile& f = *fonts.files[static_cast<std::size_t>(file)];
    auto it = f.sized.find(em64);
    if (it != f.sized.end()) return it->second;
    hb_font_t* font = hb_font_create(f.hbFace);
    // With the scale equal to em64, HarfBuzz positions come out in 1/64 px; fonts stay in `sized`
    // until closeFile.
    hb_font_set_scale(font, em64, em64);  // positions come out in 1/64 px
    return f.sized.emplace(em64, font).first->second;
}

std::shared_ptr<paragraphShape> cachedParagraph(fontCollection& fonts, const std::string& key) {
    // Recent entries are returned as they are; only a hit in the older generation moves an entry.
    if (auto it = fonts.recentShapes.find(key); it != fonts.recentShapes.end()) return it->second;
    auto old = fonts.olderShapes.find(key);
    if (old == fonts.olderShapes.end()) return nullptr;
    auto shape = old->second;
    storeParagraph(fonts, key, shape);  // used again: it moves to the recent generation
    return shape;
}

void storeParagraph(fontCollection& fonts, const std::string& key, std::shared_ptr<paragraphShape> shape) {
    // On reaching the limit, the whole recent map replaces the older one, whose entries are
    // dropped unless a lookup had moved them; the new entry then starts a fresh recent generation.
    if (fonts.recentShapes.size() >= recentShapesLimit) {
        fonts.olderShapes = std::move(fonts.recentShapes);
        fonts.recentShapes.clear();
    }
    fonts.recentShapes[key] = std::move(shape);
}

}  // namespace quillmar
