#include "gui/window.hpp"

#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "gui/display_fit.hpp"
#include "gui/frame.hpp"
#include "gui/gles_renderer.hpp"
#include "gui/input.hpp"
#include "gui/keys.hpp"
#include "gui/redraw.hpp"
#include "gui/render.hpp"
#include "gui/wayland_seat.hpp"
#include "gui/x11_desktop.hpp"

namespace quillmar {

struct window {
    SDL_Window* sdl = nullptr;
    SDL_GLContext gl = nullptr;
    glesRendererHandle renderer;
    // Window coordinates per dp, decided when the window opens (placeWindow). On X11 it is the
    // density; on Wayland the output's scale shows up as a larger drawable instead, so it is 1
    // unless the density had to step below the scale for the window to fit.
    float coordsPerDp = 1;
    redrawSignal redraw;
    bool closing = false;  // a frame asked to close (set and read on the frame loop thread)
    std::shared_ptr<fontCollection> fonts;
    std::unique_ptr<frameState> frame;
    std::unique_ptr<drawTarget, drawTargetDeleter> target;
    std::uint64_t uploadedAtlas = 0;
    std::vector<opPrint> prints;  // the operations of the frame on screen
    bool preservedSwap = false;   // the window's framebuffer keeps its pixels across a swap
    point drawnSize{-1, -1};      // the size of the frame in the window's framebuffer
    std::optional<std::chrono::system_clock::time_point> deadline;
    bool firstFrameMarker = false;
    bool presentedOnce = false;

    // Read by the hit-test callback, which SDL may call while pumping events.
    std::mutex hitMu;
    std::vector<hitArea> hitAreas;
    float pixelsPerPoint = 1;  // drawable px per window coordinate
    point hitSize;             // the window in px, as the last frame laid it out
    float resizeBand = 0;      // px from an edge that resize the window

