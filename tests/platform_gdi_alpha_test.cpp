// AlphaBlend with a constant alpha: the rounding of every channel value pair, clipping, refused
// arguments, other depths, blending within one bitmap and resampling.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/extensions.h"
#include "platform/win32.h"

namespace {

// A top-down DIB section selected into its own memory DC.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  // Points into memory owned by the bitmap, so it is valid only until the destructor deletes the
  // bitmap.
  uint8_t* bits = nullptr;
  int width = 0, bpp = 0;
  size_t stride = 0;

  Canvas(int w, int h, int depth) : width(w), bpp(depth) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = WORD(depth);
    void* p = nullptr;
    bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint8_t*>(p);
    // Rows are padded to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // units, 12 bytes.
    stride = (size_t(w) * depth + 31) / 32 * 4;
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    // A bitmap should not be deleted while it is selected into a DC, so the old object goes back
    // in first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  // Works for depths of whole bytes, such as the 24 and 32 bits used here. Coordinates are not
  // checked against the canvas.
  uint8_t* At(int x, int y) { return bits + size_t(y) * stride + size_t(x) * size_t(bpp / 8); }
  // Copies just the bytes of the pixel, so at 24 bits the top byte of the result stays 0.
  uint32_t Word(int x, int y) {
    uint32_t v = 0;
    std::memcpy(&v, At(x, y), size_t(bpp / 8));
    return v;
  }
  void SetWord(int x, int y, uint32_t v) { std::memcpy(At(x, y), &v, size_t(bpp / 8)); }
};

BLENDFUNCTION Constant(int alpha) { return BLENDFUNCTION{AC_SRC_OVER, 0, BYTE(alpha), 0}; }

// Round to nearest of (s a + d (255 - a)) / 255, written apart from the platform's form.
unsigned Expected(unsigned s, unsigned d, unsigned a) { return (2 * (s * a + d * (255 - a)) + 255) / 510; }

// Treats the four bytes as independent channels, the fourth like the others, with no carry between
// them because each result is at most 255.
uint32_t ExpectedWord(uint32_t s, uint32_t d, unsigned a) {
  uint32_t out = 0;
  for (unsigned shift = 0; shift < 32; shift += 8) out |= Expected((s >> shift) & 255, (d >> shift) & 255, a) << shift;
  return out;
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", unsigned(v));
  return text;
}

// Every pair of source and target values in every channel (the fourth byte included, which a 32-bit
// blend carries along) at alphas around the edges and the middle.
TEST(AlphaBlend, EveryValuePairRoundsToNearest) {
  Canvas src(256, 256, 32), dst(256, 256, 32);
  // Together with target, each byte position meets all 65536 value pairs across the canvas. In the
  // third byte, for example, the target value 255 - x fixes x, and x ^ y then runs through every
  // source value as y does.
  auto source = [](int x, int y) { return uint32_t(x) | uint32_t(y) << 8 | uint32_t(x ^ y) << 16 | uint32_t(255 - y) << 24; };
  auto target = [](int x, int y) { return uint32_t(y) | uint32_t(x) << 8 | uint32_t(255 - x) << 16 | uint32_t(x) << 24; };
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) src.SetWord(x, y, source(x, y));
  for (int alpha : {0, 1, 2, 64, 127, 128, 129, 200, 254, 255}) {
    SCOPED_TRACE("alpha " + std::to_string(alpha));
    // The blend overwrites its target, so the target is filled again for each alpha.
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) dst.SetWord(x, y, target(x, y));
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 256, 256, src.dc, 0, 0, 256, 256, Constant(alpha)));
    // Prints at most five mismatches per alpha, since a wrong rounding could otherwise report
    // thousands of pixels.
    int shown = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const uint32_t want = ExpectedWord(source(x, y), target(x, y), unsigned(alpha));
        if (dst.Word(x, y) != want && shown++ < 5) {
          ADD_FAILURE() << "(" << x << "," << y << ") got " << Hex(dst.Word(x, y)) << " want " << Hex(want);
        }
      }
  }
}

