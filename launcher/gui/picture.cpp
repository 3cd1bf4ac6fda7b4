#include "gui/picture.hpp"

#include <png.h>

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
    return picture{width, height, std::make_shared<picturePixels>(std::move(pixels))};
}

result<picture> decodePNG(std::span<const std::byte> bytes) {
    // Only PNG is accepted, by its signature, before the decoder sees anything.
    static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < sizeof signature || std::memcmp(bytes.data(), signature, sizeof signature) != 0) {
        return fail("decode PNG: not a PNG file");
    }
    // libpng's simplified reader decodes straight into the picture's own pixels: no second
    // buffer for the whole image and no copy, which is most of what decoding the background
    // costs at start (and of the start's peak memory).
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const auto reason = [&image] { return std::string("decode PNG: ") + image.message; };
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) return fail(reason());
    image.format = PNG_FORMAT_RGBA;
    const std::size_t size = static_cast<std::size_t>(image.width) * image.height * 4;
    if (image.width > static_cast<png_uint_32>(INT_MAX / 4) || image.height > static_cast<png_uint_32>(INT_MAX / 4) ||
        size / 4 / image.width != image.height || size > static_cast<std::size_t>(INT_MAX)) {
        png_image_free(&image);
        return fail("decode PNG: " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                    " pixels is too large");
    }
    std::vector<std::uint8_t> pixels(size);
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return fail(reason());
    return pictureFromRGBA(static_cast<int>(image.width), static_cast<int>(image.height), std::move(pixels));
}

}  // namespace quillmar