    std::array<SDL_Cursor*, cursorShapeCount> cursors{};  // one per cursorShape; null: the system has none
    std::optional<cursorShape> shownCursor;
};

namespace {

std::string sdlError() { return SDL_GetError(); }

// The dp width of the band along the window's edges that resizes it.
constexpr float resizeBandDp = 6;

SDL_HitTestResult hitTest(SDL_Window*, const SDL_Point* at, void* data) {
    auto* w = static_cast<window*>(data);
    std::lock_guard lock(w->hitMu);
    const pointF p{static_cast<float>(at->x) * w->pixelsPerPoint, static_cast<float>(at->y) * w->pixelsPerPoint};
    switch (windowZoneAt(w->hitAreas, w->hitSize, p, w->resizeBand)) {
        case windowZone::normal: return SDL_HITTEST_NORMAL;
        case windowZone::move: return SDL_HITTEST_DRAGGABLE;
        case windowZone::top: return SDL_HITTEST_RESIZE_TOP;
        case windowZone::bottom: return SDL_HITTEST_RESIZE_BOTTOM;
        case windowZone::left: return SDL_HITTEST_RESIZE_LEFT;
        case windowZone::right: return SDL_HITTEST_RESIZE_RIGHT;
        case windowZone::topLeft: return SDL_HITTEST_RESIZE_TOPLEFT;
        case windowZone::topRight: return SDL_HITTEST_RESIZE_TOPRIGHT;
        case windowZone::bottomLeft: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
        case windowZone::bottomRight: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    }
    return SDL_HITTEST_NORMAL;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The one line for a video start that failed: the reason, then what a player can do about it.
error noDisplay(const std::string& reason) {
    return makeError("no display: " + reason +
                     "; set DISPLAY (X11) or WAYLAND_DISPLAY (Wayland) to the display of a running desktop");
}

// Starts SDL video on Wayland when a compositor is announced, falling back to X11. An explicit
// SDL_VIDEODRIVER wins: SDL reads it before any hint set at normal priority. Wayland is only
// tried with a compositor that has an input seat: without one SDL 2.26 crashes inside SDL_Init.
result<> startVideo() {
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    const std::string chosen = environment("SDL_VIDEODRIVER");
    if (!chosen.empty()) {
        if (chosen.find("wayland") != std::string::npos) {
            if (auto seat = checkWaylandSeat(); !seat) return fail(noDisplay(seat.error().message));
        }
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(noDisplay(sdlError()));
        return {};
    }
    std::string waylandTrouble;
    if (!environment("WAYLAND_DISPLAY").empty()) {
        if (auto seat = checkWaylandSeat(); !seat) {
            waylandTrouble = seat.error().message;
        } else {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return {};
            waylandTrouble = "Wayland: " + sdlError();
        }
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return fail(noDisplay((waylandTrouble.empty() ? "" : waylandTrouble + "; X11: ") + sdlError()));
    }
    return {};
}

point drawableSize(window& w) {
    int x = 0, y = 0;
    SDL_GL_GetDrawableSize(w.sdl, &x, &y);
    return point{x, y};
}

float pointsToPixels(window& w) {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(w.sdl, &ww, &wh);
    const point d = drawableSize(w);
    return ww > 0 ? static_cast<float>(d.x) / static_cast<float>(ww) : 1.0f;
}

metric currentMetric(window& w) {
    const float s = pointsToPixels(w) * w.coordsPerDp;
    return metric{s, s};
}

// Asks EGL to keep the window's pixels across a swap, so that a frame can paint only what
// changed straight into the window's framebuffer; true when the surface now does.
bool preserveSwappedPixels() {
    const EGLDisplay display = eglGetCurrentDisplay();
    const EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    if (display == EGL_NO_DISPLAY || surface == EGL_NO_SURFACE) return false;
    EGLint behaviour = 0;
    return eglSurfaceAttrib(display, surface, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED) == EGL_TRUE &&
           eglQuerySurface(display, surface, EGL_SWAP_BEHAVIOR, &behaviour) == EGL_TRUE &&
           behaviour == EGL_BUFFER_PRESERVED;
}

// Draws one frame; returns whether another one is wanted at once.
result<bool> drawFrame(window& w, const frameFunction& fn) {
    if (SDL_GL_MakeCurrent(w.sdl, w.gl) != 0) return fail("OpenGL ES 3 context over EGL: " + sdlError());
    const point size = drawableSize(w);
    const float ratio = pointsToPixels(w);
    const layoutContext ctx = beginFrame(*w.frame, size, currentMetric(w), std::chrono::system_clock::now());
    fn(ctx);
    bool again = endFrame(*w.frame);
    {
        std::lock_guard lock(w.hitMu);
        w.hitAreas = w.frame->painted.areas;
        w.pixelsPerPoint = ratio;
        w.hitSize = size;
        w.resizeBand = resizeBandDp * w.frame->metrics.pxPerDp;
    }

    // The layout may have rasterised new glyphs into the atlas: upload it before the text refers to it.
    bool wholeFrame = false;
    if (w.uploadedAtlas != atlasGeneration(*w.fonts)) {
        if (auto up = uploadFontAtlas(*w.renderer, fontAtlasOf(*w.fonts)); !up)
            return fail("renderer: " + up.error().message);
        w.uploadedAtlas = atlasGeneration(*w.fonts);
        wholeFrame = true;  // the atlas may have been laid out anew under glyphs already on screen
    }
    // Only what changed since the frame on the canvas is painted again.
    // Into the window's framebuffer when it keeps its pixels (the same size as the frame before),
    // else into the renderer's canvas.
    std::vector<opPrint> prints = printOps(w.frame->painted);
    bool kept = false;
    if (w.preservedSwap) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        kept = w.drawnSize == size;
        w.drawnSize = size;
    } else {
        kept = bindCanvas(*w.renderer, size.x, size.y) == canvasPixels::kept;
    }
    wholeFrame = wholeFrame || !kept;
    const pixelRect damage = wholeFrame ? pixelRect{0, 0, size.x, size.y} : damageBetween(w.prints, prints, size);
    w.prints = std::move(prints);
    drawPainted(w.frame->painted, *w.fonts, *w.target,
                [&w](const picture& p) { return pictureTexture(*w.renderer, p); });
    ImDrawList* lists[] = {&drawListOf(*w.target)};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.TotalVtxCount = lists[0]->VtxBuffer.Size;
    data.TotalIdxCount = lists[0]->IdxBuffer.Size;
    data.DisplayPos = ImVec2(0, 0);
    data.DisplaySize = ImVec2(static_cast<float>(size.x), static_cast<float>(size.y));
    data.FramebufferScale = ImVec2(1, 1);
    glViewport(0, 0, size.x, size.y);
    glClearColor(0, 0, 0, 1);
    if (wholeFrame) {
        glClear(GL_COLOR_BUFFER_BIT);
        renderDrawData(*w.renderer, data);
    } else if (!damage.empty()) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(damage.x0, size.y - damage.y1, damage.x1 - damage.x0, damage.y1 - damage.y0);
        glClear(GL_COLOR_BUFFER_BIT);
        renderDrawData(*w.renderer, data, &damage);
        glDisable(GL_SCISSOR_TEST);
    }
    if (!w.preservedSwap) presentCanvas(*w.renderer);
    SDL_GL_SwapWindow(w.sdl);
    dropStalePictures(*w.renderer);
    if (!w.presentedOnce) {
        w.presentedOnce = true;
        if (w.firstFrameMarker) {
            std::fputs("quillmar: first frame\n", stdout);
            std::fflush(stdout);
        }
    }

