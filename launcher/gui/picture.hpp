// Decoded pictures: RGBA pixels that the painter can draw. The GPU copy is made by the window
// backend the first time a picture is painted, so layouts and tests never touch the GPU.
//
// The picture record itself (picture, hasPicture: shared, immutable RGBA pixels, straight alpha;
// empty means "no picture") is a plain record of app/control_state.hpp.
//
// Index:
//   pictureFromRGBA  wraps width x height x 4 bytes, row by row from the top
//   decodePNG        decodes PNG bytes (stb_image) into a picture
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "app/control_state.hpp"
#include "app/error.hpp"

namespace quillmar {

// A picture over `pixels` (width * height * 4 bytes). Error when the size does not match or a
// dimension is not positive: "picture of WxH needs N bytes, got M".
result<picture> pictureFromRGBA(int width, int height, std::vector<std::uint8_t> pixels);

// Decodes a PNG file's bytes to RGBA. Error text: "decode PNG: <decoder's reason>".
// Not thread-safe (the decoder keeps its failure reason in a global): decode on one thread.
result<picture> decodePNG(std::span<const std::byte> bytes);

}  // namespace quillmar
