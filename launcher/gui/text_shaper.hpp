// Shaping: a paragraph (text without line breaks) becomes glyphs of the fonts that have its
// characters, placed by HarfBuzz with the fonts' kerning and contextual forms. Directions come
// from FriBiDi's embedding levels, resolved once for the whole paragraph; each line is then put
// into visual order on its own, so right-to-left words read correctly on every wrapped line.
//
// Index:
//   shapedLine       glyphs of a part of a paragraph, left to right on screen, and its width
//   paragraphShape   a paragraph's characters, their fonts, scripts, levels and logical advances
//   shapeParagraph   analyses and shapes a paragraph (cached by face and text)
//   shapeLine        the glyphs of characters [begin, end) of a paragraph, optionally ended by "…"
//
// Why FriBiDi and our own runs rather than libraqm: wrapping is ours (break at spaces, cut to a
// width, the ellipsis), and libraqm lays out one line at a time; with FriBiDi the levels are
// resolved over the paragraph (as the bidi algorithm wants) and reordered per wrapped line, and
// the choice of fallback font per character stays with us, done lazily.
#pragma once

#include <hb.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

#include "gui/fonts.hpp"

namespace quillmar {

struct shapedLine {
    std::vector<shapedGlyph> glyphs;  // screen order; clusters are byte offsets in the paragraph
    float width = 0;                  // sum of the advances, px
};

struct paragraphShape {
    std::vector<char32_t> chars;         // tabs read as spaces
    std::vector<std::uint32_t> offsets;  // byte offset of each character, then the paragraph's length
    std::vector<std::uint8_t> levels;    // bidi embedding level of each character
    std::uint8_t baseLevel = 0;          // 0: left to right paragraph, 1: right to left
    std::vector<int> files;              // font file of each character
    std::vector<hb_script_t> scripts;    // script of each character (common ones take their neighbours')
    std::vector<float> advances;         // each cluster's advance on its first character, 0 on the rest
    std::vector<bool> clusterStarts;     // where a line may be cut without splitting a cluster
    std::map<std::tuple<std::size_t, std::size_t, bool>, shapedLine> lines;  // shapeLine's results
};

std::shared_ptr<paragraphShape> shapeParagraph(fontCollection& fonts, const fontFace& face, std::string_view paragraph);

// Characters [begin, end) of `p` shaped as one line (no context from outside it), with "…"
// after them when `ellipsis` is set (its cluster is the byte offset of `end`).
shapedLine shapeLine(fontCollection& fonts, const fontFace& face, paragraphShape& p, std::size_t begin, std::size_t end,
                     bool ellipsis);

}  // namespace quillmar
