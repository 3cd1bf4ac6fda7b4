// Text against the fonts themselves: an sp size is an em size (widths, capitals and line metrics
// as FreeType and HarfBuzz give them for Inter at that pixel size), kerning narrows its pairs,
// characters Inter lacks come from fallback fonts that really have them (fontconfig is not even
// started for text Inter covers), right-to-left text comes out in visual order, and glyphs reach
// the atlas only when a label is drawn.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gui/frame.hpp"
#include "gui/glyph_atlas.hpp"
#include "gui/inter_font_data.hpp"
#include "gui/text.hpp"
#include "support/gui_fixture.hpp"

namespace quillmar::test {
namespace {

// Inter at one pixel size, read with FreeType and HarfBuzz directly from the compiled-in bytes.
class interAt {
public:
    interAt(fontWeight weight, int px) : px_(px) {
        const auto data = weight == fontWeight::bold ? interBoldData() : interRegularData();
        FT_Init_FreeType(&lib_);
        FT_New_Memory_Face(lib_, data.data(), static_cast<FT_Long>(data.size()), 0, &face_);
        FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(px));
        blob_ = hb_blob_create(reinterpret_cast<const char*>(data.data()), static_cast<unsigned>(data.size()),
                               HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        hbFace_ = hb_face_create(blob_, 0);
        font_ = hb_font_create(hbFace_);
        hb_font_set_scale(font_, px * 64, px * 64);
    }
    ~interAt() {
        hb_font_destroy(font_);
        hb_face_destroy(hbFace_);
        hb_blob_destroy(blob_);
        FT_Done_Face(face_);
        FT_Done_FreeType(lib_);
    }
    interAt(const interAt&) = delete;
    interAt& operator=(const interAt&) = delete;

