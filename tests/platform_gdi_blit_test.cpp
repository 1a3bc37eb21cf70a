// The drawing engine of the platform's GDI: the row primitives, BitBlt and StretchBlt (both filters),
// first on surfaces, then through the entry points and their handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/extensions.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/objects.h"
#include "platform/gdi/rows.h"
#include "platform/gdi/subbyte.h"
#include "platform/gdi/surface.h"
#include "platform/win32.h"

namespace pv::gdi {
namespace {

// ---------------------------------------------------------------------------------------------------
// Helpers: surfaces owned by a test, pixel access independent of the code under test, comparison.

constexpr uint32_t kUntouched = 0xFFFFFFFFu;  // in an expectation: the target keeps its fill
constexpr uint8_t kTargetFourth = 0xEE;        // fourth byte of 32-bit target fills, to see it rewritten
constexpr uint8_t kSourceFourth = 0x77;        // fourth byte of 32-bit source pixels, never to leak

RGBQUAD Quad(uint32_t bgr) { return RGBQUAD{BYTE(bgr), BYTE(bgr >> 8), BYTE(bgr >> 16), 0}; }
uint32_t Grey(int v) { return uint32_t(v) * 0x010101u; }
uint32_t Bgr(int b, int g, int r) { return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16; }

// The 16 VGA colours: every source colour of the paletted cases is one of them, so that palette
// targets hold it exactly.
const std::vector<RGBQUAD>& Vga() {
  static const std::vector<RGBQUAD> vga = [] {
    const uint32_t rgb[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                              0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    std::vector<RGBQUAD> v;
    for (uint32_t c : rgb) v.push_back(RGBQUAD{BYTE(c), BYTE(c >> 8), BYTE(c >> 16), 0});
    return v;
  }();
  return vga;
}

uint32_t Word(const RGBQUAD& q) { return Bgr(q.rgbBlue, q.rgbGreen, q.rgbRed); }

struct OwnedSurface {
  std::unique_ptr<Surface> s;
  OwnedSurface(int w, int h, int bpp, bool bottomUp = false, const std::vector<RGBQUAD>* palette = nullptr)
      : s(MakeSurface(w, h, bpp, bottomUp, palette ? palette->data() : nullptr, palette ? palette->size() : 0)) {}
  Surface& operator*() { return *s; }
  Surface* operator->() { return s.get(); }
};

// The raw value of a pixel: B | G << 8 | R << 16 (| X << 24 for 32 bits), or the palette index.
uint32_t RawAt(const Surface& s, int x, int y) {
  const uint8_t* row = s.Row(y);
  switch (s.bpp) {
    case 32: return uint32_t(row[x * 4]) | uint32_t(row[x * 4 + 1]) << 8 | uint32_t(row[x * 4 + 2]) << 16 |
                    uint32_t(row[x * 4 + 3]) << 24;
    case 24: return uint32_t(row[x * 3]) | uint32_t(row[x * 3 + 1]) << 8 | uint32_t(row[x * 3 + 2]) << 16;
    case 8: return row[x];
    default: return SubBytePixel(row, s.bpp, size_t(x));
  }
}

void SetRaw(Surface& s, int x, int y, uint32_t v) {
  uint8_t* row = s.Row(y);
  switch (s.bpp) {
    case 32: for (int k = 0; k < 4; ++k) row[x * 4 + k] = uint8_t(v >> (8 * k)); break;
    case 24: for (int k = 0; k < 3; ++k) row[x * 3 + k] = uint8_t(v >> (8 * k)); break;
    case 8: row[x] = uint8_t(v); break;
    default: SetSubBytePixel(row, s.bpp, size_t(x), v); break;
  }
}

// The colour of a pixel, whatever the depth: B | G << 8 | R << 16.
uint32_t ColourAt(const Surface& s, int x, int y) {
  const uint32_t raw = RawAt(s, x, y);
  return s.bpp <= 8 ? Word(s.palette[raw]) : raw & 0xFFFFFFu;
}

int IndexOf(const std::vector<RGBQUAD>& palette, uint32_t colour) {
  for (size_t i = 0; i < palette.size(); ++i) {
    if (Word(palette[i]) == colour) return int(i);
  }
  ADD_FAILURE() << "colour " << std::hex << colour << " is not in the palette";
  return 0;
}

// Stores colours (row by row) into a surface: the fourth byte of 32-bit pixels becomes kSourceFourth,
// paletted surfaces get the index of the colour.
void Paint(Surface& s, const std::vector<uint32_t>& colours) {
  ASSERT_EQ(colours.size(), size_t(s.width) * s.height);
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const uint32_t c = colours[size_t(y) * s.width + x];
      if (s.bpp == 32) {
        SetRaw(s, x, y, c | uint32_t(kSourceFourth) << 24);
      } else if (s.bpp == 24) {
        SetRaw(s, x, y, c);
      } else {
        SetRaw(s, x, y, uint32_t(IndexOf(s.palette, c)));
      }
    }
  }
}

// Fills a target so that untouched pixels can be told apart: colour `fill`, and kTargetFourth in
// the fourth byte of 32-bit pixels.
void Prime(Surface& s, uint32_t fill) {
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      if (s.bpp == 32) {
        SetRaw(s, x, y, fill | uint32_t(kTargetFourth) << 24);
      } else if (s.bpp == 24) {
        SetRaw(s, x, y, fill);
      } else {
        SetRaw(s, x, y, uint32_t(IndexOf(s.palette, fill)));
      }
    }
  }
}

std::string Hex(uint32_t v) {
  std::ostringstream o;
  o << "0x" << std::hex << v;
  return o.str();
}

