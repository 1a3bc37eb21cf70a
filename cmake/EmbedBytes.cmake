# Writes a C++ source that holds the bytes of one file as a constant array: the module's resources,
# the pictavo command's default sample.
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=kSymbol -P EmbedBytes.cmake
# The source defines `extern const unsigned char NAME[]` and `extern const size_t NAMESize`.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line (the regular expressions of CMake have no counted repetition).
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n  " bytes "${bytes}")
get_filename_component(source "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Made at build time from ${source}; do not edit.\n"
  "#include <cstddef>\n\n"
  "extern const unsigned char ${NAME}[];\n"
  "extern const size_t ${NAME}Size;\n\n"
  "// One byte more than the file, so that an empty file still makes an array; not part of the size.\n"
  "const unsigned char ${NAME}[] = {\n  ${bytes}0x00};\n"
  "const size_t ${NAME}Size = ${size};\n")
# Only a changed text touches the output, so that nothing is rebuilt in vain.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
