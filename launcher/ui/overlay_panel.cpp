/*
 * Paints the overlays' shared frame and lays their content into it: a scrim over the whole
 * context, then the panel and its outline at a centred origin, then the caller's content laid out
 * separately under exact panel constraints and placed at that same origin. Painting comes first so
 * the content draws over the panel.
 */
#include "ui/overlay_panel.hpp"

#include "gui/paint.hpp"
#include "gui/text.hpp"

namespace quillmar {

namespace {

constexpr color panelFill = rgba(0x141E28FF);

void paintOverlayPanel(const theme& th, const layoutContext& ctx, color scrim, point origin, point panel) {
    fillRect(ctx, rectOf(point{}, ctx.limits.max), scrim);
    transformScope at(ctx, static_cast<float>(origin.x), static_cast<float>(origin.y));
    fillRect(ctx, rectOf(point{}, panel), panelFill);
    // Half a pixel in: the 1 px outline lies on the panel's own edge pixels, crisp.
    strokeRect(ctx, rectF{0.5f, 0.5f, static_cast<float>(panel.x) - 0.5f, static_cast<float>(panel.y) - 0.5f}, 1,
               th.ContrastBg);
}

}  // namespace

dimensions layoutOverlayPanel(const theme& th, const layoutContext& ctx, color scrim, point panel, float marginDp,
                              const widget& content) {
    const point window = ctx.limits.max;
    // A 800 px window and a 560 px panel give x = 120; a panel wider than the window gives a
    // negative origin (500 against 560 gives -30).
    const point origin{(window.x - panel.x) / 2, (window.y - panel.y) / 2};
    paintOverlayPanel(th, ctx, scrim, origin, panel);

    layoutContext inPanel = ctx;
    inPanel.limits = exactConstraints(panel);
    const laidOut laid = layOut(inPanel, [&](layoutContext pc) {
        return layoutInset(pc, uniformInsets(marginDp), [&](layoutContext c) {
            // Minimum equals maximum, so the content's flexed children share out all the height
            // left inside the margin.
            c.limits.min = c.limits.max;
            return content(c);
        });
    });
    // The same origin the painting used, so the content lines up with the painted panel.
    placeChild(ctx, laid, origin);
    return dimensions{window, 0};
}

buttonStyle overlayButtonStyle(const theme& th) {
    buttonStyle s;
    s.background = th.ContrastBg;
    s.cornerRadiusDp = 4;
    s.padding = edgeInsets{10, 12, 10, 12};
    s.label = labelStyle{textSp(th, 14), fontWeight::regular, th.ContrastFg, 1, textAlign::start};
    return s;
}

}  // namespace quillmar
