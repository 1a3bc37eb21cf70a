// The one ordered table of the picture decoder: each format is recognised by its first bytes, never by
// a file name. The first decoder that takes the bytes decides, also when it then fails: a damaged JPEG
// is not handed on to the BMP decoder. Bytes that no entry recognises (PNG, WBMP, OTA bitmap, anything
// else) are refused as not being a picture of these formats, so that the module's own decoders get
// them.
#include <cstring>

#include "platform/codecs/picture.h"

namespace pv::codecs {
namespace {

bool LooksLikeJpeg(const uint8_t* data, size_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;  // SOI, then a marker
}

bool LooksLikeBmp(const uint8_t* data, size_t size) {
  return size >= 2 && data[0] == 'B' && data[1] == 'M';  // BITMAPFILEHEADER.bfType
}

bool LooksLikeGif(const uint8_t* data, size_t size) {
  return size >= 3 && std::memcmp(data, "GIF", 3) == 0;  // the decoder checks the version itself
}

struct Format {
  bool (*looksLike)(const uint8_t* data, size_t size);
  DecodeResult (*decode)(const uint8_t* data, size_t size, DecodedPicture* out);
};

constexpr Format kFormats[] = {
    {LooksLikeJpeg, DecodeJpeg},
    {LooksLikeBmp, DecodeBmp},
    {LooksLikeGif, DecodeGif},
};

}  // namespace

bool MayBePicture(const uint8_t* data, size_t size) {
  if (data == nullptr) return false;
  for (const Format& format : kFormats) {
    if (format.looksLike(data, size)) return true;
  }
  return false;
}

DecodeResult DecodePicture(const uint8_t* data, size_t size, DecodedPicture* out) {
  if (data == nullptr || out == nullptr) return DecodeResult::kNotThisFormat;
  for (const Format& format : kFormats) {
    if (!format.looksLike(data, size)) continue;
    const DecodeResult result = format.decode(data, size, out);
    if (result != DecodeResult::kNotThisFormat) return result;
  }
  return DecodeResult::kNotThisFormat;
}

}  // namespace pv::codecs
