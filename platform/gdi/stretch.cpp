// StretchBlt: argument checks, normalisation and clipping, then one of the two resampling kernels.
#include <algorithm>
#include <cstring>

#include "platform/core/calls.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/objects.h"
#include "platform/gdi/stretch_plan.h"

namespace pv::gdi {
namespace {

bool InRange(int v) { return v >= -kMaxStretchCoordinate && v <= kMaxStretchCoordinate; }

// A negative extent names the pixels (pos + len, pos], the position itself included, as the system
// does (a row mirrored into itself is StretchBlt(w - 1, -w)), and runs that axis backwards.
StretchAxis MakeAxis(int pos, int len, int srcPos, int srcLen, int dstSize, int srcSize) {
  StretchAxis a;
  a.dst = len < 0 ? int64_t(pos) + len + 1 : pos;
  a.dstLen = len < 0 ? -int64_t(len) : len;
  a.src = srcLen < 0 ? int64_t(srcPos) + srcLen + 1 : srcPos;
  a.srcLen = srcLen < 0 ? -int64_t(srcLen) : srcLen;
  a.mirror = (len < 0) != (srcLen < 0);
  a.visFirst = int(std::max<int64_t>(a.dst, 0));
  a.visEnd = int(std::min<int64_t>(a.dst + a.dstLen, dstSize));
  a.srcSize = srcSize;
  return a;
}

bool Visible(const StretchAxis& a) {
  return a.visFirst < a.visEnd && a.src < a.srcSize && a.src + a.srcLen > 0;
}

bool InsideSource(const StretchAxis& a) { return a.src >= 0 && a.src + a.srcLen <= a.srcSize; }

}  // namespace

bool StretchBlock(Surface& dst, int x, int y, int w, int h, const Surface& src, int sx, int sy, int sw, int sh,
                  StretchFilter filter) {
  if (w == 0 || h == 0 || sw == 0 || sh == 0) return false;
  for (int v : {x, y, w, h, sx, sy, sw, sh}) {
    if (!InRange(v)) return false;
  }
  StretchPlan plan;
  plan.x = MakeAxis(x, w, sx, sw, dst.width, src.width);
  plan.y = MakeAxis(y, h, sy, sh, dst.height, src.height);
  if (!Visible(plan.x) || !Visible(plan.y)) return true;

  // Unscaled and upright, both filters give every target pixel its one source pixel, which is what
  // the plain copy does (except between 32-bit surfaces, where it keeps the fourth byte).
  if (plan.x.dstLen == plan.x.srcLen && plan.y.dstLen == plan.y.srcLen && !plan.x.mirror && !plan.y.mirror &&
      InsideSource(plan.x) && InsideSource(plan.y) && !(src.bpp == 32 && dst.bpp == 32)) {
    CopyBlock(dst, int(plan.x.dst), int(plan.y.dst), int(plan.x.dstLen), int(plan.y.dstLen), src, int(plan.x.src),
              int(plan.y.src));
    return true;
  }

  plan.dst = &dst;
  plan.src.bpp = src.bpp;
  plan.src.palette = src.palette.data();
  plan.src.paletteSize = src.palette.size();
  std::unique_ptr<uint8_t[]> copy;
  if (&src == &dst) {
    // Reading the source while the target rows are being written would mix old and new pixels, so
    // the source rows that the kernels may read (those of the source rectangle on the surface) are
    // taken aside first.
    const int first = int(std::max<int64_t>(plan.y.src, 0));
    const int end = int(std::min<int64_t>(plan.y.src + plan.y.srcLen, src.height));
    copy = TryAllocate<uint8_t>(src.stride * size_t(end - first));
    if (!copy) return false;
    for (int r = first; r < end; ++r) std::memcpy(&copy[size_t(r - first) * src.stride], src.Row(r), src.stride);
    plan.src.base = copy.get();
    plan.src.pitch = ptrdiff_t(src.stride);
    plan.src.firstRow = first;
  } else {
    plan.src.base = src.Row(0);
    plan.src.pitch = src.bottomUp ? -ptrdiff_t(src.stride) : ptrdiff_t(src.stride);
    plan.src.firstRow = 0;
  }
  return filter == StretchFilter::kAreaAverage ? StretchAreaAverage(plan) : StretchNearest(plan);
}

}  // namespace pv::gdi

PVAPI BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                             int wSrc, int hSrc, DWORD rop) {
  if (pv::EnterCall("StretchBlt")) return FALSE;
  if (rop != SRCCOPY) return FALSE;
  pv::gdi::DcState* state = nullptr;
  pv::gdi::Surface* target = pv::gdi::DcSurface(hdcDest, &state);
  const pv::gdi::Surface* source = pv::gdi::DcSurface(hdcSrc);
  if (!target || !source || !state) return FALSE;
  const auto filter =
      state->stretchMode == HALFTONE ? pv::gdi::StretchFilter::kAreaAverage : pv::gdi::StretchFilter::kNearest;
  return pv::gdi::StretchBlock(*target, xDest, yDest, wDest, hDest, *source, xSrc, ySrc, wSrc, hSrc, filter) ? TRUE
                                                                                                          : FALSE;
}
