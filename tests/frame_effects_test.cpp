// A frame blended into a window with a constant opacity (and the system's rounding of the blend), a
// window region from a frame by a key colour, and the bilinear resampling with its shading effect,
// each against a plain computation of its own here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bitmaputil/store/Guards.h"
#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/picture_files.h"
#include "tests/support/platform_probes.h"
#include "tests/support/region_rects.h"
#include "tests/support/store_fixture.h"

namespace {

using pv::test::BgrPicture;
using pv::test::DescribeRects;
using pv::test::Painted;
using pv::test::ReadWindow;
using pv::test::RegionRects;
using pv::test::SamePixels;

// Base of every test here. The calls it makes to PutPicture, PutFrame, Frame and store_ come from
// CStoreFixture; the first two arguments of the Put calls are slot and index.
class FrameEffectsTest : public pv::test::CStoreFixture {
 protected:
  FrameEffectsTest() : CStoreFixture("frame-effects") {}
};

// --- Constant alpha into a window ---------------------------------------------------------------------

LRESULT CALLBACK PlainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// A visible popup (a hidden window keeps nothing drawn into it on Windows) whose client area is
// painted from a picture with BitBlt.
class CBlendWindow {
 public:
  // The window class is registered once per process, by the static's initializer, because a class
  // name can be registered only once. If that or the creation fails, window_ stays null, which
  // Get() shows.
  CBlendWindow(int width, int height) {
    static const bool registered = [] {
      WNDCLASSA windowClass{};
      windowClass.lpfnWndProc = PlainWindowProcedure;
      windowClass.lpszClassName = "FrameEffectsWindow";
      return RegisterClassA(&windowClass) != 0;
    }();
    if (registered) {
      window_ = CreateWindowExA(0, "FrameEffectsWindow", "blend", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                                nullptr, nullptr, nullptr);
    }
  }
  ~CBlendWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  // The destructor destroys the window, so a copy would destroy the same handle a second time.
  CBlendWindow(const CBlendWindow&) = delete;
  CBlendWindow& operator=(const CBlendWindow&) = delete;

  HWND Get() const { return window_; }

  // Goes through a 24-bit section selected into a memory DC, then BitBlt to the window's DC. Gives
  // false when the section cannot be made, when there is no window DC or when the copy fails.
  bool Paint(const BgrPicture& picture) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = picture.width;
    // A negative height makes the section top-down, so row y of the picture lies at stride * y.
    // With a positive height the picture would come out upside down.
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP section = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section == nullptr) {
      DeleteDC(memory);
      return false;
    }
    // Section rows are padded to a multiple of four bytes while the picture's rows are packed,
    // hence the copy row by row. A width of 10 has 30 bytes of pixels and a stride of (30 + 3) &
    // ~3 = 32.
    const size_t stride = (size_t(picture.width) * 3 + 3) & ~size_t{3};
    for (int y = 0; y < picture.height; ++y) {
      std::memcpy(static_cast<uint8_t*>(bits) + stride * y, picture.At(0, y), size_t(picture.width) * 3);
    }
    HGDIOBJ previous = SelectObject(memory, section);
    HDC windowDc = GetDC(window_);
    const bool painted =
        windowDc != nullptr && BitBlt(windowDc, 0, 0, picture.width, picture.height, memory, 0, 0, SRCCOPY) != 0;
    if (windowDc != nullptr) ReleaseDC(window_, windowDc);
    // The section has to leave the DC before it is deleted, as GDI does not delete a bitmap that
    // is still selected.
    SelectObject(memory, previous);
    DeleteObject(section);
    DeleteDC(memory);
    return painted;
  }

 private:
  HWND window_ = nullptr;
};

// Round to nearest of (s a + d (255 - a)) / 255; the quotient is never exactly half way, 255 being odd.
int NearestBlend(int s, int d, int a) { return (2 * (s * a + d * (255 - a)) + 255) / 510; }

// Every pair of source and destination bytes, in blue and (the other way round) in green.
constexpr int kRampWidth = 256;
constexpr int kRampHeight = 256;
// Pixel (3, 5) has blue 3, green 5 and red 3 ^ 5 = 6 here, and blue 5, green 3 and red 250 in the
// destination. As x and y both run over 0 to 255, each blue pair occurs at exactly one pixel.
uint32_t SourceRamp(int x, int y) { return uint32_t(x) | uint32_t(y) << 8 | uint32_t(x ^ y) << 16; }
uint32_t DestinationRamp(int x, int y) { return uint32_t(y) | uint32_t(x) << 8 | uint32_t(255 - y) << 16; }