    frameRequests req = takeRequests(*w.frame);
    if (req.close) w.closing = true;
    if (req.minimise) SDL_MinimizeWindow(w.sdl);
    if (req.clipboard) SDL_SetClipboardText(req.clipboard->c_str());
    if (req.redrawAt && (!w.deadline || *req.redrawAt < *w.deadline)) w.deadline = req.redrawAt;
    return again || req.redrawNow;
}

// The pointer's shape follows what it hovers, after every event and every frame (a control may
// have moved under a still pointer).
void updateCursor(window& w) {
    const cursorShape shape = cursorFor(*w.frame, resizeBandDp * w.frame->metrics.pxPerDp);
    if (w.shownCursor == shape) return;
    SDL_Cursor* c = w.cursors[static_cast<std::size_t>(shape)];
    if (c == nullptr) return;  // the window system has no such cursor: keep what it shows
    SDL_SetCursor(c);
    w.shownCursor = shape;
}

bool onWayland() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "wayland") == 0;
}

// What the window's display says about itself. On Wayland SDL already gives a window made with
// ALLOW_HIGHDPI the scale of the outputs as its drawable-to-window ratio.
displayReport describeDisplay(window& w) {
    displayReport d;
    d.platform = onWayland() ? videoPlatform::wayland : videoPlatform::x11;
    const int index = std::max(0, SDL_GetWindowDisplayIndex(w.sdl));
    if (SDL_Rect r; SDL_GetDisplayBounds(index, &r) == 0) d.bounds = screenRect{r.x, r.y, r.w, r.h};
    // X11: the window manager's _NET_WORKAREA within the display, when it sets one.
    if (SDL_Rect r; SDL_GetDisplayUsableBounds(index, &r) == 0) d.usable = screenRect{r.x, r.y, r.w, r.h};
    if (float hdpi = 0; SDL_GetDisplayDPI(index, nullptr, &hdpi, nullptr) == 0) d.physicalDpi = hdpi;
    if (d.platform == videoPlatform::x11) {
        if (const auto resources = x11RootResources(w.sdl)) d.xftDpi = xftDpiOf(*resources);
    } else {
        d.outputScale = pointsToPixels(w);
    }
    return d;
}

pointF toPixels(window& w, int x, int y) {
    const float r = pointsToPixels(w);
    return pointF{static_cast<float>(x) * r, static_cast<float>(y) * r};
}

// The keys the toolkit passes on. Letters count only with Ctrl, and are read by their place on
// the keyboard when the layout gives them no Latin letter (Ctrl+Q on a Cyrillic layout still quits).
std::optional<keyPress> keyPressOf(const SDL_KeyboardEvent& e) {
    const bool ctrl = (e.keysym.mod & KMOD_CTRL) != 0;
    const bool repeat = e.repeat != 0;
    const bool shift = (e.keysym.mod & KMOD_SHIFT) != 0;
    const auto press = [&](keyName k) { return std::optional<keyPress>(keyPress{k, ctrl, repeat, shift}); };
    switch (e.keysym.sym) {
        case SDLK_ESCAPE: return press(keyName::escape);
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return press(keyName::enter);
        case SDLK_UP: return press(keyName::up);
        case SDLK_DOWN: return press(keyName::down);
        case SDLK_PAGEUP: return press(keyName::pageUp);
        case SDLK_PAGEDOWN: return press(keyName::pageDown);
        case SDLK_HOME: return press(keyName::home);
        case SDLK_END: return press(keyName::end);
        case SDLK_TAB:
        case SDLK_KP_TAB: return press(keyName::tab);
        case SDLK_SPACE: return press(keyName::space);
        default: break;
    }
    if (!ctrl) return std::nullopt;
    const SDL_Keycode sym = e.keysym.sym;
    if (sym >= SDLK_a && sym <= SDLK_z) {
        if (sym == SDLK_c) return press(keyName::c);
        if (sym == SDLK_q) return press(keyName::q);
        if (sym == SDLK_w) return press(keyName::w);
        return std::nullopt;
    }
    switch (e.keysym.scancode) {
        case SDL_SCANCODE_C: return press(keyName::c);
        case SDL_SCANCODE_Q: return press(keyName::q);
        case SDL_SCANCODE_W: return press(keyName::w);
        default: return std::nullopt;
    }
}

