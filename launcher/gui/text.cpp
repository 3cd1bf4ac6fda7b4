#include "gui/text.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "gui/frame.hpp"
#include "gui/paint.hpp"
#include "gui/text_shaper.hpp"

namespace quillmar {

namespace {

struct paragraphRef {
    std::shared_ptr<paragraphShape> shape;
    std::size_t byteBegin = 0;  // the paragraph's start in the source text
};

// Where a laid-out line came from, to cut it with the ellipsis later.
struct lineOrigin {
    std::size_t paragraph = 0;  // index into the paragraphs
    std::size_t charBegin = 0;  // the line's first character in its paragraph
};

// The end of characters [begin, end) without the spaces at its end.
std::size_t trimEnd(const paragraphShape& p, std::size_t begin, std::size_t end) {
    while (end > begin && p.chars[end - 1] == U' ')
        --end;
    return end;
}

// The last place before `at`, after `begin`, where a line may end; `begin` when there is none.
std::size_t previousCut(const paragraphShape& p, std::size_t begin, std::size_t at) {
    for (std::size_t i = at; i > begin + 1;) {
        --i;
        if (p.clusterStarts[i]) return i;
    }
    return begin;
}

textLine makeLine(const paragraphRef& ref, std::size_t begin, std::size_t end, shapedLine shaped, bool ellipsis) {
    textLine line{ref.byteBegin + ref.shape->offsets[begin], ref.byteBegin + ref.shape->offsets[end], shaped.width,
                  ellipsis, std::move(shaped.glyphs)};
    for (shapedGlyph& g : line.glyphs)
        g.cluster += static_cast<std::uint32_t>(ref.byteBegin);
    return line;
}

// Shapes characters [begin, end) as a line; shaped on its own a line can come out a little wider
// than its characters' share of the paragraph (a kerning pair cut apart, a contextual form at
// its new end), so characters are given back until it fits. `end` moves with them.
shapedLine fitLine(fontCollection& fonts, const fontFace& face, paragraphShape& p, std::size_t begin, std::size_t& cut,
                   std::size_t& end, bool ellipsis, float maxWidth, bool mayEmpty) {
    shapedLine line = shapeLine(fonts, face, p, begin, end, ellipsis);
    while (line.width > maxWidth && end > begin) {
        const std::size_t back = previousCut(p, begin, end);
        if (back <= begin && !mayEmpty) break;
        cut = back;
        end = trimEnd(p, begin, back);
        line = shapeLine(fonts, face, p, begin, end, ellipsis);
    }
    return line;
}

// Breaks one paragraph (no '\n' inside) into lines, measuring with the advances the paragraph
// was shaped with.
void wrapParagraph(fontCollection& fonts, const fontFace& face, const paragraphRef& ref, std::size_t index,
                   float maxWidth, std::vector<textLine>& out, std::vector<lineOrigin>& origins) {
    paragraphShape& p = *ref.shape;
    const std::size_t n = p.chars.size();
    if (n == 0) {
        out.push_back(textLine{ref.byteBegin, ref.byteBegin, 0, false, {}});
        origins.push_back(lineOrigin{index, 0});
        return;
    }
    std::size_t lineStart = 0;
    while (lineStart < n) {
        float x = 0;
        std::size_t i = lineStart;
        std::size_t lastBreak = n;  // a space where the line may end; n: none yet
        std::size_t cut = n;
        while (i < n) {
            if (p.chars[i] == U' ') {
                lastBreak = i;
            } else if (x + p.advances[i] > maxWidth && i > lineStart && p.clusterStarts[i]) {
                // Break at the last space of this line, or inside the word when it has none.
                cut = lastBreak < n && lastBreak > lineStart ? lastBreak : i;
                break;
            }
            x += p.advances[i];
            ++i;
        }
        std::size_t lineEnd = trimEnd(p, lineStart, cut);
        shapedLine shaped = fitLine(fonts, face, p, lineStart, cut, lineEnd, false, maxWidth, false);
        out.push_back(makeLine(ref, lineStart, lineEnd, std::move(shaped), false));
        origins.push_back(lineOrigin{index, lineStart});
        lineStart = cut;
        while (lineStart < n && p.chars[lineStart] == U' ')
            ++lineStart;
    }
}

// Cuts the paragraph from character `begin` on to the longest run of whole clusters that fits
// `maxWidth` with "…" after it.
textLine ellipsize(fontCollection& fonts, const fontFace& face, const paragraphRef& ref, std::size_t begin,
                   float maxWidth) {
    paragraphShape& p = *ref.shape;
    const std::size_t n = p.chars.size();
    const float ellipsisWidth = shapeLine(fonts, face, p, begin, begin, true).width;
    std::size_t fit = begin;
    float x = 0;
    for (std::size_t i = begin; i < n;) {
        float advance = p.advances[i];
        std::size_t next = i + 1;
        while (next < n && !p.clusterStarts[next])
            advance += p.advances[next++];
        if (x + advance + ellipsisWidth > maxWidth) break;
        x += advance;
        i = fit = next;
    }
    std::size_t cut = fit;
    std::size_t end = trimEnd(p, begin, fit);
    shapedLine shaped = fitLine(fonts, face, p, begin, cut, end, true, maxWidth, true);
    return makeLine(ref, begin, end, std::move(shaped), true);
}

std::size_t paragraphEndOf(std::string_view text, std::size_t from) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    if (end > from && text[end - 1] == '\r') --end;
    return end;
}

}  // namespace