// Our platform and Wine (in the Windows lane) both give exactly this for every pair of bytes at each
// of these opacities.
TEST_F(FrameEffectsTest, BlendRoundsToNearest) {
  const BgrPicture source = Painted(kRampWidth, kRampHeight, SourceRamp);
  const BgrPicture destination = Painted(kRampWidth, kRampHeight, DestinationRamp);
  PutPicture(0, 0, source);
  CBlendWindow window(kRampWidth, kRampHeight);
  ASSERT_NE(window.Get(), nullptr);
  // At 0 the formula gives the destination unchanged and at 255 the source; 127 to 129 lie around
  // the middle, where an error in the rounding or in the weight shows soonest.
  for (int opacity : {0, 1, 2, 64, 127, 128, 129, 200, 254, 255}) {
    SCOPED_TRACE("opacity " + std::to_string(opacity));
    // The blend changes the window, so the destination is painted again for each opacity;
    // otherwise each round would blend over the result of the one before.
    ASSERT_TRUE(window.Paint(destination));
    // Reading the paint back first separates a window that does not keep its pixels from a wrong
    // blend.
    ASSERT_TRUE(SamePixels(destination, ReadWindow(window.Get(), 0, 0, kRampWidth, kRampHeight)));
    ASSERT_EQ(store_->AlphaBlendFrame(window.Get(), 0, 0, kRampWidth, kRampHeight, 0, 0, 0, 0, opacity), 1);
    BgrPicture expected = destination;
    for (int y = 0; y < kRampHeight; ++y) {
      for (int x = 0; x < kRampWidth; ++x) {
        for (int c = 0; c < 3; ++c) {
          // For source 3, destination 5 and opacity 128 the sum is 3 * 128 + 5 * 127 = 1019, and
          // (2 * 1019 + 255) / 510 gives 4, the nearest to 1019 / 255 = 3.996.
          expected.At(x, y)[c] = uint8_t(NearestBlend(source.At(x, y)[c], destination.At(x, y)[c], opacity));
        }
      }
    }
    EXPECT_TRUE(SamePixels(expected, ReadWindow(window.Get(), 0, 0, kRampWidth, kRampHeight)));
  }
}

// The offsets and sizes all differ from one another, so exchanged arguments would show. Opacity
// 255 makes the blend a plain copy: window pixel (3, 2) must hold source pixel (5, 1), and
// everything outside the 10 x 4 area must keep the destination.
TEST_F(FrameEffectsTest, BlendsTheSourceAreaAtTheDestination) {
  constexpr int kX = 3, kY = 2, kW = 10, kH = 4, kSourceX = 5, kSourceY = 1;
  const BgrPicture source = Painted(20, 6, [](int x, int y) { return uint32_t(x * 12) << 16 | uint32_t(y * 40); });
  const BgrPicture destination = Painted(16, 8, [](int x, int y) { return 0x204060u + uint32_t(x + y); });
  PutPicture(2, 7, source);
  CBlendWindow window(16, 8);
  ASSERT_TRUE(window.Paint(destination));
  ASSERT_EQ(store_->AlphaBlendFrame(window.Get(), kX, kY, kW, kH, 2, 7, kSourceX, kSourceY, 255), 1);
  BgrPicture expected = destination;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) std::copy_n(source.At(kSourceX + x, kSourceY + y), 3, expected.At(kX + x, kY + y));
  }
  EXPECT_TRUE(SamePixels(expected, ReadWindow(window.Get(), 0, 0, 16, 8)));
}

