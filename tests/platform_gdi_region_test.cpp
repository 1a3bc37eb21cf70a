// Regions: building from RGNDATA blocks, the canonical rectangle list GetRegionData gives back, the
// set operations against a pixel model, many-batch unions, malformed blocks and handle checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/extensions.h"
#include "platform/win32.h"
#include "tests/support/region_rects.h"

namespace {

using pv::test::DescribeRects;
using pv::test::RegionRects;

// A RGNDATA block: the 32-byte header, then the rectangles.
std::vector<uint8_t> Block(const std::vector<RECT>& rects) {
  // A block always has room for the header, even with no rectangles. Two rectangles give 32 + 2 *
  // 16 = 64 bytes, the size the later tests count on.
  std::vector<uint8_t> bytes(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  RGNDATAHEADER h{};
  h.dwSize = sizeof(RGNDATAHEADER);
  h.iType = RDH_RECTANGLES;
  // The header starts zeroed and the bound is never filled in, so every block built here carries
  // an all-zero rcBound.
  h.nCount = DWORD(rects.size());
  h.nRgnSize = DWORD(rects.size() * sizeof(RECT));
  std::memcpy(bytes.data(), &h, sizeof h);
  // An empty vector may return a null data pointer, and memcpy must not be given one even for zero
  // bytes.
  if (!rects.empty()) std::memcpy(bytes.data() + sizeof h, rects.data(), rects.size() * sizeof(RECT));
  return bytes;
}

// The caller owns the returned handle and must pass it to DeleteObject. The block is freed on
// return, so the region has to hold its own copy of the rectangles.
HRGN Make(const std::vector<RECT>& rects) {
  const std::vector<uint8_t> bytes = Block(rects);
  return ExtCreateRegion(nullptr, DWORD(bytes.size()), reinterpret_cast<const RGNDATA*>(bytes.data()));
}

// The rules of the canonical form: non-empty rectangles in bands sorted by top, sorted by left and
// apart within a band, touching bands with different spans.
std::string CanonicalFault(const std::vector<RECT>& r) {
  // One pass over neighbours is enough: each rectangle either continues the band of the one before
  // it or opens a new one. The result is an empty string when the list is canonical, otherwise the
  // first fault found.
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i].left >= r[i].right || r[i].top >= r[i].bottom) return "empty rectangle " + std::to_string(i);
    if (i == 0) continue;
    if (r[i].top == r[i - 1].top) {
      if (r[i].bottom != r[i - 1].bottom) return "band of mixed bottoms at " + std::to_string(i);
      // Touching counts as a fault too: spans 0..2 and 2..5 in one band should have been the
      // single span 0..5.
      if (r[i].left <= r[i - 1].right) return "overlapping or touching spans at " + std::to_string(i);
      continue;
    }
    // This also catches tops out of order. The previous rectangle is known to be non-empty, so a
    // top above its top is above its bottom as well.
    if (r[i].top < r[i - 1].bottom) return "bands overlap at " + std::to_string(i);
  }
  // Touching bands with equal spans should have merged.
  std::vector<std::pair<size_t, size_t>> bands;
  for (size_t i = 0; i < r.size();) {
    size_t j = i;
    while (j < r.size() && r[j].top == r[i].top) ++j;
    // A band is a half-open range of indexes into r, so its rectangle count is j - i.
    bands.push_back({i, j});
    i = j;
  }
  for (size_t k = 1; k < bands.size(); ++k) {
    const auto [a0, a1] = bands[k - 1];
    const auto [b0, b1] = bands[k];
    // Bands with a gap between them, or with different numbers of spans, cannot merge. For
    // {1,0,3,1} and {1,1,3,2} the bottom and top are both 1 and each band has one span, so the
    // spans go on to be compared.
    if (r[a0].bottom != r[b0].top || a1 - a0 != b1 - b0) continue;
    bool same = true;
    for (size_t m = 0; m < a1 - a0; ++m) same = same && r[a0 + m].left == r[b0 + m].left && r[a0 + m].right == r[b0 + m].right;
    if (same) return "unmerged equal bands at " + std::to_string(b0);
  }
  return "";
}

