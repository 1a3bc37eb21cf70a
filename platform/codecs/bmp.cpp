// The picture decoder's BMP entry: layout from the headers, a 32-bit surface from the one factory,
// then the plain-row or run-length walk. The picture is drawn opaque: an alpha channel of 32-bit or
// alpha-bitfield files is not carried, and BMP pictures have no transparent pixels.
#include "platform/codecs/bmp_format.h"

namespace pv::codecs {
namespace bmp {

BmpStatus DecodeBmpDetailed(const uint8_t* data, size_t size, DecodedPicture* out) {
  BmpLayout layout;
  BmpStatus status = ReadBmpLayout(data, size, &layout);
  if (status != BmpStatus::kOk) return status;

  std::unique_ptr<gdi::Surface> surface = gdi::MakeSurface(layout.width, layout.height, 32, false);
  if (!surface) return BmpStatus::kNoSurface;

  ByteReader in(data, size);
  status = layout.encoding == BmpEncoding::kRows ? DecodeBmpRows(layout, in, surface.get())
                                                 : DecodeBmpRle(layout, in, surface.get());
  if (status != BmpStatus::kOk) return status;
  out->surface = std::move(surface);
  out->transparent.clear();
  return BmpStatus::kOk;
}

}  // namespace bmp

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
