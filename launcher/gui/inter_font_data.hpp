// The bytes of Inter Regular and Inter Bold, read at build time from the font files CMake found
// among the system's fonts (fonts-inter); the generated inter_font_data.cpp in the build tree
// defines them.
//
// Index:
//   interRegularData   Inter-Regular.otf
//   interBoldData      Inter-Bold.otf
#pragma once

#include <span>

namespace quillmar {

std::span<const unsigned char> interRegularData();
std::span<const unsigned char> interBoldData();

}  // namespace quillmar