// The order of in is free, but out is compared element by element and so must be written in
// canonical order.
struct CanonicalCase {
  const char* label;
  std::vector<RECT> in;
  std::vector<RECT> out;
};

// Each input goes through Make and is read back with its header. In the overlap case, rows 0 to 2
// hold only the first square, rows 2 to 4 hold the joined span 0..6, and rows 4 to 6 hold only the
// second, hence three bands.
TEST(Regions, ExtCreateRegionKeepsTheCanonicalList) {
  const CanonicalCase cases[] = {
      {"disjoint runs on distinct rows come back as given", {{0, 0, 2, 1}, {4, 0, 6, 1}, {1, 1, 3, 2}, {0, 3, 9, 4}},
       {{0, 0, 2, 1}, {4, 0, 6, 1}, {1, 1, 3, 2}, {0, 3, 9, 4}}},
      {"any order sorts into bands", {{1, 1, 3, 2}, {4, 0, 6, 1}, {0, 0, 2, 1}}, {{0, 0, 2, 1}, {4, 0, 6, 1}, {1, 1, 3, 2}}},
      {"touching runs of a row merge", {{0, 0, 2, 1}, {2, 0, 5, 1}, {7, 0, 8, 1}}, {{0, 0, 5, 1}, {7, 0, 8, 1}}},
      {"equal runs on adjacent rows merge into one", {{1, 0, 3, 1}, {1, 1, 3, 2}, {1, 2, 3, 3}}, {{1, 0, 3, 3}}},
      {"overlapping rectangles split into bands", {{0, 0, 4, 4}, {2, 2, 6, 6}},
       {{0, 0, 4, 2}, {0, 2, 6, 4}, {2, 4, 6, 6}}},
      {"a duplicate adds nothing", {{0, 0, 4, 4}, {0, 0, 4, 4}}, {{0, 0, 4, 4}}},
      {"empty rectangles are dropped", {{3, 3, 3, 5}, {5, 1, 2, 2}, {0, 0, 1, 1}}, {{0, 0, 1, 1}}},
      {"nothing but empty rectangles", {{3, 3, 3, 5}, {0, 4, 9, 4}}, {}},
      {"negative coordinates", {{-5, -3, -1, -2}}, {{-5, -3, -1, -2}}},
  };
  for (const CanonicalCase& c : cases) {
    SCOPED_TRACE(c.label);
    HRGN region = Make(c.in);
    // Input with nothing but empty rectangles must still give a real, empty region and not a null
    // handle.
    ASSERT_NE(region, nullptr);
    RGNDATAHEADER h{};
    const std::vector<RECT> got = RegionRects(region, &h);
    EXPECT_TRUE(got == c.out) << "got " << DescribeRects(got) << "want " << DescribeRects(c.out);
    EXPECT_EQ(h.dwSize, sizeof(RGNDATAHEADER));
    EXPECT_EQ(h.iType, DWORD(RDH_RECTANGLES));
    EXPECT_EQ(h.nRgnSize, c.out.size() * sizeof(RECT));
    // The expected bound is worked out from the expected list. It stays all zero when that list is
    // empty, which is what the header must then report.
    RECT box{0, 0, 0, 0};
    for (size_t i = 0; i < c.out.size(); ++i) {
      const RECT& r = c.out[i];
      box = i == 0 ? r : RECT{std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                              std::max(box.bottom, r.bottom)};
    }
    EXPECT_TRUE(h.rcBound == box) << DescribeRects({h.rcBound});
    RECT rgnBox;
    // The return code depends on the number of canonical rectangles: none, exactly one, or more.
    EXPECT_EQ(GetRgnBox(region, &rgnBox), c.out.empty() ? NULLREGION : c.out.size() == 1 ? SIMPLEREGION : COMPLEXREGION);
    EXPECT_TRUE(DeleteObject(region));
  }
}