    // HarfBuzz's advance width of a shaped line, kerning included.
    float shapedWidth(const std::string& text) const {
        hb_buffer_t* b = hb_buffer_create();
        hb_buffer_add_utf8(b, text.data(), static_cast<int>(text.size()), 0, -1);
        hb_buffer_guess_segment_properties(b);
        hb_shape(font_, b, nullptr, 0);
        unsigned n = 0;
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(b, &n);
        hb_position_t sum = 0;
        for (unsigned i = 0; i < n; ++i)
            sum += pos[i].x_advance;
        hb_buffer_destroy(b);
        return static_cast<float>(sum) / 64.0f;
    }
    // FreeType's unhinted advances of the characters (ASCII), added up: no kerning at all.
    float advanceSum(const std::string& text) const {
        FT_Fixed sum = 0;
        for (const char c : text) {
            FT_Fixed a = 0;
            FT_Get_Advance(face_, FT_Get_Char_Index(face_, static_cast<unsigned char>(c)), FT_LOAD_NO_HINTING, &a);
            sum += a;
        }
        return static_cast<float>(sum) / 65536.0f;
    }
    // Height in pixels of a character's bitmap, rendered with the launcher's hinting.
    int bitmapRows(char c) const {
        FT_Load_Char(face_, static_cast<unsigned char>(c), FT_LOAD_TARGET_LIGHT | FT_LOAD_RENDER);
        return static_cast<int>(face_->glyph->bitmap.rows);
    }
    int ascent() const { return static_cast<int>(face_->size->metrics.ascender / 64); }
    int descent() const { return static_cast<int>(-face_->size->metrics.descender / 64); }

private:
    int px_;
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
    hb_blob_t* blob_ = nullptr;
    hb_face_t* hbFace_ = nullptr;
    hb_font_t* font_ = nullptr;
};

// A frame state of its own over `fonts`, for drawing a label into that collection's atlas.
void drawLabel(const std::shared_ptr<fontCollection>& fonts, const std::string& text, const labelStyle& style,
               float scale = 1) {
    auto frame = newFrameState(fonts);
    const layoutContext ctx = beginFrame(*frame, point{2000, 400}, metric{scale, scale}, {});
    layoutLabel(ctx, text, style);
    endFrame(*frame);
}

std::shared_ptr<fontCollection> freshFonts(float scale = 1) {
    auto made = newFontCollection(scale);
    if (!made) throw std::runtime_error(made.error().message);
    return *made;
}

struct emCase {
    std::string name;
    std::string text;
    fontWeight weight;
    float sizeSp;
    float scale;
};

void PrintTo(const emCase& c, std::ostream* os) { *os << c.name; }

class emSize : public testing::TestWithParam<emCase> {};

TEST_P(emSize, widthsCapitalsAndLinesAreInterAtThatPixelSize) {
    const emCase& tc = GetParam();
    auto owner = freshFonts(tc.scale);
    fontCollection& fonts = *owner;
    const int px = static_cast<int>(std::lround(tc.sizeSp * tc.scale));
    const interAt inter(tc.weight, px);
    const fontFace face = faceFor(fonts, tc.weight, tc.sizeSp);
    EXPECT_EQ(face.px, px);
    EXPECT_EQ(face.ascent, inter.ascent());
    EXPECT_EQ(face.descent, inter.descent());
    EXPECT_EQ(face.lineHeight, inter.ascent() + inter.descent());
    EXPECT_FLOAT_EQ(textWidth(fonts, face, tc.text), inter.shapedWidth(tc.text));
    const shapedText s = shapeText(fonts, tc.text, labelStyle{tc.sizeSp, tc.weight}, 5000);
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_FLOAT_EQ(s.lines[0].width, inter.shapedWidth(tc.text));

    // The first character's bitmap in the atlas, once drawn, is as tall as FreeType makes it.
    drawLabel(owner, tc.text, labelStyle{tc.sizeSp, tc.weight}, tc.scale);
    const glyphSlot* first = findGlyph(fontAtlasOf(fonts), s.lines[0].glyphs.at(0).key);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->h, inter.bitmapRows(tc.text[0]));
}

INSTANTIATE_TEST_SUITE_P(cases, emSize,
                         testing::Values(emCase{"updateFailedButton", "UPDATE FAILED", fontWeight::bold, 22, 1},
                                         emCase{"newsDate", "4 June 2026", fontWeight::regular, 12, 1},
                                         emCase{"bodyAtDensity2", "Launcher version: 1.0.12", fontWeight::regular, 14,
                                                2},
                                         emCase{"captionAtDensity1_5", "QUILLMAR", fontWeight::bold, 18, 1.5f}),
                         [](const testing::TestParamInfo<emCase>& info) { return info.param.name; });

// The figures a player sees: the failed button's label at 22 sp is Inter Bold at 22 px.
TEST(emSize, updateFailedAt22SpIs169PxWideWith16PxCapitals) {
    auto owner = freshFonts();
    fontCollection& fonts = *owner;
    const fontFace face = faceFor(fonts, fontWeight::bold, 22);
    EXPECT_EQ(std::lround(textWidth(fonts, face, "UPDATE FAILED")), 169);
    drawLabel(owner, "UPDATE FAILED", labelStyle{22, fontWeight::bold});
    // A flat capital (a round one overshoots the baseline by a pixel).
    const shapedText s = shapeText(fonts, "E", labelStyle{22, fontWeight::bold}, 1000);
    const glyphSlot* e = findGlyph(fontAtlasOf(fonts), s.lines[0].glyphs.at(0).key);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->h, 16);
}

// Without kerning pairs the shaped width is the plain sum of FreeType's advances, within the
// rounding of HarfBuzz's positions to 1/64 px (half a step per glyph).
TEST(emSize, textWithoutKerningPairsIsTheSumOfFreeTypeAdvances) {
    fontCollection& fonts = *testFonts();
    for (const float sizeSp : {12.0f, 14.0f, 22.0f}) {
        const interAt inter(fontWeight::regular, static_cast<int>(sizeSp));
        const fontFace face = faceFor(fonts, fontWeight::regular, sizeSp);
        for (const std::string text : {"minimum", "Quillmar", "Launcher"})
            EXPECT_NEAR(textWidth(fonts, face, text), inter.advanceSum(text), static_cast<double>(text.size()) / 128)
                << text << " at " << sizeSp;
    }
}

struct kernCase {
    std::string pair;
    fontWeight weight;
    float sizeSp;
};

