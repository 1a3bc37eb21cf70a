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

uint32_t PictureWord(const uint8_t* row, int x) {
  uint32_t v;
  std::memcpy(&v, row + size_t(x) * 4, 4);
  return v & kColourMask;
}

bool Skipped(int sx, const uint8_t* mask) { return sx < 0 || (mask && mask[sx]); }

// True when the visible target pixels take consecutive picture pixels (a render at 1:1), so that an
// opaque row is one copy: the picture's fourth bytes are already 0.
bool IsContiguous(const AxisMap& cols) {
  if (cols.source.empty() || cols.source[0] < 0) return false;
  for (size_t k = 1; k < cols.source.size(); ++k) {
    if (cols.source[k] != cols.source[0] + int(k)) return false;
  }
  return true;
}

// A transparent picture at 1:1 (a GIF frame drawn into its canvas): the visible pixels are consecutive
// picture pixels, so one pass over the row's mask finds those drawn; `put(k, pixel)` writes the k-th.
template <typename Put>
void WriteMaskedRow(const AxisMap& cols, const uint8_t* src, const uint8_t* mask, Put put) {
  const size_t from = size_t(cols.source[0]);
  const uint8_t* s = src + from * 4;
  const uint8_t* m = mask + from;
  for (size_t k = 0; k < cols.source.size(); ++k) {
    if (m[k] == 0) put(k, s + k * 4);
  }
}

void WriteRow32(uint8_t* dst, const AxisMap& cols, bool contiguous, const uint8_t* src, const uint8_t* mask) {
  uint8_t* p = dst + size_t(cols.first) * 4;
  if (contiguous && !mask) {
    std::memcpy(p, src + size_t(cols.source[0]) * 4, cols.source.size() * 4);
    return;
  }
  if (contiguous) {
    WriteMaskedRow(cols, src, mask, [p](size_t k, const uint8_t* s) {
      uint32_t v;
      std::memcpy(&v, s, 4);
      v &= kColourMask;
      std::memcpy(p + k * 4, &v, 4);
    });
    return;
  }
  for (size_t k = 0; k < cols.source.size(); ++k, p += 4) {
    const int sx = cols.source[k];
    if (Skipped(sx, mask)) continue;
    const uint32_t v = PictureWord(src, sx);
    std::memcpy(p, &v, 4);
  }
}

void WriteRow24(uint8_t* dst, const AxisMap& cols, bool contiguous, const uint8_t* src, const uint8_t* mask) {
  uint8_t* p = dst + size_t(cols.first) * 3;
  if (contiguous && mask) {
    WriteMaskedRow(cols, src, mask, [p](size_t k, const uint8_t* s) { std::memcpy(p + k * 3, s, 3); });
    return;
  }
  for (size_t k = 0; k < cols.source.size(); ++k, p += 3) {
    const int sx = cols.source[k];
    if (Skipped(sx, mask)) continue;
    const uint8_t* s = src + size_t(sx) * 4;
    p[0] = s[0];
    p[1] = s[1];
    p[2] = s[2];
  }
}

// Other depths go through the row primitives, one run of drawn pixels at a time, so that a skipped
// pixel is never read back and rewritten (which could change its palette index).
void WriteRowOther(uint8_t* dst, int bpp, gdi::NearestColour* nearest, const AxisMap& cols, const uint8_t* src,
                   const uint8_t* mask, std::vector<uint32_t>& run) {
  const size_t n = cols.source.size();
  size_t k = 0;
  while (k < n) {
    while (k < n && Skipped(cols.source[k], mask)) ++k;
    const size_t runStart = k;
    run.clear();
    while (k < n && !Skipped(cols.source[k], mask)) run.push_back(PictureWord(src, cols.source[k++]));
    if (!run.empty()) gdi::WriteRowBgra(dst, bpp, nearest, cols.first + int(runStart), int(run.size()), run.data());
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
  if (picture.transparent || target.bpp != 32 || pixels.bpp != 32 || target.width != pixels.width ||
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
      WriteRow32(dst, cols, contiguous, src, mask);
    } else if (bpp == 24) {
      WriteRow24(dst, cols, contiguous, src, mask);
    } else {
      WriteRowOther(dst, bpp, &nearest, cols, src, mask, run);
    }
  }
}

}  // namespace pv::ole
