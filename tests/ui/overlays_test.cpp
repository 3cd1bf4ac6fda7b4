// The two overlays laid out headless: panel sizes and places at several window sizes and
// densities, buttons at the bottom right inside the margins, the controls they register (and
// nothing else, so the window beneath keeps its input), the error body's wrapping, line breaks
// and cut, and the error panel painted over the settings panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>

#include "support/window_rig.hpp"
#include "ui/overlays.hpp"

namespace quillmar::test {
namespace {

constexpr color panelFill = rgba(0x141E28FF);
constexpr color accent = rgba(0x3C82B4FF);
constexpr color bodyColor = rgba(0xC0C0C0FF);

// The body's lines: grey text painted after the error panel (the cards' dates beneath it share
// the grey).
std::vector<paintedText> bodyLines(const windowRig& rig) {
    const auto& ops = rig.h.frame->painted.ops;
    std::size_t panelAt = 0;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (ops[i].kind == paintKind::fill && ops[i].c == panelFill) panelAt = i;
    }
    std::vector<paintedText> out;
    for (std::size_t i = panelAt; i < ops.size(); ++i) {
        const paintedOp& op = ops[i];
        if (op.kind == paintKind::text && op.c == bodyColor)
            out.push_back(paintedText{std::string(op.text), op.rect, op.clip, op.c, op.face.px});
    }
    return out;
}

std::set<const void*> clickOwners(const windowRig& rig) {
    std::set<const void*> out;
    for (const hitArea& a : rig.h.frame->painted.areas)
        out.insert(a.target.owner);
    return out;
}

// A window and where its overlay panel must sit: the panel's size in px, centred with the
// quotient of the odd pixel rounded down.
struct windowCase {
    const char* name;
    point sizePx;
    float scale;
    rectF panel;  // x0, y0, x1, y1 in window px
};

void PrintTo(const windowCase& c, std::ostream* os) { *os << c.name; }

class settingsPanel : public testing::TestWithParam<windowCase> {};

TEST_P(settingsPanel, isCentredWithCloseAtTheBottomRightInsideItsMargin) {
    const windowCase& w = GetParam();
    windowRig rig(w.sizePx, w.scale);
    rig.state->settingsOpen = true;
    drawRoot(rig);
    const float s = w.scale;
    const rectF panel = w.panel;

    const auto scrims = fillsOfColor(rig.h, rgba(0x000000A0));
    ASSERT_EQ(scrims.size(), 1u);
    EXPECT_EQ(scrims[0], rectOf(point{}, w.sizePx));
    const auto fills = fillsOfColor(rig.h, panelFill);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0], panel);
    const auto strokes = paintedOfKind(rig.h, paintKind::stroke);
    const auto outline = std::find_if(strokes.begin(), strokes.end(),
                                      [&](const paintedOp& o) { return o.c == accent && o.radius == 0; });
    ASSERT_NE(outline, strokes.end());
    EXPECT_EQ(outline->width, 1);  // one physical pixel at any density
    expectRectNear(outline->rect, panel, 0.5f, "outline");

    const rectF close = *clickAreaOf(rig.h, &rig.state->settingsClose);
    EXPECT_EQ(close.x1, panel.x1 - 20 * s);
    EXPECT_EQ(close.y1, panel.y1 - 20 * s);
    EXPECT_GT(close.x0, panel.x0 + 20 * s);
    // The checkbox line spans the content width below the title and the 16 dp gap.
    const rectF check = *clickAreaOf(rig.h, &rig.state->startupCheck.click);
    EXPECT_EQ(check.x0, panel.x0 + 20 * s);
    EXPECT_EQ(check.x1, panel.x1 - 20 * s);
    EXPECT_LE(check.y1, close.y0);
    const auto texts = textOps(rig.h);
    const auto title =
        std::find_if(texts.begin(), texts.end(), [](const paintedText& t) { return t.text == "Launcher Settings"; });
    ASSERT_NE(title, texts.end());
    EXPECT_EQ(title->box.x0, panel.x0 + 20 * s);
    EXPECT_EQ(title->box.y0, panel.y0 + 20 * s);
    EXPECT_EQ(title->px, static_cast<int>(16 * s));
    EXPECT_EQ(check.y0, title->box.y1 + 16 * s);
    const auto label = std::find_if(texts.begin(), texts.end(),
                                    [](const paintedText& t) { return t.text == "Open on startup (Windows only)"; });
    ASSERT_NE(label, texts.end());
    EXPECT_EQ(label->px, static_cast<int>(14 * s));
}