void PrintTo(const kernCase& c, std::ostream* os) { *os << c.pair; }

class kerning : public testing::TestWithParam<kernCase> {};

TEST_P(kerning, aKerningPairIsNarrowerThanItsTwoLetters) {
    const kernCase& tc = GetParam();
    fontCollection& fonts = *testFonts();
    const fontFace face = faceFor(fonts, tc.weight, tc.sizeSp);
    const float apart = textWidth(fonts, face, tc.pair.substr(0, 1)) + textWidth(fonts, face, tc.pair.substr(1));
    const float together = textWidth(fonts, face, tc.pair);
    EXPECT_LT(together, apart - 0.5f) << tc.pair;
    // The second glyph is drawn where the kerned advance puts it.
    const shapedText s = shapeText(fonts, tc.pair, labelStyle{tc.sizeSp, tc.weight}, 1000);
    ASSERT_EQ(s.lines[0].glyphs.size(), 2u);
    EXPECT_LT(s.lines[0].glyphs[1].x, textWidth(fonts, face, tc.pair.substr(0, 1)));
}

INSTANTIATE_TEST_SUITE_P(cases, kerning,
                         testing::Values(kernCase{"AV", fontWeight::regular, 22},
                                         kernCase{"To", fontWeight::regular, 22}, kernCase{"AV", fontWeight::bold, 16},
                                         kernCase{"Ty", fontWeight::bold, 14}),
                         [](const testing::TestParamInfo<kernCase>& info) {
                             return info.param.pair + (info.param.weight == fontWeight::bold ? "Bold" : "Regular") +
                                    std::to_string(static_cast<int>(info.param.sizeSp));
                         });

enum class from { inter, fallback, both };

struct scriptCase {
    std::string name;
    std::string text;
    fontWeight weight;
    from source;
};

void PrintTo(const scriptCase& c, std::ostream* os) { *os << c.name; }

class scripts : public testing::TestWithParam<scriptCase> {};

// The character a glyph shows: the UTF-8 sequence at its cluster.
char32_t characterAt(const std::string& text, std::uint32_t cluster) {
    std::size_t len = 0;
    return nextCodepoint(text, cluster, len);
}

bool fileHasCharacter(const std::string& path, char32_t c) {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    FT_Init_FreeType(&lib);
    bool has = false;
    // Collections (.ttc) hold the wanted face at some index; any face that maps it will do here.
    for (FT_Long index = 0; !has && FT_New_Face(lib, path.c_str(), index, &face) == 0; ++index) {
        has = FT_Get_Char_Index(face, c) != 0;
        const FT_Long faces = face->num_faces;
        FT_Done_Face(face);
        if (index + 1 >= faces) break;
    }
    FT_Done_FreeType(lib);
    return has;
}

TEST_P(scripts, everyCharacterGetsARealGlyphFromAFontThatHasIt) {
    const scriptCase& tc = GetParam();
    fontCollection& fonts = *testFonts();
    const shapedText s = shapeText(fonts, tc.text, labelStyle{14, tc.weight}, 5000);
    ASSERT_EQ(s.lines.size(), 1u);
    ASSERT_FALSE(s.lines[0].glyphs.empty());
    std::set<bool> sources;
    for (const shapedGlyph& g : s.lines[0].glyphs) {
        const char32_t c = characterAt(tc.text, g.cluster);
        EXPECT_NE(glyphIndexOf(g), 0u) << "missing glyph for U+" << std::hex << static_cast<unsigned>(c);
        if (c == U' ' || c < 0x80) continue;  // spaces and ASCII punctuation are Inter's
        const std::string file = fontSourceOf(fonts, g);
        sources.insert(!file.empty());
        if (!file.empty()) {
            EXPECT_TRUE(fileHasCharacter(file, c)) << file << " lacks U+" << std::hex << static_cast<unsigned>(c);
        }
    }
    const std::set<bool> expected = tc.source == from::inter      ? std::set<bool>{false}
                                    : tc.source == from::fallback ? std::set<bool>{true}
                                                                  : std::set<bool>{false, true};
    EXPECT_EQ(sources, expected);
}

