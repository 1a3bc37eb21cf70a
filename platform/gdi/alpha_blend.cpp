// AlphaBlend with a constant alpha: argument checks and clipping, an optional resampling step through
// the stretch code, then a row loop over the blend primitive.
#include <algorithm>
#include <cstring>

#include "platform/core/calls.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/objects.h"
#include "platform/gdi/rows.h"
#include "platform/gdi/stretch_plan.h"

namespace pv::gdi {
namespace {

// Reads `count` pixels as words; a 32-bit row keeps its fourth byte, which AlphaBlend blends too.
void ReadWords(const Surface& s, int y, int x, int count, uint32_t* out) {
  if (s.bpp == 32) {
    std::memcpy(out, s.Row(y) + size_t(x) * 4, size_t(count) * 4);
  } else {
    ReadRowBgra(s.Row(y), s.bpp, s.palette.data(), x, count, out);
  }
}

// Blends the w x h block at (sx, sy) of `src`, which lies inside `src`, onto (x, y) of `dst`, clipped
// to `dst`. `src` may be `dst`: each source row is read whole before its target row is written, and
// the rows go in the order that reads every source row before it is overwritten.
[[nodiscard]] bool BlendBlock(Surface& dst, int x, int y, int w, int h, const Surface& src, int sx, int sy,
                              unsigned alpha) {
  const int64_t left = std::max<int64_t>(x, 0), right = std::min<int64_t>(int64_t(x) + w, dst.width);
  const int64_t top = std::max<int64_t>(y, 0), bottom = std::min<int64_t>(int64_t(y) + h, dst.height);
  if (left >= right || top >= bottom) return true;
  const int count = int(right - left);
  const int srcX = int(sx + (left - x));
  const int64_t shift = int64_t(sy) - y;
  auto srcWords = TryAllocate<uint32_t>(size_t(count));
  auto dstWords = TryAllocate<uint32_t>(size_t(count));
  if (!srcWords || !dstWords) return false;
  NearestColour nearest(dst.palette.data(), int(dst.palette.size()));
  const bool upwards = &dst == &src && shift < 0;
  for (int64_t k = 0; k < bottom - top; ++k) {
    const int ty = int(upwards ? bottom - 1 - k : top + k);
    ReadWords(src, int(ty + shift), srcX, count, srcWords.get());
    ReadWords(dst, ty, int(left), count, dstWords.get());
    BlendRowConstant(dstWords.get(), srcWords.get(), count, alpha);
    if (dst.bpp == 32) {
      std::memcpy(dst.Row(ty) + size_t(left) * 4, dstWords.get(), size_t(count) * 4);
    } else {
      WriteRowBgra(dst.Row(ty), dst.bpp, &nearest, int(left), count, dstWords.get());
    }
  }
  return true;
}

bool InRange(int v) { return v >= -kMaxStretchCoordinate && v <= kMaxStretchCoordinate; }

}  // namespace
}  // namespace pv::gdi

// Only a constant alpha (AlphaFormat 0) for now. The source rectangle must lie inside the source
// bitmap, as Windows requires; the target is clipped to its surface. Extents must be positive. Unequal
// sizes resample the source first as StretchBlt does in the target DC's stretch mode.
PVAPI BOOL WINAPI AlphaBlend(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc,
                             int xoriginSrc, int yoriginSrc, int wSrc, int hSrc, BLENDFUNCTION ftn) {
  if (pv::EnterCall("AlphaBlend")) return FALSE;
  pv::gdi::DcState* state = nullptr;
  pv::gdi::Surface* target = pv::gdi::DcSurface(hdcDest, &state);
  const pv::gdi::Surface* source = pv::gdi::DcSurface(hdcSrc);
  if (!target || !source || !state) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  bool valid = ftn.BlendOp == AC_SRC_OVER && ftn.BlendFlags == 0 && ftn.AlphaFormat == 0 && wDest > 0 && hDest > 0 &&
               wSrc > 0 && hSrc > 0;
  for (int v : {xoriginDest, yoriginDest, wDest, hDest, xoriginSrc, yoriginSrc, wSrc, hSrc}) {
    valid = valid && pv::gdi::InRange(v);
  }
  valid = valid && xoriginSrc >= 0 && yoriginSrc >= 0 && int64_t(xoriginSrc) + wSrc <= source->width &&
          int64_t(yoriginSrc) + hSrc <= source->height;
  if (!valid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const unsigned alpha = ftn.SourceConstantAlpha;
  if (wDest == wSrc && hDest == hSrc) {
    return pv::gdi::BlendBlock(*target, xoriginDest, yoriginDest, wDest, hDest, *source, xoriginSrc, yoriginSrc,
                               alpha)
               ? TRUE
               : FALSE;
  }

  // Resampled into a 32-bit surface the size of the visible target, then blended 1:1.
  const int left = std::max(xoriginDest, 0), top = std::max(yoriginDest, 0);
  const int right = int(std::min<int64_t>(int64_t(xoriginDest) + wDest, target->width));
  const int bottom = int(std::min<int64_t>(int64_t(yoriginDest) + hDest, target->height));
  if (left >= right || top >= bottom) return TRUE;
  auto scaled = pv::gdi::MakeSurface(right - left, bottom - top, 32, false);
  if (!scaled) return FALSE;
  const auto filter =
      state->stretchMode == HALFTONE ? pv::gdi::StretchFilter::kAreaAverage : pv::gdi::StretchFilter::kNearest;
  if (!pv::gdi::StretchBlock(*scaled, xoriginDest - left, yoriginDest - top, wDest, hDest, *source, xoriginSrc,
                             yoriginSrc, wSrc, hSrc, filter)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return pv::gdi::BlendBlock(*target, left, top, right - left, bottom - top, *scaled, 0, 0, alpha) ? TRUE : FALSE;
}
