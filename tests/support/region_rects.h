// A region's rectangles and header as GetRegionData hands them out, and lists of rectangles compared
// and written out for failure messages.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32.h"

// At global scope, where RECT is, so that comparing vectors of RECTs finds it.
inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace pv::test {

// "(left,top,right,bottom) " for each rectangle, or "none".
inline std::string DescribeRects(const std::vector<RECT>& rects) {
  std::string s;
  for (const RECT& r : rects) {
    s += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ") ";
  }
  return s.empty() ? "none" : s;
}

// The rectangles in the order the region keeps them, and its header when asked; none when the
// region cannot be read.
inline std::vector<RECT> RegionRects(HRGN region, RGNDATAHEADER* header = nullptr) {
  const DWORD size = GetRegionData(region, 0, nullptr);
  if (size < sizeof(RGNDATAHEADER)) return {};
  std::vector<uint8_t> bytes(size);
  if (GetRegionData(region, size, reinterpret_cast<RGNDATA*>(bytes.data())) != size) return {};
  RGNDATAHEADER h;
  std::memcpy(&h, bytes.data(), sizeof h);
  if (header != nullptr) *header = h;
  std::vector<RECT> rects(h.nCount);
  if (h.nCount != 0) std::memcpy(rects.data(), bytes.data() + sizeof h, h.nCount * sizeof(RECT));
  return rects;
}

}  // namespace pv::test
