# Writes the C++ source that carries the default sample picture inside the pictavo command.
#   cmake -DINPUT=samples/anim.gif -DOUTPUT=DefaultSampleBytes.cpp -P EmbedSample.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
get_filename_component(source "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Made at build time from samples/${source}; do not edit.\n"
  "#include \"host/DefaultSample.h\"\n\n"
  "namespace pictavo {\n\n"
  "const char kDefaultSampleName[] = \"${source}\";\n"
  "const unsigned char kDefaultSample[] = {\n    ${bytes}0x00};  // one byte more than the file\n"
  "const size_t kDefaultSampleSize = ${size};\n\n"
  "}  // namespace pictavo\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