// Compares every pixel's colour with `expected` (kUntouched meaning `fill`), and for 32-bit targets the
// fourth byte too: kTargetFourth where untouched, `writtenFourth` where written. Lists what differs.
::testing::AssertionResult PixelsAre(const Surface& s, const std::vector<uint32_t>& expected, uint32_t fill,
                                     uint8_t writtenFourth = 0) {
  if (expected.size() != size_t(s.width) * s.height) {
    return ::testing::AssertionFailure() << "expectation has " << expected.size() << " pixels for a " << s.width
                                         << " x " << s.height << " surface";
  }
  std::ostringstream diff;
  int bad = 0;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const uint32_t want = expected[size_t(y) * s.width + x];
      const uint32_t colour = want == kUntouched ? fill : want;
      const uint32_t got = ColourAt(s, x, y);
      bool ok = got == colour;
      uint32_t fourth = 0, wantFourth = 0;
      if (s.bpp == 32) {
        fourth = RawAt(s, x, y) >> 24;
        wantFourth = want == kUntouched ? kTargetFourth : writtenFourth;
        ok = ok && fourth == wantFourth;
      }
      if (!ok && ++bad <= 16) {
        diff << "\n  (" << x << ", " << y << "): expected " << Hex(colour) << " got " << Hex(got);
        if (s.bpp == 32) diff << " (fourth byte expected " << Hex(wantFourth) << " got " << Hex(fourth) << ")";
      }
    }
  }
  if (bad == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << bad << " pixels differ:" << diff.str();
}

// ---------------------------------------------------------------------------------------------------
// Row primitives.

TEST(GdiRows, WriteThenReadKeepsColoursAndNeighbours) {
  const uint32_t colours[5] = {0xFF0000, 0x00FF00, 0x808080, 0xFFFFFF, 0x000080};
  for (int bpp : {1, 4, 8, 24, 32}) {
    for (int x : {0, 1, 3, 7}) {
      SCOPED_TRACE("bpp " + std::to_string(bpp) + " x " + std::to_string(x));
      std::vector<RGBQUAD> palette = bpp == 1 ? std::vector<RGBQUAD>{Quad(0), Quad(0xFFFFFF)} : Vga();
      palette.resize(bpp <= 8 ? size_t(1) << bpp : 0);
      std::vector<uint32_t> in(colours, colours + 5);
      if (bpp == 1) in = {0xFFFFFF, 0, 0, 0xFFFFFF, 0xFFFFFF};
      std::vector<uint8_t> row(64, 0xA5), before = row;
      NearestColour nearest(palette.data(), int(palette.size()));
      WriteRowBgra(row.data(), bpp, &nearest, x, 5, in.data());
      std::vector<uint32_t> out(5, 0xDEADBEEF);
      ReadRowBgra(row.data(), bpp, palette.data(), x, 5, out.data());
      EXPECT_EQ(out, in);
      // Bits before pixel x and after pixel x + 5 are unchanged; a 32-bit pixel's fourth byte is 0.
      const size_t firstBit = size_t(x) * bpp, endBit = size_t(x + 5) * bpp;
      for (size_t bit = 0; bit < row.size() * 8; ++bit) {
        const int got = (row[bit / 8] >> (7 - bit % 8)) & 1, was = (before[bit / 8] >> (7 - bit % 8)) & 1;
        if (bit < firstBit || bit >= endBit) {
          ASSERT_EQ(got, was) << "bit " << bit;
        }
      }
      if (bpp == 32) {
        for (int i = 0; i < 5; ++i) EXPECT_EQ(row[size_t(x + i) * 4 + 3], 0);
      }
    }
  }
}

TEST(GdiRows, NearestColourTakesClosestAndLowestAmongEquals) {
  // Entries 1 and 3 are the same grey; 2 is pure red.
  const RGBQUAD palette[4] = {Quad(0x000000), Quad(0x808080), Quad(0xFF0000), Quad(0x808080)};
  NearestColour nearest(palette, 4);
  EXPECT_EQ(nearest.IndexOf(0x808080), 1);
  EXPECT_EQ(nearest.IndexOf(0x7F8081), 1);
  EXPECT_EQ(nearest.IndexOf(0xF01010), 2);  // R = 0xF0: red is closest
  EXPECT_EQ(nearest.IndexOf(0x101010), 0);
  EXPECT_EQ(nearest.IndexOf(0xFF808080), 1) << "the fourth byte is not part of the colour";
  // Many colours through the small cache give the same answers as a search.
  for (uint32_t c = 0; c < 0x1000000; c += 0x010305) {
    int best = 0, bestDistance = INT_MAX;
    for (int i = 0; i < 4; ++i) {
      const int db = int(c & 0xFF) - palette[i].rgbBlue, dg = int((c >> 8) & 0xFF) - palette[i].rgbGreen,
                dr = int(c >> 16) - palette[i].rgbRed;
      if (db * db + dg * dg + dr * dr < bestDistance) bestDistance = db * db + dg * dg + dr * dr, best = i;
    }
    ASSERT_EQ(nearest.IndexOf(c), best) << Hex(c);
    ASSERT_EQ(nearest.IndexOf(c), best) << Hex(c) << " (cached)";
  }
}

