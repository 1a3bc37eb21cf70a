// The description of a device-independent bitmap (a BITMAPINFO from the caller), checked once where it
// enters the platform.
//
// After NormalizeBitmapInfo succeeds, code that reads or writes the DIB may assume:
//  - width and height are at least 1; height is the magnitude of biHeight and topDown its sign
//    (negative: scan line 0 is the top row);
//  - bpp is 1, 4, 8, 16, 24 or 32, the pixels are uncompressed, and 16 bits means 5-5-5 (X, R, G, B
//    from the top bit down); BI_BITFIELDS headers had exactly the masks of these layouts;
//  - stride is the DIB stride and imageBytes = stride * height did not overflow;
//  - for bpp <= 8, colourCount is between 1 and 1 << bpp: biClrUsed, or 1 << bpp when biClrUsed is 0
//    or too large; the table starts colourOffset (= biSize) bytes after the start of the header. For
//    deeper formats colourCount is 0.
// Nothing beyond the first 40 bytes of a larger (V4, V5) header is read, except the masks that those
// headers keep at the same place where a 40-byte header is followed by them.
#pragma once

#include <cstddef>

#include "platform/win32.h"

namespace pv::gdi {

struct DibFormat {
  int width = 0;
  int height = 0;
  bool topDown = false;
  int bpp = 0;
  size_t stride = 0;
  size_t imageBytes = 0;
  size_t colourOffset = 0;
  int colourCount = 0;
};

[[nodiscard]] bool NormalizeBitmapInfo(const BITMAPINFO* info, DibFormat* out);

// The colour table of a normalised DIB description.
inline const RGBQUAD* DibColours(const BITMAPINFO* info, const DibFormat& f) {
  return reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(info) + f.colourOffset);
}
inline RGBQUAD* DibColours(BITMAPINFO* info, const DibFormat& f) {
  return reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(info) + f.colourOffset);
}

}  // namespace pv::gdi
