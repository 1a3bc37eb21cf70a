// Regions: the canonical rectangle list behind an HRGN and the set operations on it.
//
// A Region's rectangles, as GDI keeps them, obey these rules, which every operation keeps and the
// entry points rely on (GetRegionData hands the list out as it is):
//  - every rectangle is non-empty (left < right, top < bottom);
//  - rectangles form bands: consecutive rectangles of one band share top and bottom, bands are sorted
//    by top and do not overlap vertically;
//  - within a band rectangles are sorted by left and neither overlap nor touch (touching ones merge);
//  - two bands that touch vertically (one's bottom is the other's top) differ in their x spans (equal
//    ones merge into one taller band).
// So one set of pixels has exactly one list: a region built from disjoint horizontal runs on distinct
// rows gives those runs back, except that runs of equal span on adjacent rows come back as one.
#pragma once

#include <vector>

#include "platform/core/handles.h"
#include "platform/win32.h"

namespace pv::gdi {

struct Region {
  std::vector<RECT> rects;

  // NULLREGION, SIMPLEREGION or COMPLEXREGION.
  int Complexity() const;
  // The smallest rectangle around the region; all zero when it is empty.
  RECT Bounds() const;
  bool Contains(LONG x, LONG y) const;
};

enum class RegionOp { kAnd, kOr, kXor, kDiff };

// a op b. Linear in the rectangles of both; OR of a region lying wholly below `a` appends.
// May throw std::bad_alloc (the entry points catch it).
Region Combine(const Region& a, const Region& b, RegionOp op);

// In place a = a | b, cheap (linear in b) when b lies wholly below a, as batches of a picture's rows
// taken top to bottom do.
void UniteInto(Region& a, const Region& b);

// The union of any rectangles (empty ones are dropped), in any order, overlapping or not.
Region RegionFromRects(const RECT* rects, size_t count);

struct RegionObject : Object {
  static constexpr ObjectKind kKind = ObjectKind::kRegion;
  RegionObject() : Object(kKind) {}
  Region region;
};

}  // namespace pv::gdi
