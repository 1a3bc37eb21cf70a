// SetDIBits and GetDIBits: rows between a bitmap and a caller's buffer in any DIB format.
//
// DIB scan line s (counted from the bottom of a bottom-up DIB, from the top of a top-down one) meets
// the bitmap row s rows from the same edge; row k of the caller's buffer is scan line start + k. The
// lines run up to the smaller of the two heights and the columns up to the smaller of the two widths;
// nothing outside both is read or written.
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/core/calls.h"
#include "platform/core/reader.h"
#include "platform/gdi/bitmap_info.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/objects.h"
#include "platform/gdi/rows.h"

namespace pv::gdi {
namespace {

constexpr int kMaxPaletteEntries = 256;

// One side of a transfer: the row format and what converting into or out of it needs.
struct RowSide {
  int bpp = 0;
  const RGBQUAD* palette = nullptr;  // 1 << bpp entries, to read a paletted row
  NearestColour* nearest = nullptr;  // to write a paletted row
};

// 16-bit DIB rows are 5-5-5; the surfaces have no 16-bit depth, so these two live here.
uint32_t Expand5(unsigned v) { return (v << 3) | (v >> 2); }

void Read555(const uint8_t* row, int x, int count, uint32_t* out) {
  const uint8_t* p = row + size_t(x) * 2;
  for (int i = 0; i < count; ++i, p += 2) {
    const unsigned v = unsigned(p[0]) | unsigned(p[1]) << 8;
    out[i] = Expand5(v & 31) | Expand5((v >> 5) & 31) << 8 | Expand5((v >> 10) & 31) << 16;
  }
}

void Write555(uint8_t* row, int x, int count, const uint32_t* in) {
  uint8_t* p = row + size_t(x) * 2;
  for (int i = 0; i < count; ++i, p += 2) {
    const uint32_t c = in[i];
    const unsigned v = ((c >> 3) & 31) | ((c >> 11) & 31) << 5 | ((c >> 19) & 31) << 10;
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
  }
}

// Copies the first `count` pixels of `src` onto the first `count` of `dst`: bit for bit when `raw`
// (one depth, one palette), else through BGRA.
void TransferRow(uint8_t* dst, const RowSide& to, const uint8_t* src, const RowSide& from, int count, bool raw) {
  if (raw) {
    if (to.bpp >= 8) {
      std::memcpy(dst, src, size_t(count) * size_t(to.bpp / 8));
    } else {
      CopyRowSameDepth(dst, 0, src, 0, count, to.bpp);
    }
    return;
  }
  if (from.bpp == 32 && to.bpp == 24) {
    Row32To24(dst, src, count);
    return;
  }
  uint32_t pixels[kPixelChunk];
  for (int x = 0; x < count; x += kPixelChunk) {
    const int n = std::min(count - x, kPixelChunk);
    if (from.bpp == 16) {
      Read555(src, x, n, pixels);
    } else {
      ReadRowBgra(src, from.bpp, from.palette, x, n, pixels);
    }
    if (to.bpp == 16) {
      Write555(dst, x, n, pixels);
    } else {
      WriteRowBgra(dst, to.bpp, to.nearest, x, n, pixels);
    }
  }
}

bool SameColours(const RGBQUAD* a, const RGBQUAD* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i].rgbRed != b[i].rgbRed || a[i].rgbGreen != b[i].rgbGreen || a[i].rgbBlue != b[i].rgbBlue) return false;
  }
  return true;
}

struct Lines {
  UINT first = 0;
  UINT count = 0;
};

Lines ClipLines(UINT start, UINT cLines, const DibFormat& f, const Surface& s) {
  const UINT limit = UINT(std::min(f.height, s.height));
  if (start >= limit) return {};
  return {start, std::min(cLines, limit - start)};
}

int BitmapRow(const Surface& s, const DibFormat& f, UINT line) {
  return f.topDown ? int(line) : s.height - 1 - int(line);
}

// The bitmap behind a handle, with the error set when there is none.
Surface* BitmapSurface(HBITMAP hbm) {
  auto* bitmap = Lookup<BitmapObject>(hbm);
  if (!bitmap || !bitmap->surface) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return bitmap->surface.get();
}

// GetDIBits with no buffer and no depth: describe the bitmap in its own format.
int DescribeBitmap(const Surface& s, BITMAPINFOHEADER* h) {
  size_t bytes;
  if (!CheckedMul(s.stride, size_t(s.height), &bytes) || bytes > 0xFFFFFFFFu) return 0;
  h->biWidth = s.width;
  h->biHeight = s.height;
  h->biPlanes = 1;
  h->biBitCount = WORD(s.bpp);
  h->biCompression = BI_RGB;
  h->biSizeImage = DWORD(bytes);
  h->biClrUsed = 0;
  h->biClrImportant = 0;
  return s.height;
}

}  // namespace
}  // namespace pv::gdi

