// The picture decoder's BMP entry: layout from the headers, a surface of the picture depth from the
// one factory, then the plain-row or run-length walk; a file of plain rows also straight from the
// file, read a band at a time. The picture is drawn opaque: an alpha channel of 32-bit or
// alpha-bitfield files is not carried, and BMP pictures have no transparent pixels.
#include "platform/codecs/bmp_format.h"

namespace pv::codecs {
namespace bmp {

BmpStatus DecodeBmpDetailed(const uint8_t* data, size_t size, DecodedPicture* out) {
  BmpLayout layout;
  BmpStatus status = ReadBmpLayout(data, size, &layout);
  if (status != BmpStatus::kOk) return status;

  std::unique_ptr<gdi::Surface> surface = gdi::MakeSurface(layout.width, layout.height, kPictureBpp, false);
  if (!surface) return BmpStatus::kNoSurface;

  ByteReader in(data, size);
  status = layout.encoding == BmpEncoding::kRows ? DecodeBmpRows(layout, in, surface.get())
                                                 : DecodeBmpRle(layout, in, surface.get());
  if (status != BmpStatus::kOk) return status;
  out->surface = std::move(surface);
  out->transparent.clear();
  return BmpStatus::kOk;
}

BmpStatus DecodeBmpFileDetailed(std::FILE* file, size_t size, DecodedPicture* out) {
  uint8_t head[kHeadBytes];
  const size_t headSize = size < sizeof head ? size : sizeof head;
  if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(head, 1, headSize, file) != headSize) {
    return BmpStatus::kTruncatedHeader;
  }
  BmpLayout layout;
  BmpStatus status = ReadBmpLayout(head, headSize, size, &layout);
  if (status != BmpStatus::kOk) return status;
  if (layout.encoding != BmpEncoding::kRows) return BmpStatus::kBadCompression;

  std::unique_ptr<gdi::Surface> surface = gdi::MakeSurface(layout.width, layout.height, kPictureBpp, false);
  if (!surface) return BmpStatus::kNoSurface;
  status = DecodeBmpRowsFromFile(layout, file, surface.get());
  if (status != BmpStatus::kOk) return status;
  out->surface = std::move(surface);
  out->transparent.clear();
  return BmpStatus::kOk;
}

}  // namespace bmp

DecodeResult DecodeBmpFile(std::FILE* file, size_t size, DecodedPicture* out) {
  if (file == nullptr || out == nullptr) return DecodeResult::kNotThisFormat;
  switch (bmp::DecodeBmpFileDetailed(file, size, out)) {
    case bmp::BmpStatus::kOk:
      return DecodeResult::kDecoded;
    case bmp::BmpStatus::kNoSurface:
      return DecodeResult::kFailed;
    default:
      return DecodeResult::kNotThisFormat;
  }
}

DecodeResult DecodeBmp(const uint8_t* data, size_t size, DecodedPicture* out) {
  switch (bmp::DecodeBmpDetailed(data, size, out)) {
    case bmp::BmpStatus::kOk:
      return DecodeResult::kDecoded;
    case bmp::BmpStatus::kNotBmp:
      return DecodeResult::kNotThisFormat;
    default:
      return DecodeResult::kFailed;
  }
}

}  // namespace pv::codecs
