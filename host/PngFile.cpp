#include "host/PngFile.h"

#include <cerrno>
#include <cstdio>
#include <vector>

// After <cstdio>: png.h wants FILE declared.
#include <png.h>

#include "host/FileCheck.h"
#include "host/SystemFiles.h"

namespace pictavo {
namespace {

// The command's failure line says what went wrong; libpng's own texts would be a second one.
[[noreturn]] void SilentError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void SilentWarning(png_structp, png_const_charp) {}

// Kept free of objects with destructors: libpng reports errors by longjmp back into this frame.
bool EncodeRows(FILE* file, const RgbPicture& picture, png_bytep* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  // Snapshots are written after every frame: speed matters more than the last byte of size.
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const RgbPicture& picture, std::string* reason) {
  std::vector<png_bytep> rows(size_t(picture.height));
  for (int y = 0; y < picture.height; ++y) {
    rows[size_t(y)] = const_cast<png_bytep>(picture.rgb.data() + size_t(y) * size_t(picture.width) * 3);
  }
  FILE* file = OpenFile(path, "wb");
  if (file == nullptr) {
    *reason = "cannot be written (" + DescribeErrno(errno) + ")";
    return false;
  }
  const bool encoded = EncodeRows(file, picture, rows.data());
  const int writeError = std::ferror(file) ? errno : 0;
  const bool closed = std::fclose(file) == 0;
  if (!encoded || !closed || writeError != 0) {
    std::error_code removeError;
    *reason = "cannot be written (" + (writeError != 0 ? DescribeErrno(writeError) : std::string("write failed")) + ")";
    std::filesystem::remove(FileSystemPath(path), removeError);
    return false;
  }
  return true;
}

}  // namespace pictavo
