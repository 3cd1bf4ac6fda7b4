// Which pixels a frame paints again: the prints of painted operations and the damage between two
// frames' prints, on frames built by hand.
#include "gui/damage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmar {
namespace {

constexpr point frameSize{400, 300};

paintedOp fillAt(rectF r, color c = color{10, 20, 30, 255}) {
    paintedOp op;
    op.kind = paintKind::fill;
    op.rect = r;
    op.c = c;
    op.clip = rectF{0, 0, 400, 300};
    return op;
}

paintedFrame frameOf(std::vector<paintedOp> ops) {
    paintedFrame f;
    f.size = frameSize;
    f.ops = std::move(ops);
    return f;
}

pixelRect damage(const paintedFrame& before, const paintedFrame& after) {
    return damageBetween(printOps(before), printOps(after), frameSize);
}

bool covers(const pixelRect& outer, const pixelRect& inner) {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 && outer.y1 >= inner.y1;
}

// A row of three blocks, and the same row after one change.
TEST(damage, coversWhatChangedAndNoMore) {
    const paintedOp a = fillAt(rectF{0, 0, 400, 300});      // the background
    const paintedOp b = fillAt(rectF{20, 20, 60, 40});      // a block at the top
    const paintedOp c = fillAt(rectF{300, 250, 380, 280});  // a block at the bottom
    const paintedOp moved = fillAt(rectF{100, 100, 140, 120});
    paintedOp recoloured = b;
    recoloured.c = color{200, 0, 0, 255};
    struct row {
        const char* name;
        std::vector<paintedOp> after;
        pixelRect mustCover;   // every pixel that changed
        pixelRect mustStayIn;  // and nothing far from them
    };
    const pixelRect top{20, 20, 60, 40}, middle{100, 100, 140, 120};
    const pixelRect nearTop{17, 17, 63, 43}, nearBoth{17, 17, 143, 123};
    const row rows[] = {
        {"a colour changes", {a, recoloured, c}, top, nearTop},
        {"a block is removed", {a, c}, top, nearTop},
        {"a block is added in the middle", {a, b, moved, c}, middle, pixelRect{97, 97, 143, 123}},
        {"a block moves", {a, moved, c}, pixelRect{20, 20, 140, 120}, nearBoth},
        {"the last block changes", {a, b, recoloured}, pixelRect{20, 20, 380, 280}, pixelRect{17, 17, 383, 283}},
    };
    const paintedFrame before = frameOf({a, b, c});
    EXPECT_TRUE(damage(before, before).empty());
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const pixelRect d = damage(before, frameOf(r.after));
        EXPECT_TRUE(covers(d, r.mustCover)) << d.x0 << "," << d.y0 << " " << d.x1 << "," << d.y1;
        EXPECT_TRUE(covers(r.mustStayIn, d)) << d.x0 << "," << d.y0 << " " << d.x1 << "," << d.y1;
    }
}

// What an operation may paint: strokes reach past their rectangle by their width, text past its
// box to every glyph, and nothing reaches past the clip or the frame.
TEST(damage, anOperationsAreaHoldsAllItCanPaint) {
    paintedOp stroke = fillAt(rectF{50, 50, 100, 100});
    stroke.kind = paintKind::stroke;
    stroke.width = 4;
    paintedOp text;
    text.kind = paintKind::text;
    text.rect = rectF{10, 200, 60, 220};
    text.clip = rectF{0, 0, 400, 300};
    text.face.px = 14;
    text.face.lineHeight = 20;
    const std::vector<shapedGlyph> glyphs{{1, 0, 14, 0}, {2, 120, 14, 1}};  // the line runs past its box
    text.glyphs = glyphs;
    paintedOp clipped = fillAt(rectF{0, 0, 400, 300});
    clipped.clip = rectF{30.5f, 40.5f, 70.2f, 80.7f};
    paintedOp offFrame = fillAt(rectF{390, 290, 500, 500});

    const std::vector<opPrint> prints = printOps(frameOf({stroke, text, clipped, offFrame}));
    ASSERT_EQ(prints.size(), 4u);
    EXPECT_TRUE(covers(prints[0].area, pixelRect{46, 46, 104, 104}));
    EXPECT_TRUE(covers(prints[1].area, pixelRect{10, 200, 130, 220}));  // to the last glyph and a little past
    EXPECT_TRUE(covers(pixelRect{29, 39, 72, 82}, prints[2].area));
    EXPECT_TRUE(covers(prints[2].area, pixelRect{30, 40, 71, 81}));
    EXPECT_TRUE(covers(pixelRect{0, 0, 400, 300}, prints[3].area));
}

// Changes that leave every rectangle where it was still count: a glyph, a rounded clip, a picture.
TEST(damage, seesChangesThatMoveNoRectangle) {
    paintedOp text;
    text.kind = paintKind::text;
    text.rect = rectF{10, 10, 60, 30};
    text.clip = rectF{0, 0, 400, 300};
    const std::vector<shapedGlyph> one{{1, 0, 14, 0}}, other{{2, 0, 14, 0}};
    text.glyphs = one;
    paintedOp otherText = text;
    otherText.glyphs = other;
    EXPECT_FALSE(damage(frameOf({text}), frameOf({otherText})).empty());

    paintedFrame rounded = frameOf({fillAt(rectF{100, 100, 200, 200})});
    rounded.ops[0].roundClip = 0;
    rounded.roundClips.push_back(roundClip{rectF{100, 100, 200, 200}, 8, -1});
    paintedFrame rounder = rounded;
    rounder.roundClips[0].radius = 16;
    EXPECT_FALSE(damage(rounded, rounder).empty());

    paintedOp pic = fillAt(rectF{0, 0, 50, 50});
    pic.kind = paintKind::picture;
    pic.pictureIndex = 0;
    paintedFrame first = frameOf({pic}), second = frameOf({pic});
    first.pictures.push_back(*pictureFromRGBA(1, 1, std::vector<std::uint8_t>(4, 255)));
    second.pictures.push_back(*pictureFromRGBA(1, 1, std::vector<std::uint8_t>(4, 255)));
    EXPECT_FALSE(damage(first, second).empty());  // other pixels, though the same size
    EXPECT_TRUE(damage(first, first).empty());
}

}  // namespace
}  // namespace quillmar
