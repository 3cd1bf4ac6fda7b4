#include "gui/text_shaper.hpp"

#include <fribidi.h>

#include <algorithm>
#include <string>

#include "gui/fonts_internal.hpp"

namespace quillmar {

namespace {

constexpr char32_t ellipsisChar = 0x2026;
// A paragraph remembers this many of its lines; a window being resized wraps it anew each frame.
constexpr std::size_t linesPerParagraph = 64;

bool isNeutralScript(hb_script_t s) {
    return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

// Common characters (spaces, digits, punctuation) and marks take the script of the character
// before them, those at the start the first real script: runs split only where scripts change.
void resolveScripts(paragraphShape& p) {
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    p.scripts.resize(p.chars.size());
    hb_script_t last = HB_SCRIPT_COMMON;
    std::size_t firstReal = p.chars.size();
    for (std::size_t i = 0; i < p.chars.size(); ++i) {
        const hb_script_t s = hb_unicode_script(unicode, p.chars[i]);
        if (!isNeutralScript(s)) {
            last = s;
            if (firstReal == p.chars.size()) firstReal = i;
        }
        p.scripts[i] = last;
    }
    for (std::size_t i = 0; i < firstReal && firstReal < p.chars.size(); ++i)
        p.scripts[i] = p.scripts[firstReal];
}

bool needsBidi(const std::vector<char32_t>& chars) {
    for (const char32_t c : chars) {
        switch (fribidi_get_bidi_type(c)) {
            case FRIBIDI_TYPE_RTL:
            case FRIBIDI_TYPE_AL:
            case FRIBIDI_TYPE_AN:
            case FRIBIDI_TYPE_RLE:
            case FRIBIDI_TYPE_RLO:
            case FRIBIDI_TYPE_RLI: return true;
            default: break;
        }
    }
    return false;
}

// Embedding levels over the whole paragraph; its direction from its first strong character.
// Text without any right-to-left character stays at level 0 without asking FriBiDi.
void resolveLevels(paragraphShape& p) {
    const std::size_t n = p.chars.size();
    p.levels.assign(n, 0);
    p.baseLevel = 0;
    if (n == 0 || !needsBidi(p.chars)) return;
    std::vector<FriBidiChar> text(p.chars.begin(), p.chars.end());
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    std::vector<FriBidiLevel> levels(n);
    const auto len = static_cast<FriBidiStrIndex>(n);
    fribidi_get_bidi_types(text.data(), len, types.data());
    fribidi_get_bracket_types(text.data(), len, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &direction, levels.data()) == 0) return;
    for (std::size_t i = 0; i < n; ++i)
        p.levels[i] = static_cast<std::uint8_t>(levels[i]);
    p.baseLevel = FRIBIDI_IS_RTL(direction) ? 1 : 0;
}

struct run {
    std::size_t begin = 0, end = 0;  // in the line's characters
    std::uint8_t level = 0;
    int file = 0;
    hb_script_t script = HB_SCRIPT_COMMON;
};

// The runs in screen order: from the highest level down to the lowest odd one, every stretch of
// runs at that level or above is reversed. Each run is shaped in its own direction, so glyphs
// inside a right-to-left run already come in screen order.
void orderVisually(std::vector<run>& runs) {
    if (runs.size() < 2) return;
    std::uint8_t highest = 0, lowest = 255;
    for (const run& r : runs) {
        highest = std::max(highest, r.level);
        lowest = std::min(lowest, r.level);
    }
    const int lowestOdd = lowest % 2 == 1 ? lowest : lowest + 1;
    for (int level = highest; level >= lowestOdd; --level) {
        for (std::size_t i = 0; i < runs.size();) {
            if (runs[i].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < runs.size() && runs[j].level >= level)
                ++j;
            std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
}

// Shapes characters [begin, end) of `p` (and the ellipsis) as one line. With `logical`, also
// fills p.advances and p.clusterStarts (done once, for the whole paragraph).
shapedLine shapeRange(fontCollection& fonts, const fontFace& face, paragraphShape& p, std::size_t begin,
                      std::size_t end, bool ellipsis, bool logical) {
    std::vector<hb_codepoint_t> chars(p.chars.begin() + static_cast<std::ptrdiff_t>(begin),
                                      p.chars.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<run> runs;
    const auto addRun = [&](std::size_t at, std::uint8_t level, int file, hb_script_t script) {
        if (!runs.empty() && runs.back().level == level && runs.back().file == file && runs.back().script == script) {
            runs.back().end = at + 1;
        } else {
            runs.push_back(run{at, at + 1, level, file, script});
        }
    };
    for (std::size_t i = begin; i < end; ++i)
        addRun(i - begin, p.levels[i], p.files[i], p.scripts[i]);
    if (ellipsis) {
        chars.push_back(ellipsisChar);
        const int before = end > begin ? p.files[end - 1] : -1;
        const hb_script_t script = end > begin ? p.scripts[end - 1] : HB_SCRIPT_COMMON;
        addRun(chars.size() - 1, p.baseLevel, fileFor(fonts, face.weight, ellipsisChar, before), script);
    }
    orderVisually(runs);

    shapedLine out;
    hb_buffer_t* buffer = fonts.buffer;
    float pen = 0;
    for (const run& r : runs) {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_codepoints(buffer, chars.data(), static_cast<int>(chars.size()), static_cast<unsigned>(r.begin),
                                 static_cast<int>(r.end - r.begin));
        hb_buffer_set_direction(buffer, r.level % 2 == 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, r.script);
        hb_buffer_set_language(buffer, hb_language_get_default());
        hb_shape(shapingFont(fonts, r.file, face.em64), buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        for (unsigned g = 0; g < count; ++g) {
            const std::size_t k = info[g].cluster;  // index into `chars`
            const float advance = static_cast<float>(pos[g].x_advance) / 64.0f;
            shapedGlyph glyph;
            glyph.key = glyphKey(r.file, face.em64, info[g].codepoint);
            glyph.x = pen + static_cast<float>(pos[g].x_offset) / 64.0f;
            glyph.y = -static_cast<float>(pos[g].y_offset) / 64.0f;
            glyph.cluster = p.offsets[std::min(begin + k, end)];
            out.glyphs.push_back(glyph);
            pen += advance;
            if (logical && begin + k < end) {
                p.advances[begin + k] += advance;
                p.clusterStarts[begin + k] = true;
            }
        }
    }
    out.width = pen;
    return out;
}

}  // namespace

std::shared_ptr<paragraphShape> shapeParagraph(fontCollection& fonts, const fontFace& face,
                                               std::string_view paragraph) {
    std::string key;
    key.reserve(paragraph.size() + 8);
    key += static_cast<char>(face.weight);
    key += std::to_string(face.em64);
    key += '\0';
    key += paragraph;
    if (auto hit = cachedParagraph(fonts, key)) return hit;

    auto p = std::make_shared<paragraphShape>();
    for (std::size_t pos = 0; pos < paragraph.size();) {
        std::size_t len = 0;
        const char32_t c = nextCodepoint(paragraph, pos, len);
        p->chars.push_back(c == '\t' ? U' ' : c);
        p->offsets.push_back(static_cast<std::uint32_t>(pos));
        pos += len;
    }
    p->offsets.push_back(static_cast<std::uint32_t>(paragraph.size()));
    const std::size_t n = p->chars.size();
    p->files.resize(n);
    int previous = -1;
    for (std::size_t i = 0; i < n; ++i)
        previous = p->files[i] = fileFor(fonts, face.weight, p->chars[i], previous);
    resolveScripts(*p);
    resolveLevels(*p);
    p->advances.assign(n, 0);
    p->clusterStarts.assign(n, false);
    p->lines[{0, n, false}] = shapeRange(fonts, face, *p, 0, n, false, true);
    storeParagraph(fonts, key, p);
    return p;
}

shapedLine shapeLine(fontCollection& fonts, const fontFace& face, paragraphShape& p, std::size_t begin, std::size_t end,
                     bool ellipsis) {
    const auto key = std::tuple{begin, end, ellipsis};
    if (auto it = p.lines.find(key); it != p.lines.end()) return it->second;
    if (p.lines.size() >= linesPerParagraph) {
        // Keep the whole paragraph's line: it is the one measuring asks for most.
        auto whole = p.lines.extract(std::tuple{std::size_t{0}, p.chars.size(), false});
        p.lines.clear();
        if (!whole.empty()) p.lines.insert(std::move(whole));
    }
    return p.lines[key] = shapeRange(fonts, face, p, begin, end, ellipsis, false);
}

float textWidth(fontCollection& fonts, const fontFace& face, std::string_view line) {
    const auto p = shapeParagraph(fonts, face, line);
    return shapeLine(fonts, face, *p, 0, p->chars.size(), false).width;
}

}  // namespace quillmar
