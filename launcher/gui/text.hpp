// Text labels: Inter (and fallback fonts for what it lacks) at a size in sp, regular or bold, in
// a colour; shaped with kerning, wrapped at the width available (explicit line breaks kept),
// optionally limited to a number of lines with the last one cut and ended with "…". Measuring
// needs only the fonts, so it works headless; glyphs are rasterised when a label is painted.
//
// Index:
//   textAlign      where each line sits in the label's width
//   labelStyle     size, weight, colour, line limit and alignment of a label
//   textLine       one laid-out line: a byte range of the text, its width, an ellipsis flag, glyphs
//   shapedText     the lines of a text at a width, with their face and extent
//   ellipsisText   the ellipsis "…" appended to a cut line
//   shapeText      breaks a text into lines for a width
//   layoutLabel    lays a label out in the context's width, paints it, cut to its box
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "gui/color.hpp"
#include "gui/fonts.hpp"
#include "gui/layout.hpp"

namespace quillmar {

enum class textAlign { start, middle, end };

struct labelStyle {
    float sizeSp = 16;
    fontWeight weight = fontWeight::regular;
    color c = rgba(0xFFFFFFFF);
    int maxLines = 0;  // 0: as many lines as the text needs
    textAlign align = textAlign::start;
};

// Bytes [begin, end) of the source text; when `ellipsis` is set the line was cut and "…"
// follows it. `width` includes the ellipsis. The glyphs are in screen order (right-to-left text
// already reversed), positioned from the line's start; their clusters are source text offsets.
struct textLine {
    std::size_t begin = 0, end = 0;
    float width = 0;
    bool ellipsis = false;
    std::vector<shapedGlyph> glyphs;
};

struct shapedText {
    fontFace face;
    std::vector<textLine> lines;  // at least one (an empty text is one empty line)
    float width = 0;              // the widest line
    int height = 0;               // lines x line height
};

inline constexpr std::string_view ellipsisText = "\u2026";

// Lines of `text` no wider than `maxWidth` px: breaks at spaces, inside a word only when the
// word alone is wider than the line (never inside a cluster of characters that make one glyph),
// and at every '\n' ("\r\n" counts as one break). Spaces at a soft break are dropped. With
// maxLines > 0, the text past the last allowed line is dropped and that line is cut character by
// character to fit with "…". Each line is shaped by itself, so its width is exact.
shapedText shapeText(fontCollection& fonts, std::string_view text, const labelStyle& style, float maxWidth);

// A label as wide as its widest line (at least the minimum width, at most the maximum, which is
// also the wrap width) and as tall as its lines; lines that do not fit in the maximum height are
// cut off at the label's bottom edge. The baseline is that of the first line.
dimensions layoutLabel(const layoutContext& ctx, std::string_view text, const labelStyle& style);

}  // namespace quillmar