// A tiny deterministic generator, so that a failure repeats.
struct Lcg {
  uint32_t state;
  // Returns a value from 0 to n - 1; n must be positive. Unsigned arithmetic makes the state wrap
  // modulo 2^32 in a defined way. From state 12345 the next state is 87628868, shifted down to
  // 342300, so Next(7) gives 0.
  int Next(int n) {
    state = state * 1664525u + 1013904223u;
    // The low bits of a generator with a power-of-two modulus repeat after short periods, so the
    // lowest eight are dropped before the remainder is taken.
    return int((state >> 8) % uint32_t(n));
  }
};

constexpr int kGrid = 24;
using Pixels = std::vector<bool>;  // kGrid x kGrid, covering -2 .. kGrid - 3

// Rectangles are half-open, so right and bottom are not painted and empty ones paint nothing.
// Overlaps just set a pixel again, which makes the result the union of the list.
Pixels Paint(const std::vector<RECT>& rects) {
  Pixels p(kGrid * kGrid, false);
  for (const RECT& r : rects) {
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        // RandomRects can reach a right edge of 24 while the grid ends at 22. Unclipped, those
        // columns would land at the start of the next row, or past the end of the vector on the
        // last one. Pixel (-2,-2) has index 0 and (21,21) has index 575.
        if (x >= -2 && x < kGrid - 2 && y >= -2 && y < kGrid - 2) p[(y + 2) * kGrid + (x + 2)] = true;
      }
  }
  return p;
}

std::vector<RECT> RandomRects(Lcg& rng, int count) {
  std::vector<RECT> rects;
  for (int i = 0; i < count; ++i) {
    // Both corners start in -2..17, so negative coordinates get exercised too.
    const int x = rng.Next(kGrid - 4) - 2, y = rng.Next(kGrid - 4) - 2;
    // Widths run from 0 to 7 and heights from 0 to 5. A braced list is evaluated left to right, so
    // the width is drawn before the height and the sequence is the same with every compiler.
    rects.push_back({x, y, x + rng.Next(8), y + rng.Next(6)});  // some empty
  }
  return rects;
}

// The model's answer for one pixel, given whether it lies in the first and in the second source.
bool Keep(int mode, bool a, bool b) {
  switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;  // RGN_COPY
  }
}

// Every mode, with the destination a third region, the first source or the second, checked pixel by
// pixel against a model, through both PtInRegion and the list GetRegionData gives back.
TEST(Regions, CombineMatchesAPixelModel) {
  // One generator feeds all the rounds, so adding or removing a draw changes every case after it.
  Lcg rng{12345};
  const struct {
    int mode;
    const char* name;
  } modes[] = {{RGN_AND, "AND"}, {RGN_OR, "OR"}, {RGN_XOR, "XOR"}, {RGN_DIFF, "DIFF"}, {RGN_COPY, "COPY"}};
  for (int round = 0; round < 60; ++round) {
    const std::vector<RECT> ra = RandomRects(rng, 1 + rng.Next(7)), rb = RandomRects(rng, 1 + rng.Next(7));
    const Pixels pa = Paint(ra), pb = Paint(rb);
    for (const auto& m : modes) {
      for (int aliasing = 0; aliasing < 3; ++aliasing) {
        SCOPED_TRACE(std::string(m.name) + " round " + std::to_string(round) + " dest " +
                     (aliasing == 0 ? "apart" : aliasing == 1 ? "= src1" : "= src2") + "\na " + DescribeRects(ra) +
                     "\nb " + DescribeRects(rb));
        // The regions are built afresh for each run because two of the three aliasing choices
        // overwrite a source. The separate destination starts non-empty, so contents left over
        // from before the call could show up.
        HRGN a = Make(ra), b = Make(rb), d = CreateRectRgn(0, 0, 1, 1);
        ASSERT_TRUE(a && b && d);
        HRGN dest = aliasing == 0 ? d : aliasing == 1 ? a : b;
        const int code = CombineRgn(dest, a, b, m.mode);
        const std::vector<RECT> got = RegionRects(dest);
        EXPECT_EQ(CanonicalFault(got), "") << DescribeRects(got);
        EXPECT_EQ(code, got.empty() ? NULLREGION : got.size() == 1 ? SIMPLEREGION : COMPLEXREGION);
        const Pixels fromList = Paint(got);
        // Counts the pixels reported for this one combination, so that a wrong result does not
        // print up to 576 failures.
        int shown = 0;
        for (int y = -2; y < kGrid - 2; ++y)
          for (int x = -2; x < kGrid - 2; ++x) {
            const size_t i = size_t((y + 2) * kGrid + (x + 2));
            const bool want = Keep(m.mode, pa[i], pb[i]);
            if ((PtInRegion(dest, x, y) != FALSE) != want || fromList[i] != want) {
              if (shown++ < 5) ADD_FAILURE() << "pixel (" << x << "," << y << ") want " << want;
            }
          }
        // dest is just another name for one of these three handles, so deleting them frees
        // everything.
        for (HRGN h : {a, b, d}) EXPECT_TRUE(DeleteObject(h));
      }
    }
  }
  // An absolute zero, so this also requires that no region created earlier in the process is still
  // alive.
  EXPECT_EQ(PvLiveObjects(OBJ_REGION), 0u);
}

