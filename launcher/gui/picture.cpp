#include "gui/picture.hpp"

#include <stb_image.h>

#include <climits>
#include <cstring>
#include <string>

namespace quillmar {

result<picture> pictureFromRGBA(int width, int height, std::vector<std::uint8_t> pixels) {
    const std::size_t need =
        width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 : 0;
    if (need == 0 || pixels.size() != need) {
        return fail("picture of " + std::to_string(width) + "x" + std::to_string(height) + " needs " +
                    std::to_string(need) + " bytes, got " + std::to_string(pixels.size()));
    }
    return picture{width, height, std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels))};
}

result<picture> decodePNG(std::span<const std::byte> bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return fail("decode PNG: file too large");
    // Only PNG is accepted: stb_image would also take JPEG, BMP and others.
    static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < sizeof signature || std::memcmp(bytes.data(), signature, sizeof signature) != 0) {
        return fail("decode PNG: not a PNG file");
    }
    int w = 0, h = 0, channels = 0;
    unsigned char* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                                static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (data == nullptr) {
        const char* reason = stbi_failure_reason();
        return fail(std::string("decode PNG: ") + (reason != nullptr ? reason : "unknown error"));
    }
    std::vector<std::uint8_t> pixels(data, data + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(data);
    return pictureFromRGBA(w, h, std::move(pixels));
}

}  // namespace quillmar