constexpr uint32_t kSource = 0x00C08040, kTarget = 0x00204060;

// The blended block, clipped to the target, changes exactly the covered pixels.
TEST(AlphaBlend, ClipsToTheTargetAndTouchesNothingElse) {
  const struct {
    const char* label;
    int x, y, w, h, sx, sy;
  } cases[] = {
      {"inside", 1, 2, 3, 2, 0, 0},
      {"over the top left corner", -2, -1, 4, 3, 1, 1},
      {"over the bottom right corner", 6, 5, 4, 4, 0, 0},
      {"wholly outside", 9, 0, 2, 2, 0, 0},
  };
  // Worked out for alpha 100: C0 over 20 is (192 * 100 + 32 * 155) / 255 = 94.7, rounded to 95
  // (5F); 80 over 40 gives 59 and 40 over 60 gives 53, so the word is 005F5953.
  const uint32_t blended = ExpectedWord(kSource, kTarget, 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Canvas src(6, 6, 32), dst(8, 7, 32);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) src.SetWord(x, y, kSource);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 8; ++x) dst.SetWord(x, y, kTarget);
    ASSERT_TRUE(AlphaBlend(dst.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, c.w, c.h, Constant(100)));
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 8; ++x) {
        // Half-open on both axes. The top left case starts at (-2, -1) with size 4 x 3, which
        // leaves columns 0 and 1 and rows 0 and 1 covered.
        const bool covered = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
        EXPECT_EQ(Hex(dst.Word(x, y)), Hex(covered ? blended : kTarget)) << "(" << x << "," << y << ")";
      }
  }
}

TEST(AlphaBlend, RefusesWhatItDoesNotDo) {
  Canvas src(4, 4, 32), dst(4, 4, 32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) dst.SetWord(x, y, kTarget);
  // Each row has one reason to be refused. The negative width starts at column 2 and so spans
  // columns 0 and 1, inside the bitmap: it is the sign that is refused, not the bounds. Row 3 with
  // height 2 would reach past a bitmap of 4 rows.
  const struct {
    const char* label;
    int sx, sy, sw, sh, w, h;
    BLENDFUNCTION blend;
  } cases[] = {
      {"another operation", 0, 0, 2, 2, 2, 2, {1, 0, 128, 0}},
      {"blend flags", 0, 0, 2, 2, 2, 2, {AC_SRC_OVER, 1, 128, 0}},
      {"per-pixel alpha, not yet", 0, 0, 2, 2, 2, 2, {AC_SRC_OVER, 0, 128, AC_SRC_ALPHA}},
      {"an unknown alpha format", 0, 0, 2, 2, 2, 2, {AC_SRC_OVER, 0, 128, 2}},
      {"a negative width", 2, 0, -2, 2, -2, 2, Constant(128)},
      {"a zero height", 0, 0, 2, 0, 2, 0, Constant(128)},
      {"source left of the bitmap", -1, 0, 2, 2, 2, 2, Constant(128)},
      {"source past the bitmap's bottom", 0, 3, 2, 2, 2, 2, Constant(128)},
      {"source wider than the bitmap", 0, 0, 5, 1, 5, 1, Constant(128)},
      {"a huge source extent", 0, 0, INT32_MAX, 1, 1, 1, Constant(128)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, c.w, c.h, src.dc, c.sx, c.sy, c.sw, c.sh, c.blend));
    EXPECT_EQ(Hex(dst.Word(0, 0)), Hex(kTarget));
  }
  // The handle value outlives the DC, which gives a stale handle to try as source and as target.
  HDC gone = CreateCompatibleDC(nullptr);
  DeleteDC(gone);
  EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 1, 1, gone, 0, 0, 1, 1, Constant(128)));
  EXPECT_FALSE(AlphaBlend(gone, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, Constant(128)));
}

