/*
 * Runs the gui layer without a window for tests. makeUiFrame pairs a frame state with a font
 * collection cached per density, a size, equal metrics and a fixed time. runUiFrame runs one
 * begin, frame, end cycle and returns the window requests. The pointer helpers hand events to the
 * frame state between frames. The readers inspect f.frame->painted, so they reflect only the most
 * recent runUiFrame.
 */
#include "ui_frame.hpp"

#include <map>
#include <mutex>
#include <stdexcept>

namespace quillmar::test {
namespace {

// One collection per density for the whole test program.
std::shared_ptr<fontCollection> fontsAt(float density) {
    // The lock makes lookup and creation one step, so concurrent callers at one density share one
    // collection instead of each baking its own.
    static std::mutex mu;
    static std::map<float, std::shared_ptr<fontCollection>> byDensity;
    std::lock_guard lock(mu);
    // operator[] inserts an empty pointer for a new density, and the check below fills it. After a
    // throw the entry stays empty, so a later call tries again.
    auto& fonts = byDensity[density];
    if (!fonts) {
        auto made = newFontCollection(density);
        if (!made) throw std::runtime_error(made.error().message);
        fonts = *made;
    }
    return fonts;
}

}  // namespace

uiFrame makeUiFrame(point size, float density) {
    // Both metric fields take the density. The clock is pinned to a fixed second, so every run
    // hands layouts the same time.
    return uiFrame{newFrameState(fontsAt(density)), size, metric{density, density},
                   std::chrono::system_clock::time_point{std::chrono::seconds(1'700'000'000)}};
}

uiFrameResult runUiFrame(uiFrame& f, const std::function<void(layoutContext)>& frame) {
    const layoutContext ctx = beginFrame(*f.frame, f.size, f.metrics, f.now);
    frame(ctx);
    // endFrame runs before takeRequests, so the requests include anything queued while the frame
    // ended.
    const bool again = endFrame(*f.frame);
    return uiFrameResult{takeRequests(*f.frame), again};
}

bool pointerTo(uiFrame& f, float x, float y) {
    return deliverPointer(*f.frame, pointerEvent{pointerKind::move, {x, y}, 0});
}
bool pressAt(uiFrame& f, float x, float y) {
    return deliverPointer(*f.frame, pointerEvent{pointerKind::press, {x, y}, 0});
}
bool releaseAt(uiFrame& f, float x, float y) {
    return deliverPointer(*f.frame, pointerEvent{pointerKind::release, {x, y}, 0});
}

// The move comes first, then press and release at the same point; the three results are dropped.
void clickAt(uiFrame& f, float x, float y) {
    pointerTo(f, x, y);
    pressAt(f, x, y);
    releaseAt(f, x, y);
}

std::optional<rectF> clickAreaOf(const uiFrame& f, const void* state) {
    std::optional<rectF> found;
    for (const hitArea& a : f.frame->painted.areas) {
        // Later matches overwrite earlier ones, so the last area registered for the state is the
        // one returned.
        if (a.target.kind == areaKind::click && a.target.owner == state) found = a.r;
    }
    return found;
}

const void* clickOwnerAt(const uiFrame& f, float x, float y) {
    const auto hit = topmostAreaAt(*f.frame, pointF{x, y}, eventClass::press);
    if (!hit) return nullptr;
    const hitArea& a = f.frame->painted.areas[*hit];
    return a.target.kind == areaKind::click ? a.target.owner : nullptr;
}

bool moveAreaUnder(const uiFrame& f, float x, float y) { return moveAreaAt(f.frame->painted.areas, pointF{x, y}); }

std::vector<paintedOp> paintedOfKind(const uiFrame& f, paintKind kind) {
    std::vector<paintedOp> out;
    for (const paintedOp& op : f.frame->painted.ops) {
        // Ops are copied out, so the result outlives the next frame.
        if (op.kind == kind) out.push_back(op);
    }
    return out;
}

std::vector<rectF> fillsOfColor(const uiFrame& f, color c) {
    std::vector<rectF> out;
    for (const paintedOp& op : f.frame->painted.ops) {
        if (op.kind == paintKind::fill && op.c == c) out.push_back(op.rect);
    }
    return out;
}

std::vector<std::string> textsPainted(const uiFrame& f) {
    std::vector<std::string> out;
    for (const paintedOp& op : f.frame->painted.ops) {
        if (op.kind == paintKind::text) out.emplace_back(op.text);
    }
    return out;
}

std::optional<paintedOp> findText(const uiFrame& f, std::string_view text) {
    for (const paintedOp& op : f.frame->painted.ops) {
        if (op.kind == paintKind::text && op.text == text) return op;
    }
    return std::nullopt;
}

}  // namespace quillmar::test
