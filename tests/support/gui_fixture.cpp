/*
 * Runs the gui layer's frames with no window, for tests. testFonts keeps one font collection per
 * density behind a mutex, and makeHeadless puts a new frame state over it with a fixed clock.
 * drawFrame runs begin, the caller's layout and end in that order, then collects the frame's
 * requests. The pointer helpers feed synthetic events into the frame state, and the readers scan
 * the hit areas and painting ops that the last frame left in frame->painted.
 */
#include "support/gui_fixture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "gui/fonts_internal.hpp"
#include "gui/paint.hpp"

namespace quillmar::test {

std::shared_ptr<fontCollection> testFonts(float density) {
    // The mutex guards the map, so tests on several threads share one collection per density.
    static std::mutex mu;
    static std::map<float, std::shared_ptr<fontCollection>> byDensity;
    std::lock_guard lock(mu);
    // operator[] inserts an empty pointer on the first request for a density. If creation throws,
    // that empty entry stays and the next call tries again.
    auto& fonts = byDensity[density];
    if (!fonts) {
        auto made = newFontCollection(density);
        if (!made) throw std::runtime_error(made.error().message);
        fonts = *made;
    }
    return fonts;
}

headless makeHeadless(point size, float density) {
    // A fixed frame time makes layouts that depend on the clock paint the same on every run. The
    // density is given for both of the metric's values.
    return headless{newFrameState(testFonts(density)), size, metric{density, density},
                    std::chrono::system_clock::time_point{std::chrono::seconds(1'700'000'000)}};
}

frameResult drawFrame(headless& h, const std::function<void(layoutContext)>& layout) {
    // The context is used only between beginFrame and endFrame, which is why the layout runs
    // between them.
    const layoutContext ctx = beginFrame(*h.frame, h.size, h.metrics, h.now);
    layout(ctx);
    const bool again = endFrame(*h.frame);
    // Requests are taken after endFrame, so the frame result holds everything the whole frame
    // asked for.
    return frameResult{takeRequests(*h.frame), again};
}

bool pointerAt(headless& h, float x, float y) {
    return deliverPointer(*h.frame, pointerEvent{pointerKind::move, {x, y}, 0});
}
bool pressAt(headless& h, float x, float y) {
    return deliverPointer(*h.frame, pointerEvent{pointerKind::press, {x, y}, 0});
}
bool releaseAt(headless& h, float x, float y) {
    return deliverPointer(*h.frame, pointerEvent{pointerKind::release, {x, y}, 0});
}

void clickAt(headless& h, float x, float y) {
    // A move comes before the press, as with a real pointer, so hover state is set when the press
    // arrives. The three return values are dropped.
    pointerAt(h, x, y);
    pressAt(h, x, y);
    releaseAt(h, x, y);
}

bool wheelAt(headless& h, float x, float y, float notches) {
    return deliverPointer(*h.frame, pointerEvent{pointerKind::wheel, {x, y}, notches});
}

std::optional<rectF> clickAreaOf(const headless& h, const void* owner) {
    std::optional<rectF> found;
    for (const hitArea& a : h.frame->painted.areas) {
        // Later matches overwrite earlier ones, so the area registered last in the frame is the
        // one returned.
        if (a.target.kind == areaKind::click && a.target.owner == owner) found = a.r;
    }
    return found;
}

std::vector<rectF> areasOf(const headless& h, areaKind kind, const void* owner) {
    std::vector<rectF> out;
    for (const hitArea& a : h.frame->painted.areas) {
        if (a.target.kind == kind && a.target.owner == owner) out.push_back(a.r);
    }
    return out;
}

const void* clickOwnerAt(const headless& h, float x, float y) {
    // The hit test is run as for a press, so the answer is the area a real press would reach.
    const auto hit = topmostAreaAt(h.frame->painted.areas, pointF{x, y}, eventClass::press);
    if (!hit) return nullptr;
    const hitArea& a = h.frame->painted.areas[*hit];
    // A move area or other kind on top gives nullptr, even when a click area lies beneath it.
    return a.target.kind == areaKind::click ? a.target.owner : nullptr;
}

bool moveAreaAt(const std::vector<hitArea>& areas, pointF p) {
    const auto hit = topmostAreaAt(areas, p, eventClass::press);
    return hit && areas[*hit].target.kind == areaKind::move;
}

bool moveAreaUnder(const headless& h, float x, float y) { return moveAreaAt(h.frame->painted.areas, pointF{x, y}); }

std::vector<paintedOp> paintedOfKind(const headless& h, paintKind kind) {
    std::vector<paintedOp> out;
    for (const paintedOp& op : h.frame->painted.ops) {
        if (op.kind == kind) out.push_back(op);
    }
    return out;
}

std::vector<rectF> fillsOfColor(const headless& h, color c) {
    std::vector<rectF> out;
    for (const paintedOp& op : h.frame->painted.ops) {
        if (op.kind == paintKind::fill && op.c == c) out.push_back(op.rect);
    }
    return out;
}

std::vector<paintedText> textOps(const headless& h, std::optional<color> only) {
    std::vector<paintedText> out;
    for (const paintedOp& op : h.frame->painted.ops) {
        if (op.kind != paintKind::text) continue;
        if (only && op.c != *only) continue;
        // The text is copied into a std::string, so the result outlives the frame's op storage.
        out.push_back(paintedText{std::string(op.text), op.rect, op.clip, op.c, op.face.px, op.face.weight});
    }
    return out;
}

std::optional<paintedText> findText(const headless& h, std::string_view text) {
    for (paintedText& t : textOps(h)) {
        // The loop runs over the temporary vector from textOps, which lives for the whole loop, so
        // moving the match out is fine.
        if (t.text == text) return std::move(t);
    }
    return std::nullopt;
}

rectF dpRect(const headless& h, float x, float y, float w, float height) {
    // Every value is scaled by pxPerDp: at 2 px per dp, 10 dp becomes 20 px.
    const float s = h.metrics.pxPerDp;
    return rectOf(x * s, y * s, w * s, height * s);
}

void expectRectNear(const rectF& actual, const rectF& expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x0, expected.x0, tolerance) << what << ": left edge";
    EXPECT_NEAR(actual.y0, expected.y0, tolerance) << what << ": top edge";
    EXPECT_NEAR(actual.x1, expected.x1, tolerance) << what << ": right edge";
    EXPECT_NEAR(actual.y1, expected.y1, tolerance) << what << ": bottom edge";
}

widget box(point size, color c) {
    return [size, c](layoutContext ctx) {
        // The requested size is clamped to the layout limits before filling from the origin, so
        // the fill and the reported size always agree.
        const point s = constrain(ctx.limits, size);
        fillRect(ctx, rectOf(point{}, s), c);
        return dimensions{s, 0};
    };
}

std::uint32_t glyphIndexOf(const shapedGlyph& g) { return keyGlyph(g.key); }

std::string fontSourceOf(const fontCollection& fonts, const shapedGlyph& g) {
    const auto file = static_cast<std::size_t>(keyFile(g.key));
    // A file index at or past the end of the opened files gives an empty string.
    return file < fonts.files.size() ? fonts.files[file]->path : std::string();
}

int fallbackFontsOpened(const fontCollection& fonts) { return fonts.fallbacksOpened; }

bool fontconfigStarted(const fontCollection& fonts) { return fonts.fontconfig != nullptr; }

}  // namespace quillmar::test
