/*
 * Decodes and encodes PNG pictures through libpng, whose errors leave by longjmp. Reading opens
 * the file, lets DecodeRows take the header and set up the conversion to RGBA, calls back for row
 * memory once the size is known, then fills it. The vectors live in the caller's frame, so a jump
 * skips none of their destructors. Writing hands libpng pointers to rows the caller already holds,
 * and WritePngRgba adds the flush and the errno.
 */
#include "host/PngAlpha.h"

#include <cerrno>
#include <cstring>

// After <cstdio>: png.h wants FILE declared.
#include <png.h>

#include "host/SystemFiles.h"

namespace pictavo {
namespace {

// libpng's error text, kept for the reason; its warnings are no failure.
struct ReadState {
  char message[128] = {};
};

// libpng requires that its error function does not return, hence the jump to the setjmp in
// DecodeRows.
[[noreturn]] void KeepError(png_structp png, png_const_charp message) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  if (state != nullptr && message != nullptr) {
    // One byte less than the array is copied, so the zeroed last byte still ends a text of 127
    // characters or more.
    std::strncpy(state->message, message, sizeof state->message - 1);
  }
  png_longjmp(png, 1);
}
// With a null in its place libpng would print its warnings on standard error.
void IgnoreWarning(png_structp, png_const_charp) {}

// The user's words for libpng's texts: a read that found the end of the file, or anything else.
std::string ReasonOf(const char* message) {
  const std::string text = message;
  if (text.find("Read Error") != std::string::npos || text.find("Not enough") != std::string::npos ||
      text.find("end of") != std::string::npos || text.find("truncated") != std::string::npos) {
    return "the file is cut short";
  }
  // An empty text lands here too, as when libpng's structures could not be made.
  return "the picture data is damaged";
}

struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  bool hasAlpha = false;
};

// Kept free of objects with destructors: libpng reports errors by longjmp back into this frame. The
// rows are made by the caller once the header is known, through `makeRows`.
using MakeRows = png_bytep* (*)(const Header& header, void* context);

bool DecodeRows(FILE* file, ReadState* state, MakeRows makeRows, void* context, Header* header) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, KeepError, IgnoreWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // Neither png nor info is changed between setjmp and a later error, so both still hold good
  // values when the jump comes back here.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  const int colourType = png_get_color_type(png, info);
  // Asked before the conversions below, which give opaque pictures a fourth channel too. A palette
  // picture with a transparency chunk has no alpha bit in its colour type, so the chunk is tested
  // as well.
  header->hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, the transparency chunk to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  // Adds opaque alpha only where the expanded picture has none of its own.
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  // After the update a row must take 4 bytes a pixel, 400 for a width of 100; otherwise no rows
  // are made and the read fails.
  png_bytep* rows = png_get_rowbytes(png, info) == size_t(header->width) * 4 ? makeRows(*header, context) : nullptr;
  if (rows == nullptr) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_read_image(png, rows);
  // Reads on to the end chunk, so a file cut after its last row fails as well.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

struct RowsContext {
  size_t maxBytes;
  RgbaPicture* picture;
  std::vector<png_bytep> rows;
  bool tooLarge = false;
};

png_bytep* MakePictureRows(const Header& header, void* opaque) {
  auto* context = static_cast<RowsContext*>(opaque);
  const size_t width = header.width;
  const size_t height = header.height;
  // Divides rather than multiplies, so nothing can overflow. With maxBytes 1000 and height 10 the
  // limit is 1000 / 4 / 10 = 25: width 25 passes with exactly 1000 bytes, 26 is refused.
  if (width == 0 || height == 0 || width > context->maxBytes / 4 / height) {
    context->tooLarge = true;
    return nullptr;
  }
  RgbaPicture& picture = *context->picture;
  picture.rgba.assign(width * height * 4, 0);
  context->rows.resize(height);
  // These point into rgba, which must not be resized until decoding is over.
  for (size_t y = 0; y < height; ++y) context->rows[y] = picture.rgba.data() + y * width * 4;
  return context->rows.data();
}

[[noreturn]] void SilentError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

}  // namespace

PngRead ReadPngRgba(const std::string& path, size_t maxBytes, RgbaPicture* picture, std::string* reason) {
  FILE* file = OpenFile(path, "rb");
  if (file == nullptr) {
    *reason = "cannot be opened (" + std::string(std::strerror(errno)) + ")";
    return PngRead::kFailed;
  }
  ReadState state;
  RowsContext context{maxBytes, picture, {}};
  Header header;
  const bool decoded = DecodeRows(file, &state, MakePictureRows, &context, &header);
  std::fclose(file);
  if (!decoded) {
    // Drops rows that were decoded before the error.
    picture->rgba.clear();
    if (context.tooLarge) return PngRead::kTooLarge;
    *reason = ReasonOf(state.message);
    return PngRead::kFailed;
  }
  picture->width = int(header.width);
  picture->height = int(header.height);
  picture->hasAlpha = header.hasAlpha;
  return PngRead::kRead;
}

bool EncodePng(FILE* file, int width, int height, bool alpha, uint8_t* const* rows, int compressionLevel) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, IgnoreWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  if (compressionLevel >= 0) png_set_compression_level(png, compressionLevel);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, const_cast<png_bytepp>(rows));
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool WritePngRgba(FILE* file, const RgbaPicture& picture, int* error) {
  std::vector<uint8_t*> rows(size_t(picture.height));
  for (size_t y = 0; y < rows.size(); ++y) {
    rows[y] = const_cast<uint8_t*>(picture.rgba.data() + y * size_t(picture.width) * 4);
  }
  // Cleared so that an older errno is not reported when libpng refuses without a failed write.
  errno = 0;
  const bool encoded = EncodePng(file, picture.width, picture.height, true, rows.data(), -1);
  // Brings out write errors still waiting in the stream's buffer; the file stays open for the
  // caller.
  const bool flushed = std::fflush(file) == 0;
  *error = encoded && flushed ? 0 : errno;
  return encoded && flushed && std::ferror(file) == 0;
}

}  // namespace pictavo
