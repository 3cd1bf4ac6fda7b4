#include "gui/gles_renderer.hpp"

#include <GLES3/gl3.h>
#include <imgui.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "gui/glyph_atlas.hpp"

namespace quillmar {

namespace {

// A picture's texture, with a weak reference to its pixels to notice when the picture is gone.
struct pictureUpload {
    GLuint texture = 0;
    std::weak_ptr<picturePixels> pixels;
};

}  // namespace

struct glesRenderer {
    GLuint program = 0;
    GLint projection = -1;  // uniform locations
    GLint sampler = -1;
    GLuint vertexArray = 0;
    GLuint vertices = 0;
    GLuint indices = 0;
    GLuint atlas = 0;
    int atlasWidth = 0, atlasHeight = 0;            // the atlas texture's size
    std::map<const void*, pictureUpload> pictures;  // keyed by the pixels' address
    // The canvas: the frame is painted here and copied to the window, so that it keeps last
    // frame's pixels for a frame that repaints only what changed.
    GLuint canvasFramebuffer = 0;
    GLuint canvasTexture = 0;
    int canvasWidth = 0, canvasHeight = 0;
    bool canvasUnavailable = false;  // the driver could not make one: frames go to the window whole
};

namespace {

// Attribute locations, fixed in the vertex shader.
constexpr GLuint positionAttribute = 0;
constexpr GLuint uvAttribute = 1;
constexpr GLuint colorAttribute = 2;

constexpr const char* vertexShader = R"(#version 300 es
precision highp float;
layout (location = 0) in vec2 position;
layout (location = 1) in vec2 uv;
layout (location = 2) in vec4 color;
uniform mat4 projection;
out vec2 fragmentUv;
out vec4 fragmentColor;
void main() {
    fragmentUv = uv;
    fragmentColor = color;
    gl_Position = projection * vec4(position, 0.0, 1.0);
}
)";

// Vertex colour times the texel: glyphs and the atlas's white pixel tint, pictures show as they are.
// Medium precision is plenty for 8-bit colours and is what ImGui's example renderers use; Mesa's
// llvmpipe rounds highp one step differently in some pixels, so this keeps the window's pixels.
constexpr const char* fragmentShader = R"(#version 300 es
precision mediump float;
uniform sampler2D picture;
in vec2 fragmentUv;
in vec4 fragmentColor;
layout (location = 0) out vec4 outColor;
void main() {
    outColor = fragmentColor * texture(picture, fragmentUv);
}
)";

void* textureId(GLuint texture) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(texture)); }
GLuint glTexture(void* id) { return static_cast<GLuint>(reinterpret_cast<std::intptr_t>(id)); }

GLuint compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    if (shader == 0) return 0;
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint linkProgram() {
    const GLuint vs = compile(GL_VERTEX_SHADER, vertexShader);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentShader);
    GLuint program = vs != 0 && fs != 0 ? glCreateProgram() : 0;
    if (program != 0) {
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        glDetachShader(program, vs);
        glDetachShader(program, fs);
        if (ok != GL_TRUE) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    if (vs != 0) glDeleteShader(vs);
    if (fs != 0) glDeleteShader(fs);
    return program;
}

// A 2D texture sampled linearly, without mipmaps, holding `width` x `height` RGBA pixels; 0 when
// the upload failed.
GLuint uploadRgba(const std::uint8_t* pixels, int width, int height) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

// Points the three attributes at the bound vertex buffer, starting `first` vertices in. OpenGL
// ES 3.0 has no base-vertex draw call, so a command with a vertex offset moves the attributes.
void pointAttributesAt(std::size_t first) {
    const GLsizei stride = sizeof(ImDrawVert);
    const std::size_t base = first * sizeof(ImDrawVert);
    const auto at = [base](std::size_t member) { return reinterpret_cast<const void*>(base + member); };
    glVertexAttribPointer(positionAttribute, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(ImDrawVert, pos)));
    glVertexAttribPointer(uvAttribute, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(ImDrawVert, uv)));
    glVertexAttribPointer(colorAttribute, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(offsetof(ImDrawVert, col)));
}

// Column-major orthographic projection of the display rectangle onto clip space, y pointing down.
void setProjection(const glesRenderer& r, const ImDrawData& data) {
    const float left = data.DisplayPos.x, right = data.DisplayPos.x + data.DisplaySize.x;
    const float top = data.DisplayPos.y, bottom = data.DisplayPos.y + data.DisplaySize.y;
    // clang-format off
    const float m[16] = {
        2.0f / (right - left),           0,                               0,  0,
        0,                               2.0f / (top - bottom),           0,  0,
        0,                               0,                               -1, 0,
        (right + left) / (left - right), (top + bottom) / (bottom - top), 0,  1,
    };
    // clang-format on
    glUniformMatrix4fv(r.projection, 1, GL_FALSE, m);
}

