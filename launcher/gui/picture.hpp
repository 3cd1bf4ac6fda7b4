// Decoded pictures: RGBA pixels that the painter can draw. The GPU copy is made by the window
// backend the first time a picture is painted, so layouts and tests never touch the GPU.
//
// Index:
//   picture          shared, immutable RGBA pixels, straight alpha; empty means "no picture"
//   hasPicture       the picture holds pixels
//   pictureFromRGBA  wraps width x height x 4 bytes, row by row from the top
//   decodePNG        decodes PNG bytes (stb_image) into a picture
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "app/error.hpp"

namespace quillmar {

// Cheap to copy: copies share the pixels. The pixels never change after creation, so the GPU
// copy made for one picture serves every copy of it.
struct picture {
    int width = 0;
    int height = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> rgba;  // width * height * 4 bytes, or null
};

// True when the picture has pixels (a picture that failed to load is empty).
inline bool hasPicture(const picture& p) { return p.rgba != nullptr && p.width > 0 && p.height > 0; }

// A picture over `pixels` (width * height * 4 bytes). Error when the size does not match or a
// dimension is not positive: "picture of WxH needs N bytes, got M".
result<picture> pictureFromRGBA(int width, int height, std::vector<std::uint8_t> pixels);

// Decodes a PNG file's bytes to RGBA. Error text: "decode PNG: <decoder's reason>".
// Safe on several threads at once: stb_image keeps its failure reason per thread (the system's
// libstb is built with its thread-local reason), and nothing here sets its global options.
result<picture> decodePNG(std::span<const std::byte> bytes);

}  // namespace quillmar
