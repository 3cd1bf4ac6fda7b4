// Text measuring, wrapping and the one-line ellipsis, on the real Inter faces shaped headless.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gui/paint.hpp"
#include "gui/text.hpp"
#include "support/gui_fixture.hpp"

namespace quillmar::test {
namespace {

// The characters drawn for `line` of `text`, the ellipsis included.
std::string lineText(std::string_view text, const textLine& line) {
    // A line's begin and end are byte offsets into `text`, so the kept part is the end − begin
    // bytes from begin; an ellipsis line adds the ellipsis after them, and the test compares
    // exactly those drawn bytes.
    std::string s(text.substr(line.begin, line.end - line.begin));
    if (line.ellipsis) s += ellipsisText;
    return s;
}

// Keeps the shaped line order, and an empty line comes out as "", which the wrapping test searches
// for.
std::vector<std::string> linesOf(std::string_view text, const shapedText& s) {
    std::vector<std::string> out;
    for (const textLine& l : s.lines)
        out.push_back(lineText(text, l));
    return out;
}

TEST(textMeasure, widthsFollowGlyphsSizeAndWeight) {
    fontCollection& fonts = *testFonts();
    const fontFace regular = faceFor(fonts, fontWeight::regular, 14);
    const fontFace bold = faceFor(fonts, fontWeight::bold, 14);
    const fontFace large = faceFor(fonts, fontWeight::regular, 28);
    EXPECT_LT(textWidth(fonts, regular, "iiii"), textWidth(fonts, regular, "WWWW"));
    EXPECT_LT(textWidth(fonts, regular, "Launch"), textWidth(fonts, bold, "Launch"));
    // Doubling the pixel size should roughly double the width; the 4 px tolerance allows for
    // per-size rounding.
    EXPECT_NEAR(textWidth(fonts, large, "Launch"), 2 * textWidth(fonts, regular, "Launch"), 4);
    // Exact equality: this pair of glyphs must measure as the sum of each glyph alone.
    EXPECT_EQ(textWidth(fonts, regular, "ab"), textWidth(fonts, regular, "a") + textWidth(fonts, regular, "b"));
    EXPECT_GT(large.lineHeight, regular.lineHeight);
    // Line height is ascent plus descent, with no extra gap added.
    EXPECT_EQ(regular.lineHeight, regular.ascent + regular.descent);
    EXPECT_EQ(regular.px, 14);
}

TEST(textWrap, breaksAtSpacesWithinTheWidthAndKeepsLineBreaks) {
    fontCollection& fonts = *testFonts();
    const std::string text =
        "The launcher could not finish updating.\nRestart the launcher to try again.\n\nLauncher version: 1.0.12";
    const labelStyle style{14};
    // Just wide enough for the last line: the longer first two must wrap.
    const float width =
        std::ceil(textWidth(fonts, faceFor(fonts, fontWeight::regular, 14), "Launcher version: 1.0.12"));
    const shapedText s = shapeText(fonts, text, style, width);
    const auto lines = linesOf(text, s);
    for (const textLine& l : s.lines)
        EXPECT_LE(l.width, width);
    // Explicit breaks always start a new line, and the blank line stays.
    const auto blank = std::find(lines.begin(), lines.end(), "");
    ASSERT_NE(blank, lines.end());
    // The paragraph after the blank line fits the width, so it appears as a single line.
    EXPECT_EQ(*(blank + 1), "Launcher version: 1.0.12");
    // rfind with position 0 returns 0 only when the line starts with the prefix, so it works as a
    // starts-with check.
    EXPECT_EQ(lines.front().rfind("The launcher", 0), 0u);
    // Soft breaks only drop the spaces they break at: rejoining gives the paragraph back.
    std::string first;
    // Joins with single spaces up to the line starting "Restart". Getting the sentence back shows
    // that each soft break dropped exactly one space.
    for (const std::string& l : lines) {
        if (l.find("Restart") == 0) break;
        first += (first.empty() ? "" : " ") + l;
    }
    EXPECT_EQ(first, "The launcher could not finish updating.");
    // Height counts every line, the blank one included, at the face's line height.
    EXPECT_EQ(s.height, static_cast<int>(lines.size()) * s.face.lineHeight);
}

TEST(textWrap, aWordWiderThanTheLineBreaksInside) {
    fontCollection& fonts = *testFonts();
    const std::string path = "/home/player/.quillmar/Launcher/client.jar";
    // The path has no spaces, so 80 px forces breaks inside a word, giving more than two lines.
    const shapedText s = shapeText(fonts, path, labelStyle{14}, 80);
    ASSERT_GT(s.lines.size(), 2u);
    std::string joined;
    for (const textLine& l : s.lines) {
        EXPECT_LE(l.width, 80);
        // Joined with no separator, because breaks inside a word drop no characters.
        joined += lineText(path, l);
    }
    EXPECT_EQ(joined, path);
}

TEST(textWrap, crlfCountsAsOneBreak) {
    fontCollection& fonts = *testFonts();
    const std::string text = "one\r\ntwo";
    // At 500 px nothing wraps, so a third line or an empty line would only come from treating \r
    // and \n as two breaks.
    EXPECT_EQ(linesOf(text, shapeText(fonts, text, labelStyle{14}, 500)), (std::vector<std::string>{"one", "two"}));
}

struct ellipsisCase {
    std::string name;
    std::string text;
    float width;
    std::string expectStart;  // the kept text starts so
    // Whether the single line is expected to end in the ellipsis.
    bool cut;
};

class ellipsis : public testing::TestWithParam<ellipsisCase> {};

TEST_P(ellipsis, oneLineLimitCutsAndEndsWithTheEllipsis) {
    const ellipsisCase& tc = GetParam();
    fontCollection& fonts = *testFonts();
    // The trailing 1 is the one-line limit under test; the label tests below pass 0 there.
    const labelStyle style{13, fontWeight::bold, rgba(0xFFFFFFFF), 1};
    const shapedText s = shapeText(fonts, tc.text, style, tc.width);
    ASSERT_EQ(s.lines.size(), 1u);
    const std::string shown = lineText(tc.text, s.lines[0]);
    EXPECT_EQ(s.lines[0].ellipsis, tc.cut);
    EXPECT_LE(s.lines[0].width, tc.width);
    EXPECT_EQ(shown.rfind(tc.expectStart, 0), 0u) << shown;
    if (tc.cut) {
        EXPECT_TRUE(shown.ends_with("\u2026")) << shown;
        // The reported width is the width of the drawn string, ellipsis included.
        EXPECT_EQ(s.lines[0].width, textWidth(fonts, s.face, shown));
        // Cut as late as possible: one more character would not fit.
        const std::string kept = shown.substr(0, shown.size() - 3);
        const std::size_t next = kept.size();
        // Checked only when the cut fell inside a word. For "First line\nSecond line" the next
        // byte is '\n', so the check is skipped.
        if (next < tc.text.size() && tc.text[next] != ' ' && tc.text[next] != '\n') {
            // Keeping one more byte plus the ellipsis must overflow the width.
            EXPECT_GT(textWidth(fonts, s.face, tc.text.substr(0, next + 1) + "\u2026"), tc.width);
        }
    } else {
        EXPECT_EQ(shown, tc.text);
    }
}

// The lambda turns each case's name into the test's name suffix.
INSTANTIATE_TEST_SUITE_P(
    cases, ellipsis,
    testing::Values(ellipsisCase{"longHeadline", "Game Update #9 - Solstice, with a headline far too long for a card",
                                 200, "Game Update #9", true},
                    ellipsisCase{"fits", "Combat Rebalance", 200, "Combat Rebalance", false},
                    ellipsisCase{"secondLineDropped", "First line\nSecond line", 300, "First line", true},
                    ellipsisCase{"oneLongWord", "Supercalifragilisticexpialidocious", 60, "Super", true}),
    [](const testing::TestParamInfo<ellipsisCase>& info) { return info.param.name; });

TEST(label, reportsItsLinesAndCutsThoseBelowItsBox) {
    headless h = makeHeadless({400, 400});
    std::string body;
    for (int i = 0; i < 100; ++i)
        body += "line " + std::to_string(i) + "\n";
    dimensions d;
    int lineHeight = faceFor(*testFonts(), fontWeight::regular, 14).lineHeight;
    drawFrame(h, [&](layoutContext ctx) {
        layoutContext c = ctx;
        // Room for three lines plus 5 px, so a fourth line shows only partly.
        c.limits = constraints{point{}, point{300, lineHeight * 3 + 5}};
        d = layoutLabel(c, body, labelStyle{14});
    });
    // Height clamps to the limit rather than growing to fit 100 lines.
    EXPECT_EQ(d.size.y, lineHeight * 3 + 5);
    const auto texts = paintedOfKind(h, paintKind::text);
    // Three whole lines and the top of the fourth; the rest is not drawn at all.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0].text, "line 0");
    EXPECT_EQ(texts[3].text, "line 3");
    // The partial fourth line is clipped to the label's box at the origin.
    EXPECT_EQ(texts[3].clip, (rectF{0, 0, static_cast<float>(d.size.x), static_cast<float>(lineHeight * 3 + 5)}));
    // The baseline is the first line's ascent.
    EXPECT_EQ(d.baseline, texts[0].face.ascent);
}

TEST(label, alignsLinesInsideAWiderBox) {
    headless h = makeHeadless({400, 100});
    drawFrame(h, [&](layoutContext ctx) {
        layoutContext c = ctx;
        // Equal minimum and maximum widths of 300 make the box wider than the word.
        c.limits = constraints{point{300, 0}, point{300, 100}};
        layoutLabel(c, "LAUNCH", labelStyle{22, fontWeight::bold, rgba(0xFFFFFFFF), 0, textAlign::middle});
    });
    const auto texts = paintedOfKind(h, paintKind::text);
    ASSERT_EQ(texts.size(), 1u);
    // Middle alignment puts the text's centre at 150, half of the 300 box, within 1 px.
    EXPECT_NEAR(texts[0].rect.x0 + width(texts[0].rect) / 2, 150, 1);
}

TEST(fontScale, aNewScaleRebakesTheSizesInUse) {
    auto made = newFontCollection(1);
    ASSERT_TRUE(made.has_value());
    fontCollection& fonts = **made;
    const int small = faceFor(fonts, fontWeight::regular, 14).lineHeight;
    // The generation changes whenever the atlas is rebuilt.
    const auto before = atlasGeneration(fonts);
    setFontScale(fonts, 2);
    EXPECT_NE(atlasGeneration(fonts), before);
    const fontFace big = faceFor(fonts, fontWeight::regular, 14);
    // The face reports scaled pixels: 14 × 2 = 28.
    EXPECT_EQ(big.px, 28);
    EXPECT_NEAR(big.lineHeight, 2 * small, 2);
    // Already baked by the rescale: asking again rebuilds nothing.
    const auto settled = atlasGeneration(fonts);
    // Regular 14 was already in use before the rescale, so setFontScale baked it again and this
    // request rebuilds nothing.
    faceFor(fonts, fontWeight::regular, 14);
    EXPECT_EQ(atlasGeneration(fonts), settled);
}

}  // namespace
}  // namespace quillmar::test
