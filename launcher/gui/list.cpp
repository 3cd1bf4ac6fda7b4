/*
 * Keeps the scroll geometry of a list whose rows are laid out only while in view. layoutList
 * writes listState each frame: it measures the rows it lays out, estimates the rest as the average
 * measured height, sizes the view and the scrollbar, and records the clip, wheel, track and thumb
 * ops. maxScroll, scrollBy, scrollRowIntoView, thumbGeometry and scrollToThumb read the heights
 * and lengths that layout left behind, so between frames they work from the last frame's
 * measurements.
 */
#include "gui/list.hpp"

#include <algorithm>
#include <cmath>

#include "gui/frame.hpp"
#include "gui/input.hpp"
#include "gui/paint.hpp"

namespace quillmar {

// Content no taller than the view gives 0, so the offset range is never negative.
int maxScroll(const listState& state) { return std::max(0, state.contentHeight - state.viewHeight); }

void scrollBy(listState& state, float px) {
    // Rounds in double, then clamps: offset 10 with px -25.4 gives lround(-15.4) = -15, which
    // clamps to 0.
    const long next = std::lround(static_cast<double>(state.offset) + static_cast<double>(px));
    state.offset = static_cast<int>(std::clamp<long>(next, 0, maxScroll(state)));
}

void scrollRowIntoView(listState& state, int row) {
    if (row < 0) return;
    int measured = 0, measuredSum = 0;
    for (int h : state.rowHeights) {
        if (h > 0) ++measured, measuredSum += h;
    }
    // The average of the measured heights stands in for rows not yet laid out. With none measured
    // the estimate is 0, so unmeasured rows add nothing to top.
    const int estimate = measured > 0 ? measuredSum / measured : 0;
    const auto heightOf = [&](int r) {
        const auto i = static_cast<std::size_t>(r);
        return i < state.rowHeights.size() && state.rowHeights[i] > 0 ? state.rowHeights[i] : estimate;
    };
    int top = 0;
    for (int r = 0; r < row; ++r)
        top += heightOf(r);
    const int bottom = top + heightOf(row);
    int offset = state.offset;
    // The bottom check runs before the top check, so a row taller than the view ends with its top
    // at the view's top. E.g. view 100, offset 0, row spanning 150..210: offset becomes 210 - 100
    // = 110.
    if (bottom > offset + state.viewHeight) offset = bottom - state.viewHeight;
    if (top < offset) offset = top;
    state.offset = std::clamp(offset, 0, std::max(0, maxScroll(state)));
}

thumbPlacement thumbGeometry(const listState& state, int minThumbLength) {
    thumbPlacement t;
    // With no content or no track the thumb stays at top 0, length 0.
    if (state.contentHeight <= 0 || state.trackLength <= 0) return t;
    const double share = std::min(1.0, static_cast<double>(state.viewHeight) / state.contentHeight);
    // Length follows the visible share of the content, at least minThumbLength but never over the
    // track. E.g. track 200, view 100, content 400: share 0.25, length 50. Travel is 150, so
    // offset 150 of a range of 300 puts the top at 150 * 150 / 300 = 75.
    t.length = std::clamp(static_cast<int>(std::lround(state.trackLength * share)),
                          std::min(minThumbLength, state.trackLength), state.trackLength);
    const int travel = state.trackLength - t.length;
    const int range = maxScroll(state);
    t.top = range > 0 ? static_cast<int>(std::lround(static_cast<double>(travel) * state.offset / range)) : 0;
    return t;
}

int scrollToThumb(const listState& state, float thumbTop) {
    const int travel = state.trackLength - state.thumbLength;
    if (travel <= 0) return 0;
    // Inverse of thumbGeometry's placement: with track 200 and thumb 50, thumbTop 75 is share 0.5
    // of the travel of 150, giving half of maxScroll. Positions outside the track clamp to 0 or
    // maxScroll.
    const double share = std::clamp(static_cast<double>(thumbTop) / travel, 0.0, 1.0);
    return static_cast<int>(std::lround(share * maxScroll(state)));
}

namespace {

// Height of row i for positioning: measured, else the average of the measured rows.
int estimatedHeight(const listState& state, int i, int average) {
    // The index is not bounds-checked; callers pass i below rowHeights.size().
    const int h = state.rowHeights[static_cast<std::size_t>(i)];
    return h > 0 ? h : average;
}

int averageMeasured(const listState& state) {
    long sum = 0;
    int count = 0;
    for (int h : state.rowHeights) {
        if (h > 0) {
            sum += h;
            ++count;
        }
    }
    // 0 when no row has been measured.
    return count > 0 ? static_cast<int>(sum / count) : 0;
}

int contentEstimate(const listState& state) {
    const int average = averageMeasured(state);
    long total = 0;
    for (int i = 0; i < static_cast<int>(state.rowHeights.size()); ++i)
        total += estimatedHeight(state, i, average);
    // Capped at unbounded so the int conversion never exceeds it.
    return static_cast<int>(std::min<long>(total, unbounded));
}

}  // namespace

dimensions layoutList(const layoutContext& ctx, listState& state, int rowCount, const rowWidget& row,
                      const scrollbarStyle& style) {
    rowCount = std::max(rowCount, 0);
    // New rows start unmeasured (0); shrinking drops the heights of rows past the count.
    state.rowHeights.resize(static_cast<std::size_t>(rowCount), 0);
    state.wheelStep = style.wheelStep;

    const int width = ctx.limits.max.x;
    const int rowWidth = std::max(0, width - style.stripWidth);
    // A first estimate from heights measured in earlier frames. It is used to clamp the offset
    // before the walk.
    state.contentHeight = contentEstimate(state);
    // Rows are laid out as far down as the list could possibly show; the view's final height is
    // known only once they are measured, so the clip and the wheel area are sized afterwards.
    const int maxView = ctx.limits.max.y;
    state.viewHeight = std::clamp(state.contentHeight, ctx.limits.min.y, maxView);
    // The offset is clamped before the walk so rows are placed against a reachable scroll
    // position.
    state.offset = std::clamp(state.offset, 0, maxScroll(state));

    std::vector<op>& ops = ctx.frame->ops.ops;
    // The clip and the scroll area are recorded with empty rectangles and patched by index
    // afterwards. Indexes are kept rather than element references because laying out rows appends
    // to ops.
    pushClip(ctx, rectF{});
    const std::size_t clipAt = ops.size() - 1;
    ops.emplace_back(opArea{rectF{}, areaTarget{areaKind::scroll, &state}});
    const std::size_t areaAt = ops.size() - 1;

    // Walk the rows from the top with their known or estimated heights; lay out those in view.
    layoutContext rctx = ctx;
    rctx.limits = constraints{point{rowWidth, 0}, point{rowWidth, unbounded}};
    const int average = averageMeasured(state);
    int top = 0;
    state.firstRow = 0;
    state.rowsLaidOut = 0;
    // The walk stops once a row's top reaches the bottom of the largest possible view.
    for (int i = 0; i < rowCount && top - state.offset < maxView; ++i) {
        const int estimate = estimatedHeight(state, i, average);
        // Rows ending at or above the offset are skipped on their estimate. A zero estimate
        // (nothing measured yet) never skips, so the first frame lays out rows from the top until
        // the view is filled.
        if (estimate > 0 && top + estimate <= state.offset) {
            top += estimate;
            continue;
        }
        if (state.rowsLaidOut == 0) state.firstRow = i;
        const laidOut laid = layOut(rctx, [&](layoutContext c) { return row(c, i); });
        placeChild(ctx, laid, point{0, top - state.offset});
        // Stored as at least 1, so a zero-height row counts as measured and is not estimated
        // again.
        state.rowHeights[static_cast<std::size_t>(i)] = std::max(laid.dims.size.y, 1);
        top += laid.dims.size.y;
        ++state.rowsLaidOut;
    }

    // Heights measured in this frame may change the total; keep the offset valid for it.
    state.contentHeight = contentEstimate(state);
    const int view = std::clamp(state.contentHeight, ctx.limits.min.y, maxView);
    state.viewHeight = view;
    // The rows placed above used the larger offset, so invalidate(ctx) is called after clamping
    // it.
    if (state.offset > maxScroll(state)) {
        state.offset = maxScroll(state);
        invalidate(ctx);
    }
    const rectF viewRect = rectOf(0, 0, static_cast<float>(width), static_cast<float>(view));
    std::get<opClip>(ops[clipAt]).r = viewRect;
    std::get<opArea>(ops[areaAt]).r = viewRect;

    // E.g. a view of 300 with endMargin 2 leaves a track of 296.
    state.trackLength = std::max(0, view - 2 * style.endMargin);
    const thumbPlacement thumb = thumbGeometry(state, style.minThumbLength);
    state.thumbLength = thumb.length;
    if (state.contentHeight > view && state.trackLength > 0) {
        const float x = static_cast<float>(rowWidth);
        const rectF track = rectOf(x, static_cast<float>(style.endMargin), static_cast<float>(style.stripWidth),
                                   static_cast<float>(state.trackLength));
        fillRect(ctx, track, style.track);
        ctx.frame->ops.ops.emplace_back(opArea{track, areaTarget{areaKind::scrollTrack, &state}});
        // Centres the thumb in the strip: with strip 12 and thumb 8, it starts 2 px right of the
        // strip's edge.
        const rectF thumbRect = rectOf(x + static_cast<float>(style.stripWidth - style.thumbWidth) / 2,
                                       static_cast<float>(style.endMargin + thumb.top),
                                       static_cast<float>(style.thumbWidth), static_cast<float>(thumb.length));
        fillRoundRect(ctx, thumbRect, style.thumbRadius,
                      state.thumbHovered || state.dragging ? style.thumbHovered : style.thumb);
        ctx.frame->ops.ops.emplace_back(opArea{thumbRect, areaTarget{areaKind::scrollThumb, &state}});
    }
    popClip(ctx);
    // The width is the full constraint width, strip included, whether or not the bar was drawn.
    return dimensions{point{width, view}, 0};
}

}  // namespace quillmar