// Each case spoils one argument of an otherwise good call on an 8 x 8 frame. The call must return
// 0, leave its own code in lastError and leave the window as painted. In the last case the source
// area ends at column 5 + 4 = 9, past the frame's 8.
TEST_F(FrameEffectsTest, BlendArgumentsRefused) {
  PutFrame(0, 0, 8, 8);
  const BgrPicture destination = Painted(16, 16, [](int x, int y) { return 0x102030u + uint32_t(x * 9 + y); });
  CBlendWindow window(16, 16);
  ASSERT_TRUE(window.Paint(destination));
  struct Case {
    const char* label;
    int x, y, width, height, slot, index, sourceX, sourceY, opacity;
    int32_t code;
    bool reachesWindow;
  } const cases[] = {
      {"x -1", -1, 0, 4, 4, 0, 0, 0, 0, 128, 6, false},
      {"y -1", 0, -1, 4, 4, 0, 0, 0, 0, 128, 7, false},
      {"width 0", 0, 0, 0, 4, 0, 0, 0, 0, 128, 8, false},
      {"height -3", 0, 0, 4, -3, 0, 0, 0, 0, 128, 9, false},
      {"source x -1", 0, 0, 4, 4, 0, 0, -1, 0, 128, 11, false},
      {"source y -1", 0, 0, 4, 4, 0, 0, 0, -1, 128, 12, false},
      {"opacity 256", 0, 0, 4, 4, 0, 0, 0, 0, 256, 5, false},
      {"opacity -1", 0, 0, 4, 4, 0, 0, 0, 0, -1, 5, false},
      {"no bitmap", 0, 0, 4, 4, 0, 1, 0, 0, 128, 10, false},
      {"slot 8", 0, 0, 4, 4, 8, 0, 0, 0, 128, 13, false},
      {"slot -1", 0, 0, 4, 4, -1, 0, 0, 0, 128, 13, false},
      {"index 512", 0, 0, 4, 4, 0, 512, 0, 0, 128, 13, false},
      {"index -1", 0, 0, 4, 4, 0, -1, 0, 0, 128, 13, false},
      // The system refuses a source area that leaves the frame.
      {"source leaves the frame", 0, 0, 4, 4, 0, 0, 5, 0, 128, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    store_->lastError = 0;
    // Reset right before the call, since painting the window and reading it back use device
    // contexts too and would be counted.
    PvResetCallCounts();
    EXPECT_EQ(store_->AlphaBlendFrame(window.Get(), c.x, c.y, c.width, c.height, c.slot, c.index, c.sourceX, c.sourceY,
                                      c.opacity),
              0);
    EXPECT_EQ(store_->lastError, c.code);
    if (!c.reachesWindow) {
      // Observed on our platform; the counts read 0 on Windows.
      EXPECT_EQ(PvCallCount("GetDC"), 0u);
      EXPECT_EQ(PvCallCount("AlphaBlend"), 0u);
    }
    EXPECT_TRUE(SamePixels(destination, ReadWindow(window.Get(), 0, 0, 16, 16)));
  }
}

// --- Regions by a key colour --------------------------------------------------------------------------

// The region's rectangles are exactly these (none for no region).
testing::AssertionResult RegionIs(HRGN region, const std::vector<RECT>& expected) {
  // The lists are compared element by element, so their order counts: expected rectangles are
  // written row by row from the top, and from left to right within a row.
  const std::vector<RECT> rects = region != nullptr ? RegionRects(region) : std::vector<RECT>{};
  if (rects == expected) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "rectangles " << DescribeRects(rects) << "\nexpected "
                                     << DescribeRects(expected);
}

// Compares the number of live region objects before and after each test. A test must therefore
// give back its regions within its own body, which the local COwnedRegion objects do on leaving
// scope.
class RegionTest : public FrameEffectsTest {
 protected:
  void SetUp() override {
    FrameEffectsTest::SetUp();
    regionsBefore_ = PvLiveObjects(OBJ_REGION);
  }
  void TearDown() override {
    EXPECT_EQ(PvLiveObjects(OBJ_REGION), regionsBefore_) << "regions leaked";
    FrameEffectsTest::TearDown();
  }

 private:
  unsigned regionsBefore_ = 0;
};

// All three channels are equal, so this key alone cannot show a mix-up of red and blue; the cases
// with unequal tolerance bytes or another key do that.
constexpr uint32_t kKey = 0x00808080;

// Right and bottom edges are exclusive. Only column 1 is the key, so column 0 gives {0, 0, 1, 1},
// and columns 2 and 3 join into the single run {2, 0, 4, 1}.
TEST_F(RegionTest, RunsBesideTheKeyBecomeRectangles) {
  PutPicture(0, 0, Painted(4, 1, [](int x, int) { return x == 1 ? kKey : 0x00102030u; }));
  COwnedRegion region(store_->RegionFromColor(0, 0, kKey, 0));
  ASSERT_NE(region.Get(), nullptr);
  EXPECT_TRUE(RegionIs(region.Get(), {{0, 0, 1, 1}, {2, 0, 4, 1}}));
}

// One pixel of each colour beside a row of the key, eight pixels wide so that the key is also met
// as a whole block.
struct ToleranceCase {
  const char* label;
  // The lowest byte belongs to blue, the next to green and the third to red. The highest byte
  // belongs to no channel, yet it still decides whether key and tolerance count as plain values,
  // as the cases with 0x01 there show.
  uint32_t key, tolerance, pixel;
  bool matches;
};

class ToleranceTest : public RegionTest, public testing::WithParamInterface<ToleranceCase> {};

TEST_P(ToleranceTest, MatchesWithinEachChannelsByte) {
  const ToleranceCase& c = GetParam();
  constexpr int kWidth = 24;
  constexpr int kAt = 13;
  // The frame is the key everywhere except at column 13 of the second row, inside the second group
  // of eight pixels. The mask drops the key's high byte, which a 24-bit pixel cannot hold.
  PutPicture(1, 2, Painted(kWidth, 2, [&](int x, int y) { return y == 1 && x == kAt ? c.pixel : c.key & 0xFFFFFF; }));
  COwnedRegion region(store_->RegionFromColor(1, 2, c.key, c.tolerance));
  // A key that nothing matches leaves the whole frame; otherwise only the one pixel can remain.
  const bool keyMatches = c.tolerance != 0 || c.key <= 0xFFFFFF;
  std::vector<RECT> expected;
  // With tolerance 0 the whole 32-bit key is compared, so 0x01808080 equals no pixel and the full
  // frame remains. With tolerance 0x01000000 the comparison goes channel by channel with a margin
  // of 0, and 0x808080 matches again.
  if (!keyMatches) {
    expected = {{0, 0, kWidth, 2}};
  } else if (!c.matches) {
    expected = {{kAt, 1, kAt + 1, 2}};
  }
  EXPECT_TRUE(RegionIs(region.Get(), expected));
  // RegionIs takes an empty region and no region as the same. This line tells them apart: when
  // every pixel matches, the result must be null and not an empty region.
  EXPECT_EQ(region.Get() == nullptr, expected.empty());
}

// The margin is inclusive: 0x80 - 0x7E = 2 matches under a tolerance of 2, and 0x7D, 3 away, does
// not. Under 0x010203 red may differ by 1, green by 2 and blue by 3, so 0x7F7E7D just matches. The
// last case has key bytes at 0 and 255, where key minus or plus tolerance leaves the range of a
// byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToleranceTest,
    testing::Values(ToleranceCase{"TwoBelowInEveryChannel", kKey, 0x020202, 0x7E7E7E, true},
                    ToleranceCase{"ThreeBelowInEveryChannel", kKey, 0x020202, 0x7D7D7D, false},
                    ToleranceCase{"TwoAbove", kKey, 0x020202, 0x828282, true},
                    ToleranceCase{"ThreeAboveInRedOnly", kKey, 0x020202, 0x838080, false},
                    ToleranceCase{"EachChannelItsOwnByte", kKey, 0x010203, 0x7F7E7D, true},
                    ToleranceCase{"BlueBeyondItsByte", kKey, 0x010203, 0x80807C, false},
                    ToleranceCase{"ExactKey", kKey, 0, kKey, true},
                    ToleranceCase{"ExactOneOff", kKey, 0, 0x808081, false},
                    ToleranceCase{"KeyWithHighByteMatchesNothing", 0x01808080, 0, 0x808080, false},
                    ToleranceCase{"HighByteOfToleranceAloneIsExact", 0x01808080, 0x01000000, 0x808080, true},
                    ToleranceCase{"HighByteOfToleranceAloneOneOff", 0x01808080, 0x01000000, 0x808180, false},
                    ToleranceCase{"ClampedAtTheEnds", 0x00FF00, 0x050505, 0x03FA05, true}),
    [](const auto& info) { return std::string(info.param.label); });

