// BitBlt: the unscaled copy between two device contexts.
#include <algorithm>
#include <cstring>

#include "platform/core/calls.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/objects.h"
#include "platform/gdi/rows.h"
#include "platform/gdi/stretch_plan.h"

namespace pv::gdi {
namespace {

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