enum class eventOutcome { nothing, frame, closed };

eventOutcome handleEvent(window& w, const SDL_Event& e) {
    frameState& frame = *w.frame;
    switch (e.type) {
        case SDL_QUIT: return eventOutcome::closed;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE: return eventOutcome::closed;
                case SDL_WINDOWEVENT_LEAVE:
                    return deliverPointer(frame, pointerEvent{pointerKind::leave, {}, 0}) ? eventOutcome::frame
                                                                                          : eventOutcome::nothing;
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                case SDL_WINDOWEVENT_DISPLAY_CHANGED: return eventOutcome::frame;
                default: return eventOutcome::nothing;
            }
        case SDL_MOUSEMOTION:
            return deliverPointer(frame, pointerEvent{pointerKind::move, toPixels(w, e.motion.x, e.motion.y), 0})
                       ? eventOutcome::frame
                       : eventOutcome::nothing;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.button != SDL_BUTTON_LEFT) return eventOutcome::nothing;
            deliverPointer(frame,
                           pointerEvent{e.type == SDL_MOUSEBUTTONDOWN ? pointerKind::press : pointerKind::release,
                                        toPixels(w, e.button.x, e.button.y), 0});
            return eventOutcome::frame;
        case SDL_KEYDOWN:
            if (const auto press = keyPressOf(e.key)) {
                deliverKey(frame, *press);
                return eventOutcome::frame;
            }
            return eventOutcome::nothing;
        case SDL_MOUSEWHEEL: {
            float notches = e.wheel.preciseY;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            deliverPointer(frame,
                           pointerEvent{pointerKind::wheel, toPixels(w, e.wheel.mouseX, e.wheel.mouseY), notches});
            return eventOutcome::frame;
        }
        default:
            if (takeRedraw(w.redraw, e.type)) return eventOutcome::frame;
            return eventOutcome::nothing;
    }
}

}  // namespace

void windowDeleter::operator()(window* w) const {
    if (w == nullptr) return;
    if (w->renderer != nullptr) {
        // Its textures and buffers belong to the GL context: free them while it is current.
        SDL_GL_MakeCurrent(w->sdl, w->gl);
        w->renderer.reset();
    }
    if (w->gl != nullptr) SDL_GL_DeleteContext(w->gl);
    for (SDL_Cursor* c : w->cursors) {
        if (c != nullptr) SDL_FreeCursor(c);
    }
    if (w->sdl != nullptr) SDL_DestroyWindow(w->sdl);
    delete w;
    // The gui layer owns SDL: shut all of it down (SDL_Quit also releases its D-Bus connection).
    SDL_Quit();
}