void setState(const glesRenderer& r, const ImDrawData& data, int fbWidth, int fbHeight) {
    glViewport(0, 0, fbWidth, fbHeight);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);
    glUseProgram(r.program);
    glUniform1i(r.sampler, 0);
    glActiveTexture(GL_TEXTURE0);
    setProjection(r, data);
    glBindVertexArray(r.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, r.vertices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, r.indices);
}

}  // namespace

void freeCanvas(glesRenderer& r) {
    if (r.canvasFramebuffer != 0) glDeleteFramebuffers(1, &r.canvasFramebuffer);
    if (r.canvasTexture != 0) glDeleteTextures(1, &r.canvasTexture);
    r.canvasFramebuffer = r.canvasTexture = 0;
    r.canvasWidth = r.canvasHeight = 0;
}

void glesRendererDeleter::operator()(glesRenderer* r) const {
    if (r == nullptr) return;
    freeCanvas(*r);
    for (auto& [key, upload] : r->pictures)
        glDeleteTextures(1, &upload.texture);
    if (r->atlas != 0) glDeleteTextures(1, &r->atlas);
    if (r->vertices != 0) glDeleteBuffers(1, &r->vertices);
    if (r->indices != 0) glDeleteBuffers(1, &r->indices);
    if (r->vertexArray != 0) glDeleteVertexArrays(1, &r->vertexArray);
    if (r->program != 0) glDeleteProgram(r->program);
    delete r;
}

result<glesRendererHandle> newGlesRenderer() {
    glesRendererHandle r(new glesRenderer);
    r->program = linkProgram();
    if (r->program == 0) return fail("could not set up OpenGL ES 3 shaders");
    r->projection = glGetUniformLocation(r->program, "projection");
    r->sampler = glGetUniformLocation(r->program, "picture");
    glGenVertexArrays(1, &r->vertexArray);
    glGenBuffers(1, &r->vertices);
    glGenBuffers(1, &r->indices);
    // The vertex array remembers the attribute layout and the index buffer.
    glBindVertexArray(r->vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, r->vertices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, r->indices);
    glEnableVertexAttribArray(positionAttribute);
    glEnableVertexAttribArray(uvAttribute);
    glEnableVertexAttribArray(colorAttribute);
    pointAttributesAt(0);
    glBindVertexArray(0);
    if (glGetError() != GL_NO_ERROR || r->projection < 0 || r->sampler < 0)
        return fail("could not set up OpenGL ES 3 shaders");
    return r;
}

result<> uploadFontAtlas(glesRenderer& r, glyphAtlas& atlas) {
    if (atlas.rgba.size() != static_cast<std::size_t>(atlas.width) * static_cast<std::size_t>(atlas.height) * 4 ||
        atlas.rgba.empty())
        return fail("could not upload the font atlas");
    if (r.atlas == 0) {
        r.atlas = uploadRgba(atlas.rgba.data(), atlas.width, atlas.height);
        r.atlasWidth = atlas.width;
        r.atlasHeight = atlas.height;
    } else {
        glBindTexture(GL_TEXTURE_2D, r.atlas);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (r.atlasWidth == atlas.width && r.atlasHeight == atlas.height) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, atlas.width, atlas.height, GL_RGBA, GL_UNSIGNED_BYTE,
                            atlas.rgba.data());
        } else {  // the atlas grew: new storage for the same texture
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, atlas.width, atlas.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         atlas.rgba.data());
            r.atlasWidth = atlas.width;
            r.atlasHeight = atlas.height;
        }
        if (glGetError() != GL_NO_ERROR) return fail("could not upload the font atlas");
    }
    atlas.texture = textureId(r.atlas);
    if (r.atlas == 0) return fail("could not upload the font atlas");
    return {};
}

void* pictureTexture(glesRenderer& r, const picture& pic) {
    if (!hasPicture(pic)) return nullptr;
    const void* key = pic.rgba.get();
    if (auto it = r.pictures.find(key); it != r.pictures.end()) {
        if (!it->second.pixels.expired()) return textureId(it->second.texture);
        // New pixels at the address of pixels that are gone: the old texture is stale.
        glDeleteTextures(1, &it->second.texture);
        r.pictures.erase(it);
    }
    const auto pixels = pic.rgba->bytes();
    if (pixels == nullptr) return nullptr;  // let go before they were ever uploaded here
    // No mipmaps: the pictures are still images drawn at most about half their size (the
    // background) or larger than their pixels (the news cards), where linear filtering looks the
    // same, and building the mip chain of the background cost half a second of the first frame
    // on a software renderer.
    const GLuint texture = uploadRgba(pixels->data(), pic.width, pic.height);
    if (texture == 0) return nullptr;
    r.pictures[key] = pictureUpload{texture, pic.rgba};
    // The driver has its own copy now.
    if (pic.rgba->releasedOnceUploaded()) pic.rgba->release();
    return textureId(texture);
}

