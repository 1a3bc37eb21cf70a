// BitBlt: the unscaled copy between two device contexts.
#include <algorithm>
#include <cstring>

#include "platform/core/calls.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/objects.h"
#include "platform/gdi/pixels24.h"
#include "platform/gdi/rows.h"
#include "platform/gdi/stretch_plan.h"

namespace pv::gdi {
namespace {

// Sixteen pixels a step from three 16-byte loads, which read exactly their 48 bytes. Then each pixel
// but the last is moved as one 4-byte word: the load takes the next pixel's first byte along (masked
// off). The last pixel goes byte by byte so that nothing past the run is read.
void Row24To32(uint8_t* dst, const uint8_t* src, int count) {
  int i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= count; i += 16, dst += 64, src += 48) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
    const __m128i p0 = a;                                                  // bytes 0 to 11
    const __m128i p1 = _mm_or_si128(_mm_srli_si128(a, 12), _mm_slli_si128(b, 4));  // 12 to 23
    const __m128i p2 = _mm_or_si128(_mm_srli_si128(b, 8), _mm_slli_si128(c, 8));   // 24 to 35
    const __m128i p3 = _mm_srli_si128(c, 4);                               // 36 to 47
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), Spread24(p0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), Spread24(p1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), Spread24(p2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48), Spread24(p3));
  }
#endif
  for (; i + 1 < count; ++i, dst += 4, src += 3) {
    uint32_t v;
    std::memcpy(&v, src, 4);
    v &= 0x00FFFFFFu;  // little-endian: B, G, R and a fourth byte of 0
    std::memcpy(dst, &v, 4);
  }
  if (i < count) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    dst[3] = 0;
  }
}

// Each pixel but the last is moved as one 4-byte word: the store on the 24-bit side writes one byte
// too many, which the next pixel's store overwrites.
void Row32To24(uint8_t* dst, const uint8_t* src, int count) {
  int i = 0;
  for (; i + 1 < count; ++i, dst += 3, src += 4) std::memcpy(dst, src, 4);
  if (i < count) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
  }
}

// One clipped axis of a copy: target pixels [first, end) take source pixels from first + shift on.
struct CopySpan {
  int first = 0;
  int end = 0;
  int shift = 0;
};

// Clips the block [pos, pos + len) of the target against the target's size and, moved by the
// offset to the source, against the source's size.
CopySpan ClipSpan(int pos, int len, int srcPos, int dstSize, int srcSize) {
  int64_t first = pos, end = int64_t(pos) + len;
  const int64_t shift = int64_t(srcPos) - pos;
  if (len < 0) {
    first = end;
    end = pos;
  }
  first = std::max({first, int64_t(0), -shift});
  end = std::min({end, int64_t(dstSize), int64_t(srcSize) - shift});
  if (first >= end) return {};
  return {int(first), int(end), int(shift)};
}

}  // namespace

void CopyBlock(Surface& dst, int x, int y, int cx, int cy, const Surface& src, int sx, int sy) {
  const CopySpan cols = ClipSpan(x, cx, sx, dst.width, src.width);
  const CopySpan rows = ClipSpan(y, cy, sy, dst.height, src.height);
  if (cols.first >= cols.end || rows.first >= rows.end) return;

  const int count = cols.end - cols.first;
  const int srcX = cols.first + cols.shift;
  const bool rawCopy =
      dst.bpp == src.bpp && SameColours(src.palette.data(), src.palette.size(), dst.palette);
  NearestColour nearest(dst.palette.data(), int(dst.palette.size()));
  uint32_t words[kPixelChunk];

  // Within one surface a block moving down is copied from its bottom row up, so that every source
  // row is read before the copy overwrites it.
  const bool upwards = &dst == &src && rows.shift < 0;
  for (int k = 0; k < rows.end - rows.first; ++k) {
    const int ty = upwards ? rows.end - 1 - k : rows.first + k;
    uint8_t* to = dst.Row(ty);
    const uint8_t* from = src.Row(ty + rows.shift);
    if (rawCopy) {
      CopyRowSameDepth(to, cols.first, from, srcX, count, dst.bpp);
    } else if (src.bpp == 24 && dst.bpp == 32) {
      Row24To32(to + size_t(cols.first) * 4, from + size_t(srcX) * 3, count);
    } else if (src.bpp == 32 && dst.bpp == 24) {
      Row32To24(to + size_t(cols.first) * 3, from + size_t(srcX) * 4, count);
    } else {
      for (int done = 0; done < count; done += kPixelChunk) {
        const int n = std::min(kPixelChunk, count - done);
        ReadRowBgra(from, src.bpp, src.palette.data(), srcX + done, n, words);
        WriteRowBgra(to, dst.bpp, &nearest, cols.first + done, n, words);
      }
    }
  }
}

}  // namespace pv::gdi

PVAPI BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  if (pv::EnterCall("BitBlt")) return FALSE;
  if (rop != SRCCOPY) return FALSE;
  pv::gdi::Surface* target = pv::gdi::DcSurface(hdc);
  const pv::gdi::Surface* source = pv::gdi::DcSurface(hdcSrc);
  if (!target || !source) return FALSE;
  pv::gdi::CopyBlock(*target, x, y, cx, cy, *source, x1, y1);
  return TRUE;
}