shapedText shapeText(fontCollection& fonts, std::string_view text, const labelStyle& style, float maxWidth) {
    shapedText out;
    out.face = faceFor(fonts, style.weight, style.sizeSp);
    std::vector<paragraphRef> paragraphs;
    std::vector<lineOrigin> origins;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = paragraphEndOf(text, start);
        paragraphs.push_back(paragraphRef{shapeParagraph(fonts, out.face, text.substr(start, end - start)), start});
        wrapParagraph(fonts, out.face, paragraphs.back(), paragraphs.size() - 1, maxWidth, out.lines, origins);
        const std::size_t newline = text.find('\n', end);
        if (newline == std::string_view::npos) break;
        start = newline + 1;
        if (style.maxLines > 0 && static_cast<int>(out.lines.size()) > style.maxLines) break;
    }
    if (style.maxLines > 0 && static_cast<int>(out.lines.size()) > style.maxLines) {
        const auto keep = static_cast<std::size_t>(style.maxLines);
        out.lines.resize(keep);
        const lineOrigin& last = origins[keep - 1];
        out.lines.back() = ellipsize(fonts, out.face, paragraphs[last.paragraph], last.charBegin, maxWidth);
    }
    for (const textLine& l : out.lines)
        out.width = std::max(out.width, l.width);
    out.height = static_cast<int>(out.lines.size()) * out.face.lineHeight;
    return out;
}

dimensions layoutLabel(const layoutContext& ctx, std::string_view text, const labelStyle& style) {
    fontCollection& fonts = *ctx.frame->fonts;
    const shapedText shaped = shapeText(fonts, text, style, static_cast<float>(ctx.limits.max.x));
    const point size = constrain(ctx.limits, point{static_cast<int>(std::ceil(shaped.width)), shaped.height});
    const bool overflows = shaped.height > size.y || shaped.width > static_cast<float>(size.x);
    if (overflows) pushClip(ctx, rectOf(0, 0, static_cast<float>(size.x), static_cast<float>(size.y)));
    opList& list = ctx.frame->ops;
    int y = 0;
    for (const textLine& line : shaped.lines) {
        if (y >= size.y && size.y > 0) break;  // below the cut: nothing of it would show
        float x = 0;
        if (style.align == textAlign::middle) x = std::floor((static_cast<float>(size.x) - line.width) / 2);
        if (style.align == textAlign::end) x = static_cast<float>(size.x) - line.width;
        const auto begin = static_cast<std::uint32_t>(list.text.size());
        list.text.append(text.substr(line.begin, line.end - line.begin));
        if (line.ellipsis) list.text.append(ellipsisText);
        const auto length = static_cast<std::uint32_t>(list.text.size()) - begin;
        if (length > 0) {
            // The atlas may have had to start again to make room: what earlier labels of this
            // frame placed is gone from it, so the frame is drawn again.
            if (!ensureGlyphs(fonts, line.glyphs)) invalidate(ctx);
            const auto glyphBegin = static_cast<std::uint32_t>(list.glyphs.size());
            list.glyphs.insert(list.glyphs.end(), line.glyphs.begin(), line.glyphs.end());
            list.ops.emplace_back(opText{shaped.face, pointF{x, static_cast<float>(y)}, style.c, begin, length,
                                         glyphBegin, static_cast<std::uint32_t>(line.glyphs.size()), line.width});
        }
        y += shaped.face.lineHeight;
    }
    if (overflows) popClip(ctx);
    return dimensions{size, shaped.face.ascent};
}

}  // namespace quillmar
