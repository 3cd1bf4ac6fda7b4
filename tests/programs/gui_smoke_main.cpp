// A small window for the real-window test: paints a few shapes, labels and a picture (whose pixels
// it lets go once uploaded, saying "picture pixels released" at the next frame), prints one
// line per frame ("frame N") to standard output, and reacts to three buttons: "Copy" puts a text
// on the clipboard, "Redraw" asks a thread to call invalidate() a thousand times, "Close" closes
// the window. While its checkbox is ticked, every frame asks for another 100 ms later (a timed
// redraw, like an animation), and a line of Chinese and Arabic shows below it. Exit status 0 after a close, 1 with the
// error when the window fails.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include "gui/frame.hpp"
#include "gui/input.hpp"
#include "gui/layout.hpp"
#include "gui/list.hpp"
#include "gui/paint.hpp"
#include "gui/text.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"

using namespace quillmar;

namespace {

// A 64x64 picture: red left half, blue right half, fully opaque.
picture splitPicture() {
    std::vector<std::uint8_t> px(64 * 64 * 4);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = &px[static_cast<std::size_t>((y * 64 + x) * 4)];
            p[0] = x < 32 ? 220 : 20;
            p[1] = 20;
            p[2] = x < 32 ? 20 : 220;
            p[3] = 255;
        }
    }
    return *pictureFromRGBA(64, 64, std::move(px));
}

// A picture that only the window keeps once it has its GPU copy.
picture releasedOnceUploaded(picture p) {
    p.rgba->releaseOnceUploaded();
    return p;
}

struct smokeState {
    clickState copy, redraw, close;
    checkboxState check;
    listState list;
    picture pic = releasedOnceUploaded(splitPicture());
    bool toldReleased = false;
    window* win = nullptr;
    int frames = 0;
};

void layoutSmoke(smokeState& s, const layoutContext& ctx) {
    const float w = static_cast<float>(ctx.limits.max.x), h = static_cast<float>(ctx.limits.max.y);
    fillRect(ctx, rectOf(0, 0, w, h), rgba(0x0F0F14FF));
    declareMoveArea(ctx, rectOf(0, 0, w, static_cast<float>(dp(ctx, 40))));
    // A solid probe block.
    fillRect(ctx, rectOf(20, 60, 100, 60), rgba(0xE81123FF));
    // A gradient button under a rounded clip.
    {
        transformScope at(ctx, 140, 60);
        clipScope clip(ctx, rectOf(0, 0, 200, 50), 10);
        fillGradient(ctx, rectOf(0, 0, 200, 50), 0, rgba(0x3C82B4FF), rgba(0x1E5078FF));
        layoutContext c = ctx;
        c.limits = exactConstraints(point{200, 50});
        layoutCentered(c, [](layoutContext c2) { return layoutLabel(c2, "LAUNCH", labelStyle{22, fontWeight::bold}); });
    }
    // The picture in a rounded card: red left, blue right.
    {
        transformScope at(ctx, 360, 60);
        clipScope clip(ctx, rectOf(0, 0, 200, 100), 10);
        paintPicture(ctx, s.pic, rectOf(0, 0, 200, 100));
    }
    // A block overflowing a rectangle clip: only the part inside the clip shows (the scissor).
    {
        clipScope clip(ctx, rectOf(600, 60, 100, 50));
        fillRect(ctx, rectOf(600, 60, 200, 70), rgba(0x22AA44FF));
    }
    // Text at the sizes the launcher uses.
    int y = 140;
    for (float size : {11.0f, 13.0f, 14.0f, 16.0f, 18.0f, 22.0f}) {
        transformScope at(ctx, 20, static_cast<float>(y));
        layoutContext c = ctx;
        c.limits = constraints{point{}, point{900, 100}};
        const dimensions d = layoutLabel(c,
                                         "Quillmar Launcher - The quick brown fox jumps over 1234567890 (" +
                                             std::to_string(static_cast<int>(size)) + " sp)",
                                         labelStyle{size, size >= 18 ? fontWeight::bold : fontWeight::regular});
        y += d.size.y + 4;
    }
    {
        transformScope at(ctx, 20, static_cast<float>(y + 6));
        layoutContext c = ctx;
        c.limits = constraints{point{}, point{220, 100}};
        layoutLabel(c, "Game Update #9 - Solstice brings a very long headline",
                    labelStyle{13, fontWeight::bold, rgba(0xFFFFFFFF), 1});
        y += 30;
    }
    {
        transformScope at(ctx, 20, static_cast<float>(y + 6));
        layoutContext c = ctx;
        c.limits = constraints{point{}, point{400, 60}};
        layoutCheckbox(c, s.check, "Add desktop shortcut (Launcher)", checkboxStyle{});
    }
    // Shown only while the checkbox is ticked: glyphs that first appear after the first frame
    // (Chinese and Arabic, from fallback fonts), drawn only if the window uploads the grown atlas.
    if (s.check.Value) {
        transformScope at(ctx, 20, static_cast<float>(y + 46));
        layoutContext c = ctx;
        c.limits = constraints{point{}, point{400, 60}};
        layoutLabel(c, "王芳 فاطمة", labelStyle{22});
    }
    // Buttons.
    const auto button = [&](clickState& state, const char* label, float x) {
        transformScope at(ctx, x, 560);
        layoutContext c = ctx;
        c.limits = constraints{point{}, point{300, 100}};
        layoutButton(c, state, label, buttonStyle{});
    };
    button(s.copy, "Copy", 20);
    button(s.redraw, "Redraw", 120);
    button(s.close, "Close", 240);
}

}  // namespace

int main(int argc, char** argv) {
    // --canvas: paint as on a driver whose swaps do not keep the window's pixels.
    const bool canvas = argc > 1 && std::string_view(argv[1]) == "--canvas";
    const scopedTestOverride<bool> swaps(preservedSwapOverride, canvas ? std::optional<bool>(false) : std::nullopt);
    auto opened = openWindow(windowOptions{"Quillmar gui smoke"});
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().message.c_str());
        return 1;
    }
    window& win = **opened;
    if (auto icon = setWindowIcon(win, splitPicture()); !icon)
        std::fprintf(stderr, "%s\n", icon.error().message.c_str());
    static smokeState s;
    std::thread storm;
    const auto result = runWindow(win, [&](layoutContext ctx) {
        if (clicked(s.copy)) writeClipboard(ctx, "copied from the smoke window");
        if (clicked(s.close)) requestClose(ctx);
        if (clicked(s.redraw) && !storm.joinable()) {
            storm = std::thread([&win] {
                for (int i = 0; i < 1000; ++i)
                    invalidate(win);
                std::puts("storm done");
                std::fflush(stdout);
            });
        }
        if (!s.toldReleased && s.pic.rgba->bytes() == nullptr) {
            s.toldReleased = true;
            std::puts("picture pixels released");
        }
        layoutSmoke(s, ctx);
        if (s.check.Value) invalidateAt(ctx, ctx.now + std::chrono::milliseconds(100));
        std::printf("frame %d\n", ++s.frames);
        std::fflush(stdout);
    });
    if (storm.joinable()) storm.join();
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().message.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    // Ends at once, as the launcher does: the system libraries behind the window (D-Bus) keep
    // allocations that only process exit releases.
    std::fflush(stdout);
    std::_Exit(0);
}