INSTANTIATE_TEST_SUITE_P(windows, settingsPanel,
                         // 300 x 150 dp: (1000 - 300) / 2 = 350, (650 - 150) / 2 = 250, and so on.
                         testing::Values(windowCase{"default", {1000, 650}, 1, {350, 250, 650, 400}},
                                         windowCase{"smallest", {800, 500}, 1, {250, 175, 550, 325}},
                                         windowCase{"large", {1920, 1080}, 1, {810, 465, 1110, 615}},
                                         windowCase{"oddSize", {1001, 651}, 1, {350, 250, 650, 400}},
                                         windowCase{"density2", {2000, 1300}, 2, {700, 500, 1300, 800}}),
                         [](const testing::TestParamInfo<windowCase>& p) { return std::string(p.param.name); });

// Text is sized exactly as the boxes around it at every density (not rounded to whole pixels), so
// the settings checkbox's label stays on one line and each overlay button keeps its natural height
// (its label's line and 10 dp above and below), its label whole inside it.
class overlayTextAtDensity : public testing::TestWithParam<float> {};

TEST_P(overlayTextAtDensity, staysOnOneLineAndInsideItsButtons) {
    const float s = GetParam();
    const point size{static_cast<int>(std::lround(1000 * s)), static_cast<int>(std::lround(650 * s))};
    const auto expectNaturalButton = [s](const windowRig& rig, const void* owner, std::string_view label) {
        SCOPED_TRACE(std::string(label));
        const std::optional<rectF> area = clickAreaOf(rig.h, owner);
        const std::optional<paintedText> text = findText(rig.h, label);
        ASSERT_TRUE(area && text);
        EXPECT_GE(height(*area), height(text->box) + 2 * 10 * s - 1) << "the button is squeezed";
        EXPECT_LE(text->clip.y0, text->box.y0);
        EXPECT_GE(text->clip.y1, text->box.y1) << "the label is cut";
        EXPECT_GE(text->clip.x1, text->box.x1) << "the label is cut";
    };

    windowRig settings(size, s);
    settings.state->settingsOpen = true;
    drawRoot(settings);
    EXPECT_TRUE(findText(settings.h, "Open on startup (Windows only)")) << "the checkbox label wrapped";
    expectNaturalButton(settings, &settings.state->settingsClose, "Close");

    windowRig error(size, s);
    error.state->setError("Update Failed", "The launcher could not finish updating.");
    drawRoot(error);
    expectNaturalButton(error, &error.state->errorCopy, "Copy");
    expectNaturalButton(error, &error.state->errorClose, "Close");
}

INSTANTIATE_TEST_SUITE_P(densities, overlayTextAtDensity, testing::Values(0.75f, 1.0f, 1.25f, 1.75f, 2.0f),
                         [](const auto& info) { return "x" + std::to_string(static_cast<int>(info.param * 100)); });

TEST(settingsPanel, sitsAt350By250DpInTheDefaultWindow) {
    windowRig rig(point{1000, 650});
    rig.state->settingsOpen = true;
    drawRoot(rig);
    EXPECT_EQ(fillsOfColor(rig.h, panelFill).at(0), rectOf(350, 250, 300, 150));
}

