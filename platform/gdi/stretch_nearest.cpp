// COLORONCOLOR: the column map is worked out once a call; each target row then picks its source row
// and gathers through the map. Consecutive target rows that sample the same source row (an enlarged
// picture) copy the row just made instead of gathering again.
#include <algorithm>
#include <cstring>

#include "platform/gdi/rows.h"
#include "platform/gdi/stretch_plan.h"
#include "platform/gdi/subbyte.h"

namespace pv::gdi {
namespace {

// How a row is gathered; chosen once a call from the two depths.
enum class Gather { k24To24, k24To32, k32To24, k32To32, kIndex8, kIndexSubByte, kThroughBgra };

Gather ChooseGather(const StretchPlan& plan) {
  const int from = plan.src.bpp, to = plan.dst->bpp;
  if (from == 24 && to == 24) return Gather::k24To24;
  if (from == 24 && to == 32) return Gather::k24To32;
  if (from == 32 && to == 24) return Gather::k32To24;
  if (from == 32 && to == 32) return Gather::k32To32;
  if (from == to && SameColours(plan.src.palette, plan.src.paletteSize, plan.dst->palette)) {
    return from == 8 ? Gather::kIndex8 : Gather::kIndexSubByte;
  }
  return Gather::kThroughBgra;
}

template <int SrcBytes, int DstBytes>
void GatherDeep(uint8_t* __restrict to, const uint8_t* __restrict from, const int32_t* __restrict cols, int n) {
  for (int i = 0; i < n; ++i, to += DstBytes) {
    const uint8_t* s = from + size_t(cols[i]) * SrcBytes;
    if constexpr (SrcBytes == 4 && DstBytes == 4) {
      uint32_t v;
      std::memcpy(&v, s, 4);
      v &= 0x00FFFFFFu;  // little-endian: the fourth byte of the target pixel becomes 0
      std::memcpy(to, &v, 4);
    } else {
      to[0] = s[0];
      to[1] = s[1];
      to[2] = s[2];
      if constexpr (DstBytes == 4) to[3] = 0;
    }
  }
}

}  // namespace

bool StretchNearest(const StretchPlan& plan) {
  const StretchAxis& ax = plan.x;
  const StretchAxis& ay = plan.y;

  // Samples grow (or shrink, mirrored) steadily along the row, so the target columns whose sample is
  // on the source surface form one run.
  int first = ax.visEnd, end = ax.visFirst;
  for (int p = ax.visFirst; p < ax.visEnd; ++p) {
    const int64_t s = NearestSource(ax, p);
    if (s < 0 || s >= ax.srcSize) continue;
    first = std::min(first, p);
    end = p + 1;
  }
  if (first >= end) return true;
  const int n = end - first;
  auto cols = TryAllocate<int32_t>(size_t(n));
  if (!cols) return false;
  int srcLo = ax.srcSize, srcHi = -1;
  for (int i = 0; i < n; ++i) {
    cols[i] = int32_t(NearestSource(ax, first + i));
    srcLo = std::min(srcLo, int(cols[i]));
    srcHi = std::max(srcHi, int(cols[i]));
  }

  const Gather gather = ChooseGather(plan);
  std::unique_ptr<uint32_t[]> srcWords, outWords;
  if (gather == Gather::kThroughBgra) {
    srcWords = TryAllocate<uint32_t>(size_t(srcHi - srcLo + 1));
    outWords = TryAllocate<uint32_t>(size_t(n));
    if (!srcWords || !outWords) return false;
    for (int i = 0; i < n; ++i) cols[i] -= srcLo;
  }
  Surface& dst = *plan.dst;
  NearestColour nearest(dst.palette.data(), int(dst.palette.size()));

  int64_t lastSource = -1;
  const uint8_t* lastRow = nullptr;
  for (int py = ay.visFirst; py < ay.visEnd; ++py) {
    const int64_t sy = NearestSource(ay, py);
    if (sy < 0 || sy >= ay.srcSize) continue;
    uint8_t* to = dst.Row(py);
    if (sy == lastSource) {
      CopyRowSameDepth(to, first, lastRow, first, n, dst.bpp);
      lastRow = to;
      continue;
    }
    const uint8_t* from = plan.src.RowAt(int(sy));
    switch (gather) {
      case Gather::k24To24: GatherDeep<3, 3>(to + size_t(first) * 3, from, cols.get(), n); break;
      case Gather::k24To32: GatherDeep<3, 4>(to + size_t(first) * 4, from, cols.get(), n); break;
      case Gather::k32To24: GatherDeep<4, 3>(to + size_t(first) * 3, from, cols.get(), n); break;
      case Gather::k32To32: GatherDeep<4, 4>(to + size_t(first) * 4, from, cols.get(), n); break;
      case Gather::kIndex8:
        for (int i = 0; i < n; ++i) to[first + i] = from[cols[i]];
        break;
      case Gather::kIndexSubByte:
        for (int i = 0; i < n; ++i) SetSubBytePixel(to, dst.bpp, size_t(first + i), SubBytePixel(from, dst.bpp, cols[i]));
        break;
      case Gather::kThroughBgra:
        ReadRowBgra(from, plan.src.bpp, plan.src.palette, srcLo, srcHi - srcLo + 1, srcWords.get());
        for (int i = 0; i < n; ++i) outWords[i] = srcWords[cols[i]];
        WriteRowBgra(to, dst.bpp, &nearest, first, n, outWords.get());
        break;
    }
    lastSource = sy;
    lastRow = to;
  }
  return true;
}

}  // namespace pv::gdi
