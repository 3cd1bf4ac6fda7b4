# Writes a C++ source that holds the two Inter font files as byte arrays.
# Run as: cmake -DREGULAR=<otf> -DBOLD=<otf> -DOUT=<cpp> -P embed_fonts.cmake
function(byte_array path name out_var)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # Two hex digits per byte; 32 bytes per line keeps the generated file readable by tools.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
  set(${out_var} "const unsigned char ${name}[${size}] = {\n${bytes}\n};\n" PARENT_SCOPE)
endfunction()

byte_array("${REGULAR}" interRegular regular_array)
byte_array("${BOLD}" interBold bold_array)
file(WRITE "${OUT}.tmp" "// Generated from ${REGULAR} and ${BOLD}; do not edit.
#include \"gui/inter_font_data.hpp\"

namespace quillmar {
namespace {
${regular_array}
${bold_array}
}  // namespace

std::span<const unsigned char> interRegularData() { return interRegular; }
std::span<const unsigned char> interBoldData() { return interBold; }

}  // namespace quillmar
")
file(RENAME "${OUT}.tmp" "${OUT}")