TEST(settingsPanel, registersOnlyItsCheckboxAndCloseAndTheCheckboxToggles) {
    windowRig rig(point{1000, 650});
    drawRoot(rig);
    const std::set<const void*> beneath = clickOwners(rig);
    rig.state->settingsOpen = true;
    drawRoot(rig);
    std::set<const void*> added;
    for (const void* o : clickOwners(rig)) {
        if (!beneath.contains(o)) added.insert(o);
    }
    EXPECT_EQ(added, (std::set<const void*>{&rig.state->startupCheck.click, &rig.state->settingsClose}));
    // No scrim or panel area either: exactly two areas more than without the overlay.
    windowRig plain(point{1000, 650});
    drawRoot(plain);
    EXPECT_EQ(rig.h.frame->painted.areas.size(), plain.h.frame->painted.areas.size() + 2);

    const rectF check = *clickAreaOf(rig.h, &rig.state->startupCheck.click);
    clickAt(rig.h, check.x1 - 4, check.y0 + 4);  // the empty end of the line
    drawRoot(rig);
    EXPECT_TRUE(rig.state->startupCheck.Value);
    EXPECT_FALSE(rig.state->openOnStartup);  // only Close (the input step) saves the choice
    const rectF close = *clickAreaOf(rig.h, &rig.state->settingsClose);
    clickAt(rig.h, close.x0 + 3, close.y0 + 3);
    EXPECT_EQ(rig.state->settingsClose.pendingClicks, 1);
}

TEST(settingsPanel, closeShowsHoverAndPressFeedback) {
    windowRig rig(point{1000, 650});
    rig.state->settingsOpen = true;
    drawRoot(rig);
    const rectF close = *clickAreaOf(rig.h, &rig.state->settingsClose);
    const auto buttonFill = [&] {
        for (const paintedOp& op : paintedOfKind(rig.h, paintKind::fill)) {
            if (op.rect == close) return op;
        }
        return paintedOp{};
    };
    const paintedOp normal = buttonFill();
    EXPECT_EQ(normal.c, accent);
    EXPECT_FLOAT_EQ(normal.radius, 4);
    pointerAt(rig.h, close.x0 + 5, close.y0 + 5);
    drawRoot(rig);
    const paintedOp hovered = buttonFill();
    pressAt(rig.h, close.x0 + 5, close.y0 + 5);
    drawRoot(rig);
    const paintedOp pressed = buttonFill();
    const auto sum = [](color c) { return c.r + c.g + c.b; };
    EXPECT_GT(sum(hovered.c), sum(normal.c));
    EXPECT_GT(sum(pressed.c), sum(hovered.c));
    releaseAt(rig.h, close.x0 + 5, close.y0 + 5);
}

class errorPanel : public testing::TestWithParam<windowCase> {};

TEST_P(errorPanel, is560By360DpNeverWiderThanTheWindowLess40PxWithButtonsAtTheBottomRight) {
    const windowCase& w = GetParam();
    windowRig rig(w.sizePx, w.scale);
    rig.state->setError("Update Failed",
                        "download failed after 5 attempts: connection reset\n\nLauncher version: 1.0.12");
    drawRoot(rig);
    const float s = w.scale;
    const rectF panel = w.panel;

    const auto scrims = fillsOfColor(rig.h, rgba(0x000000B4));
    ASSERT_EQ(scrims.size(), 1u);
    EXPECT_EQ(scrims[0], rectOf(point{}, w.sizePx));
    ASSERT_EQ(fillsOfColor(rig.h, panelFill).size(), 1u);
    EXPECT_EQ(fillsOfColor(rig.h, panelFill)[0], panel);

    const rectF copy = *clickAreaOf(rig.h, &rig.state->errorCopy);
    const rectF close = *clickAreaOf(rig.h, &rig.state->errorClose);
    EXPECT_EQ(close.x1, panel.x1 - 16 * s);
    EXPECT_EQ(close.y1, panel.y1 - 16 * s);
    EXPECT_EQ(copy.x1 + 8 * s, close.x0);
    EXPECT_EQ(copy.y0, close.y0);
    EXPECT_GT(copy.x0, panel.x0 + 16 * s);
    // Standard buttons: label plus 12 dp left and right, 10 dp above and below.
    const auto texts = textOps(rig.h);
    const auto copyLabel =
        std::find_if(texts.begin(), texts.end(), [](const paintedText& t) { return t.text == "Copy"; });
    ASSERT_NE(copyLabel, texts.end());
    EXPECT_NEAR(copyLabel->box.x0, copy.x0 + 12 * s, 1);
    EXPECT_NEAR(copyLabel->box.y0, copy.y0 + 10 * s, 1);
    EXPECT_EQ(copyLabel->px, static_cast<int>(14 * s));
    const auto title =
        std::find_if(texts.begin(), texts.end(), [](const paintedText& t) { return t.text == "Update Failed"; });
    ASSERT_NE(title, texts.end());
    EXPECT_EQ(title->box.x0, panel.x0 + 16 * s);
    EXPECT_EQ(title->box.y0, panel.y0 + 16 * s);
    const auto body = bodyLines(rig);
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body[0].box.y0, title->box.y1 + 10 * s);
    EXPECT_EQ(body[0].px, static_cast<int>(14 * s));
    for (const paintedText& t : body)
        EXPECT_LE(t.box.x1, panel.x1 - 16 * s + 0.5f) << t.text;
}

