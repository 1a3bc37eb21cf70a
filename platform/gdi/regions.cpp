// The region entry points: making regions from a rectangle or a RGNDATA block, combining them, and
// reading them back.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/core/calls.h"
#include "platform/core/reader.h"
#include "platform/gdi/region.h"

namespace pv::gdi {
namespace {

constexpr size_t kHeaderBytes = sizeof(RGNDATAHEADER);

HRGN InsertRegion(Region&& region) {
  auto object = std::make_unique<RegionObject>();
  object->region = std::move(region);
  HRGN h = static_cast<HRGN>(InsertObject(std::move(object)));
  if (!h) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return h;
}

}  // namespace
}  // namespace pv::gdi

using pv::gdi::Region;
using pv::gdi::RegionObject;

// The corners may come in either order, as on Windows.
PVAPI HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2) {
  if (pv::EnterCall("CreateRectRgn")) return nullptr;
  try {
    Region region;
    const RECT r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    if (r.left < r.right && r.top < r.bottom) region.rects.push_back(r);
    return pv::gdi::InsertRegion(std::move(region));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

// Reads the header and nCount rectangles after it; the block's byte count must hold them all. The
// header's nRgnSize and rcBound are not trusted (the region is rebuilt from the rectangles).
PVAPI HRGN WINAPI ExtCreateRegion(const XFORM* lpx, DWORD nCount, const RGNDATA* lpData) {
  if (pv::EnterCall("ExtCreateRegion")) return nullptr;
  if (lpx || !lpData || nCount < pv::gdi::kHeaderBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  RGNDATAHEADER header;
  std::memcpy(&header, lpData, sizeof header);
  size_t rectBytes = 0, needed = 0;
  if (header.dwSize != pv::gdi::kHeaderBytes || header.iType != RDH_RECTANGLES ||
      !pv::CheckedMul(header.nCount, sizeof(RECT), &rectBytes) ||
      !pv::CheckedAdd(rectBytes, pv::gdi::kHeaderBytes, &needed) || needed > nCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    // The caller's block need not be aligned for RECT.
    std::vector<RECT> rects(header.nCount);
    if (rectBytes) std::memcpy(rects.data(), lpData->Buffer, rectBytes);
    return pv::gdi::InsertRegion(pv::gdi::RegionFromRects(rects.data(), rects.size()));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

// The result is computed aside and then stored, so the destination may be either source.
PVAPI int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
  if (pv::EnterCall("CombineRgn")) return ERROR;
  auto* dst = pv::Lookup<RegionObject>(hrgnDst);
  auto* a = pv::Lookup<RegionObject>(hrgnSrc1);
  auto* b = iMode == RGN_COPY ? nullptr : pv::Lookup<RegionObject>(hrgnSrc2);
  if (!dst || !a || (iMode != RGN_COPY && !b)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR;
  }
  try {
    switch (iMode) {
      case RGN_COPY:
        if (dst != a) dst->region = a->region;
        break;
      case RGN_OR:
        if (dst == a) {
          pv::gdi::UniteInto(dst->region, b->region);
        } else {
          dst->region = pv::gdi::Combine(a->region, b->region, pv::gdi::RegionOp::kOr);
        }
        break;
      case RGN_AND:
        dst->region = pv::gdi::Combine(a->region, b->region, pv::gdi::RegionOp::kAnd);
        break;
      case RGN_XOR:
        dst->region = pv::gdi::Combine(a->region, b->region, pv::gdi::RegionOp::kXor);
        break;
      case RGN_DIFF:
        dst->region = pv::gdi::Combine(a->region, b->region, pv::gdi::RegionOp::kDiff);
        break;
      default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return ERROR;  // the destination keeps its old region
  }
  return dst->region.Complexity();
}

// Null data asks for the size; a block too small gets nothing and 0, as Windows documents. A filled
// block's size is returned.
PVAPI DWORD WINAPI GetRegionData(HRGN hrgn, DWORD nCount, LPRGNDATA lpRgnData) {
  if (pv::EnterCall("GetRegionData")) return 0;
  const auto* object = pv::Lookup<RegionObject>(hrgn);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const Region& region = object->region;
  size_t rectBytes = 0, size = 0;
  if (!pv::CheckedMul(region.rects.size(), sizeof(RECT), &rectBytes) ||
      !pv::CheckedAdd(rectBytes, pv::gdi::kHeaderBytes, &size) || size > 0xFFFFFFFFu) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (!lpRgnData) return DWORD(size);
  if (nCount < size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  RGNDATAHEADER header{};
  header.dwSize = DWORD(pv::gdi::kHeaderBytes);
  header.iType = RDH_RECTANGLES;
  header.nCount = DWORD(region.rects.size());
  header.nRgnSize = DWORD(rectBytes);
  header.rcBound = region.Bounds();
  std::memcpy(lpRgnData, &header, sizeof header);
  if (rectBytes) std::memcpy(lpRgnData->Buffer, region.rects.data(), rectBytes);
  return DWORD(size);
}

PVAPI BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y) {
  if (pv::EnterCall("PtInRegion")) return FALSE;
  const auto* object = pv::Lookup<RegionObject>(hrgn);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return object->region.Contains(x, y) ? TRUE : FALSE;
}

PVAPI int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc) {
  if (pv::EnterCall("GetRgnBox")) return ERROR;
  const auto* object = pv::Lookup<RegionObject>(hrgn);
  if (!object || !lprc) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return ERROR;
  }
  *lprc = object->region.Bounds();
  return object->region.Complexity();
}