// A small generator of the test's own, the same everywhere.
class CSequence {
 public:
  explicit CSequence(uint32_t seed) : state_(seed) {}
  uint32_t Next() {
    // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on every
    // platform.
    state_ = state_ * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after very few steps (the lowest one just
    // alternates), and the tests take small remainders of the result, so the lowest eight bits are
    // dropped.
    return state_ >> 8;
  }

 private:
  uint32_t state_;
};

struct MembershipCase {
  const char* label;
  uint32_t key, tolerance;
  int spread;  // pixels that are not the key lie within this much of it in each channel
};

class MembershipTest : public RegionTest, public testing::WithParamInterface<MembershipCase> {};

// Mostly the key, in blocks and alone, with pixels near it: each pixel is in the region exactly when a
// plain per-pixel test says it does not match.
TEST_P(MembershipTest, EveryPixelAsAPlainTestSays) {
  const MembershipCase& c = GetParam();
  // 61 is 7 * 8 + 5, so each row also ends in a tail shorter than a group of eight.
  constexpr int kWidth = 61, kHeight = 9;
  CSequence sequence(0x5EED);
  const BgrPicture picture = Painted(kWidth, kHeight, [&](int, int) {
    if (sequence.Next() % 4 != 0) return c.key & 0xFFFFFF;
    uint32_t rgb = 0;
    for (int channel = 0; channel < 3; ++channel) {
      const int k = int((c.key >> (8 * channel)) & 0xFF);
      // A spread of 4 gives a remainder of 0 to 8 and so an offset of -4 to 4. The clamp keeps
      // keys at 0 or 255 within a byte, and the pixel may still come out equal to the key.
      const int v = std::clamp(k + int(sequence.Next() % uint32_t(2 * c.spread + 1)) - c.spread, 0, 255);
      rgb |= uint32_t(v) << (8 * channel);
    }
    return rgb;
  });
  PutPicture(0, 0, picture);
  COwnedRegion region(store_->RegionFromColor(0, 0, c.key, c.tolerance));
  int outside = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* p = picture.At(x, y);
      const uint32_t value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
      // Follows the two ways of comparing: with tolerance 0 the whole value must equal the key,
      // high byte included, and the channel loop below does not run; otherwise each channel must
      // lie within its own byte of the tolerance.
      bool matches = c.tolerance == 0 ? value == c.key : true;
      for (int channel = 0; channel < 3 && c.tolerance != 0; ++channel) {
        const int difference = std::abs(int(p[channel]) - int((c.key >> (8 * channel)) & 0xFF));
        matches = matches && difference <= int((c.tolerance >> (8 * channel)) & 0xFF);
      }
      outside += matches ? 0 : 1;
      // No region stands for a region without pixels, so a null result is right only if no pixel
      // was left outside the key, which the check after the loops confirms.
      const bool inRegion = region.Get() != nullptr && PtInRegion(region.Get(), x, y) != 0;
      EXPECT_EQ(inRegion, !matches) << "pixel (" << x << "," << y << ") BGR " << int(p[0]) << "," << int(p[1]) << ","
                                    << int(p[2]);
    }
  }
  EXPECT_EQ(region.Get() == nullptr, outside == 0);
}

// The spread mostly exceeds the tolerance, so that pixels fall on both sides of the limit. The
// last two cases are the extremes: no pixel matches, or all of them do and there is no region.
INSTANTIATE_TEST_SUITE_P(Cases, MembershipTest,
                         testing::Values(MembershipCase{"Exact", kKey, 0, 1},
                                         MembershipCase{"TwoEach", kKey, 0x020202, 4},
                                         MembershipCase{"GreenOnly", kKey, 0x000300, 3},
                                         MembershipCase{"AtTheEnds", 0x00FF00, 0x030303, 5},
                                         MembershipCase{"Wide", 0x40C020, 0x3F7F1F, 128},
                                         MembershipCase{"KeyMatchesNothing", 0x01808080, 0, 2},
                                         MembershipCase{"EverythingMatches", kKey, 0xFFFFFF, 128}),
                         [](const auto& info) { return std::string(info.param.label); });

