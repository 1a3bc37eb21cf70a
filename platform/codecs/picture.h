// The picture decoder behind IPicture: recognises JPEG/JFIF, BMP and GIF by content and decodes the
// first picture into a surface of the screen's format (JPEG, BMP) or of 32 bits (GIF). Everything else
// (PNG, WBMP, OTA bitmap, random bytes) is refused as not being of these formats, so that the module's
// own decoders get it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/gdi/surface.h"

namespace pv::codecs {

// The depth of JPEG and BMP pictures: the screen's, so that a picture drawn whole into a frame
// compatible with the screen can hand its pixels over instead of being copied.
constexpr int kPictureBpp = gdi::kScreenBpp;
constexpr size_t kPictureBytesPerPixel = size_t(kPictureBpp) / 8;
static_assert(kPictureBpp == 24 || kPictureBpp == 32, "pictures are B, G, R or B, G, R, 0");

struct DecodedPicture {
  // kPictureBpp (JPEG, BMP) or 32 (GIF: B, G, R, 0) bits a pixel, rows top-down, made by
  // gdi::MakeSurface so that the allocation ceiling holds for every decoder.
  std::unique_ptr<gdi::Surface> surface;
  // Empty when every pixel is drawn; otherwise width * height bytes, row by row from the top, 1 where
  // the picture is transparent (Render leaves the target pixel untouched there).
  std::vector<uint8_t> transparent;
  // The data ended before the picture did: what is there is drawn, the rest is not.
  bool endedEarly = false;
};

enum class DecodeResult {
  kDecoded,        // *out holds the picture
  kNotThisFormat,  // the bytes are not of this decoder's format; another may try
  kFailed,         // of this format, but damaged, too large or unsupported
};

DecodeResult DecodeBmp(const uint8_t* data, size_t size, DecodedPicture* out);
DecodeResult DecodeJpeg(const uint8_t* data, size_t size, DecodedPicture* out);
DecodeResult DecodeGif(const uint8_t* data, size_t size, DecodedPicture* out);

// A BMP file of plain rows decoded as it is read, a band of rows at a time, so that the file is never
// in memory whole; `size` is the file's. kFailed when there is no memory for the picture;
// kNotThisFormat for every other failure (no such BMP, run-length data, a damaged or short file): the
// caller then reads the file whole and goes through the table below, which decides.
DecodeResult DecodeBmpFile(std::FILE* file, size_t size, DecodedPicture* out);

// The most leading bytes that any entry of the table looks at to recognise its format.
constexpr size_t kSniffBytes = 3;

// True when some entry of the table recognises these first bytes (at most kSniffBytes are read), so
// that a file that cannot be a picture of these formats is refused without being read whole.
bool MayBePicture(const uint8_t* data, size_t size);

// The ordered table of the decoders above: the first one that recognises the bytes decides.
DecodeResult DecodePicture(const uint8_t* data, size_t size, DecodedPicture* out);

}  // namespace pv::codecs
