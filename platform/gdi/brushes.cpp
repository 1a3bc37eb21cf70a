// Brushes, rectangle fills and reading a pixel.
#include <algorithm>
#include <optional>

#include "platform/core/calls.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/objects.h"
#include "platform/gdi/rows.h"

namespace pv::gdi {
namespace {

// COLORREF keeps red in its low byte, while the row functions take blue there, so red and blue
// swap places. RGB(255, 128, 0) is 0x000080FF and comes out as 0x00FF8000; the top byte stays
// zero.
uint32_t BgraOf(COLORREF c) {
  return uint32_t(GetBValue(c)) | uint32_t(GetGValue(c)) << 8 | uint32_t(GetRValue(c)) << 16;
}

}  // namespace
}  // namespace pv::gdi

PVAPI HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  if (pv::EnterCall("CreateSolidBrush")) return nullptr;
  auto brush = std::make_unique<pv::gdi::BrushObject>();
  brush->color = color;
  HBRUSH h = static_cast<HBRUSH>(pv::InsertObject(std::move(brush)));
  if (!h) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return h;
}

PVAPI int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  if (pv::EnterCall("FillRect")) return 0;
  pv::gdi::Surface* s = pv::gdi::DcSurface(hDC);
  const auto* brush = pv::Lookup<pv::gdi::BrushObject>(hbr);
  if (!s || !brush) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!lprc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The right and bottom edges are outside the rectangle.
  const int left = int(std::max<LONG>(lprc->left, 0));
  const int top = int(std::max<LONG>(lprc->top, 0));
  const int right = int(std::min<LONG>(lprc->right, s->width));
  const int bottom = int(std::min<LONG>(lprc->bottom, s->height));
  // An empty, reversed or wholly clipped rectangle counts as success with nothing drawn. Past this
  // test, row `top` is known to exist.
  if (left >= right || top >= bottom) return 1;

  // Every pixel has the same colour, so one filled chunk serves each step of the loop below,
  // whatever its x.
  uint32_t colour[pv::gdi::kPixelChunk];
  std::fill(std::begin(colour), std::end(colour), pv::gdi::BgraOf(brush->color));
  std::optional<pv::gdi::NearestColour> nearest;
  if (s->bpp <= 8) nearest.emplace(s->palette.data(), int(s->palette.size()));
  uint8_t* first = s->Row(top);
  // Only the top row goes through colour conversion. A width of 600 takes chunks of 256, 256 and
  // 88 pixels.
  for (int x = left; x < right; x += pv::gdi::kPixelChunk) {
    const int n = std::min(right - x, pv::gdi::kPixelChunk);
    pv::gdi::WriteRowBgra(first, s->bpp, nearest ? &*nearest : nullptr, x, n, colour);
  }
  // The other rows copy the finished top row at the same x, so the palette search is not repeated
  // for them.
  for (int y = top + 1; y < bottom; ++y) pv::gdi::CopyRowSameDepth(s->Row(y), left, first, left, right - left, s->bpp);
  return 1;
}

PVAPI COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
  if (pv::EnterCall("GetPixel")) return CLR_INVALID;
  const pv::gdi::Surface* s = pv::gdi::DcSurface(hdc);
  // Coordinates are not clipped here: a point outside the surface has no pixel to read, and the
  // last error stays as it was.
  if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return CLR_INVALID;
  uint32_t v;
  pv::gdi::ReadRowBgra(s->Row(y), s->bpp, s->palette.data(), x, 1, &v);
  return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}