// Every alignment of 1- and 4-bit runs, between rows and inside one row in both directions.
TEST(GdiRows, CopyRowSameDepthIsBitExactAtAnyAlignment) {
  for (int bpp : {1, 4, 8, 24}) {
    for (bool sameRow : {false, true}) {
      for (int sx = 0; sx < 10; ++sx) {
        for (int dx = 0; dx < 10; ++dx) {
          for (int count = 1; count <= 14; ++count) {
            std::vector<uint8_t> src(96), dst(96);
            for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 37 + 11), dst[i] = uint8_t(i * 101 + 5);
            if (sameRow) dst = src;
            const int pixels = 96 * 8 / bpp;  // at least 9 + 14 pixels
            std::vector<unsigned> want(static_cast<size_t>(pixels));
            auto get = [&](const std::vector<uint8_t>& r, int i) -> unsigned {
              if (bpp < 8) return SubBytePixel(r.data(), bpp, size_t(i));
              unsigned v = 0;
              for (int k = 0; k < bpp / 8; ++k) v |= unsigned(r[size_t(i) * (bpp / 8) + k]) << (8 * k);
              return v;
            };
            const std::vector<uint8_t> from = src;
            for (int i = 0; i < pixels; ++i) want[size_t(i)] = get(dst, i);
            for (int i = 0; i < count; ++i) want[size_t(dx + i)] = get(from, sx + i);
            if (sameRow) {
              CopyRowSameDepth(dst.data(), dx, dst.data(), sx, count, bpp);
            } else {
              CopyRowSameDepth(dst.data(), dx, src.data(), sx, count, bpp);
            }
            for (int i = 0; i < pixels; ++i) {
              ASSERT_EQ(get(dst, i), want[size_t(i)]) << "bpp " << bpp << (sameRow ? " same row" : "") << " sx " << sx
                                                      << " dx " << dx << " count " << count << " pixel " << i;
            }
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// StretchBlock: a table of exact pixel values, run for every pair of deep depths.

struct StretchCase {
  const char* name;
  StretchFilter filter;
  int srcW, srcH;
  std::vector<uint32_t> src;
  int dstW, dstH;
  int x, y, w, h, sx, sy, sw, sh;
  std::vector<uint32_t> expected;  // kUntouched where the target keeps its fill
};

constexpr StretchFilter kArea = StretchFilter::kAreaAverage;
constexpr StretchFilter kNear = StretchFilter::kNearest;
constexpr uint32_t U = kUntouched;
constexpr uint32_t kFill = 0x123456;

// The 3 x 3 picture of the non-integer case; each target pixel takes 4/9, 2/9, 2/9 and 1/9 of four.
const std::vector<uint32_t> kNine = {
    Bgr(90, 255, 0), Bgr(0, 0, 255), Bgr(45, 0, 0),  //
    Bgr(18, 0, 0),   Bgr(9, 0, 0),   Bgr(0, 0, 0),   //
    Bgr(0, 0, 0),    Bgr(27, 0, 0),  Bgr(72, 0, 255)};

const uint32_t A = 0x102030, B = 0x405060, C = 0x708090, D = 0xA0B0C0;

const StretchCase kStretchCases[] = {
    // HALFTONE
    {"AreaBlockMeansRoundToNearest", kArea, 4, 4,
     {Grey(10), Grey(11), Grey(10), Grey(10),  //
      Grey(10), Grey(11), Grey(10), Grey(11),  //
      Grey(20), Grey(20), Grey(100), Grey(200),  //
      Grey(20), Grey(20), Grey(50), Grey(51)},
     2, 2, 0, 0, 2, 2, 0, 0, 4, 4,
     {Grey(11) /* 10.5 */, Grey(10) /* 10.25 */, Grey(20), Grey(100) /* 100.25 */}},
    {"AreaBlockMeansPerChannel", kArea, 2, 2, {Bgr(0, 255, 7), Bgr(1, 0, 9), Bgr(2, 255, 9), Bgr(1, 0, 9)},
     1, 1, 0, 0, 1, 1, 0, 0, 2, 2, {Bgr(1, 128 /* 127.5 */, 9 /* 8.5 */)}},
    {"AreaEnlargementReplicates", kArea, 2, 2, {A, B, C, D}, 4, 4, 0, 0, 4, 4, 0, 0, 2, 2,
     {A, A, B, B, A, A, B, B, C, C, D, D, C, C, D, D}},
    {"AreaIdentityOnOneAxis", kArea, 3, 4,
     {A, B, C,  //
      A, B, C,  //
      Grey(0), Grey(10), Grey(255),  //
      Grey(2), Grey(20), Grey(255)},
     3, 2, 0, 0, 3, 2, 0, 0, 3, 4, {A, B, C, Grey(1), Grey(15), Grey(255)}},
    {"AreaUnscaledIsIdentity", kArea, 2, 2, {A, B, C, D}, 4, 3, 1, 1, 2, 2, 0, 0, 2, 2,
     {U, U, U, U, U, A, B, U, U, C, D, U}},
    {"AreaThreeToTwo", kArea, 3, 3, kNine, 2, 2, 0, 0, 2, 2, 0, 0, 3, 3,
     {Bgr(45, 113, 57), Bgr(21, 0, 57), Bgr(11, 0, 0), Bgr(39, 0, 113)}},
    {"AreaTwoToThreeBlendsTheStraddlingPixel", kArea, 2, 1, {Grey(10), Grey(20)}, 3, 1, 0, 0, 3, 1, 0, 0, 2, 1,
     {Grey(10), Grey(15), Grey(20)}},
    {"AreaMirroredTarget", kArea, 4, 1, {Grey(10), Grey(20), Grey(30), Grey(40)}, 2, 1, 1, 0, -2, 1, 0, 0, 4, 1,
     {Grey(35), Grey(15)}},
    {"AreaMirroredSource", kArea, 4, 1, {Grey(10), Grey(20), Grey(30), Grey(40)}, 2, 1, 0, 0, 2, 1, 3, 0, -4, 1,
     {Grey(35), Grey(15)}},
    {"AreaMirroredTwiceIsUpright", kArea, 4, 1, {Grey(10), Grey(20), Grey(30), Grey(40)}, 2, 1, 1, 0, -2, 1, 3,
     0, -4, 1, {Grey(15), Grey(35)}},
    {"AreaMirroredVertically", kArea, 1, 4, {Grey(10), Grey(20), Grey(30), Grey(40)}, 1, 2, 0, 1, 1, -2, 0, 0, 1,
     4, {Grey(35), Grey(15)}},
    {"AreaMirroredUnscaled", kArea, 3, 1, {A, B, C}, 3, 1, 2, 0, -3, 1, 0, 0, 3, 1, {C, B, A}},
    {"AreaSourceOverhangTakesTheEdge", kArea, 2, 1, {Grey(10), Grey(30)}, 4, 1, 0, 0, 4, 1, -1, 0, 4, 1,
     {Grey(10), Grey(10), Grey(30), Grey(30)}},
    {"AreaSourceOverhangReducesWithTheEdge", kArea, 2, 1, {Grey(10), Grey(30)}, 2, 1, 0, 0, 2, 1, -2, 0, 4, 1,
     {Grey(10), Grey(20)}},
    {"AreaSourceOffTheSurfaceDrawsNothing", kArea, 2, 1, {Grey(10), Grey(30)}, 2, 1, 0, 0, 2, 1, 2, 0, 4, 1,
     {U, U}},
    {"AreaTargetClippedAtTopLeft", kArea, 2, 2, {A, B, C, D}, 4, 4, -2, -2, 8, 8, 0, 0, 2, 2,
     {A, A, B, B, A, A, B, B, C, C, D, D, C, C, D, D}},
    {"AreaTargetClippedAtBottomRight", kArea, 2, 2, {A, B, C, D}, 3, 3, 1, 1, 4, 4, 0, 0, 2, 2,
     {U, U, U, U, A, A, U, A, A}},
    // COLORONCOLOR
    {"NearestFourToTwoTakesColumnsOneAndThree", kNear, 4, 1, {Grey(10), Grey(20), Grey(30), Grey(40)}, 2, 1, 0,
     0, 2, 1, 0, 0, 4, 1, {Grey(20), Grey(40)}},
    {"NearestFourToTwoTakesRowsOneAndThree", kNear, 1, 4, {Grey(10), Grey(20), Grey(30), Grey(40)}, 1, 2, 0, 0,
     1, 2, 0, 0, 1, 4, {Grey(20), Grey(40)}},
    {"NearestEnlargementReplicates", kNear, 2, 2, {A, B, C, D}, 4, 4, 0, 0, 4, 4, 0, 0, 2, 2,
     {A, A, B, B, A, A, B, B, C, C, D, D, C, C, D, D}},
    {"NearestThreeToSeven", kNear, 3, 1, {A, B, C}, 7, 1, 0, 0, 7, 1, 0, 0, 3, 1, {A, A, B, B, B, C, C}},
    {"NearestMirroredTarget", kNear, 3, 1, {A, B, C}, 7, 1, 6, 0, -7, 1, 0, 0, 3, 1, {C, C, B, B, B, A, A}},
    {"NearestMirroredSource", kNear, 3, 1, {A, B, C}, 7, 1, 0, 0, 7, 1, 2, 0, -3, 1, {C, C, B, B, B, A, A}},
    {"NearestMirroredTwiceIsUpright", kNear, 3, 1, {A, B, C}, 7, 1, 6, 0, -7, 1, 2, 0, -3, 1,
     {A, A, B, B, B, C, C}},
    {"NearestMirroredVertically", kNear, 1, 3, {A, B, C}, 1, 7, 0, 0, 1, 7, 0, 2, 1, -3, {C, C, B, B, B, A, A}},
    {"NearestSourceOverhangLeavesTargetUntouched", kNear, 2, 2, {A, B, C, D}, 4, 3, 0, 0, 4, 3, -1, -1, 4, 3,
     {U, U, U, U, U, A, B, U, U, C, D, U}},
    {"NearestTargetClippedAtTopLeft", kNear, 2, 2, {A, B, C, D}, 4, 4, -2, -2, 8, 8, 0, 0, 2, 2,
     {A, A, B, B, A, A, B, B, C, C, D, D, C, C, D, D}},
    {"NearestTargetClippedAtBottomRight", kNear, 2, 2, {A, B, C, D}, 3, 3, 1, 1, 4, 4, 0, 0, 2, 2,
     {U, U, U, U, A, A, U, A, A}},
    {"NearestTargetOffTheSurfaceDrawsNothing", kNear, 2, 2, {A, B, C, D}, 2, 2, 2, 0, 2, 2, 0, 0, 2, 2,
     {U, U, U, U}},
};

struct DepthPair {
  int src;
  int dst;
  bool srcBottomUp;
};
const DepthPair kDeepPairs[] = {{24, 24, true}, {24, 24, false}, {24, 32, true}, {32, 24, false}, {32, 32, true}};

class StretchTable : public ::testing::TestWithParam<std::tuple<StretchCase, DepthPair>> {};

TEST_P(StretchTable, GivesExactPixels) {
  const auto& [c, depths] = GetParam();
  OwnedSurface src(c.srcW, c.srcH, depths.src, depths.srcBottomUp);
  OwnedSurface dst(c.dstW, c.dstH, depths.dst, false);
  ASSERT_TRUE(src.s && dst.s);
  Paint(*src, c.src);
  Prime(*dst, kFill);
  ASSERT_TRUE(StretchBlock(*dst, c.x, c.y, c.w, c.h, *src, c.sx, c.sy, c.sw, c.sh, c.filter));
  EXPECT_TRUE(PixelsAre(*dst, c.expected, kFill));
}

INSTANTIATE_TEST_SUITE_P(Deep, StretchTable,
                         ::testing::Combine(::testing::ValuesIn(kStretchCases), ::testing::ValuesIn(kDeepPairs)),
                         [](const auto& info) {
                           const DepthPair d = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) + "_" + std::to_string(d.src) +
                                  (d.srcBottomUp ? "up" : "down") + "_to_" + std::to_string(d.dst);
                         });

// The same kernels behind palettes: sources read through their colour table, targets given the
// nearest entry, and same-palette copies keeping their indices.
TEST(StretchPaletted, ReadsAndWritesThroughPalettes) {
  const std::vector<RGBQUAD>& vga = Vga();
  struct Case {
    const char* name;
    int srcBpp, dstBpp;
    StretchFilter filter;
  };
  const Case cases[] = {{"8 to 24 area", 8, 24, kArea},   {"4 to 32 nearest", 4, 32, kNear},
                        {"24 to 8 area", 24, 8, kArea},   {"8 to 8 nearest", 8, 8, kNear},
                        {"4 to 4 nearest", 4, 4, kNear},  {"4 to 8 area", 4, 8, kArea}};
  // Eight VGA colours; pairs of equal colours so that the 2:1 area reduction stays inside the palette.
  const uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, white = 0xFFFFFF;
  const std::vector<uint32_t> picture = {red, red, green, green, blue, blue, white, white};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RGBQUAD> palette = vga;
    palette.resize(size_t(1) << std::min(c.srcBpp, 8));
    std::vector<RGBQUAD> dstPalette = vga;
    dstPalette.resize(c.dstBpp <= 8 ? size_t(1) << c.dstBpp : 0);
    OwnedSurface src(8, 1, c.srcBpp, false, c.srcBpp <= 8 ? &palette : nullptr);
    OwnedSurface dst(4, 1, c.dstBpp, false, c.dstBpp <= 8 ? &dstPalette : nullptr);
    Paint(*src, picture);
    Prime(*dst, 0x808080);
    ASSERT_TRUE(StretchBlock(*dst, 0, 0, 4, 1, *src, 0, 0, 8, 1, c.filter));
    EXPECT_TRUE(PixelsAre(*dst, {red, green, blue, white}, 0x808080));
  }
}

TEST(StretchPaletted, MonochromeEnlargesBitExact) {
  OwnedSurface src(3, 1, 1), dst(13, 2, 1);
  SetRaw(*src, 0, 0, 1);
  SetRaw(*src, 2, 0, 1);
  ASSERT_TRUE(StretchBlock(*dst, 1, 0, 12, 2, *src, 0, 0, 3, 1, kNear));
  std::vector<uint32_t> row = {0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  std::vector<uint32_t> both = row;
  both.insert(both.end(), row.begin(), row.end());
  EXPECT_TRUE(PixelsAre(*dst, both, 0));
}

// A target surface that is also the source is drawn from the source as it was before the call.
TEST(StretchSameSurface, ReadsTheSourceAsItWas) {
  for (StretchFilter filter : {kNear, kArea}) {
    OwnedSurface s(8, 2, 24);
    Paint(*s, {Grey(10), Grey(20), Grey(30), Grey(40), 0, 0, 0, 0,  //
               Grey(50), Grey(60), Grey(70), Grey(80), 0, 0, 0, 0});
    ASSERT_TRUE(StretchBlock(*s, 0, 0, 8, 2, *s, 0, 0, 4, 2, filter));
    EXPECT_TRUE(PixelsAre(*s,
                          {Grey(10), Grey(10), Grey(20), Grey(20), Grey(30), Grey(30), Grey(40), Grey(40),  //
                           Grey(50), Grey(50), Grey(60), Grey(60), Grey(70), Grey(70), Grey(80), Grey(80)},
                          0));
  }
}

// Pictures wide and tall enough for the vector paths (several rows a target row in pairs and odd
// counts, rows longer than a vector block with a tail) against the exact rational area average. The
// ratios are chosen so that rounding cannot tip: shares that are powers of two are exact in fixed
// point (and their exact halves round up), and means in thirds, ninths or fifths lie further from a
// half than the fixed-point error of their weights.
TEST(StretchArea, WidePicturesGiveTheExactMeans) {
  struct Ratio {
    int sx, dx, sy, dy;  // source : target, per axis
  };
  const Ratio ratios[] = {{2, 1, 2, 1}, {1, 1, 3, 1}, {3, 1, 1, 1}, {4, 1, 4, 1}, {1, 1, 5, 1},
                          {1, 1, 3, 2}, {3, 2, 3, 2}, {1, 1, 5, 2}, {5, 2, 1, 1}, {2, 3, 1, 1}, {1, 2, 2, 1}};
  for (const Ratio r : ratios) {
    for (const auto& [bpp, dstBpp] : {std::pair{24, 24}, {32, 24}, {24, 32}, {32, 32}}) {
      SCOPED_TRACE(std::to_string(r.sx) + ":" + std::to_string(r.dx) + " x " + std::to_string(r.sy) + ":" +
                   std::to_string(r.dy) + ", " + std::to_string(bpp) + " to " + std::to_string(dstBpp) + " bits");
      const int tw = 23 * r.dx, th = 3 * r.dy, sw = 23 * r.sx, sh = 3 * r.sy;
      OwnedSurface src(sw, sh, bpp, true), dst(tw, th, dstBpp);
      std::vector<uint32_t> colours;
      uint32_t seed = 99;
      for (int i = 0; i < sw * sh; ++i) {
        seed = seed * 1664525u + 1013904223u;
        colours.push_back(seed >> 8);
      }
      Paint(*src, colours);
      ASSERT_TRUE(StretchBlock(*dst, 0, 0, tw, th, *src, 0, 0, sw, sh, kArea));
      // Target pixel t covers [t * s, (t + 1) * s) and source pixel j [j * d, (j + 1) * d), both in
      // units of 1 / d source pixel; the overlap over s is the weight.
      auto overlap = [](int t, int j, int s, int d) {
        return std::max(0, std::min((t + 1) * s, (j + 1) * d) - std::max(t * s, j * d));
      };
      std::vector<uint32_t> expected;
      const int64_t whole = int64_t(r.sx) * r.sy;
      for (int ty = 0; ty < th; ++ty) {
        for (int tx = 0; tx < tw; ++tx) {
          uint32_t pixel = 0;
          for (int shift : {0, 8, 16}) {
            int64_t sum = 0;
            for (int y = 0; y < sh; ++y) {
              for (int x = 0; x < sw; ++x) {
                const int64_t w = int64_t(overlap(tx, x, r.sx, r.dx)) * overlap(ty, y, r.sy, r.dy);
                sum += w * ((colours[size_t(y) * sw + x] >> shift) & 0xFF);
              }
            }
            pixel |= uint32_t((2 * sum + whole) / (2 * whole)) << shift;  // half up
          }
          expected.push_back(pixel);
        }
      }
      EXPECT_TRUE(PixelsAre(*dst, expected, 0));
    }
  }
}

// Exact halving between surfaces of one true-colour depth has a path of its own: it gives the pixels
// of the general path (here a halving into the other depth), for widths around its four-pixel steps,
// from an odd source column and into a target clipped on the left, and leaves the pixels beside the
// target rectangle alone.
TEST(StretchArea, HalvingWithinOneDepthGivesThePixelsOfTheGeneralPath) {
  struct Case {
    int width;    // of the target rectangle
    int sourceX;  // where the source rectangle starts
    int targetX;  // where the target rectangle starts (negative: clipped)
  };
  const Case cases[] = {{1, 0, 0}, {3, 1, 0}, {4, 0, 1}, {5, 3, 0}, {7, 0, -2}, {8, 1, 1},
                        {9, 0, 0}, {17, 5, -3}, {33, 2, 2}, {400, 0, 0}, {401, 1, -1}};
  constexpr int kRows = 3;
  constexpr uint32_t kFill = 0x123456;
  for (const int depth : {24, 32}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(depth) + " bits, " + std::to_string(c.width) + " wide from column " +
                   std::to_string(c.sourceX) + " to " + std::to_string(c.targetX));
      const int sw = c.sourceX + 2 * c.width + 1, sh = 2 * kRows + 1;
      const int tw = std::max(1, c.targetX + c.width + 2);
      OwnedSurface src(sw, sh, depth), fast(tw, kRows, depth), general(tw, kRows, depth == 24 ? 32 : 24);
      std::vector<uint32_t> colours;
      uint32_t seed = uint32_t(c.width * 31 + depth);
      for (int i = 0; i < sw * sh; ++i) {
        seed = seed * 1664525u + 1013904223u;
        colours.push_back(seed >> 8);
      }
      Paint(*src, colours);
      Prime(*fast, kFill);
      Prime(*general, kFill);
      ASSERT_TRUE(StretchBlock(*fast, c.targetX, 0, c.width, kRows, *src, c.sourceX, 1, 2 * c.width, 2 * kRows, kArea));
      ASSERT_TRUE(
          StretchBlock(*general, c.targetX, 0, c.width, kRows, *src, c.sourceX, 1, 2 * c.width, 2 * kRows, kArea));
      std::vector<uint32_t> expected;
      for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < tw; ++x) {
          const bool written = x >= c.targetX && x < c.targetX + c.width;
          expected.push_back(written ? ColourAt(*general, x, y) : kUntouched);
        }
      }
      EXPECT_TRUE(PixelsAre(*fast, expected, kFill));
    }
  }
}

