#include "gui/text.hpp"

#include <algorithm>
#include <cmath>

#include "gui/frame.hpp"
#include "gui/paint.hpp"

namespace quillmar {

namespace {

bool isSpace(char32_t c) { return c == ' ' || c == '\t'; }

// Width of text[begin, end) without the spaces at its end.
float trimmedWidth(const fontFace& face, std::string_view text, std::size_t begin, std::size_t& end) {
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return textWidth(face, text.substr(begin, end - begin));
}

// Breaks one paragraph (no '\n' inside) into lines.
void wrapParagraph(const fontFace& face, std::string_view text, std::size_t begin, std::size_t end, float maxWidth,
                   std::vector<textLine>& out) {
    if (begin == end) {
        out.push_back(textLine{begin, end, 0, false});
        return;
    }
    std::size_t lineStart = begin;
    while (lineStart < end) {
        float x = 0;
        std::size_t pos = lineStart;
        std::size_t lastBreak = std::string_view::npos;  // a space where the line may end
        std::size_t cut = end;
        while (pos < end) {
            std::size_t len = 0;
            const char32_t c = nextCodepoint(text, pos, len);
            if (isSpace(c)) {
                lastBreak = pos;
            } else if (x + advanceOf(face, c) > maxWidth && pos > lineStart) {
                // Break at the last space of this line, or inside the word when it has none.
                cut = lastBreak != std::string_view::npos && lastBreak > lineStart ? lastBreak : pos;
                break;
            }
            x += advanceOf(face, c);
            pos += len;
        }
        std::size_t lineEnd = cut;
        const float w = trimmedWidth(face, text, lineStart, lineEnd);
        out.push_back(textLine{lineStart, lineEnd, w, false});
        lineStart = cut;
        while (lineStart < end && (text[lineStart] == ' ' || text[lineStart] == '\t'))
            ++lineStart;
    }
}

// Cuts text[line.begin, paragraphEnd) to the longest prefix that fits `maxWidth` with "…".
textLine ellipsize(const fontFace& face, std::string_view text, std::size_t begin, std::size_t paragraphEnd,
                   float maxWidth) {
    const float ellipsisWidth = textWidth(face, ellipsisText);
    std::size_t pos = begin;
    float x = 0;
    std::size_t fitEnd = begin;
    while (pos < paragraphEnd) {
        std::size_t len = 0;
        const float adv = advanceOf(face, nextCodepoint(text, pos, len));
        if (x + adv + ellipsisWidth > maxWidth) break;
        x += adv;
        pos += len;
        fitEnd = pos;
    }
    const float w = trimmedWidth(face, text, begin, fitEnd);
    return textLine{begin, fitEnd, w + ellipsisWidth, true};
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
    std::size_t start = 0;
    while (true) {
        const std::size_t end = paragraphEndOf(text, start);
        wrapParagraph(out.face, text, start, end, maxWidth, out.lines);
        const std::size_t newline = text.find('\n', end);
        if (newline == std::string_view::npos) break;
        start = newline + 1;
        if (style.maxLines > 0 && static_cast<int>(out.lines.size()) > style.maxLines) break;
    }
    if (style.maxLines > 0 && static_cast<int>(out.lines.size()) > style.maxLines) {
        out.lines.resize(static_cast<std::size_t>(style.maxLines));
        textLine& last = out.lines.back();
        last = ellipsize(out.face, text, last.begin, paragraphEndOf(text, last.begin), maxWidth);
    }
    for (const textLine& l : out.lines)
        out.width = std::max(out.width, l.width);
    out.height = static_cast<int>(out.lines.size()) * out.face.lineHeight;
    return out;
}

std::string lineText(std::string_view text, const textLine& line) {
    std::string s(text.substr(line.begin, line.end - line.begin));
    if (line.ellipsis) s += ellipsisText;
    return s;
}

dimensions layoutLabel(const layoutContext& ctx, std::string_view text, const labelStyle& style) {
    const shapedText shaped = shapeText(*ctx.frame->fonts, text, style, static_cast<float>(ctx.limits.max.x));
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
        if (length > 0)
            list.ops.emplace_back(opText{shaped.face, pointF{x, static_cast<float>(y)}, style.c, begin, length});
        y += shaped.face.lineHeight;
    }
    if (overflows) popClip(ctx);
    return dimensions{size, shaped.face.ascent};
}

}  // namespace quillmar
