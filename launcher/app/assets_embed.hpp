// The read-only "assets" tree compiled into the program: the background, the news pictures and
// the icon, read by path with forward slashes.
//
// Index:
//   embeddedFile    the bytes of one embedded file, or nothing when there is no such file
//   embeddedPaths   every embedded path, for tests and diagnostics
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quillmar {

std::optional<std::span<const std::byte>> embeddedFile(std::string_view path);  // "assets/bg.png"
std::vector<std::string_view> embeddedPaths();                                  // in a fixed order

}  // namespace quillmar