// A strong reduction needs more weight bits than 32-bit sums hold; its mean is still right.
TEST(StretchArea, StrongReductionGivesTheMean) {
  OwnedSurface src(3000, 2, 24), dst(1, 1, 24);
  std::vector<uint32_t> colours(6000, 0);
  for (int x = 0; x < 1000; ++x) colours[size_t(x)] = colours[size_t(3000 + x)] = Grey(255);
  for (int x = 1000; x < 3000; ++x) colours[size_t(x)] = colours[size_t(3000 + x)] = Bgr(3, 30, 90);
  Paint(*src, colours);
  ASSERT_TRUE(StretchBlock(*dst, 0, 0, 1, 1, *src, 0, 0, 3000, 2, kArea));
  // 1/3 of 255 and 2/3 of 3, 30, 90: 87, 105, 145.
  EXPECT_TRUE(PixelsAre(*dst, {Bgr(87, 105, 145)}, 0));
}

// Values that would overflow or run away are refused or clipped, never read or written outside.
TEST(StretchArguments, HostileValuesFailOrClipCleanly) {
  struct Case {
    const char* name;
    int x, y, w, h, sx, sy, sw, sh;
    bool result;
  };
  const int kMax = kMaxStretchCoordinate;
  const Case cases[] = {
      {"zero target width", 0, 0, 0, 4, 0, 0, 4, 4, false},
      {"zero source height", 0, 0, 4, 4, 0, 0, 4, 0, false},
      {"most negative extent", 0, 0, INT_MIN, 4, 0, 0, 4, 4, false},
      {"largest position", INT_MAX, 0, 4, 4, 0, 0, 4, 4, false},
      {"past the coordinate limit", 0, 0, kMax + 1, 4, 0, 0, 4, 4, false},
      {"huge source onto a small target", 0, 0, 4, 4, 0, 0, kMax, kMax, true},
      {"huge target over the surface", -kMax / 2, -kMax / 2, kMax, kMax, 0, 0, 4, 4, true},
      {"huge mirrored source far away", 0, 0, 4, 4, kMax, kMax, -kMax, -kMax, true},
      {"source far off the surface", 0, 0, 4, 4, -kMax, 0, 8, 4, true},
  };
  for (const Case& c : cases) {
    for (StretchFilter filter : {kNear, kArea}) {
      SCOPED_TRACE(std::string(c.name) + (filter == kArea ? " area" : " nearest"));
      OwnedSurface src(4, 4, 24), dst(4, 4, 32);
      EXPECT_EQ(StretchBlock(*dst, c.x, c.y, c.w, c.h, *src, c.sx, c.sy, c.sw, c.sh, filter), c.result);
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// CopyBlock (BitBlt): clipping at every edge for every depth pair, against the plain rule "a target
// pixel in the block takes the source pixel at the same offset, when both are on their surfaces".

struct CopyCase {
  const char* name;
  int x, y, cx, cy, sx, sy;
};
const CopyCase kCopyCases[] = {
    {"Inside", 1, 0, 2, 2, 0, 1},
    {"NegativeTargetPosition", -1, -1, 3, 3, 0, 0},
    {"OverhangRightAndBottom", 2, 1, 5, 5, 0, 0},
    {"NegativeSourcePosition", 0, 0, 3, 3, -1, -2},
    {"SourceOverhang", 0, 0, 3, 3, 1, 1},
    {"WholeAndMore", -2, -2, 9, 9, -2, -2},
    {"NegativeExtentsEndAtThePosition", 3, 3, -2, -2, 2, 2},
    {"OffTheTarget", 5, 0, 2, 2, 0, 0},
    {"OffTheSource", 0, 0, 2, 2, 3, 0},
    {"ZeroExtent", 0, 0, 0, 3, 0, 0},
};

struct CopyDepths {
  int src;
  int dst;
};
const CopyDepths kCopyDepths[] = {{24, 24}, {32, 32}, {24, 32}, {32, 24}, {8, 8},
                                  {4, 4},   {8, 24},  {24, 4},  {4, 32}, {32, 8}};

class CopyTable : public ::testing::TestWithParam<std::tuple<CopyCase, CopyDepths>> {};

TEST_P(CopyTable, ClipsToBothSurfaces) {
  const auto& [c, d] = GetParam();
  std::vector<RGBQUAD> srcPalette = Vga(), dstPalette = Vga();
  // The 8-bit palettes differ from each other, so that an index copy between them would show.
  if (d.src == 8) srcPalette.insert(srcPalette.begin(), 240, Quad(0x010203));
  srcPalette.resize(d.src <= 8 ? size_t(1) << d.src : 0);
  dstPalette.resize(d.dst <= 8 ? size_t(1) << d.dst : 0);
  OwnedSurface src(3, 3, d.src, true, d.src <= 8 ? &srcPalette : nullptr);
  OwnedSurface dst(4, 3, d.dst, false, d.dst <= 8 ? &dstPalette : nullptr);
  std::vector<uint32_t> colours;
  for (int i = 0; i < 9; ++i) colours.push_back(Word(Vga()[size_t(i) + 1]));  // never the fill, black
  Paint(*src, colours);
  Prime(*dst, 0);

  CopyBlock(*dst, c.x, c.y, c.cx, c.cy, *src, c.sx, c.sy);

  int x0 = c.x, x1 = c.x + c.cx, y0 = c.y, y1 = c.y + c.cy;
  if (c.cx < 0) std::swap(x0, x1);
  if (c.cy < 0) std::swap(y0, y1);
  std::vector<uint32_t> expected;
  for (int ty = 0; ty < 3; ++ty) {
    for (int tx = 0; tx < 4; ++tx) {
      const int fx = tx + c.sx - c.x, fy = ty + c.sy - c.y;
      const bool copied = tx >= x0 && tx < x1 && ty >= y0 && ty < y1 && fx >= 0 && fx < 3 && fy >= 0 && fy < 3;
      expected.push_back(copied ? colours[size_t(fy * 3 + fx)] : kUntouched);
    }
  }
  // Between 32-bit surfaces the copy is byte for byte, so the source's fourth byte comes along.
  const uint8_t fourth = d.src == 32 && d.dst == 32 ? kSourceFourth : 0;
  EXPECT_TRUE(PixelsAre(*dst, expected, 0, fourth));
}

INSTANTIATE_TEST_SUITE_P(Depths, CopyTable,
                         ::testing::Combine(::testing::ValuesIn(kCopyCases), ::testing::ValuesIn(kCopyDepths)),
                         [](const auto& info) {
                           const CopyDepths d = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) + "_" + std::to_string(d.src) + "_to_" +
                                  std::to_string(d.dst);
                         });

// 24-bit rows into 32-bit ones (a frame drawn into a window) go sixteen pixels a step with the rest
// pixel by pixel: every width around the steps, from any source column, into any target column, gives
// the colours with a fourth byte of 0 and leaves the pixels beside the run alone.
TEST(CopyBlock, TwentyFourIntoThirtyTwoBitsAtAnyWidth) {
  for (const int width : {1, 2, 15, 16, 17, 31, 33, 48, 1925}) {
    for (const int sx : {0, 1, 3}) {
      const int tx = sx == 3 ? 1 : 0;
      SCOPED_TRACE(std::to_string(width) + " wide from column " + std::to_string(sx) + " to " + std::to_string(tx));
      // The source ends with the run, so that a read past it would show under the sanitizer.
      OwnedSurface src(sx + width, 2, 24), dst(tx + width + 1, 2, 32);
      std::vector<uint32_t> colours;
      uint32_t seed = uint32_t(width * 7 + sx);
      for (int i = 0; i < (sx + width) * 2; ++i) {
        seed = seed * 1664525u + 1013904223u;
        colours.push_back(seed >> 8);
      }
      Paint(*src, colours);
      Prime(*dst, 0x0A0B0C);
      CopyBlock(*dst, tx, 0, width, 2, *src, sx, 0);
      std::vector<uint32_t> expected;
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < dst->width; ++x) {
          const bool copied = x >= tx && x < tx + width;
          expected.push_back(copied ? colours[size_t(y) * (sx + width) + size_t(x - tx + sx)] : kUntouched);
        }
      }
      EXPECT_TRUE(PixelsAre(*dst, expected, 0x0A0B0C));
    }
  }
}