// A picture's runs of one colour, 2000 a batch, united into one region: the runs come back exactly,
// whether the batches come top to bottom (the appending path) or in another order.
TEST(Regions, UnionOfManyBatchesGivesTheRunsBack) {
  constexpr int kRows = 400, kBatch = 2000;
  std::vector<RECT> runs;
  for (int y = 0; y < kRows; ++y) {
    const int phase = y % 3;  // rows differ from their neighbours, so no two bands merge
    // Runs are 2 pixels wide on even rows and 3 on odd ones, five apart, so spans in a row never
    // touch. Each row has 120 runs, 48000 in all. A batch of 2000 therefore ends 80 runs into a
    // row, and the union has to join a band whose parts come from two batches.
    for (int x = phase; x + 2 <= 600; x += 5) runs.push_back({x, y, x + 2 + (y & 1), y + 1});
  }
  ASSERT_GT(runs.size(), size_t(20 * kBatch));
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "batches bottom to top" : "batches top to bottom");
    // An empty region is the neutral start for a union.
    HRGN all = CreateRectRgn(0, 0, 0, 0);
    const size_t batches = (runs.size() + kBatch - 1) / kBatch;
    for (size_t k = 0; k < batches; ++k) {
      const size_t b = reversed ? batches - 1 - k : k;
      const size_t first = b * kBatch, end = std::min(runs.size(), first + kBatch);
      HRGN batch = Make(std::vector<RECT>(runs.begin() + first, runs.begin() + end));
      ASSERT_NE(batch, nullptr);
      ASSERT_EQ(CombineRgn(all, all, batch, RGN_OR), COMPLEXREGION);
      EXPECT_TRUE(DeleteObject(batch));
    }
    const std::vector<RECT> got = RegionRects(all);
    // This must stop the test on a difference, since the loop below indexes runs by positions in
    // got.
    ASSERT_EQ(got.size(), runs.size());
    size_t mismatches = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      if (!(got[i] == runs[i]) && mismatches++ < 5) {
        ADD_FAILURE() << "rectangle " << i << " got " << DescribeRects({got[i]}) << "want " << DescribeRects({runs[i]});
      }
    }
    EXPECT_TRUE(DeleteObject(all));
  }
}