INSTANTIATE_TEST_SUITE_P(windows, errorPanel,
                         // 560 x 360 dp, at most the window's width less 40 px: 500 px leaves 460.
                         testing::Values(windowCase{"default", {1000, 650}, 1, {220, 145, 780, 505}},
                                         windowCase{"smallest", {800, 500}, 1, {120, 70, 680, 430}},
                                         windowCase{"narrow", {500, 650}, 1, {20, 145, 480, 505}},
                                         windowCase{"veryNarrow", {300, 650}, 1, {20, 145, 280, 505}},
                                         windowCase{"density2", {2000, 1300}, 2, {440, 290, 1560, 1010}},
                                         windowCase{"narrowDensity2", {1000, 1300}, 2, {20, 290, 980, 1010}}),
                         [](const testing::TestParamInfo<windowCase>& p) { return std::string(p.param.name); });

TEST(errorPanel, sitsAt220By145DpInTheDefaultWindowAnd40PxNarrowerThanANarrowOne) {
    windowRig rig(point{1000, 650});
    rig.state->setError("T", "B");
    drawRoot(rig);
    EXPECT_EQ(fillsOfColor(rig.h, panelFill).at(0), rectOf(220, 145, 560, 360));
    windowRig narrow(point{560, 650});
    narrow.state->setError("T", "B");
    drawRoot(narrow);
    EXPECT_EQ(fillsOfColor(narrow.h, panelFill).at(0), rectOf(20, 145, 520, 360));
    // At density 2 the margin stays 40 physical pixels.
    windowRig dense(point{1000, 1300}, 2);
    dense.state->setError("T", "B");
    drawRoot(dense);
    EXPECT_EQ(fillsOfColor(dense.h, panelFill).at(0), rectOf(20, 290, 960, 720));
}

TEST(errorPanel, aHundredLineBodyIsCutAboveTheButtonsAndKeptWholeInTheState) {
    windowRig rig(point{1000, 650});
    std::string body;
    for (int i = 1; i <= 100; ++i)
        body += "line " + std::to_string(i) + (i < 100 ? "\n" : "");
    rig.state->setError("Launch Failed", body);
    drawRoot(rig);
    const rectF copy = *clickAreaOf(rig.h, &rig.state->errorCopy);
    const auto lines = bodyLines(rig);
    ASSERT_GE(lines.size(), 10u);
    EXPECT_LT(lines.size(), 100u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, "line " + std::to_string(i + 1));
        // What shows of each line (its box within its clip) ends 10 dp above the buttons.
        EXPECT_LE(std::min(lines[i].box.y1, lines[i].clip.y1), copy.y0 - 10) << lines[i].text;
    }
    // The body's area is filled: the next line would not have fitted.
    const float lineHeight = lines[1].box.y0 - lines[0].box.y0;
    EXPECT_GT(lines.back().box.y0 + 2 * lineHeight, copy.y0 - 10);
    EXPECT_EQ(rig.state->snapshot().errorBody, body);
}