// A 24-bit target blends B, G and R; a 24-bit source reaching a 32-bit target counts as alpha byte 0.
TEST(AlphaBlend, OtherDepths) {
  const struct {
    int srcBpp, dstBpp;
    uint32_t src, dst;
  } cases[] = {
      {32, 24, 0x11C08040, 0x00204060},
      {24, 24, 0x00C08040, 0x00204060},
      {24, 32, 0x00C08040, 0x90204060},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.srcBpp) + " to " + std::to_string(c.dstBpp) + " bits");
    Canvas src(3, 1, c.srcBpp), dst(3, 1, c.dstBpp);
    for (int x = 0; x < 3; ++x) {
      src.SetWord(x, 0, c.src);
      dst.SetWord(x, 0, c.dst);
    }
    // Starts at column 1, so column 0 must keep its old value.
    ASSERT_TRUE(AlphaBlend(dst.dc, 1, 0, 2, 1, src.dc, 0, 0, 2, 1, Constant(77)));
    const uint32_t mask = c.dstBpp == 24 ? 0x00FFFFFFu : 0xFFFFFFFFu;
    const uint32_t src24 = c.srcBpp == 24 ? (c.src & 0x00FFFFFFu) : c.src;
    EXPECT_EQ(Hex(dst.Word(0, 0)), Hex(c.dst & mask));
    // In the 24 to 32 case the source counts as 0 in the fourth byte, so the target's 90 fades:
    // 144 * 178 / 255 = 100.5, rounded to 101 (65).
    EXPECT_EQ(Hex(dst.Word(1, 0)), Hex(ExpectedWord(src24, c.dst, 77) & mask));
    EXPECT_EQ(Hex(dst.Word(2, 0)), Hex(ExpectedWord(src24, c.dst, 77) & mask));
  }
}

// Within one bitmap, shifted down and right by one, every pixel blends the source as it was before.
TEST(AlphaBlend, WithinOneBitmapReadsTheSourceAsItWas) {
  Canvas c(5, 5, 32);
  std::vector<uint32_t> before(25);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      // The grey is at most 4 * 40 + 4 * 7 = 188, so it fits a byte and the multiplication copies
      // it into three channels without a carry. All 25 values differ, so a pixel read from the
      // wrong place shows.
      before[size_t(y * 5 + x)] = uint32_t(x * 40 + y * 7) * 0x010101u;
      c.SetWord(x, y, before[size_t(y * 5 + x)]);
    }
  // Both directions are needed: a plain in-place loop in one scan order can be right for one shift
  // and still read pixels it has already blended for the other.
  for (const int shift : {1, -1}) {
    SCOPED_TRACE(shift > 0 ? "down and right" : "up and left");
    for (int i = 0; i < 25; ++i) c.SetWord(i % 5, i / 5, before[size_t(i)]);
    // Shifting down and right reads from (0, 0) and writes from (1, 1). Pixel (1, 1) is then the
    // target of (0, 0) and also the source for (2, 2).
    const int from = shift > 0 ? 0 : 1, to = shift > 0 ? 1 : 0;
    ASSERT_TRUE(AlphaBlend(c.dc, to, to, 4, 4, c.dc, from, from, 4, 4, Constant(150)));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const uint32_t want =
            ExpectedWord(before[size_t((y + from) * 5 + x + from)], before[size_t((y + to) * 5 + x + to)], 150);
        EXPECT_EQ(Hex(c.Word(x + to, y + to)), Hex(want)) << "(" << x + to << "," << y + to << ")";
      }
  }
}

// Unequal sizes resample as StretchBlt does in the target's mode (COLORONCOLOR: 2 -> 4 replicates).
TEST(AlphaBlend, ResamplesUnequalSizes) {
  Canvas src(2, 2, 32), dst(4, 4, 32);
  const uint32_t colours[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00808080};
  for (int i = 0; i < 4; ++i) src.SetWord(i % 2, i / 2, colours[i]);
  SetStretchBltMode(dst.dc, COLORONCOLOR);
  // At alpha 255 the blend yields the source value itself, so the comparison shows the resampling
  // alone. Target pixel (3, 1) takes index (1 / 2) * 2 + 3 / 2 = 1, the second colour.
  ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, Constant(255)));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Hex(dst.Word(x, y)), Hex(colours[(y / 2) * 2 + x / 2])) << x << "," << y;
}

}  // namespace