TEST(Regions, MalformedBlocksAreRefused) {
  const std::vector<uint8_t> good = Block({{0, 0, 4, 4}, {5, 0, 6, 4}});
  // Returns a copy of the good block with only its header edited; the rectangles stay as they
  // were. The header is copied out and back, which avoids reaching into the byte buffer through a
  // struct pointer.
  auto with = [&](auto change) {
    std::vector<uint8_t> b = good;
    if (b.size() < sizeof(RGNDATAHEADER)) return b;
    RGNDATAHEADER h;
    std::memcpy(&h, b.data(), sizeof h);
    change(h);
    std::memcpy(b.data(), &h, sizeof h);
    return b;
  };
  // Even a transform that changes nothing has to be refused.
  const XFORM identity{1, 0, 0, 1, 0, 0};
  const struct {
    const char* label;
    std::vector<uint8_t> bytes;
    // The byte count handed to ExtCreateRegion, separate from the nCount inside the header. The
    // good block is 64 bytes, so 63 cuts into the last rectangle, while an nCount of 3 would need
    // 80.
    DWORD count;
    const XFORM* xform;
  } cases[] = {
      {"a transform", good, DWORD(good.size()), &identity},
      {"count smaller than the header", good, 31, nullptr},
      {"count short of the rectangles", good, DWORD(good.size() - 1), nullptr},
      {"header size 31", with([](RGNDATAHEADER& h) { h.dwSize = 31; }), DWORD(good.size()), nullptr},
      {"header size 36", with([](RGNDATAHEADER& h) { h.dwSize = 36; }), DWORD(good.size()), nullptr},
      {"type 2", with([](RGNDATAHEADER& h) { h.iType = 2; }), DWORD(good.size()), nullptr},
      {"one rectangle more than the block holds", with([](RGNDATAHEADER& h) { h.nCount = 3; }), DWORD(good.size()),
       nullptr},
      // 0x10000000 * 16 wraps to 0 in 32 bits: the count check must not wrap.
      {"a count whose size wraps", with([](RGNDATAHEADER& h) { h.nCount = 0x10000000u; }), DWORD(good.size()),
       nullptr},
      {"the largest count", with([](RGNDATAHEADER& h) { h.nCount = 0xFFFFFFFFu; }), DWORD(good.size()), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ExtCreateRegion(c.xform, c.count, reinterpret_cast<const RGNDATA*>(c.bytes.data())), nullptr);
  }
  EXPECT_EQ(ExtCreateRegion(nullptr, 64, nullptr), nullptr);
  EXPECT_EQ(PvLiveObjects(OBJ_REGION), 0u);

  // The header's count and bound are not trusted: nRgnSize and rcBound are ignored.
  std::vector<uint8_t> lying = with([](RGNDATAHEADER& h) {
    // Both values contradict the rectangles: their real size is 32 bytes, and the bound lies well
    // away from either of them.
    h.nRgnSize = 7;
    h.rcBound = {100, 100, 101, 101};
  });
  HRGN region = ExtCreateRegion(nullptr, DWORD(lying.size()), reinterpret_cast<const RGNDATA*>(lying.data()));
  ASSERT_NE(region, nullptr);
  EXPECT_TRUE(RegionRects(region) == (std::vector<RECT>{{0, 0, 4, 4}, {5, 0, 6, 4}}));
  EXPECT_TRUE(DeleteObject(region));
}

TEST(Regions, GetRegionDataSizesAndShortBlocks) {
  HRGN region = Make({{0, 0, 2, 2}, {3, 0, 4, 2}});
  // With a null buffer the call just reports the bytes needed, here 32 + 2 * 16 = 64.
  const DWORD size = GetRegionData(region, 0, nullptr);
  EXPECT_EQ(size, sizeof(RGNDATAHEADER) + 2 * sizeof(RECT));
  // The eight extra bytes of filler make a write beyond the region's own size visible.
  std::vector<uint8_t> bytes(size + 8, 0xAB);
  auto* data = reinterpret_cast<RGNDATA*>(bytes.data());
  EXPECT_EQ(GetRegionData(region, size - 1, data), 0u);
  EXPECT_EQ(bytes[0], 0xAB) << "a short block is left alone";
  // The result is the number of bytes used, 64, and not the 72 offered.
  EXPECT_EQ(GetRegionData(region, DWORD(bytes.size()), data), size);
  EXPECT_EQ(bytes[size], 0xAB) << "nothing written past the region's size";
  EXPECT_TRUE(DeleteObject(region));

  // Zero width makes an empty region. Its data is a header alone, so a bare RGNDATAHEADER is a
  // large enough buffer, and the bound comes back as zeros instead of the coordinates given here.
  HRGN empty = CreateRectRgn(5, 5, 5, 9);
  RGNDATAHEADER h{};
  EXPECT_EQ(GetRegionData(empty, sizeof h, reinterpret_cast<RGNDATA*>(&h)), sizeof h);
  EXPECT_EQ(h.nCount, 0u);
  EXPECT_TRUE(h.rcBound == (RECT{0, 0, 0, 0}));
  EXPECT_TRUE(DeleteObject(empty));
}