using pv::gdi::DibFormat;
using pv::gdi::RowSide;
using pv::gdi::Surface;

// Win32 refuses SetDIBits into a bitmap that is selected into a DC; we allow it, as the DIB engine
// draws the same memory either way.
PVAPI int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits, const BITMAPINFO* lpbmi,
                           UINT ColorUse) {
  if (pv::EnterCall("SetDIBits")) return 0;
  if (hdc && !pv::gdi::IsDc(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  Surface* s = pv::gdi::BitmapSurface(hbm);
  if (!s) return 0;
  DibFormat f;
  if (!lpBits || ColorUse != DIB_RGB_COLORS || !pv::gdi::NormalizeBitmapInfo(lpbmi, &f)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const pv::gdi::Lines lines = pv::gdi::ClipLines(start, cLines, f, *s);
  if (lines.count == 0) return 0;

  RGBQUAD table[pv::gdi::kMaxPaletteEntries] = {};  // the DIB's colours, black beyond its table
  RowSide from{f.bpp, nullptr, nullptr};
  bool raw = f.bpp == s->bpp;
  if (f.bpp <= 8) {
    std::memcpy(table, pv::gdi::DibColours(lpbmi, f), sizeof(RGBQUAD) * size_t(f.colourCount));
    from.palette = table;
    raw = raw && pv::gdi::SameColours(table, s->palette.data(), s->palette.size());
  }
  std::optional<pv::gdi::NearestColour> nearest;
  if (!raw && s->bpp <= 8) nearest.emplace(s->palette.data(), int(s->palette.size()));
  const RowSide to{s->bpp, s->palette.data(), nearest ? &*nearest : nullptr};

  const int width = std::min(f.width, s->width);
  const BYTE* src = static_cast<const BYTE*>(lpBits);
  for (UINT k = 0; k < lines.count; ++k, src += f.stride) {
    pv::gdi::TransferRow(s->Row(pv::gdi::BitmapRow(*s, f, lines.first + k)), to, src, from, width, raw);
  }
  return int(lines.count);
}

PVAPI int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
                           UINT usage) {
  if (pv::EnterCall("GetDIBits")) return 0;
  if (!pv::gdi::IsDc(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const Surface* s = pv::gdi::BitmapSurface(hbm);
  if (!s) return 0;
  if (!lpbmi || usage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!lpvBits && lpbmi->bmiHeader.biBitCount == 0) {
    if (lpbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return pv::gdi::DescribeBitmap(*s, &lpbmi->bmiHeader);
  }
  DibFormat f;
  if (!pv::gdi::NormalizeBitmapInfo(lpbmi, &f)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }

  // A paletted format gets the bitmap's colours when the depths agree, else the default palette of
  // that depth; either way as many entries as the caller's table holds.
  RGBQUAD table[pv::gdi::kMaxPaletteEntries] = {};
  if (f.bpp <= 8) {
    const RGBQUAD* colours = s->bpp == f.bpp ? s->palette.data() : pv::gdi::DefaultPalette(f.bpp);
    std::memcpy(table, colours, sizeof(RGBQUAD) * size_t(f.colourCount));
    std::memcpy(pv::gdi::DibColours(lpbmi, f), table, sizeof(RGBQUAD) * size_t(f.colourCount));
  }
  if (!lpvBits) {
    if (f.imageBytes > 0xFFFFFFFFu) return 0;
    lpbmi->bmiHeader.biSizeImage = DWORD(f.imageBytes);
    return s->height;
  }
  const pv::gdi::Lines lines = pv::gdi::ClipLines(start, cLines, f, *s);
  if (lines.count == 0) return 0;
  // As Windows does, the header that describes the bits is told their size too.
  if (f.imageBytes <= 0xFFFFFFFFu) lpbmi->bmiHeader.biSizeImage = DWORD(f.imageBytes);

  const bool raw = f.bpp == s->bpp && (f.bpp > 8 || f.colourCount == (1 << f.bpp));
  std::optional<pv::gdi::NearestColour> nearest;
  if (!raw && f.bpp <= 8) nearest.emplace(table, f.colourCount);
  const RowSide from{s->bpp, s->palette.data(), nullptr};
  const RowSide to{f.bpp, table, nearest ? &*nearest : nullptr};

  const int width = std::min(f.width, s->width);
  BYTE* dst = static_cast<BYTE*>(lpvBits);
  for (UINT k = 0; k < lines.count; ++k, dst += f.stride) {
    pv::gdi::TransferRow(dst, to, s->Row(pv::gdi::BitmapRow(*s, f, lines.first + k)), from, width, raw);
  }
  return int(lines.count);
}
