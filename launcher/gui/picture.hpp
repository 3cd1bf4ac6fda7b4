// Decoded pictures: RGBA pixels that the painter can draw. The GPU copy is made by the window
// backend the first time a picture is painted, so layouts and tests never touch the GPU.
//
// Index:
//   picturePixels    the pixels every copy of a picture shares; they may be let go once on the GPU
//   picture          shared RGBA pixels, straight alpha, and their size; empty means "no picture"
//   hasPicture       the picture is there (its pixels may have been let go after their upload)
//   pictureFromRGBA  wraps width x height x 4 bytes, row by row from the top
//   decodePNG        decodes PNG bytes (libpng) into a picture
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "app/error.hpp"

namespace quillmar {

// The pixels of a picture, shared by all its copies. They never change; a picture that only the
// window draws may let them go once the GPU holds its own copy (releaseOnceUploaded), which keeps
// a large background from being held twice. Safe to use from several threads.
class picturePixels {
public:
    explicit picturePixels(std::vector<std::uint8_t> bytes)
        : held(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}

    // The bytes, or null once they were let go. The pointer keeps them alive while it is held.
    std::shared_ptr<const std::vector<std::uint8_t>> bytes() const {
        std::lock_guard lock(mu);
        return held;
    }

    // Lets the bytes go as soon as the GPU has its copy (the window's renderer does it).
    void releaseOnceUploaded() { releasable = true; }
    bool releasedOnceUploaded() const { return releasable; }

    // Lets the bytes go; holders of bytes() keep theirs until they drop them.
    void release() {
        std::lock_guard lock(mu);
        held.reset();
    }

private:
    mutable std::mutex mu;
    std::shared_ptr<const std::vector<std::uint8_t>> held;
    std::atomic<bool> releasable{false};
};

// Cheap to copy: copies share the pixels, so the GPU copy made for one picture serves every copy
// of it. The size stays when the pixels are let go.
struct picture {
    int width = 0;
    int height = 0;
    std::shared_ptr<picturePixels> rgba;  // width * height * 4 bytes, or null
};

// True when the picture is there (a picture that failed to load is empty), even once its pixels
// were let go after their upload.
inline bool hasPicture(const picture& p) { return p.rgba != nullptr && p.width > 0 && p.height > 0; }

// A picture over `pixels` (width * height * 4 bytes). Error when the size does not match or a
// dimension is not positive: "picture of WxH needs N bytes, got M".
result<picture> pictureFromRGBA(int width, int height, std::vector<std::uint8_t> pixels);

// Decodes a PNG file's bytes to RGBA. Error text: "decode PNG: <decoder's reason>".
// Safe on several threads at once: each call has its own decoder state. A picture with a gamma
// of its own is converted to sRGB, as every other picture is drawn.
result<picture> decodePNG(std::span<const std::byte> bytes);

}  // namespace quillmar
