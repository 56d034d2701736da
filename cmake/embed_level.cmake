# embed_level.cmake: writes the source that compiles a level file into the
# program as BUILTIN_LEVEL_TEXT (level.h), byte for byte.
#
#   cmake -DINPUT=levels/six-rooms.toml -DOUTPUT=builtin_level.cpp -P embed_level.cmake

file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 row)
string(REGEX REPLACE "(${row})" "\\1\n    " bytes "${bytes}")
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT}.new
"// builtin_level.cpp: made by the build from levels/${name}; do not edit.\n"
"\n"
"#include \"level.h\"\n"
"\n"
"const unsigned char BUILTIN_LEVEL_TEXT[] = {\n"
"    ${bytes}\n"
"};\n"
"const size_t BUILTIN_LEVEL_SIZE = ${size};\n")
file(RENAME ${OUTPUT}.new ${OUTPUT})