TEST(CopyBlock, NearestPaletteEntryForConvertedColours) {
  OwnedSurface src(4, 1, 24), dst(4, 1, 1);
  Paint(*src, {0x101010, 0xF0F0F0, 0x7F7F7F, 0x808080});
  CopyBlock(*dst, 0, 0, 4, 1, *src, 0, 0);
  EXPECT_TRUE(PixelsAre(*dst, {0, 0xFFFFFF, 0, 0xFFFFFF}, 0));
}

// Blocks moved inside one surface in every direction, also by offsets that are not whole bytes.
TEST(CopyBlock, OverlappingBlocksInOneSurface) {
  struct Move {
    int dx, dy;
  };
  const Move moves[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-3, -1}, {8, 0}, {-8, 1}, {5, 2}};
  for (int bpp : {1, 4, 8, 24, 32}) {
    for (bool bottomUp : {false, true}) {
      for (const Move& m : moves) {
        SCOPED_TRACE("bpp " + std::to_string(bpp) + (bottomUp ? " bottom-up" : "") + " move " +
                     std::to_string(m.dx) + ", " + std::to_string(m.dy));
        OwnedSurface s(20, 5, bpp, bottomUp);
        for (int y = 0; y < 5; ++y) {
          for (int x = 0; x < 20; ++x) SetRaw(*s, x, y, uint32_t(x * 7 + y * 13 + 1) * 0x01030507u % (bpp >= 24 ? 0xFFFFFFu : (1u << bpp)));
        }
        std::vector<uint32_t> before;
        for (int y = 0; y < 5; ++y) {
          for (int x = 0; x < 20; ++x) before.push_back(RawAt(*s, x, y));
        }
        // The block (2, 1) .. (16, 4) moves by (dx, dy).
        CopyBlock(*s, 2 + m.dx, 1 + m.dy, 14, 3, *s, 2, 1);
        for (int y = 0; y < 5; ++y) {
          for (int x = 0; x < 20; ++x) {
            const int fx = x - m.dx, fy = y - m.dy;
            const bool moved = x >= 2 + m.dx && x < 16 + m.dx && y >= 1 + m.dy && y < 4 + m.dy;
            const uint32_t want = moved ? before[size_t(fy * 20 + fx)] : before[size_t(y * 20 + x)];
            ASSERT_EQ(RawAt(*s, x, y), want) << "pixel " << x << ", " << y;
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// The entry points: handles, modes, raster operations, call counts and injected faults.

struct Dc {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  void* bits = nullptr;
  Dc(int w, int h, int bpp) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;  // bottom-up, as the module makes its frames
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = WORD(bpp);
    info.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bitmap);
  }
  ~Dc() {
    if (dc) {
      SelectObject(dc, old);
      DeleteDC(dc);
    }
    if (bitmap) DeleteObject(bitmap);
  }
  Surface& Pixels() { return *DcSurface(dc); }
};

}  // namespace
}  // namespace pv::gdi

namespace {

using pv::gdi::Dc;
using pv::gdi::Grey;

TEST(GdiBlitCalls, ModuleRedrawPath) {
  // A 24-bit frame, halved with HALFTONE into a bitmap compatible with it, then copied into a
  // 32-bit window stand-in.
  Dc frame(4, 4, 24), window(3, 3, 32);
  ASSERT_NE(frame.bitmap, nullptr);
  std::vector<uint32_t> picture;
  for (int i = 0; i < 16; ++i) picture.push_back(Grey(i * 16));
  pv::gdi::Paint(frame.Pixels(), picture);

  HDC scaledDc = CreateCompatibleDC(nullptr);
  HBITMAP scaled = CreateCompatibleBitmap(frame.dc, 2, 2);
  ASSERT_NE(scaled, nullptr);
  HGDIOBJ old = SelectObject(scaledDc, scaled);
  EXPECT_EQ(pv::gdi::DcSurface(scaledDc)->bpp, 24);
  EXPECT_EQ(SetStretchBltMode(scaledDc, HALFTONE), BLACKONWHITE);
  POINT previous{7, 7};
  EXPECT_TRUE(SetBrushOrgEx(scaledDc, 0, 0, &previous));
  PvResetCallCounts();
  ASSERT_TRUE(StretchBlt(scaledDc, 0, 0, 2, 2, frame.dc, 0, 0, 4, 4, SRCCOPY));
  EXPECT_EQ(PvCallCount("StretchBlt"), 1u);
  pv::gdi::Prime(window.Pixels(), 0);
  ASSERT_TRUE(BitBlt(window.dc, 1, 1, 2, 2, scaledDc, 0, 0, SRCCOPY));
  EXPECT_EQ(PvCallCount("BitBlt"), 1u);
  // Block means of 0, 16, 64, 80 and so on: 40, 72, 168, 200.
  EXPECT_TRUE(pv::gdi::PixelsAre(window.Pixels(),
                                 {pv::gdi::kUntouched, pv::gdi::kUntouched, pv::gdi::kUntouched,  //
                                  pv::gdi::kUntouched, Grey(40), Grey(72),                        //
                                  pv::gdi::kUntouched, Grey(168), Grey(200)},
                                 0));
  SelectObject(scaledDc, old);
  DeleteDC(scaledDc);
  DeleteObject(scaled);
}

TEST(GdiBlitCalls, StretchModeAndBrushOrigin) {
  Dc dc(2, 2, 24);
  EXPECT_EQ(GetStretchBltMode(dc.dc), BLACKONWHITE);
  EXPECT_EQ(SetStretchBltMode(dc.dc, COLORONCOLOR), BLACKONWHITE);
  EXPECT_EQ(SetStretchBltMode(dc.dc, 0), 0) << "an invalid mode";
  EXPECT_EQ(SetStretchBltMode(dc.dc, HALFTONE + 1), 0) << "an invalid mode";
  EXPECT_EQ(SetStretchBltMode(dc.dc, HALFTONE), COLORONCOLOR);
  EXPECT_EQ(GetStretchBltMode(dc.dc), HALFTONE);
  POINT p{};
  EXPECT_TRUE(SetBrushOrgEx(dc.dc, 3, -4, nullptr));
  EXPECT_TRUE(SetBrushOrgEx(dc.dc, 0, 0, &p));
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, -4);
}

// A default (BLACKONWHITE) DC stretches like COLORONCOLOR; HALFTONE averages.
TEST(GdiBlitCalls, StretchBltFollowsTheTargetsMode) {
  Dc src(4, 1, 24), dst(2, 1, 24);
  pv::gdi::Paint(src.Pixels(), {Grey(10), Grey(20), Grey(30), Grey(40)});
  const struct {
    int mode;
    uint32_t left, right;
  } cases[] = {{BLACKONWHITE, Grey(20), Grey(40)}, {WHITEONBLACK, Grey(20), Grey(40)},
               {COLORONCOLOR, Grey(20), Grey(40)}, {HALFTONE, Grey(15), Grey(35)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    SetStretchBltMode(dst.dc, c.mode);
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 4, 1, SRCCOPY));
    EXPECT_TRUE(pv::gdi::PixelsAre(dst.Pixels(), {c.left, c.right}, 0));
  }
}

