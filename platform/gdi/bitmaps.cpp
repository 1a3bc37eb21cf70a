// Making bitmaps: compatible with a DC, device-dependent from bits, and DIB sections.
#include <cstring>

#include "platform/core/calls.h"
#include "platform/gdi/bitmap_info.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/objects.h"

namespace pv::gdi {
namespace {

HBITMAP InsertBitmap(std::unique_ptr<Surface> surface, bool isDibSection) {
  if (!surface) return nullptr;  // MakeSurface has set the error
  auto bitmap = std::make_unique<BitmapObject>();
  bitmap->surface = std::move(surface);
  bitmap->isDibSection = isDibSection;
  HBITMAP h = static_cast<HBITMAP>(InsertObject(std::move(bitmap)));
  if (!h) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return h;
}

// Win32 answers a zero extent with a 1 x 1 monochrome bitmap. Ours is a new one (not the stock
// bitmap), which the caller deletes as any other.
HBITMAP ZeroExtentBitmap() { return InsertBitmap(MakeSurface(1, 1, 1, false), false); }

bool IsBitmapDepth(UINT bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32; }

}  // namespace
}  // namespace pv::gdi

// Device-dependent bitmaps are stored top-down.
PVAPI HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  if (pv::EnterCall("CreateCompatibleBitmap")) return nullptr;
  const pv::gdi::Surface* format = pv::gdi::DcSurface(hdc);
  if (!format) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (cx < 0 || cy < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (cx == 0 || cy == 0) return pv::gdi::ZeroExtentBitmap();
  // The DC's pixel format: the screen's is 24 bits (kScreenBpp), a window's 32; a memory DC's is that
  // of its bitmap, palette included (so a fresh memory DC, holding the stock bitmap, gives monochrome).
  const RGBQUAD* palette = format->palette.empty() ? nullptr : format->palette.data();
  return pv::gdi::InsertBitmap(pv::gdi::MakeSurface(cx, cy, format->bpp, false, palette, format->palette.size()),
                               false);
}

// Bit counts other than 1, 4, 8, 24 and 32 are refused: rounding them up would misread lpBits.
PVAPI HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits) {
  if (pv::EnterCall("CreateBitmap")) return nullptr;
  if (nPlanes != 1 || nWidth < 0 || nHeight < 0 || !pv::gdi::IsBitmapDepth(nBitCount)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (nWidth == 0 || nHeight == 0) return pv::gdi::ZeroExtentBitmap();
  auto surface = pv::gdi::MakeSurface(nWidth, nHeight, int(nBitCount), false);
  if (!surface) return nullptr;
  if (lpBits) {
    // The caller's rows are word-aligned; ours are the longer DIB rows, so each fits.
    size_t rowBytes;
    if (!pv::gdi::DdbRowBytes(nWidth, int(nBitCount), &rowBytes)) return nullptr;
    const BYTE* src = static_cast<const BYTE*>(lpBits);
    for (int y = 0; y < nHeight; ++y, src += rowBytes) std::memcpy(surface->Row(y), src, rowBytes);
  }
  return pv::gdi::InsertBitmap(std::move(surface), false);
}

PVAPI HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                                      DWORD offset) {
  if (ppvBits) *ppvBits = nullptr;
  if (pv::EnterCall("CreateDIBSection")) return nullptr;
  if (hdc && !pv::gdi::IsDc(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Colour tables of palette indices and memory of file mappings are not offered.
  pv::gdi::DibFormat f;
  if (usage != DIB_RGB_COLORS || hSection || !pv::gdi::NormalizeBitmapInfo(pbmi, &f) || f.bpp == 16) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const RGBQUAD* colours = f.colourCount ? pv::gdi::DibColours(pbmi, f) : nullptr;
  auto surface = pv::gdi::MakeSurface(f.width, f.height, f.bpp, !f.topDown, colours, size_t(f.colourCount));
  if (!surface) return nullptr;
  void* bits = surface->memory.get();
  HBITMAP h = pv::gdi::InsertBitmap(std::move(surface), true);
  if (h && ppvBits) *ppvBits = bits;
  return h;
}
