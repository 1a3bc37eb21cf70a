// What StretchBlock hands its two resampling kernels: a normalised, clipped description of one stretch.
//
// Guarantees the kernels rely on:
//  - every extent is positive and every position and extent is within kMaxStretchCoordinate;
//  - the visible range [visFirst, visEnd) of each axis is non-empty and inside the target surface;
//  - the source view's rows cover every source row the kernels may ask for (RowAt checks nothing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/gdi/surface.h"

namespace pv::gdi {

// One axis of a stretch. Positions are in surface pixels.
struct StretchAxis {
  int64_t dst = 0;     // first target pixel of the whole target extent (may lie off the surface)
  int64_t dstLen = 0;  // target extent, > 0
  int64_t src = 0;     // first source pixel of the whole source extent (may lie off the surface)
  int64_t srcLen = 0;  // source extent, > 0
  bool mirror = false; // the target runs against the source along this axis
  int visFirst = 0;    // target pixels [visFirst, visEnd) are on the target surface
  int visEnd = 0;
  int srcSize = 0;     // size of the source surface along this axis

  // The unmirrored index into the target extent of target pixel p.
  int64_t Index(int64_t p) const { return mirror ? dstLen - 1 - (p - dst) : p - dst; }
};

// The source pixels as rows; a view rather than a Surface so that a copy of some rows can stand in.
struct SourceView {
  const uint8_t* base = nullptr;  // row `firstRow`
  ptrdiff_t pitch = 0;            // bytes from one row to the next one down
  int firstRow = 0;
  int bpp = 0;
  const RGBQUAD* palette = nullptr;
  size_t paletteSize = 0;

  const uint8_t* RowAt(int y) const { return base + ptrdiff_t(y - firstRow) * pitch; }
};

struct StretchPlan {
  StretchAxis x;
  StretchAxis y;
  SourceView src;
  Surface* dst = nullptr;
};

// COLORONCOLOR: each target pixel takes the source pixel under its centre. False when a working
// buffer cannot be had.
[[nodiscard]] bool StretchNearest(const StretchPlan& plan);

// HALFTONE: each target pixel is the coverage-weighted mean of the source pixels under it. False
// when a working buffer cannot be had.
[[nodiscard]] bool StretchAreaAverage(const StretchPlan& plan);

// The source pixel (surface coordinate) that COLORONCOLOR samples for target pixel p:
// floor((i + 0.5) * srcLen / dstLen) past the source start, i being p's unmirrored index.
inline int64_t NearestSource(const StretchAxis& a, int64_t p) {
  return a.src + (2 * a.Index(p) + 1) * a.srcLen / (2 * a.dstLen);
}

// True when two colour tables are the same, so that pixel indices mean the same colours in both
// (also true for two empty tables, as deep surfaces have).
inline bool SameColours(const RGBQUAD* a, size_t count, const std::vector<RGBQUAD>& b) {
  return count == b.size() && (count == 0 || std::memcmp(a, b.data(), count * sizeof(RGBQUAD)) == 0);
}

// Working buffers come from here: a failed allocation is a null result, not an exception.
template <class T>
std::unique_ptr<T[]> TryAllocate(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

}  // namespace pv::gdi
