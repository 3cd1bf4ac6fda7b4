// Turns a resolved frame into Dear ImGui draw commands (vertices, indices, textures and scissor
// rectangles). CPU only: the window backend hands the result to the OpenGL ES 3 renderer
// (gles_renderer.hpp); tests can inspect the vertices directly.
//
// Index:
//   textureLookup     the GPU texture of a picture (null: not available, the picture is skipped)
//   drawTarget        an ImDrawList with the shared data it needs, reused every frame
//   drawTargetDeleter frees one (for std::unique_ptr)
//   newDrawTarget     creates one
//   drawListOf        the ImDrawList of a target (after drawPainted: this frame's commands)
//   drawPainted       fills the target's draw list from a resolved frame
#pragma once

#include <functional>
#include <memory>

#include "gui/fonts.hpp"
#include "gui/ops.hpp"

struct ImDrawList;

namespace quillmar {

using textureLookup = std::function<void*(const picture&)>;

struct drawTarget;
struct drawTargetDeleter {
    void operator()(drawTarget* t) const;
};

std::unique_ptr<drawTarget, drawTargetDeleter> newDrawTarget();

ImDrawList& drawListOf(drawTarget& target);

// Clears the target and records `frame`: fills, strokes, lines and gradients and text use the
// font atlas's texture (glyphs and its white pixel), pictures their own. Shapes under a rounded
// clip are cut to it as polygons; everything is scissored to its rectangle clips.
void drawPainted(const paintedFrame& frame, fontCollection& fonts, drawTarget& target, const textureLookup& textures);

}  // namespace quillmar
