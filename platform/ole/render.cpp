// IPicture::Render's drawing: an axis map per direction (which picture pixel each visible target pixel
// samples), then one pass over the visible rows with a row writer chosen once for the target's depth.
#include "platform/ole/render.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gdi/rows.h"

namespace pv::ole {
namespace {

// The sample position of a target pixel is a fraction whose numerator needs up to about 100 bits
// for the extreme extents a caller may pass; 64 bits are not enough.
#if defined(__SIZEOF_INT128__)
__extension__ typedef __int128 Wide;

// floor(num / den) for den > 0.
Wide FloorDiv(Wide num, Wide den) {
  Wide q = num / den;
  if (num % den != 0 && num < 0) --q;
  return q;
}
#else
// Exact for the extents that occur in practice; an index is range-checked all the same.
typedef long double Wide;

Wide FloorDiv(Wide num, Wide den) { return std::floor(num / den); }
#endif

constexpr uint32_t kColourMask = 0x00FFFFFFu;

// Which picture pixel each visible target pixel of one axis samples.
struct AxisMap {
  int first = 0;            // target coordinate of the first visible pixel
  std::vector<int> source;  // per visible target pixel: the picture index, or -1 outside the picture
};

// One axis. The target runs from `start` over `extent` pixels (negative: mirrored); the source
// rectangle runs from `from` over `span` HIMETRIC units, both counted in the direction of the picture's
// pixel indices; the picture has `pixels` pixels over `units` HIMETRIC; the target surface has
// `targetSize` pixels. Target pixel i samples the picture at
//   pixels * (from + (i + 0.5) * span / extent) / units,
// which for the whole picture is floor((i + 0.5) * pixels / extent).
AxisMap MapAxis(int64_t start, int64_t extent, int64_t from, int64_t span, int pixels, int64_t units,
                int targetSize) {
  if (extent < 0) {  // mirrored: the first target pixel takes the source rectangle's far end
    start += extent;
    extent = -extent;
    from += span;
    span = -span;
  }
  const int64_t lo = start < 0 ? -start : 0;
  const int64_t hi = extent < int64_t(targetSize) - start ? extent : int64_t(targetSize) - start;
  AxisMap map;
  if (hi <= lo) return map;
  map.first = int(start + lo);
  map.source.resize(size_t(hi - lo));
  const Wide den = Wide(2) * Wide(extent) * Wide(units);
  const Wide base = Wide(2) * Wide(extent) * Wide(from);
  for (int64_t i = lo; i < hi; ++i) {
    const Wide num = Wide(pixels) * (base + Wide(2 * i + 1) * Wide(span));
    const Wide index = FloorDiv(num, den);
    map.source[size_t(i - lo)] = (index >= 0 && index < Wide(pixels)) ? int(index) : -1;
  }
  return map;
}

// A picture pixel as a B, G, R word (the fourth byte 0), from a picture of kIn bytes a pixel.
template <size_t kIn>
uint32_t PictureWord(const uint8_t* row, int x) {
  const uint8_t* p = row + size_t(x) * kIn;
  if constexpr (kIn == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v & kColourMask;
  } else {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
  }
}

bool Skipped(int sx, const uint8_t* mask) { return sx < 0 || (mask && mask[sx]); }

// True when the visible target pixels take consecutive picture pixels (a render at 1:1), so that an
// opaque row is one pass over consecutive pixels.
bool IsContiguous(const AxisMap& cols) {
  if (cols.source.empty() || cols.source[0] < 0) return false;
  for (size_t k = 1; k < cols.source.size(); ++k) {
    if (cols.source[k] != cols.source[0] + int(k)) return false;
  }
  return true;
}

// `n` consecutive pixels of kIn bytes into kOut bytes (B, G, R, and a 0 at 4).
template <size_t kIn, size_t kOut>
void CopyPixels(uint8_t* dst, const uint8_t* src, size_t n) {
  if constexpr (kIn == kOut) {
    std::memcpy(dst, src, n * kIn);  // a 32-bit picture's fourth bytes are already 0
  } else if constexpr (kOut == 3) {
    gdi::Row32To24(dst, src, int(n));
  } else {
    gdi::Row24To32(dst, src, int(n));
  }
}

// The length of the run of zero mask bytes (drawn pixels) that starts at `m`, at most n, eight at a
// time while it lasts.
size_t DrawnRun(const uint8_t* m, size_t n) {
  size_t i = 0;
  for (uint64_t word; i + 8 <= n; i += 8) {
    std::memcpy(&word, m + i, 8);
    if (word != 0) break;
  }
  while (i < n && m[i] == 0) ++i;
  return i;
}

// Consecutive pixels with a mask: the drawn runs between the transparent pixels, each as one copy.
template <size_t kIn, size_t kOut>
void CopyDrawnPixels(uint8_t* dst, const uint8_t* src, const uint8_t* mask, size_t n) {
  size_t i = 0;
  while (i < n) {
    while (i < n && mask[i] != 0) ++i;
    const size_t run = DrawnRun(mask + i, n - i);
    CopyPixels<kIn, kOut>(dst + i * kOut, src + i * kIn, run);
    i += run;
  }
}

// A row into a 24- or 32-bit target (kOut bytes a pixel) from a picture of kIn bytes a pixel.
template <size_t kIn, size_t kOut>
void WriteRowTrue(uint8_t* dst, const AxisMap& cols, bool contiguous, const uint8_t* src, const uint8_t* mask) {
  uint8_t* p = dst + size_t(cols.first) * kOut;
  if (contiguous) {
    const size_t first = size_t(cols.source[0]);
    if (mask) {
      CopyDrawnPixels<kIn, kOut>(p, src + first * kIn, mask + first, cols.source.size());
    } else {
      CopyPixels<kIn, kOut>(p, src + first * kIn, cols.source.size());
    }
    return;
  }
  for (size_t k = 0; k < cols.source.size(); ++k, p += kOut) {
    const int sx = cols.source[k];
    if (Skipped(sx, mask)) continue;
    const uint8_t* s = src + size_t(sx) * kIn;
    p[0] = s[0];
    p[1] = s[1];
    p[2] = s[2];
    if constexpr (kOut == 4) p[3] = 0;
  }
}

// Other depths go through the row primitives, one run of drawn pixels at a time, so that a skipped
// pixel is never read back and rewritten (which could change its palette index).
template <size_t kIn>
void WriteRowOther(uint8_t* dst, int bpp, gdi::NearestColour* nearest, const AxisMap& cols, const uint8_t* src,
                   const uint8_t* mask, std::vector<uint32_t>& run) {
  const size_t n = cols.source.size();
  size_t k = 0;
  while (k < n) {
    while (k < n && Skipped(cols.source[k], mask)) ++k;
    const size_t runStart = k;
    run.clear();
    while (k < n && !Skipped(cols.source[k], mask)) run.push_back(PictureWord<kIn>(src, cols.source[k++]));
    if (!run.empty()) gdi::WriteRowBgra(dst, bpp, nearest, cols.first + int(runStart), int(run.size()), run.data());
  }
}

// Every visible row, with the row writer for this pair of depths.
template <size_t kIn>
void RenderRows(const PictureView& picture, const AxisMap& cols, const AxisMap& rows, gdi::Surface& target) {
  const gdi::Surface& pixels = picture.pixels;
  const int bpp = target.bpp;
  gdi::NearestColour nearest(target.palette.data(), int(target.palette.size()));
  std::vector<uint32_t> run;
  if (bpp != 32 && bpp != 24) run.reserve(cols.source.size());
  const bool contiguous = IsContiguous(cols);

  for (size_t k = 0; k < rows.source.size(); ++k) {
    const int sy = rows.source[k];
    if (sy < 0) continue;
    const uint8_t* src = pixels.Row(sy);
    const uint8_t* mask = picture.transparent ? picture.transparent + size_t(sy) * size_t(pixels.width) : nullptr;
    uint8_t* dst = target.Row(rows.first + int(k));
    if (bpp == 32) {
      WriteRowTrue<kIn, 4>(dst, cols, contiguous, src, mask);
    } else if (bpp == 24) {
      WriteRowTrue<kIn, 3>(dst, cols, contiguous, src, mask);
    } else {
      WriteRowOther<kIn>(dst, bpp, &nearest, cols, src, mask, run);
    }
  }
}

bool IsIdentity(const AxisMap& axis, int size) {
  if (axis.first != 0 || axis.source.size() != size_t(size)) return false;
  for (size_t k = 0; k < axis.source.size(); ++k) {
    if (axis.source[k] != int(k)) return false;
  }
  return true;
}

}  // namespace

bool RendersAsWholeCopy(const PictureView& picture, const RenderRect& r, const gdi::Surface& target) {
  const gdi::Surface& pixels = picture.pixels;
  if (picture.transparent || target.bpp != pixels.bpp || target.width != pixels.width ||
      target.height != pixels.height || target.stride != pixels.stride || target.bottomUp != pixels.bottomUp) {
    return false;
  }
  return IsIdentity(MapAxis(r.x, r.cx, r.xSrc, r.cxSrc, pixels.width, picture.himetricWidth, target.width),
                    pixels.width) &&
         IsIdentity(MapAxis(r.y, r.cy, int64_t(picture.himetricHeight) - r.ySrc, -int64_t(r.cySrc), pixels.height,
                            picture.himetricHeight, target.height),
                    pixels.height);
}

void RenderPicture(const PictureView& picture, const RenderRect& r, gdi::Surface& target) {
  const gdi::Surface& pixels = picture.pixels;
  // The source's y runs upward from the picture's bottom; picture rows run down from its top.
  const AxisMap cols = MapAxis(r.x, r.cx, r.xSrc, r.cxSrc, pixels.width, picture.himetricWidth, target.width);
  const AxisMap rows = MapAxis(r.y, r.cy, int64_t(picture.himetricHeight) - r.ySrc, -int64_t(r.cySrc), pixels.height,
                               picture.himetricHeight, target.height);
  if (cols.source.empty() || rows.source.empty()) return;
  if (pixels.bpp == 24) {
    RenderRows<3>(picture, cols, rows, target);
  } else {
    RenderRows<4>(picture, cols, rows, target);
  }
}

}  // namespace pv::ole
