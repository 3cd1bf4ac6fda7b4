// Draws Dear ImGui draw data with OpenGL ES 3: one shader program, vertex and index buffers
// streamed every frame, a scissor rectangle per command, and the textures the commands name (the
// font atlas and the pictures, uploaded here). Every call needs the window's GL context current.
//
// Index:
//   glesRenderer          opaque: the program, its buffers, the atlas and picture textures
//   glesRendererDeleter   for std::unique_ptr (frees the GL objects; context current)
//   glesRendererHandle    an owned renderer
//   newGlesRenderer       compiles and links the program, makes the buffers
//   uploadFontAtlas       (re)uploads the glyph atlas's pixels into its one texture
//   pictureTexture        a picture's texture, uploaded on first use (null: the upload failed)
//   dropStalePictures     frees the textures of pictures that no longer exist
//   canvasPixels, bindCanvas  the framebuffer a frame is painted into, and what it still holds
//   presentCanvas         copies the canvas to the window's framebuffer
//   renderDrawData        draws the lists of an ImDrawData into the bound framebuffer
//
// The choices are those of ImGui's example OpenGL renderers, so the pixels are the ones ImGui's
// draw lists are made for: the projection maps DisplayPos..DisplayPos+DisplaySize onto the
// framebuffer, colours blend as straight alpha (source alpha over, destination alpha
// accumulated), textures are sampled linearly without mipmaps, and each command is cut to its
// ClipRect with a whole-pixel scissor. The draw lists come from our own painter (render.hpp),
// which records no user callbacks; a command with a callback is skipped.
#pragma once

#include <memory>

#include "app/error.hpp"
#include "gui/damage.hpp"
#include "gui/picture.hpp"

struct ImDrawData;

namespace quillmar {

struct glyphAtlas;
struct glesRenderer;
struct glesRendererDeleter {
    void operator()(glesRenderer* r) const;
};
using glesRendererHandle = std::unique_ptr<glesRenderer, glesRendererDeleter>;

// Error text: "could not set up OpenGL ES 3 shaders".
result<glesRendererHandle> newGlesRenderer();

// Copies the atlas's pixels into the renderer's atlas texture (made on first use, and the same
// texture for every later generation, so draw lists made before the upload stay valid) and sets
// atlas.texture. Error text: "could not upload the font atlas".
result<> uploadFontAtlas(glesRenderer& r, glyphAtlas& atlas);

// The texture of `pic` as an ImTextureID, uploaded the first time this picture's pixels are seen
// and kept while they live; null when the picture has no pixels or the upload failed (the
// painter then skips the picture).
void* pictureTexture(glesRenderer& r, const picture& pic);

// Frees the GPU copies of pictures whose pixels are gone; call once per frame, after drawing.
void dropStalePictures(glesRenderer& r);

// What the bound canvas holds: nothing to rely on (none: there is no canvas, the frame goes to
// the window's framebuffer; fresh: a new one), or the last frame painted into it.
enum class canvasPixels { none, fresh, kept };

// Binds the canvas, a texture of `width` x `height` pixels behind a framebuffer, made anew when
// the size changes. A driver that cannot make one leaves the window's framebuffer bound, for good.
canvasPixels bindCanvas(glesRenderer& r, int width, int height);

// Copies the whole canvas to the window's framebuffer (nothing without a canvas), and leaves the
// window's framebuffer bound.
void presentCanvas(glesRenderer& r);

// Draws every command of every list with the renderer's state (blending on, no depth, stencil
// or face culling), then turns the scissor test off again so a following clear reaches the whole
// framebuffer. With `within`, each command's scissor is cut to that rectangle (pixels from the
// top-left), so only it is painted.
void renderDrawData(glesRenderer& r, const ImDrawData& data, const pixelRect* within = nullptr);

}  // namespace quillmar