TEST(GdiBlitCalls, BadHandlesRopsAndExtentsFail) {
  Dc src(2, 2, 24), dst(2, 2, 24);
  pv::gdi::Paint(src.Pixels(), {Grey(1), Grey(2), Grey(3), Grey(4)});
  pv::gdi::Prime(dst.Pixels(), Grey(9));
  HDC stale = CreateCompatibleDC(nullptr);
  DeleteDC(stale);
  HDC notDc = reinterpret_cast<HDC>(src.bitmap);
  const DWORD kSrcPaint = 0x00EE0086;

  EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 2, 2, src.dc, 0, 0, kSrcPaint));
  EXPECT_FALSE(StretchBlt(dst.dc, 0, 0, 2, 2, src.dc, 0, 0, 2, 2, kSrcPaint));
  for (HDC bad : {stale, notDc, static_cast<HDC>(nullptr)}) {
    EXPECT_FALSE(BitBlt(bad, 0, 0, 2, 2, src.dc, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 2, 2, bad, 0, 0, SRCCOPY));
    EXPECT_FALSE(StretchBlt(bad, 0, 0, 2, 2, src.dc, 0, 0, 2, 2, SRCCOPY));
    EXPECT_FALSE(StretchBlt(dst.dc, 0, 0, 2, 2, bad, 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(SetStretchBltMode(bad, HALFTONE), 0);
    EXPECT_EQ(GetStretchBltMode(bad), 0);
    EXPECT_FALSE(SetBrushOrgEx(bad, 0, 0, nullptr));
  }
  EXPECT_FALSE(StretchBlt(dst.dc, 0, 0, 0, 2, src.dc, 0, 0, 2, 2, SRCCOPY));
  EXPECT_FALSE(StretchBlt(dst.dc, 0, 0, 2, 2, src.dc, 0, 0, 2, 0, SRCCOPY));
  EXPECT_TRUE(pv::gdi::PixelsAre(dst.Pixels(), {Grey(9), Grey(9), Grey(9), Grey(9)}, 0));
}

TEST(GdiBlitCalls, InjectedFaultsFailTheNamedCall) {
  Dc src(2, 2, 24), dst(2, 2, 24);
  for (const char* name : {"BitBlt", "StretchBlt", "SetStretchBltMode", "SetBrushOrgEx"}) {
    SCOPED_TRACE(name);
    PvInjectFault(name, 1, 1);  // the second call fails
    for (int k = 0; k < 3; ++k) {
      const bool ok = std::string(name) == "BitBlt"       ? BitBlt(dst.dc, 0, 0, 2, 2, src.dc, 0, 0, SRCCOPY) != 0
                      : std::string(name) == "StretchBlt" ? StretchBlt(dst.dc, 0, 0, 2, 2, src.dc, 0, 0, 1, 1, SRCCOPY) != 0
                      : std::string(name) == "SetBrushOrgEx" ? SetBrushOrgEx(dst.dc, 0, 0, nullptr) != 0
                                                          : SetStretchBltMode(dst.dc, HALFTONE) != 0;
      EXPECT_EQ(ok, k != 1) << "call " << k;
    }
  }
  PvClearFaults();
}

}  // namespace