TEST(errorPanel, theBodyKeepsItsLineBreaksAndWrapsLongLines) {
    windowRig rig(point{1000, 650});
    std::string wrapping;
    for (int i = 0; i < 30; ++i)
        wrapping += "word" + std::to_string(i) + " ";
    rig.state->setError("Missing Client", "first\n\nthird\n" + wrapping);
    drawRoot(rig);
    const auto lines = bodyLines(rig);
    // "first", "third", then the long paragraph on more than one line.
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "first");
    EXPECT_EQ(lines[1].text, "third");
    EXPECT_EQ(lines[2].text.rfind("word0 ", 0), 0u);
    const float lineHeight = lines[2].box.y0 - lines[1].box.y0;
    EXPECT_GT(lineHeight, 0);
    EXPECT_EQ(lines[1].box.y0 - lines[0].box.y0, 2 * lineHeight);  // the blank line keeps its place
    const rectF panel = fillsOfColor(rig.h, panelFill).at(0);
    for (const paintedText& t : lines)
        EXPECT_LE(t.box.x1, panel.x1 - 16 + 0.5f);
}

TEST(errorPanel, emptyTextsLeaveThePanelAndButtonsAsTheyAre) {
    windowRig withText(point{1000, 650});
    withText.state->setError("Update Failed", "something");
    drawRoot(withText);
    windowRig empty(point{1000, 650});
    empty.state->setError("", "");
    drawRoot(empty);
    EXPECT_EQ(fillsOfColor(empty.h, panelFill), fillsOfColor(withText.h, panelFill));
    EXPECT_EQ(*clickAreaOf(empty.h, &empty.state->errorCopy), *clickAreaOf(withText.h, &withText.state->errorCopy));
    EXPECT_EQ(*clickAreaOf(empty.h, &empty.state->errorClose), *clickAreaOf(withText.h, &withText.state->errorClose));
    EXPECT_TRUE(bodyLines(empty).empty());
}

TEST(errorPanel, liesOverTheSettingsPanelWhichStillTakesClicksThroughIt) {
    windowRig rig(point{1000, 650});
    rig.state->settingsOpen = true;
    rig.state->setError("Still Updating", "The launcher is still updating.\nPlease wait until the button says LAUNCH.");
    drawRoot(rig);
    const auto& ops = rig.h.frame->painted.ops;
    std::vector<std::size_t> panelFills;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (ops[i].kind == paintKind::fill && ops[i].c == panelFill) panelFills.push_back(i);
    }
    ASSERT_EQ(panelFills.size(), 2u);
    const rectF settings = ops[panelFills[0]].rect, error = ops[panelFills[1]].rect;
    EXPECT_EQ(settings, rectOf(350, 250, 300, 150));
    EXPECT_EQ(error, rectOf(220, 145, 560, 360));
    EXPECT_EQ(intersect(settings, error), settings);  // hidden entirely
    // The error scrim comes after everything of the settings overlay.
    const auto scrim = std::find_if(ops.begin(), ops.end(), [](const paintedOp& o) {
        return o.kind == paintKind::fill && o.c == rgba(0x000000B4);
    });
    EXPECT_GT(static_cast<std::size_t>(scrim - ops.begin()), panelFills[0]);

    // Only Copy and Close are added on top, so a click on the empty error panel over the
    // hidden checkbox still reaches it.
    const rectF check = *clickAreaOf(rig.h, &rig.state->startupCheck.click);
    clickAt(rig.h, check.x0 + 100, (check.y0 + check.y1) / 2);
    drawRoot(rig);
    EXPECT_TRUE(rig.state->startupCheck.Value);
}

}  // namespace
}  // namespace quillmar::test
