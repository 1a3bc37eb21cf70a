// The PNG export of the store: the frame's bottom-up blue, green, red rows of `stride` bytes through
// libpng's write interface as 8-bit RGB, the top row first, with an sBIT chunk of 8 bits a colour.
//
// libpng reports an error by a longjmp into the function that armed it: WritePng holds no object with
// a destructor, keeps what the write needs in a record of its caller, and the caller releases the
// structures, the row pointers and the file on every path.
#include <png.h>

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "bitmaputil/store/ByteReader.h"
#include "bitmaputil/ZBitmapUtil.h"
#include "bitmaputil/export/ReplacedFile.h"
#include "bitmaputil/export/WrittenFile.h"

namespace {

constexpr int kBitDepth = 8;
constexpr png_byte kSignificantBits = 8;

struct PngWrite {
  std::FILE* file;
  png_structp png;
  png_infop info;
  png_bytepp rows;  // `height` pointers, freed as soon as the image data is written
  const BYTE* buffer;
  png_uint_32 width;
  png_uint_32 height;
  size_t stride;
};

bool WritePng(PngWrite* w) {
  if (setjmp(png_jmpbuf(w->png)) != 0) return false;
  png_init_io(w->png, w->file);
  png_set_IHDR(w->png, w->info, w->width, w->height, kBitDepth, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_color_8 significant{};
  significant.red = kSignificantBits;
  significant.green = kSignificantBits;
  significant.blue = kSignificantBits;
  png_set_sBIT(w->png, w->info, &significant);
  png_write_info(w->png, w->info);
  png_set_bgr(w->png);
  // Row i of the file is buffer row height - 1 - i. The library copies each row before it transforms
  // it, so the frame buffer is only read.
  for (png_uint_32 i = 0; i < w->height; ++i) {
    w->rows[i] = const_cast<png_bytep>(w->buffer + size_t(w->height - 1 - i) * w->stride);
  }
  png_write_image(w->png, w->rows);
  std::free(w->rows);
  w->rows = nullptr;
  png_write_end(w->png, w->info);
  return true;
}

}  // namespace

int CZBitmapUtil::SavePNGFile(const BYTE* buffer, FrameTable* table, const char* path) {
  if (buffer == nullptr || table == nullptr || table->header == nullptr || path == nullptr) return 0;
  const LONG width = table->header->bmiHeader.biWidth;
  const LONG height = table->header->bmiHeader.biHeight;
  size_t pointerBytes = 0;
  if (!FrameRowsFitTable(width, height, *table) || !CheckedMul(size_t(height), sizeof(png_bytep), &pointerBytes)) {
    return 0;
  }

  PngWrite w{};
  w.buffer = buffer;
  w.width = png_uint_32(width);
  w.height = png_uint_32(height);
  w.stride = size_t(table->stride);
  CReplacedFile target(path);
  w.file = std::fopen(target.Path(), "wb");
  if (w.file == nullptr) return 0;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (w.png != nullptr) w.info = png_create_info_struct(w.png);
  if (w.info != nullptr) w.rows = static_cast<png_bytepp>(std::malloc(pointerBytes == 0 ? 1 : pointerBytes));
  const bool written = w.rows != nullptr && WritePng(&w);
  std::free(w.rows);
  if (w.png != nullptr) png_destroy_write_struct(&w.png, w.info != nullptr ? &w.info : nullptr);
  // A close that fails may have lost the last bytes of the file.
  const bool closed = std::fclose(w.file) == 0;
  if (!written || !closed || !target.Commit()) return 0;

  const long size = MeasureWrittenFile(path);
  if (size < 0 || size > INT_MAX) {
    lastError = kErrorCannotOpen;
    return 0;
  }
  return int(size);
}
