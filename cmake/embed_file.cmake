# Script mode: writes IN's bytes as a C++ array named SYMBOL into OUT.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT}
  "#include <span>\n"
  "namespace corvel::resources {\n"
  "namespace { const unsigned char data[${size} + 1] = {${bytes}}; }\n"
  "extern const std::span<const unsigned char> ${SYMBOL};\n"
  "const std::span<const unsigned char> ${SYMBOL}{data, ${size}};\n"
  "}\n")