TEST(Regions, RectangleRegionsAndPointTests) {
  HRGN swapped = CreateRectRgn(6, 8, 2, 3);  // corners in either order
  EXPECT_TRUE(RegionRects(swapped) == (std::vector<RECT>{{2, 3, 6, 8}}));
  const struct {
    int x, y;
    // The left and top edges belong to the region, the right and bottom do not: (5,7) is the last
    // pixel inside 2,3..6,8, while x = 6 or y = 8 is already out.
    BOOL inside;
  } points[] = {{2, 3, TRUE}, {5, 7, TRUE}, {6, 3, FALSE}, {2, 8, FALSE}, {1, 3, FALSE}, {2, 2, FALSE}};
  for (const auto& p : points) {
    EXPECT_EQ(PtInRegion(swapped, p.x, p.y), p.inside) << p.x << "," << p.y;
  }
  EXPECT_TRUE(DeleteObject(swapped));
}

TEST(Regions, HandlesAreTypedCountedAndGoStale) {
  // Counts are checked relative to this one, so the test does not depend on what was alive before
  // it.
  const unsigned before = PvLiveObjects(OBJ_REGION);
  HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(2, 2, 6, 6);
  EXPECT_EQ(PvLiveObjects(OBJ_REGION), before + 2);
  EXPECT_EQ(GetObjectType(a), DWORD(OBJ_REGION));
  // The modes run from RGN_AND, 1, to RGN_COPY, 5, so 0 and 6 are the values just outside either
  // end.
  EXPECT_EQ(CombineRgn(a, a, b, 0), ERROR) << "unknown mode";
  EXPECT_EQ(CombineRgn(a, a, b, 6), ERROR) << "unknown mode";
  EXPECT_TRUE(RegionRects(a) == (std::vector<RECT>{{0, 0, 4, 4}})) << "a failed combine leaves the destination";
  EXPECT_EQ(CombineRgn(a, b, nullptr, RGN_COPY), SIMPLEREGION) << "COPY reads the first source only";
  EXPECT_TRUE(RegionRects(a) == (std::vector<RECT>{{2, 2, 6, 6}}));

  // A live handle of another kind: the cast gets it past the compiler, so the calls themselves
  // have to notice the type, whether it is the destination or a source.
  HBRUSH brush = CreateSolidBrush(0);
  const HRGN notARegion = reinterpret_cast<HRGN>(brush);
  EXPECT_EQ(CombineRgn(notARegion, a, b, RGN_OR), ERROR);
  EXPECT_EQ(CombineRgn(a, notARegion, b, RGN_OR), ERROR);
  EXPECT_EQ(GetRegionData(notARegion, 0, nullptr), 0u);
  EXPECT_FALSE(PtInRegion(notARegion, 0, 0));
  EXPECT_TRUE(DeleteObject(brush));

  EXPECT_TRUE(DeleteObject(b));
  EXPECT_EQ(PvLiveObjects(OBJ_REGION), before + 1);
  EXPECT_FALSE(DeleteObject(b)) << "deleted twice";
  // No object is created after b is deleted, so its handle value cannot have been given out again
  // and must be refused by every call here.
  EXPECT_EQ(CombineRgn(a, a, b, RGN_OR), ERROR) << "stale source";
  EXPECT_EQ(GetRegionData(b, 0, nullptr), 0u);
  EXPECT_FALSE(PtInRegion(b, 3, 3));
  EXPECT_EQ(GetObjectType(b), 0u);
  // a was the destination of the failed combine just above and must still be a valid region that
  // can be deleted.
  EXPECT_TRUE(DeleteObject(a));
  EXPECT_EQ(PvLiveObjects(OBJ_REGION), before);
}

}  // namespace
