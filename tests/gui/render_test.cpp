// What the renderer hands to the GPU, read from the ImGui draw list: rounded clips cut shapes
// exactly, gradients colour by height, pictures sample only their visible part, text lands on
// whole pixels.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>

#include "gui/paint.hpp"
#include "gui/render.hpp"
#include "gui/text.hpp"
#include "support/gui_fixture.hpp"

namespace quillmar::test {
namespace {

struct drawn {
    std::unique_ptr<drawTarget, drawTargetDeleter> target = newDrawTarget();
    ImDrawList& list() { return drawListOf(*target); }
};

drawn render(headless& h, void* texture = nullptr) {
    drawn d;
    drawPainted(h.frame->painted, *h.frame->fonts, *d.target, [texture](const picture&) { return texture; });
    return d;
}

color colorOf(ImU32 c) {
    return color{static_cast<std::uint8_t>(c >> IM_COL32_R_SHIFT), static_cast<std::uint8_t>(c >> IM_COL32_G_SHIFT),
                 static_cast<std::uint8_t>(c >> IM_COL32_B_SHIFT), static_cast<std::uint8_t>(c >> IM_COL32_A_SHIFT)};
}

// Distance by which `p` lies outside the rounded rectangle (negative or 0 inside).
float outsideRounded(const rectF& r, float radius, ImVec2 p) {
    const float cx = std::clamp(p.x, r.x0 + radius, r.x1 - radius);
    const float cy = std::clamp(p.y, r.y0 + radius, r.y1 - radius);
    const float dx = p.x - cx, dy = p.y - cy;
    return std::sqrt(dx * dx + dy * dy) - radius;
}

TEST(render, roundedClipCutsAFillToTheCorners) {
    headless h = makeHeadless({400, 200});
    const rectF card = rectOf(10, 10, 200, 100);
    drawFrame(h, [&](layoutContext ctx) {
        clipScope clip(ctx, card, 10);
        fillRect(ctx, rectOf(0, 0, 400, 200), rgba(0x141E2DB4));  // larger than the card
    });
    drawn d = render(h);
    ASSERT_GT(d.list().VtxBuffer.Size, 8);
    for (const ImDrawVert& v : d.list().VtxBuffer) {
        // Opaque vertices lie inside the rounded card; only the anti-aliasing fringe (alpha 0)
        // reaches half a pixel out.
        const float out = outsideRounded(card, 10, v.pos);
        if (colorOf(v.col).a > 0) {
            EXPECT_LE(out, 0.01f) << v.pos.x << "," << v.pos.y;
        }
        EXPECT_LE(out, 1.0f);
    }
}

TEST(render, gradientGoesFromTopColourToBottomColour) {
    headless h = makeHeadless({400, 200});
    const color top = rgba(0x3C82B4FF), bottom = rgba(0x1E5078FF);
    drawFrame(h, [&](layoutContext ctx) {
        transformScope at(ctx, 50, 20);
        clipScope clip(ctx, rectOf(0, 0, 200, 50), 10);
        fillGradient(ctx, rectOf(0, 0, 200, 50), 0, top, bottom);
    });
    drawn d = render(h);
    bool sawTop = false, sawBottom = false;
    for (const ImDrawVert& v : d.list().VtxBuffer) {
        const color c = colorOf(v.col);
        if (c.a != 255) continue;
        const float t = (v.pos.y - 20) / 50;
        const color expected = mixColor(top, bottom, t);
        EXPECT_NEAR(c.r, expected.r, 1);
        EXPECT_NEAR(c.g, expected.g, 1);
        EXPECT_NEAR(c.b, expected.b, 1);
        // Opaque vertices sit half a pixel inside the edge (the fringe takes the other half).
        sawTop |= v.pos.y <= 20.6f;
        sawBottom |= v.pos.y >= 69.4f;
    }
    EXPECT_TRUE(sawTop);
    EXPECT_TRUE(sawBottom);
}

TEST(render, pictureUnderARoundedClipSamplesOnlyTheVisiblePart) {
    headless h = makeHeadless({400, 300});
    const picture pic = *pictureFromRGBA(2, 2, std::vector<std::uint8_t>(16, 255));
    void* const texture = reinterpret_cast<void*>(static_cast<std::intptr_t>(42));
    drawFrame(h, [&](layoutContext ctx) {
        // A picture twice the card's width, centred: only its middle half shows.
        clipScope clip(ctx, rectOf(100, 0, 100, 100), 10);
        paintPicture(ctx, pic, rectOf(50, 0, 200, 100));
    });
    drawn d = render(h, texture);
    bool found = false;
    for (const ImDrawCmd& cmd : d.list().CmdBuffer) {
        if (cmd.TextureId != texture) continue;
        found = true;
        for (unsigned i = 0; i < cmd.ElemCount; ++i) {
            const ImDrawVert& v = d.list().VtxBuffer[d.list().IdxBuffer[static_cast<int>(cmd.IdxOffset + i)]];
            EXPECT_GE(v.uv.x, 0.25f - 0.01f);
            EXPECT_LE(v.uv.x, 0.75f + 0.01f);
            EXPECT_NEAR(v.uv.x, (v.pos.x - 50) / 200, 0.001f);
        }
    }
    EXPECT_TRUE(found);
}

TEST(render, pictureWithoutATextureIsSkipped) {
    headless h = makeHeadless({100, 100});
    const picture pic = *pictureFromRGBA(1, 1, std::vector<std::uint8_t>(4, 255));
    drawFrame(h, [&](layoutContext ctx) { paintPicture(ctx, pic, rectOf(0, 0, 50, 50)); });
    drawn d = render(h, nullptr);
    EXPECT_EQ(d.list().VtxBuffer.Size, 0);
}

TEST(render, textIsPlacedOnWholePixels) {
    headless h = makeHeadless({400, 100});
    drawFrame(h, [&](layoutContext ctx) {
        transformScope at(ctx, 10.4f, 20.6f);
        layoutLabel(ctx, "Quillmar", labelStyle{14});
    });
    drawn d = render(h);
    ASSERT_GT(d.list().VtxBuffer.Size, 0);
    for (const ImDrawVert& v : d.list().VtxBuffer) {
        EXPECT_FLOAT_EQ(v.pos.x, std::round(v.pos.x));
        EXPECT_FLOAT_EQ(v.pos.y, std::round(v.pos.y));
    }
}

TEST(render, onlyTheVisibleGlyphsOfALongLineCostVertices) {
    // Draw lists index vertices with 16 bits: a line of 20,000 characters must not need them all.
    headless h = makeHeadless({400, 100});
    const std::string line(20000, 'W');
    drawFrame(h, [&](layoutContext ctx) {
        layoutContext c = ctx;
        c.limits = constraints{point{}, point{unbounded, 100}};
        clipScope clip(c, rectOf(0, 0, 200, 100));
        layoutLabel(c, line, labelStyle{14});
    });
    drawn d = render(h);
    ASSERT_GT(d.list().VtxBuffer.Size, 0);
    EXPECT_LT(d.list().VtxBuffer.Size, 4 * 40);  // about 200 px of 14 px glyphs
}

TEST(render, clipsBecomeScissorRectangles) {
    headless h = makeHeadless({400, 300});
    drawFrame(h, [&](layoutContext ctx) {
        clipScope clip(ctx, rectOf(10, 20, 100, 50));
        fillRect(ctx, rectOf(0, 0, 400, 300), rgba(0xFFFFFFFF));
    });
    drawn d = render(h);
    ASSERT_FALSE(d.list().CmdBuffer.empty());
    const ImVec4 r = d.list().CmdBuffer[0].ClipRect;
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, 20);
    EXPECT_EQ(r.z, 110);
    EXPECT_EQ(r.w, 70);
}

}  // namespace
}  // namespace quillmar::test
