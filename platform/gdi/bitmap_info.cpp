/*
 * Turns a caller's bitmap header into a DibFormat, refusing any layout the drawing code does not
 * handle. Validation comes first, then the derived sizes, and `out` is written only once
 * everything has passed.
 */
#include "platform/gdi/bitmap_info.h"

#include <cstdint>
#include <cstring>

#include "platform/core/reader.h"
#include "platform/gdi/surface.h"

namespace pv::gdi {
namespace {

// The sizes of the headers we take: BITMAPINFOHEADER and up to BITMAPV5HEADER.
constexpr DWORD kInfoHeaderSize = 40;
constexpr DWORD kLargestInfoHeaderSize = 124;

struct Masks {
  DWORD red, green, blue;
};
constexpr Masks kMasks32 = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
constexpr Masks kMasks555 = {0x7C00u, 0x03E0u, 0x001Fu};

bool SameMasks(const Masks& a, const Masks& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

}  // namespace

bool NormalizeBitmapInfo(const BITMAPINFO* info, DibFormat* out) {
  if (!info) return false;
  BITMAPINFOHEADER h;
  std::memcpy(&h, &info->bmiHeader, sizeof h);
  if (h.biSize < kInfoHeaderSize || h.biSize > kLargestInfoHeaderSize) return false;
  // INT32_MIN has no positive counterpart, so negating it for the height below would overflow.
  if (h.biPlanes != 1 || h.biWidth < 1 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;

  const int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  if (h.biCompression == BI_BITFIELDS) {
    // The masks follow a 40-byte header and sit at the same offset inside the larger ones.
    Masks m;
    std::memcpy(&m, reinterpret_cast<const BYTE*>(info) + kInfoHeaderSize, sizeof m);
    // Only masks equal to these fixed layouts pass, so DibFormat needs no mask fields: bpp alone
    // tells the layout.
    if (!(bpp == 32 && SameMasks(m, kMasks32)) && !(bpp == 16 && SameMasks(m, kMasks555))) return false;
  } else if (h.biCompression != BI_RGB) {
    return false;
  }

  DibFormat f;
  f.width = h.biWidth;
  f.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  f.topDown = h.biHeight < 0;
  f.bpp = bpp;
  if (!DibStride(f.width, bpp, &f.stride) || !CheckedMul(f.stride, size_t(f.height), &f.imageBytes)) return false;
  f.colourOffset = h.biSize;
  if (bpp <= 8) {
    const DWORD entries = DWORD(1) << bpp;
    // At 8 bits, a biClrUsed of 16 gives 16 colours, while 0 or 300 gives 256; this keeps every
    // later table read within 1 << bpp entries.
    f.colourCount = int(h.biClrUsed == 0 || h.biClrUsed > entries ? entries : h.biClrUsed);
  }
  *out = f;
  return true;
}

}  // namespace pv::gdi
