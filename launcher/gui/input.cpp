/*
 * Routes pointer events to the click, scrollbar and scroll areas that the last painted frame
 * registered, and keeps the per-control states those areas point at. deliverPointer records the
 * pointer position and passes the event to press, release, drag or wheel, then refreshHover
 * recomputes the hovered target. A press on a click or thumb area stores a capture in
 * frame.pointer, so later moves and the release go to that target. Finished clicks build up in
 * clickState::pendingClicks until the next frame's layout takes them through clicked. windowZoneAt
 * and cursorFor reuse the same topmost-area search for the window's hit-test and the pointer's
 * shape.
 */
#include "gui/input.hpp"

#include <cmath>

#include "gui/list.hpp"

namespace quillmar {

// A count of zero or below returns false without touching it, so this call never drives the count
// below zero.
bool clicked(clickState& state) {
    if (state.pendingClicks <= 0) return false;
    --state.pendingClicks;
    return true;
}

void registerClick(const layoutContext& ctx, clickState& state, const rectF& r) {
    // Areas are hit-tested later in the order they were pushed here, so an area registered after
    // another lies on top of it.
    ctx.frame->ops.ops.emplace_back(opArea{r, areaTarget{areaKind::click, &state}});
    if (state.focusRing) {
        // The ring's line is 2 dp wide and starts 1 dp outside the area: its centre lies 2 dp out.
        const float width = ctx.metrics.pxPerDp * 2;
        // The stroke is centred `out` px from the area, so it covers 1 dp to 3 dp outside it.
        // Example at 1.5 px per dp: width is 3 and out is 1.5 + 1.5 = 3, so the line spans 1.5 to
        // 4.5 px out.
        const float out = ctx.metrics.pxPerDp + width / 2;
        // It may reach past a view that clips the control (a card at the news list's edge).
        ctx.frame->ops.ops.emplace_back(opStroke{rectF{r.x0 - out, r.y0 - out, r.x1 + out, r.y1 + out},
                                                 out + ctx.metrics.pxPerDp * 2, width, *state.focusRing,
                                                 out + width / 2});
    }
}

bool updateCheckbox(checkboxState& state) {
    bool changed = false;
    // All pending clicks are taken here, not one per frame as with clicked. Two clicks before one
    // frame therefore toggle twice and leave Value as it was, yet the function still reports a
    // change.
    while (clicked(state.click)) {
        state.Value = !state.Value;
        changed = true;
    }
    return changed;
}

namespace {

// The final return false covers enum values outside the switch.
bool takes(areaKind kind, eventClass e) {
    switch (kind) {
        case areaKind::click:
        case areaKind::scrollThumb:
        case areaKind::scrollTrack:
        case areaKind::move: return e == eventClass::press;
        case areaKind::scroll: return e == eventClass::wheel;
    }
    return false;
}

// Only click and thumb areas carry a hover flag; track, move and scroll areas never become
// hovered.
bool hoverable(areaKind kind) { return kind == areaKind::click || kind == areaKind::scrollThumb; }

}  // namespace

std::optional<std::size_t> topmostAreaAt(const std::vector<hitArea>& areas, pointF p, eventClass kind) {
    // Scans from the end because later areas are painted on top. The `i-- > 0` form stops after
    // index 0 without unsigned wraparound and returns nothing for an empty list.
    for (std::size_t i = areas.size(); i-- > 0;) {
        const hitArea& a = areas[i];
        if (takes(a.target.kind, kind) && contains(a.r, p)) return i;
    }
    return std::nullopt;
}

namespace {

void setHovered(const areaTarget& target, bool on) {
    // The owner's type follows from the kind, so the cast holds only if whoever registered the
    // area stored the matching state type.
    if (target.kind == areaKind::click) static_cast<clickState*>(target.owner)->hovered = on;
    if (target.kind == areaKind::scrollThumb) static_cast<listState*>(target.owner)->thumbHovered = on;
}

bool press(frameState& frame, pointF p) {
    const auto hit = topmostAreaAt(frame.painted.areas, p, eventClass::press);
    if (!hit) return false;
    const hitArea& area = frame.painted.areas[*hit];
    pointerTracking& ptr = frame.pointer;
    switch (area.target.kind) {
        case areaKind::click: {
            ptr.hasCapture = true;
            ptr.captured = area.target;
            static_cast<clickState*>(area.target.owner)->pressed = true;
            return true;
        }
        case areaKind::scrollThumb: {
            auto* list = static_cast<listState*>(area.target.owner);
            const thumbPlacement t = thumbGeometry(*list, list->thumbLength);
            ptr.hasCapture = true;
            ptr.captured = area.target;
            // grabY is the pointer's distance below the thumb's top, and trackTop is the track's
            // top in window px. Example: thumb area y0 300 and t.top 100 give trackTop 200; a
            // press at 310 gives grabY 10; a move to 330 then asks for thumb top 330 - 10 - 200 =
            // 120.
            ptr.grabY = p.y - area.r.y0;
            ptr.trackTop = area.r.y0 - static_cast<float>(t.top);
            list->dragging = true;
            return true;
        }
        case areaKind::scrollTrack: {
            // Jump so the thumb's centre is under the pointer, then keep dragging from there.
            auto* list = static_cast<listState*>(area.target.owner);
            const float half = static_cast<float>(list->thumbLength) / 2;
            // Example: track top 200, thumbLength 40, press at 300 asks for thumb top 300 - 200 -
            // 20 = 80.
            list->offset = scrollToThumb(*list, p.y - area.r.y0 - half);
            ptr.hasCapture = true;
            // The capture is recorded as the thumb, not the track, so later moves drag it and the
            // release clears dragging. grabY = half keeps the thumb's centre under the pointer.
            ptr.captured = areaTarget{areaKind::scrollThumb, list};
            ptr.grabY = half;
            ptr.trackTop = area.r.y0;
            list->dragging = true;
            return true;
        }
        // Neither kind takes a capture, so the following moves and the release change nothing.
        case areaKind::move:  // the window system moves the window; nothing for the layout
        case areaKind::scroll: return false;
    }
    return false;
}

bool release(frameState& frame, pointF p) {
    pointerTracking& ptr = frame.pointer;
    // A release with no capture (the press hit no area, or hit a move area) is ignored.
    if (!ptr.hasCapture) return false;
    ptr.hasCapture = false;
    if (ptr.captured.kind == areaKind::click) {
        auto* state = static_cast<clickState*>(ptr.captured.owner);
        state->pressed = false;
        // A click is a press and a release on the same control; a release elsewhere cancels it.
        const auto top = topmostAreaAt(frame.painted.areas, p, eventClass::press);
        // The topmost press-taking area under the release must be the captured target; releasing
        // over a different control on top of it counts no click.
        if (top && frame.painted.areas[*top].target == ptr.captured) ++state->pendingClicks;
        return true;
    }
    if (ptr.captured.kind == areaKind::scrollThumb) {
        static_cast<listState*>(ptr.captured.owner)->dragging = false;
        return true;
    }
    return false;
}

bool drag(frameState& frame, pointF p) {
    const pointerTracking& ptr = frame.pointer;
    // Moves during a click capture, or with no capture, change nothing here; hover is handled
    // afterwards by refreshHover.
    if (!ptr.hasCapture || ptr.captured.kind != areaKind::scrollThumb) return false;
    auto* list = static_cast<listState*>(ptr.captured.owner);
    const int next = scrollToThumb(*list, p.y - ptr.grabY - ptr.trackTop);
    // Moves that leave the offset unchanged report no change, so they request no frame.
    if (next == list->offset) return false;
    list->offset = next;
    return true;
}

bool wheel(frameState& frame, pointF p, float notches) {
    const auto hit = topmostAreaAt(frame.painted.areas, p, eventClass::wheel);
    if (!hit || notches == 0) return false;
    auto* list = static_cast<listState*>(frame.painted.areas[*hit].target.owner);
    const int before = list->offset;
    // Turning the wheel away from the user moves the content down (shows what is above).
    scrollBy(*list, -notches * static_cast<float>(list->wheelStep));
    return list->offset != before;
}

}  // namespace

// Hover requires the pointer inside the window and a hoverable topmost press-taking area. A
// control under a track or move area is therefore not hovered, and hover keeps following the
// pointer during a capture.
bool refreshHover(frameState& frame) {
    pointerTracking& ptr = frame.pointer;
    std::optional<areaTarget> now;
    if (ptr.inside) {
        if (const auto hit = topmostAreaAt(frame.painted.areas, ptr.pos, eventClass::press)) {
            const areaTarget& t = frame.painted.areas[*hit].target;
            if (hoverable(t.kind)) now = t;
        }
    }
    const std::optional<areaTarget> before = ptr.hasHover ? std::optional(ptr.hovered) : std::nullopt;
    // Returns without writing anything when the target is the same, so no frame is requested.
    if (now == before) return false;
    if (before) setHovered(*before, false);
    if (now) setHovered(*now, true);
    ptr.hasHover = now.has_value();
    // With no target, hovered is reset to a default value; hasHover is what tells whether it means
    // anything.
    ptr.hovered = now.value_or(areaTarget{});
    return true;
}

// A leave keeps the last position but clears inside, so the refreshHover call at the end drops the
// hover. A release does not set inside.
bool deliverPointer(frameState& frame, const pointerEvent& e) {
    pointerTracking& ptr = frame.pointer;
    bool changed = false;
    switch (e.kind) {
        case pointerKind::leave: ptr.inside = false; break;
        case pointerKind::move:
            ptr.inside = true;
            ptr.pos = e.pos;
            changed = drag(frame, e.pos);
            break;
        case pointerKind::press:
            ptr.inside = true;
            ptr.pos = e.pos;
            changed = press(frame, e.pos);
            break;
        case pointerKind::release:
            ptr.pos = e.pos;
            changed = release(frame, e.pos);
            break;
        case pointerKind::wheel:
            ptr.inside = true;
            ptr.pos = e.pos;
            changed = wheel(frame, e.pos, e.wheelY);
            break;
    }
    const bool hoverChanged = refreshHover(frame);
    return changed || hoverChanged;
}

bool hasPendingClicks(const frameState& frame) {
    // Only click states registered in the last painted frame are checked; a state that was not
    // registered there is never seen.
    for (const hitArea& a : frame.painted.areas) {
        if (a.target.kind == areaKind::click && static_cast<const clickState*>(a.target.owner)->pendingClicks > 0)
            return true;
    }
    return false;
}

windowZone windowZoneAt(const std::vector<hitArea>& areas, point windowSize, pointF p, float band) {
    const auto hit = topmostAreaAt(areas, p, eventClass::press);
    // Only press-taking areas count, so a scroll area does not block the resize band, while any
    // click, thumb or track area does. Example with an 800x600 window and band 6: (3,3) over
    // nothing gives topLeft, (400,3) gives top, and (400,300) gives move over a move area and
    // normal otherwise.
    if (hit && areas[*hit].target.kind != areaKind::move) return windowZone::normal;
    const bool top = p.y < band, bottom = p.y >= static_cast<float>(windowSize.y) - band;
    const bool left = p.x < band, right = p.x >= static_cast<float>(windowSize.x) - band;
    if (top && left) return windowZone::topLeft;
    if (top && right) return windowZone::topRight;
    if (bottom && left) return windowZone::bottomLeft;
    if (bottom && right) return windowZone::bottomRight;
    if (top) return windowZone::top;
    if (bottom) return windowZone::bottom;
    if (left) return windowZone::left;
    if (right) return windowZone::right;
    // At this point `hit` can only be a move area.
    return hit ? windowZone::move : windowZone::normal;
}

cursorShape cursorFor(const frameState& frame, float band) {
    const pointerTracking& ptr = frame.pointer;
    if (!ptr.inside) return cursorShape::arrow;
    // A hovered click area gets the hand even inside the band. A hovered thumb falls through to
    // the zone check and gets the arrow.
    if (ptr.hasHover && ptr.hovered.kind == areaKind::click) return cursorShape::hand;
    switch (windowZoneAt(frame.painted.areas, frame.size, ptr.pos, band)) {
        case windowZone::top:
        case windowZone::bottom: return cursorShape::resizeNS;
        case windowZone::left:
        case windowZone::right: return cursorShape::resizeWE;
        case windowZone::topLeft:
        case windowZone::bottomRight: return cursorShape::resizeNWSE;
        case windowZone::topRight:
        case windowZone::bottomLeft: return cursorShape::resizeNESW;
        case windowZone::normal:
        case windowZone::move: return cursorShape::arrow;
    }
    return cursorShape::arrow;
}

}  // namespace quillmar