result<windowHandle> openWindow(const windowOptions& options) {
    if (auto started = startVideo(); !started) return fail(started.error());
    windowHandle w(new window);
    if (auto ok = initRedrawSignal(w->redraw); !ok) return fail(ok.error());
    const char* marker = std::getenv("QUILLMAR_FIRST_FRAME_MARKER");
    w->firstFrameMarker = marker != nullptr && std::strcmp(marker, "1") == 0;

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    // Created at scale 1, then sized for the desktop's density and its display (placeWindow)
    // while still hidden; on Wayland the compositor's scale shows up as a larger drawable
    // (ALLOW_HIGHDPI).
    const auto at1 = [](float dpValue) { return static_cast<int>(std::lround(dpValue)); };
    w->sdl = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              at1(options.widthDp), at1(options.heightDp),
                              SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE |
                                  SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (w->sdl == nullptr) return fail("create window: " + sdlError());
    SDL_SetWindowMinimumSize(w->sdl, at1(options.minWidthDp), at1(options.minHeightDp));

    w->gl = SDL_GL_CreateContext(w->sdl);
    if (w->gl == nullptr) return fail("OpenGL ES 3 context over EGL: " + sdlError());
    if (SDL_GL_MakeCurrent(w->sdl, w->gl) != 0) return fail("OpenGL ES 3 context over EGL: " + sdlError());
    SDL_GL_SetSwapInterval(1);  // may be unsupported (a virtual display); frames are on demand anyway
    w->preservedSwap = preservedSwapOverride.current().value_or(true) && preserveSwappedPixels();

    const windowPlacement place = placeWindow(
        describeDisplay(*w), windowSizesDp{options.widthDp, options.heightDp, options.minWidthDp, options.minHeightDp});
    w->coordsPerDp = place.coordsPerDp;
    SDL_SetWindowMinimumSize(w->sdl, place.minWidth, place.minHeight);
    SDL_SetWindowSize(w->sdl, place.width, place.height);
    if (place.x && place.y) SDL_SetWindowPosition(w->sdl, *place.x, *place.y);

    auto fonts = newFontCollection(currentMetric(*w).pxPerSp);
    if (!fonts) return fail("renderer: " + fonts.error().message);
    w->fonts = *fonts;
    w->frame = newFrameState(w->fonts);
    w->target = newDrawTarget();

    // ImGui is a painter here (draw lists and the font atlas): no ImGui context, no ImGui windows.
    IMGUI_CHECKVERSION();
    auto renderer = newGlesRenderer();
    if (!renderer) return fail("renderer: " + renderer.error().message);
    w->renderer = std::move(*renderer);

    // Without these the window system's own cursor stays.
    const std::pair<cursorShape, SDL_SystemCursor> systemCursors[] = {
        {cursorShape::arrow, SDL_SYSTEM_CURSOR_ARROW},         {cursorShape::hand, SDL_SYSTEM_CURSOR_HAND},
        {cursorShape::resizeNS, SDL_SYSTEM_CURSOR_SIZENS},     {cursorShape::resizeWE, SDL_SYSTEM_CURSOR_SIZEWE},
        {cursorShape::resizeNWSE, SDL_SYSTEM_CURSOR_SIZENWSE}, {cursorShape::resizeNESW, SDL_SYSTEM_CURSOR_SIZENESW},
    };
    for (const auto& [shape, system] : systemCursors)
        w->cursors[static_cast<std::size_t>(shape)] = SDL_CreateSystemCursor(system);

    // Without hit-test support the window still works; it just cannot be moved by its title bar
    // or resized by its edges.
    SDL_SetWindowHitTest(w->sdl, hitTest, w.get());
    return w;
}

result<> runWindow(window& w, const frameFunction& frame) {
    // Shown only now, so the screen never shows an empty window while the caller prepares its
    // state between openWindow and runWindow.
    SDL_ShowWindow(w.sdl);
    bool needFrame = true;
    while (!w.closing) {
        SDL_Event e;
        int got = 0;
        if (needFrame) {
            got = SDL_PollEvent(&e);
        } else if (w.deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*w.deadline - std::chrono::system_clock::now()).count();
            got = left > 0 ? SDL_WaitEventTimeout(&e, static_cast<int>(std::min<long long>(left, 1 << 30)))
                           : SDL_PollEvent(&e);
        } else {
            got = SDL_WaitEvent(&e);
            if (got == 0) return fail("window events: " + sdlError());
        }
        while (got != 0) {
            const eventOutcome out = handleEvent(w, e);
            if (out == eventOutcome::closed) return {};
            if (out == eventOutcome::frame) needFrame = true;
            got = SDL_PollEvent(&e);
        }
        updateCursor(w);
        if (w.deadline && std::chrono::system_clock::now() >= *w.deadline) {
            w.deadline.reset();
            needFrame = true;
        }
        if (w.closing) break;
        // A minimised window shows nothing; the restore event asks for the frame.
        if (needFrame && (SDL_GetWindowFlags(w.sdl) & SDL_WINDOW_MINIMIZED) == 0) {
            auto again = drawFrame(w, frame);
            if (!again) return fail(again.error());
            needFrame = *again;
            updateCursor(w);
        } else if (needFrame) {
            needFrame = false;
        }
    }
    return {};
}

void invalidate(window& w) { requestRedraw(w.redraw); }

result<> setWindowIcon(window& w, const picture& icon) {
    const auto pixels = hasPicture(icon) ? icon.rgba->bytes() : nullptr;
    if (pixels == nullptr) return fail("window icon: no picture");
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(pixels->data()), icon.width,
                                                        icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (s == nullptr) return fail("window icon: " + sdlError());
    SDL_SetWindowIcon(w.sdl, s);
    SDL_FreeSurface(s);
    return {};
}

fontCollection& windowFonts(window& w) { return *w.fonts; }

constinit testOverride<bool> preservedSwapOverride;

}  // namespace quillmar