void dropStalePictures(glesRenderer& r) {
    for (auto it = r.pictures.begin(); it != r.pictures.end();) {
        if (it->second.pixels.expired()) {
            glDeleteTextures(1, &it->second.texture);
            it = r.pictures.erase(it);
        } else {
            ++it;
        }
    }
}

canvasPixels bindCanvas(glesRenderer& r, int width, int height) {
    if (r.canvasUnavailable || width <= 0 || height <= 0) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return canvasPixels::none;
    }
    if (r.canvasFramebuffer != 0 && r.canvasWidth == width && r.canvasHeight == height) {
        glBindFramebuffer(GL_FRAMEBUFFER, r.canvasFramebuffer);
        return canvasPixels::kept;
    }
    freeCanvas(r);
    glGenTextures(1, &r.canvasTexture);
    glBindTexture(GL_TEXTURE_2D, r.canvasTexture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
    glGenFramebuffers(1, &r.canvasFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, r.canvasFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, r.canvasTexture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || glGetError() != GL_NO_ERROR) {
        freeCanvas(r);
        r.canvasUnavailable = true;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return canvasPixels::none;
    }
    r.canvasWidth = width;
    r.canvasHeight = height;
    return canvasPixels::fresh;
}

void presentCanvas(glesRenderer& r) {
    if (r.canvasFramebuffer == 0) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, r.canvasFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, r.canvasWidth, r.canvasHeight, 0, 0, r.canvasWidth, r.canvasHeight, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void renderDrawData(glesRenderer& r, const ImDrawData& data, const pixelRect* within) {
    const int fbWidth = static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x);
    const int fbHeight = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
    if (fbWidth <= 0 || fbHeight <= 0) return;
    setState(r, data, fbWidth, fbHeight);
    const ImVec2 origin = data.DisplayPos, scale = data.FramebufferScale;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        const auto bytes = [](int count, std::size_t each) {
            return static_cast<GLsizeiptr>(static_cast<std::size_t>(count) * each);
        };
        glBufferData(GL_ARRAY_BUFFER, bytes(list.VtxBuffer.Size, sizeof(ImDrawVert)), list.VtxBuffer.Data,
                     GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, bytes(list.IdxBuffer.Size, sizeof(ImDrawIdx)), list.IdxBuffer.Data,
                     GL_STREAM_DRAW);
        unsigned int attributesAt = 0;
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback != nullptr || cmd.ElemCount == 0) continue;
            // The clip rectangle in framebuffer pixels; GL counts rows from the bottom.
            const float x0 = (cmd.ClipRect.x - origin.x) * scale.x, y0 = (cmd.ClipRect.y - origin.y) * scale.y;
            const float x1 = (cmd.ClipRect.z - origin.x) * scale.x, y1 = (cmd.ClipRect.w - origin.y) * scale.y;
            if (x1 <= x0 || y1 <= y0) continue;
            // The scissor in whole pixels, as ImGui's renderers cut it; then, from the top, cut to
            // the region being repainted.
            int left = static_cast<int>(x0), fromBottom = static_cast<int>(static_cast<float>(fbHeight) - y1);
            int width = static_cast<int>(x1 - x0), height = static_cast<int>(y1 - y0);
            if (within != nullptr) {
                const int top = std::max(fbHeight - fromBottom - height, within->y0);
                const int bottom = std::min(fbHeight - fromBottom, within->y1);
                const int right = std::min(left + width, within->x1);
                left = std::max(left, within->x0);
                if (right <= left || bottom <= top) continue;
                width = right - left;
                height = bottom - top;
                fromBottom = fbHeight - bottom;
            }
            glScissor(left, fromBottom, width, height);
            if (cmd.VtxOffset != attributesAt) {
                pointAttributesAt(cmd.VtxOffset);
                attributesAt = cmd.VtxOffset;
            }
            glBindTexture(GL_TEXTURE_2D, glTexture(cmd.GetTexID()));
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount),
                           sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(cmd.IdxOffset * sizeof(ImDrawIdx)));
        }
        if (attributesAt != 0) pointAttributesAt(0);
    }
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
}

}  // namespace quillmar