// Runs one pixel long at the even columns of even rows and the odd columns of odd rows: no two
// rectangles of the region touch, so the region keeps every run as a rectangle of its own.
constexpr int kCheckerWidth = 80;
constexpr int kRunsPerRow = kCheckerWidth / 2;  // 2000 and 3000 runs are whole rows
BgrPicture Checker(int rows) {
  return Painted(kCheckerWidth, rows, [](int x, int y) { return (x + y) % 2 == 0 ? 0x00FF0000u : kKey; });
}
// Even rows start at column 0 and odd rows at column 1, the same (x + y) % 2 == 0 as in Checker.
// The rectangles are listed in the row order that RegionIs compares.
std::vector<RECT> CheckerRuns(int rows) {
  std::vector<RECT> rects;
  for (int y = 0; y < rows; ++y) {
    for (int x = y % 2; x < kCheckerWidth; x += 2) rects.push_back(RECT{x, y, x + 1, y + 1});
  }
  return rects;
}

// 3000 runs at 40 a row make 75 rows, more than one batch of 2000, so the exact list also shows
// that nothing is lost or doubled where the batches meet.
TEST_F(RegionTest, ThreeThousandRunsComeBackExactly) {
  constexpr int kRows = 3000 / kRunsPerRow;
  PutPicture(0, 3, Checker(kRows));
  COwnedRegion region(store_->RegionFromColor(0, 3, kKey, 0));
  ASSERT_NE(region.Get(), nullptr);
  EXPECT_TRUE(RegionIs(region.Get(), CheckerRuns(kRows)));
  RGNDATAHEADER header{};
  EXPECT_EQ(RegionRects(region.Get(), &header).size(), 3000u);
  // Even rows reach the left edge and odd rows the right one, at column 79, so the bounds must
  // cover the full 80 x 75.
  EXPECT_TRUE(header.rcBound == (RECT{0, 0, kCheckerWidth, kRows})) << DescribeRects({header.rcBound});
}

struct BatchCase {
  const char* label;
  int rows;
  unsigned batches;
};

class BatchTest : public RegionTest, public testing::WithParamInterface<BatchCase> {};

// 2000 rectangles a batch: one region made for each, all but the first added to it.
TEST_P(BatchTest, HandsTheRunsOverInBatchesOf2000) {
  PV_NEEDS_PROBES();
  const BatchCase& c = GetParam();
  PutPicture(0, 0, Checker(c.rows));
  // Counting starts after the frame is stored, so only the calls made by RegionFromColor are
  // compared.
  PvResetCallCounts();
  COwnedRegion region(store_->RegionFromColor(0, 0, kKey, 0));
  ASSERT_NE(region.Get(), nullptr);
  EXPECT_EQ(PvCallCount("ExtCreateRegion"), c.batches);
  // 2040 runs make one batch of 2000 and one of 40: two regions created and one union. A single
  // batch needs no union.
  EXPECT_EQ(PvCallCount("CombineRgn"), c.batches - 1);
  EXPECT_TRUE(RegionIs(region.Get(), CheckerRuns(c.rows)));
}