INSTANTIATE_TEST_SUITE_P(cases, scripts,
                         testing::Values(
                             // Inter itself covers Cyrillic and Greek.
                             scriptCase{"cyrillic", "Привет, мир", fontWeight::regular, from::inter},
                             scriptCase{"greek", "Καλημέρα κόσμε", fontWeight::regular, from::inter},
                             scriptCase{"chinese", "你好世界", fontWeight::regular, from::fallback},
                             scriptCase{"chineseBold", "更新失败", fontWeight::bold, from::fallback},
                             scriptCase{"arabic", "مرحبا بالعالم", fontWeight::regular, from::fallback},
                             scriptCase{"hebrew", "שלום עולם", fontWeight::bold, from::fallback},
                             scriptCase{"homeWithEveryScript", "/home/Дмитрий_Σοφία_王芳_فاطمة/.quillmar",
                                        fontWeight::regular, from::both}),
                         [](const testing::TestParamInfo<scriptCase>& info) { return info.param.name; });

TEST(fallbackFonts, latinTextNeverStartsFontconfigOrOpensAFallback) {
    auto owner = freshFonts();
    fontCollection& fonts = *owner;
    const std::string latin = "Grüße, café — naïve façade: 5 € … «Ærø» ½ Ångström ©";
    drawLabel(owner, latin, labelStyle{14});
    drawLabel(owner, latin, labelStyle{22, fontWeight::bold});
    EXPECT_EQ(fallbackFontsOpened(fonts), 0);
    EXPECT_FALSE(fontconfigStarted(fonts));
    // The first character Inter lacks is what opens one.
    drawLabel(owner, "家", labelStyle{14});
    EXPECT_TRUE(fontconfigStarted(fonts));
    EXPECT_EQ(fallbackFontsOpened(fonts), 1);
    drawLabel(owner, "你好世界", labelStyle{14});  // the same font has these: nothing new opens
    EXPECT_EQ(fallbackFontsOpened(fonts), 1);
}

// What a line shows, left to right on screen: the source characters of each glyph's cluster, in
// the order the glyphs are drawn.
std::string visualText(const std::string& text, const textLine& line) {
    std::set<std::uint32_t> starts;
    for (const shapedGlyph& g : line.glyphs)
        starts.insert(g.cluster);
    std::string out;
    std::uint32_t last = ~0u;
    float x = -1;
    for (const shapedGlyph& g : line.glyphs) {
        EXPECT_GE(g.x, x) << "glyphs are not in screen order";
        x = g.x;
        if (g.cluster == last) continue;
        last = g.cluster;
        const auto next = starts.upper_bound(g.cluster);
        const std::size_t end = next == starts.end() ? line.end : *next;
        out += text.substr(g.cluster, end - g.cluster);
    }
    return out;
}

struct bidiCase {
    std::string name;
    std::string text;
    std::vector<std::string> screen;  // each line as it reads left to right on screen
    float width = 5000;
};

void PrintTo(const bidiCase& c, std::ostream* os) { *os << c.name; }

class bidi : public testing::TestWithParam<bidiCase> {};

TEST_P(bidi, linesComeOutInVisualOrder) {
    const bidiCase& tc = GetParam();
    fontCollection& fonts = *testFonts();
    const shapedText s = shapeText(fonts, tc.text, labelStyle{14}, tc.width);
    std::vector<std::string> shown;
    for (const textLine& l : s.lines)
        shown.push_back(visualText(tc.text, l));
    EXPECT_EQ(shown, tc.screen);
}

INSTANTIATE_TEST_SUITE_P(
    cases, bidi,
    testing::Values(bidiCase{"hebrewWord", "שלום", {"םולש"}},
                    bidiCase{"hebrewInALatinLine", "home: שלום עולם.", {"home: םלוע םולש."}},
                    bidiCase{"arabicInAPath", "/home/بيت/.quillmar", {"/home/تيب/.quillmar"}},
                    // A paragraph that starts in Arabic reads right to left: its number ends up left.
                    bidiCase{"arabicParagraphWithANumber", "مرحبا 2026", {"2026 ابحرم"}},
                    // Wrapped, each line is reordered on its own: the first words stay on top.
                    bidiCase{"wrappedHebrew", "שלום עולם", {"םולש", "םלוע"}, 50}),
    [](const testing::TestParamInfo<bidiCase>& info) { return info.param.name; });

