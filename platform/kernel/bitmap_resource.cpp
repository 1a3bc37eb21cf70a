// LoadBitmapA: a bitmap resource, a packed DIB as a .res file holds it (BITMAPINFOHEADER, colour
// table, bits; no BITMAPFILEHEADER), made into a device-dependent bitmap of the screen's format.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/core/calls.h"
#include "platform/core/reader.h"
#include "platform/gdi/bitmap_info.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/objects.h"
#include "platform/gdi/rows.h"
#include "platform/kernel/modules.h"

namespace pv::kernel {
namespace {

// The part of a packed DIB that NormalizeBitmapInfo may read: the largest header (BITMAPV5HEADER)
// and the three BI_BITFIELDS masks, which follow a 40-byte header or lie inside a larger one.
constexpr size_t kInfoHeaderBytes = 40;
constexpr size_t kMaskBytes = 12;
constexpr size_t kLargestHeadBytes = 124 + kMaskBytes;

// As on Windows with a true-colour display: LoadBitmap makes a bitmap compatible with the screen.
constexpr int kScreenBpp = gdi::kScreenBpp;

struct alignas(8) DibHead {
  uint8_t bytes[kLargestHeadBytes] = {};
};

// Where the parts of a packed DIB lie; every offset and length is inside the resource's bytes.
struct PackedDib {
  gdi::DibFormat format;
  RGBQUAD palette[256] = {};  // the colour table widened to 1 << bpp entries, the rest black
  const uint8_t* bits = nullptr;
};

[[nodiscard]] bool ParsePackedDib(const std::string& bytes, PackedDib* out) {
  DibHead head;
  std::memcpy(head.bytes, bytes.data(), std::min(bytes.size(), sizeof head.bytes));
  const auto* info = reinterpret_cast<const BITMAPINFO*>(head.bytes);
  // The padding of a short resource is caught below: the header must lie inside the real bytes.
  if (!gdi::NormalizeBitmapInfo(info, &out->format)) return false;
  const gdi::DibFormat& f = out->format;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  size_t headerEnd = h.biSize;
  if (h.biCompression == BI_BITFIELDS) headerEnd = std::max(headerEnd, kInfoHeaderBytes + kMaskBytes);
  // Deeper formats may carry a table of biClrUsed colours too (for palette devices); it is skipped.
  size_t tableEntries = h.biClrUsed;
  if (f.bpp <= 8) {
    if (h.biClrUsed > (DWORD(1) << f.bpp)) return false;  // the bits would start past the table we read
    tableEntries = size_t(f.colourCount);
  }
  size_t tableBytes, bitsOffset, end;
  if (!CheckedMul(tableEntries, sizeof(RGBQUAD), &tableBytes) || !CheckedAdd(headerEnd, tableBytes, &bitsOffset) ||
      !CheckedAdd(bitsOffset, f.imageBytes, &end) || end > bytes.size()) {
    return false;
  }
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (f.bpp <= 8) std::memcpy(out->palette, data + f.colourOffset, size_t(f.colourCount) * sizeof(RGBQUAD));
  out->bits = data + bitsOffset;
  return true;
}

// 16-bit DIB rows are 5-5-5 after NormalizeBitmapInfo; the row primitives have no 16-bit depth.
void Read555(const uint8_t* row, int x, int count, uint32_t* out) {
  auto expand = [](unsigned v) { return uint32_t((v << 3) | (v >> 2)); };
  const uint8_t* p = row + size_t(x) * 2;
  for (int i = 0; i < count; ++i, p += 2) {
    const unsigned v = unsigned(p[0]) | unsigned(p[1]) << 8;
    out[i] = expand(v & 31) | expand((v >> 5) & 31) << 8 | expand((v >> 10) & 31) << 16;
  }
}

HBITMAP MakeBitmap(const PackedDib& dib) {
  const gdi::DibFormat& f = dib.format;
  auto surface = gdi::MakeSurface(f.width, f.height, kScreenBpp, false);
  if (!surface) return nullptr;  // MakeSurface has set the error
  uint32_t pixels[gdi::kPixelChunk];
  for (int y = 0; y < f.height; ++y) {
    const int line = f.topDown ? y : f.height - 1 - y;
    const uint8_t* src = dib.bits + size_t(line) * f.stride;
    uint8_t* dst = surface->Row(y);
    for (int x = 0; x < f.width; x += gdi::kPixelChunk) {
      const int n = std::min(f.width - x, gdi::kPixelChunk);
      if (f.bpp == 16) {
        Read555(src, x, n, pixels);
      } else {
        gdi::ReadRowBgra(src, f.bpp, dib.palette, x, n, pixels);
      }
      gdi::WriteRowBgra(dst, kScreenBpp, nullptr, x, n, pixels);
    }
  }
  auto bitmap = std::make_unique<gdi::BitmapObject>();
  bitmap->surface = std::move(surface);
  HBITMAP h = static_cast<HBITMAP>(InsertObject(std::move(bitmap)));
  if (!h) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return h;
}

}  // namespace
}  // namespace pv::kernel

PVAPI HBITMAP WINAPI LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName) {
  if (pv::EnterCall("LoadBitmapA")) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // A null instance asks Windows for its OEM bitmaps, which this platform does not have.
  if (!hInstance || !lpBitmapName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string bytes;
  DWORD error = ERROR_SUCCESS;
  if (!pv::kernel::CopyResource(hInstance, RT_BITMAP, lpBitmapName, &bytes, &error)) {
    SetLastError(error);
    return nullptr;
  }
  auto dib = std::make_unique<pv::kernel::PackedDib>();
  if (!pv::kernel::ParsePackedDib(bytes, dib.get())) {
    SetLastError(ERROR_INVALID_BITMAP);
    return nullptr;
  }
  return pv::kernel::MakeBitmap(*dib);
}