// At 40 runs a row these are 1, 49, 50, 51, 100 and 101 rows. Exactly 2000 and exactly 4000 runs
// matter most, because an empty batch left at the end would show there as one region too many.
INSTANTIATE_TEST_SUITE_P(Runs, BatchTest,
                         testing::Values(BatchCase{"OneRow", 1, 1}, BatchCase{"Below2000", 1960 / kRunsPerRow, 1},
                                         BatchCase{"Exactly2000", 2000 / kRunsPerRow, 1},
                                         BatchCase{"Above2000", 2040 / kRunsPerRow, 2},
                                         BatchCase{"Exactly4000", 4000 / kRunsPerRow, 2},
                                         BatchCase{"Above4000", 4040 / kRunsPerRow, 3}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(RegionTest, FrameOfOnlyTheKeyGivesNoRegion) {
  PutPicture(0, 0, Painted(33, 5, [](int, int) { return kKey; }));
  store_->lastError = 0;
  // A null result is not a failure in itself. With lastError still 0 it means that no pixel is
  // left outside the key, whereas the failures tested below set 13 or 14.
  EXPECT_EQ(store_->RegionFromColor(0, 0, kKey, 0), nullptr);
  EXPECT_EQ(store_->lastError, 0);
}

TEST_F(RegionTest, FramesThatCannotBeReadGiveNoRegion) {
  PutFrame(0, 0, 4, 4);
  struct Case {
    const char* label;
    int slot, index;
    int32_t code;
  } const cases[] = {
      {"no frame", 0, 1, 13},    {"slot 8", 8, 0, 13},    {"slot -1", -1, 0, 13},
      {"index 512", 0, 512, 13}, {"index -1", 0, -1, 13}, {"empty slot", 3, 0, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    store_->lastError = 0;
    EXPECT_EQ(store_->RegionFromColor(c.slot, c.index, kKey, 0), nullptr);
    EXPECT_EQ(store_->lastError, c.code);
  }
}

// A region that cannot be made or added, in the first batch or a later one, gives nothing and leaves
// nothing behind.
TEST_F(RegionTest, SystemFailuresGiveNoRegion) {
  PV_NEEDS_PROBES();
  // 75 rows need two batches, hence two region creations and one union, so each fault in the table
  // is really met. In the second and third case regions already exist when the failure comes, and
  // the fixture's count proves that they were given back.
  PutPicture(0, 0, Checker(3000 / kRunsPerRow));
  struct Case {
    const char* label;
    const char* operation;
    unsigned skip;
  } const cases[] = {
      {"first region", "ExtCreateRegion", 0},
      {"second region", "ExtCreateRegion", 1},
      {"union", "CombineRgn", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The first number is how many calls pass before the fault and the second how many then fail,
    // so skip 1 lets the first region be made and fails the second.
    PvInjectFault(c.operation, c.skip, 1);
    store_->lastError = 0;
    EXPECT_EQ(store_->RegionFromColor(0, 0, kKey, 0), nullptr);
    EXPECT_EQ(store_->lastError, 14);
    PvClearFaults();
  }
}

// --- Bilinear resampling and shading ------------------------------------------------------------------

struct WarpArguments {
  // The source rectangle comes first, then the output size. The last two control the shading,
  // which takes place only when both are non-zero.
  int x, y, width, height, outWidth, outHeight, strength, level;
};

constexpr size_t kNoiseValues = 131072;

// w is the weight of a in percent, and the division truncates: 200 and 100 at 33 give 13300 / 100
// = 133. Left of or above the frame w can exceed 100: at position -2.5 the fraction is -0.5 and w
// is 150, which gives 250 for the same pair. The clamp is for such results outside a byte.
int ReferenceLerp(int a, int b, int w) { return std::clamp((w * a + (100 - w) * b) / 100, 0, 255); }

// The factor counts in 256ths, so the largest unshaded factor, 255, still darkens: 200 becomes
// 51000 >> 8 = 199. Products from 65536 up saturate at 255, but negative ones wrap: 100 * -10 =
// -1000, shifted to -4, gives 252. The shading cases with negative factors depend on this wrap.
int ReferenceScale(int value, int factor) {
  const long long product = static_cast<long long>(value) * factor;
  return product < 65536 ? int((product >> 8) & 0xFF) : 255;
}

// The resampling written out plainly: one sample after the other, positions carried in floats,
// taps kept inside the frame, the noise drawn now from the generator as the store draws it.
BgrPicture ReferenceWarp(const BgrPicture& source, const WarpArguments& a) {
  const bool shaded = a.strength != 0 && a.level != 0;
  std::vector<int> noise;
  if (shaded) {
    for (size_t i = 0; i < kNoiseValues; ++i) noise.push_back((std::rand() % 32768) / 128);
  }
  size_t next = 0;
  auto at = [&](int x, int y, int c) {
    return int(source.At(std::clamp(x, 0, source.width - 1), std::clamp(y, 0, source.height - 1))[c]);
  };
  BgrPicture out{a.outWidth, a.outHeight, std::vector<uint8_t>(size_t(a.outWidth) * a.outHeight * 3)};
  const float stepX = float(a.width) / float(a.outWidth);
  const float stepY = float(a.height) / float(a.outHeight);
  float sy = float(a.y);
  for (int j = 0; j < a.outHeight; ++j, sy += stepY) {
    float sx = float(a.x);
    for (int k = 0; k < a.outWidth; ++k, sx += stepX) {
      const int xi = int(sx), yi = int(sy);
      const float fx = sx - float(xi), fy = sy - float(yi);
      const int wx = int((1.0f - fx) * 100.0f), wy = int((1.0f - fy) * 100.0f);
      int K[3], L[3], Q[3], R[3], P[3];
      for (int c = 0; c < 3; ++c) {
        K[c] = ReferenceLerp(at(xi, yi, c), at(xi + 1, yi, c), wx);
        L[c] = ReferenceLerp(at(xi, yi + 1, c), at(xi + 1, yi + 1, c), wx);
        P[c] = ReferenceLerp(K[c], L[c], wy);
        Q[c] = ReferenceLerp(at(xi, yi, c), at(xi, yi + 1, c), wy);
        R[c] = ReferenceLerp(at(xi + 1, yi, c), at(xi + 1, yi + 1, c), wy);
      }
      if (shaded) {
        const int contrastKL = (std::abs(K[0] - L[0]) + std::abs(K[1] - L[1]) + std::abs(K[2] - L[2])) / 3;
        const int contrastQR = (std::abs(Q[0] - R[0]) + std::abs(Q[1] - R[1]) + std::abs(Q[2] - R[2])) / 3;
        const int noise1 = noise[next++ % kNoiseValues];
        const int noise2 = noise[next++ % kNoiseValues];
        const int f1 = int(255.0 - std::sin(3.14159 * fy) * double(a.level - noise1) * double(contrastKL / a.strength));
        for (int c = 0; c < 3; ++c) P[c] = ReferenceScale(P[c], f1);
        const int f2 = int(255.0 - std::sin(3.14159 * fx) * double(a.level - noise2) * double(contrastQR / a.strength));
        for (int c = 0; c < 3; ++c) P[c] = ReferenceScale(P[c], f2);
      }
      for (int c = 0; c < 3; ++c) out.At(k, j)[c] = uint8_t(P[c]);
    }
  }
  return out;
}

// Strong steps between neighbours, so that every weight and tap shows.
BgrPicture WarpSource(int width, int height) {
  return Painted(width, height, [](int x, int y) {
    return uint32_t(x * 37 % 256) << 16 | uint32_t(y * 53 % 256) << 8 | uint32_t((x * y * 29 + 17) % 256);
  });
}

struct WarpCase {
  const char* label;
  WarpArguments arguments;
};

class WarpTest : public FrameEffectsTest, public testing::WithParamInterface<WarpCase> {};

TEST_P(WarpTest, AsThePlainComputation) {
  const WarpArguments& a = GetParam().arguments;
  const BgrPicture source = WarpSource(8, 6);
  PutPicture(1, 4, source);
  constexpr unsigned kSeed = 20240601;
  std::srand(kSeed);
  store_->lastError = 0;
  // WarpFrame returns 0 on success and on refusal alike, so lastError tells the two apart. The
  // result goes to the slot four above the source at the same index, here 5 and 4.
  EXPECT_EQ(store_->WarpFrame(1, 4, a.x, a.y, a.width, a.height, a.outWidth, a.outHeight, a.strength, a.level), 0);
  EXPECT_EQ(store_->lastError, 0);
  // The same seed again, so that the reference draws the same noise as the store did.
  std::srand(kSeed);
  EXPECT_TRUE(SamePixels(ReferenceWarp(source, a), Frame(5, 4)));
}

// The rectangle may leave the frame on any side. From x = -3 the weights pass 100, and at (1000,
// -1000) every tap falls on the frame's top right pixel. Level 3000 with strength 1 drives the
// factors far below zero.
INSTANTIATE_TEST_SUITE_P(Cases, WarpTest,
                         testing::Values(WarpCase{"Downscale", {0, 0, 8, 6, 3, 2, 0, 0}},
                                         WarpCase{"Upscale", {1, 1, 3, 2, 7, 5, 0, 0}},
                                         WarpCase{"UnevenSteps", {0, 1, 7, 5, 9, 4, 0, 0}},
                                         // The taps right of and below the last column and row lie outside the frame.
                                         WarpCase{"AtTheRightAndBottomEdges", {4, 3, 4, 3, 7, 5, 0, 0}},
                                         WarpCase{"RectangleLeavesTheFrame", {5, 4, 10, 9, 6, 5, 0, 0}},
                                         WarpCase{"RectangleBeforeTheFrame", {-3, -2, 6, 5, 5, 4, 0, 0}},
                                         WarpCase{"FarOutside", {1000, -1000, 3, 3, 2, 2, 0, 0}},
                                         WarpCase{"Shaded", {0, 0, 8, 6, 11, 9, 3, 200}},
                                         WarpCase{"ShadedNegativeFactors", {1, 0, 6, 6, 13, 7, 1, 3000}},
                                         WarpCase{"ShadedNegativeLevel", {0, 0, 8, 6, 5, 5, -2, -700}},
                                         WarpCase{"ShadedAtTheEdges", {4, 3, 4, 3, 9, 8, 2, 90}},
                                         WarpCase{"LevelWithoutStrengthIsPlain", {0, 0, 8, 6, 5, 4, 0, 200}}),
                         [](const auto& info) { return std::string(info.param.label); });

// Pinned values, computed once apart from the module by a script that follows the written rules
// (single-precision positions, whole-percent weights, the wave sin(3.14159 fraction) in double
// precision) with the draws of the GNU C library's generator seeded with 3. A wave in single precision
// gives 8 of these 20 pixels otherwise. Windows' generator draws other noise.
TEST_F(FrameEffectsTest, ShadedWarpGivesThePinnedPixels) {
#if defined(_WIN32)
  GTEST_SKIP() << "pinned with the draws of the GNU C library's generator";
#else
  PutPicture(0, 0, WarpSource(8, 6));
  std::srand(3);
  store_->WarpFrame(0, 0, 0, 0, 8, 6, 5, 4, 3, 200);
  const uint32_t pinned[4][5] = {
      {0x00000F, 0x5D0019, 0x020000, 0x5C0008, 0x8500F6},
      {0x007D1A, 0xD8223A, 0xAA1921, 0xAD543E, 0xEA8FD4},
      {0x009D0F, 0xB32F32, 0xC9B6ED, 0xFFFFFF, 0x8D31AB},
      {0x008D4F, 0xCD5B6E, 0x6D4EED, 0x0A952B, 0xB0F675},
  };
  EXPECT_TRUE(SamePixels(Painted(5, 4, [&](int x, int y) { return pinned[y][x]; }), Frame(4, 0)));
#endif
}

// Equal sizes give a step of 1 and whole positions, so both weights are 100 and the upper left tap
// alone makes the pixel. The rectangle ends exactly at the frame's right and bottom edges, 3 + 5 =
// 8 and 2 + 4 = 6, where the outer taps must count for nothing.
TEST_F(FrameEffectsTest, IdentityWarpCopiesTheRectangle) {
  const BgrPicture source = WarpSource(8, 6);
  PutPicture(0, 0, source);
  store_->WarpFrame(0, 0, 3, 2, 5, 4, 5, 4, 0, 0);
  const BgrPicture copied = Painted(5, 4, [&](int x, int y) {
    const uint8_t* p = source.At(3 + x, 2 + y);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  });
  EXPECT_TRUE(SamePixels(copied, Frame(4, 0)));
  EXPECT_EQ(store_->GetWidth(4), 5);
  EXPECT_EQ(store_->GetHeight(4), 4);
}

TEST_F(FrameEffectsTest, ShadingIsTheSameUnderTheSameSeedAndShades) {
  PutPicture(0, 0, WarpSource(8, 6));
  std::srand(7);
  store_->WarpFrame(0, 0, 0, 0, 8, 6, 12, 10, 2, 150);
  const BgrPicture first = Frame(4, 0);
  std::srand(7);
  store_->WarpFrame(0, 0, 0, 0, 8, 6, 12, 10, 2, 150);
  EXPECT_TRUE(SamePixels(first, Frame(4, 0)));
  // The same warp without shading must differ; otherwise the equality above would also hold if the
  // shading did nothing.
  store_->WarpFrame(0, 0, 0, 0, 8, 6, 12, 10, 0, 0);
  EXPECT_FALSE(SamePixels(first, Frame(4, 0)));
}

// The frame at the index is what is read and checked; frame 0 need not exist.
TEST_F(FrameEffectsTest, WarpReadsTheIndexItChecks) {
  const BgrPicture source = WarpSource(4, 4);
  PutPicture(2, 9, source);
  store_->WarpFrame(2, 9, 0, 0, 4, 4, 4, 4, 0, 0);
  EXPECT_TRUE(SamePixels(source, Frame(6, 9)));
  // Exactly one output frame, so nothing was written at index 0 besides the one at index 9.
  EXPECT_EQ(store_->GetFrameCount(6), 1);
}

// The output table keeps a header of another size and its other frames; the new frame has the
// output's size, every pixel of it written.
TEST_F(FrameEffectsTest, OutputTableWithAHeaderOfAnotherSize) {
  const BgrPicture source = WarpSource(8, 6);
  PutPicture(0, 1, source);
  struct Case {
    const char* label;
    int tableSide;
    int outWidth, outHeight;
  } const cases[] = {{"smaller header", 2, 9, 7}, {"larger header", 20, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PutFrame(4, 0, c.tableSide, c.tableSide);
    // Frame 1 is the one the warp replaces, while frame 0 must survive it. The table's width still
    // reads as the header's 2 or 20 afterwards, although the new frame is 9 x 7 or 3 x 2.
    PutFrame(4, 1, c.tableSide, c.tableSide);
    store_->lastError = 0;
    store_->WarpFrame(0, 1, 0, 0, 8, 6, c.outWidth, c.outHeight, 0, 0);
    EXPECT_EQ(store_->lastError, 0);
    EXPECT_EQ(store_->GetWidth(4), c.tableSide);
    EXPECT_NE(store_->GetFrameBitmap(4, 0), nullptr);
    EXPECT_TRUE(SamePixels(ReferenceWarp(source, {0, 0, 8, 6, c.outWidth, c.outHeight, 0, 0}), Frame(4, 1)));
    // With no frame left the header goes too, and the next case's first frame brings its own.
    store_->DeleteFrame(4, 0);
    store_->DeleteFrame(4, 1);
  }
}

// A refusal must leave the output slot's earlier frame untouched. Sets run from 0 to 3, as the
// output lies four slots further on. INT32_MAX / 3 pixels take 2147483646 bytes, which fit in an
// int until the row is padded to 2147483648. For 100000 x 100000 a row fits, but all rows together
// do not, so the height is blamed.
TEST_F(FrameEffectsTest, WarpArgumentsRefused) {
  PutFrame(0, 0, 4, 4);
  PutFrame(4, 0, 2, 2);
  const BgrPicture before = Frame(4, 0);
  struct Case {
    const char* label;
    int set, index, width, height, outWidth, outHeight;
    int32_t code;
  } const cases[] = {
      {"set -1", -1, 0, 4, 4, 2, 2, 13},
      {"set 4", 4, 0, 4, 4, 2, 2, 13},
      {"index -1", 0, -1, 4, 4, 2, 2, 13},
      {"index 512", 0, 512, 4, 4, 2, 2, 13},
      {"no frame at the index", 0, 1, 4, 4, 2, 2, 13},
      {"no frame in the set", 1, 0, 4, 4, 2, 2, 13},
      {"width 0", 0, 0, 0, 4, 2, 2, 8},
      {"output width -1", 0, 0, 4, 4, -1, 2, 8},
      {"height -2", 0, 0, 4, -2, 2, 2, 9},
      {"output height 0", 0, 0, 4, 4, 2, 0, 9},
      {"output row too long", 0, 0, 4, 4, INT32_MAX / 3, 1, 8},
      {"output rows too many", 0, 0, 4, 4, 100000, 100000, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    store_->lastError = 0;
    EXPECT_EQ(store_->WarpFrame(c.set, c.index, 0, 0, c.width, c.height, c.outWidth, c.outHeight, 1, 1), 0);
    EXPECT_EQ(store_->lastError, c.code);
    EXPECT_EQ(store_->GetFrameCount(4), 1);
    EXPECT_TRUE(SamePixels(before, Frame(4, 0)));
  }
  // Without an output table nothing is done.
  FrameTable* output = store_->GetFrameTable(5);
  // Takes the output table of set 1 out of the store. The pointer is kept and put back below,
  // before the frame count is read and the fixture is torn down.
  store_->SetFrameTable(5, nullptr);
  PutFrame(1, 0, 4, 4);
  store_->lastError = 0;
  store_->WarpFrame(1, 0, 0, 0, 4, 4, 2, 2, 0, 0);
  EXPECT_EQ(store_->lastError, 21);
  store_->SetFrameTable(5, output);
  EXPECT_EQ(store_->GetFrameCount(5), 0);
}

}  // namespace