// Arabic letters join: the same letter takes another form inside a word than alone.
TEST(bidi, arabicLettersTakeTheirJoiningForms) {
    fontCollection& fonts = *testFonts();
    const auto glyphsOf = [&](const std::string& text) {
        return shapeText(fonts, text, labelStyle{14}, 5000).lines[0].glyphs;
    };
    const auto alone = glyphsOf("ب");
    const auto joined = glyphsOf("ببب");
    ASSERT_EQ(alone.size(), 1u);
    ASSERT_EQ(joined.size(), 3u);
    for (const shapedGlyph& g : joined)
        EXPECT_NE(glyphIndexOf(g), glyphIndexOf(alone[0]));
}

TEST(glyphsOnDemand, measuringRasterisesNothingAndDrawingRasterisesEachGlyphOnce) {
    auto owner = freshFonts();
    fontCollection& fonts = *owner;
    const std::string text = "Ωmega ψ";
    const shapedText s = shapeText(fonts, text, labelStyle{16}, 1000);
    const auto before = atlasGeneration(fonts);
    for (const shapedGlyph& g : s.lines[0].glyphs)
        EXPECT_EQ(findGlyph(fontAtlasOf(fonts), g.key), nullptr);
    EXPECT_EQ(atlasGeneration(fonts), before);
    drawLabel(owner, text, labelStyle{16});
    for (const shapedGlyph& g : s.lines[0].glyphs)
        EXPECT_NE(findGlyph(fontAtlasOf(fonts), g.key), nullptr);
    const auto drawn = atlasGeneration(fonts);
    EXPECT_NE(drawn, before);
    drawLabel(owner, text, labelStyle{16});
    EXPECT_EQ(atlasGeneration(fonts), drawn);  // already there: the atlas does not change
}

// Coverage bitmaps of one value, for the atlas tests.
std::vector<std::uint8_t> solid(int w, int h, std::uint8_t v) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(w * h), v);
}

std::uint8_t alphaAt(const glyphAtlas& a, int x, int y) {
    return a
        .rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(x)) * 4 + 3];
}

TEST(glyphAtlasGrowth, growsKeepingEverySlotThenStartsAgainWhenFull) {
    glyphAtlas atlas;
    resetGlyphAtlas(atlas);
    bool reset = false;
    const auto small = solid(10, 12, 200);
    const glyphSlot first = *addGlyph(atlas, 1, 10, 12, 1, 11, small.data(), 10, reset);
    EXPECT_FALSE(reset);
    EXPECT_EQ(alphaAt(atlas, first.x, first.y), 200);
    const int height = atlas.height;
    // Tall glyphs until the atlas must grow: the first glyph keeps its place and its pixels.
    const auto tall = solid(500, 100, 90);
    std::uint64_t key = 2;
    while (atlas.height == height)
        addGlyph(atlas, key++, 500, 100, 0, 0, tall.data(), 500, reset);
    EXPECT_FALSE(reset);
    EXPECT_EQ(atlas.height, 2 * height);
    EXPECT_EQ(atlas.rgba.size(), static_cast<std::size_t>(atlas.width * atlas.height * 4));
    EXPECT_EQ(findGlyph(atlas, 1)->x, first.x);
    EXPECT_EQ(alphaAt(atlas, first.x + 9, first.y + 11), 200);
    // Full at its largest, it starts again: the old glyphs are gone, the new one is in.
    while (!reset)
        addGlyph(atlas, key++, 500, 100, 0, 0, tall.data(), 500, reset);
    EXPECT_EQ(atlas.resets, 1u);
    EXPECT_EQ(findGlyph(atlas, 1), nullptr);
    EXPECT_NE(findGlyph(atlas, key - 1), nullptr);
    EXPECT_LE(atlas.height, atlasMaxHeight);
    // The white corner survives every reset.
    EXPECT_EQ(alphaAt(atlas, 0, 0), 255);
}

}  // namespace
}  // namespace quillmar::test
