// Presentation: ScaleFrame's argument codes, the stretch mode that the smooth flag picks (seen in the
// pixels and in the calls made), reuse and replacement of the scaled frames, and DrawFrame's argument
// codes and its copy into a real window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "platform/extensions.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/picture_files.h"

namespace {

using pv::test::BgrPicture;
using pv::test::Painted;
using pv::test::ReadFrame;
using pv::test::ReadWindow;
using pv::test::SamePixels;

constexpr int32_t kUntouched = 77;

// Blue stripes down the columns, green stripes along the rows, red constant: averaging and picking
// single pixels differ wherever an axis is shrunk or enlarged by a factor that is not whole.
BgrPicture Stripes(int width, int height) {
  return Painted(width, height,
                 [](int x, int y) { return 0x800000u | (y % 2 == 1 ? 0x00FF00u : 0u) | (x % 2 == 1 ? 0xFFu : 0u); });
}

// COLORONCOLOR: target pixel x takes source pixel floor((x + 0.5) * source / target).
BgrPicture Nearest(const BgrPicture& source, int width, int height) {
  BgrPicture out{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int sx = int((int64_t{2} * x + 1) * source.width / (int64_t{2} * width));
      const int sy = int((int64_t{2} * y + 1) * source.height / (int64_t{2} * height));
      std::copy_n(source.At(sx, sy), 3, out.At(x, y));
    }
  }
  return out;
}

// HALFTONE: the mean of the source pixels a target pixel covers, weighted by the covered fraction.
BgrPicture AreaAverage(const BgrPicture& source, int width, int height) {
  BgrPicture out{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  const double fx = double(source.width) / width;
  const double fy = double(source.height) / height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double sum[3] = {0, 0, 0};
      double weights = 0;
      for (int sy = int(y * fy); sy < source.height && sy < (y + 1) * fy; ++sy) {
        const double wy = std::min<double>(sy + 1, (y + 1) * fy) - std::max<double>(sy, y * fy);
        for (int sx = int(x * fx); sx < source.width && sx < (x + 1) * fx; ++sx) {
          const double wx = std::min<double>(sx + 1, (x + 1) * fx) - std::max<double>(sx, x * fx);
          for (int c = 0; c < 3; ++c) sum[c] += wx * wy * source.At(sx, sy)[c];
          weights += wx * wy;
        }
      }
      for (int c = 0; c < 3; ++c) out.At(x, y)[c] = uint8_t(std::lround(sum[c] / weights));
    }
  }
  return out;
}

int DepthOf(HBITMAP bitmap) {
  BITMAP description{};
  if (GetObjectA(bitmap, sizeof description, &description) == 0) return 0;
  return description.bmPlanes * description.bmBitsPixel;
}

class PresentTest : public testing::Test {
 protected:
  void SetUp() override {
    PvClearFaults();
    store_.lastError = kUntouched;
  }
  void TearDown() override { PvClearFaults(); }

  void Put(int slot, int index, const BgrPicture& picture) {
    ASSERT_EQ(store_.SetFrameFromData(picture.width, picture.height, picture.bgr.data(), slot, index), 1);
  }

  CZBitmapUtil store_;
};

// ---- ScaleFrame -----------------------------------------------------------------------------------

struct ScaleRefusal {
  const char* label;
  int slot, index, width, height;
  int32_t code;
};

class ScaleRefusalTest : public PresentTest, public testing::WithParamInterface<ScaleRefusal> {};

TEST_P(ScaleRefusalTest, RefusesWithItsCodeAndScalesNothing) {
  const ScaleRefusal& c = GetParam();
  Put(0, 0, Stripes(8, 8));
  Put(4, 1, Stripes(8, 8));
  // A frame in a table without a header: the table has no size to scale from.
  store_.GetFrameTable(2)->frames[0] = CreateBitmap(8, 8, 1, 32, nullptr);
  PvResetCallCounts();
  EXPECT_EQ(store_.ScaleFrame(c.slot, c.index, c.width, c.height, 1), 0);
  EXPECT_EQ(store_.lastError, c.code);
  EXPECT_EQ(PvCallCount("StretchBlt"), 0u);
  EXPECT_EQ(PvCallCount("CreateCompatibleBitmap"), 0u);
  EXPECT_EQ(store_.GetFrameCount(4), 1);
  for (int scaled : {5, 6, 7}) EXPECT_EQ(store_.GetFrameCount(scaled), 0) << "slot " << scaled;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ScaleRefusalTest,
    testing::Values(ScaleRefusal{"WidthZero", 0, 0, 0, 10, kErrorBadX},
                    ScaleRefusal{"WidthBeforeHeight", 0, 0, -1, 0, kErrorBadX},
                    ScaleRefusal{"HeightZero", 0, 0, 10, 0, kErrorBadY},
                    ScaleRefusal{"NoBitmapAtTheIndex", 0, 3, 10, 10, kErrorNoPicture},
                    ScaleRefusal{"IndexOutsideTheTable", 0, kMaxFrames, 10, 10, kErrorNoPicture},
                    // Slot 4 holds a bitmap at index 1, but has no slot to scale into.
                    ScaleRefusal{"ScaledSlotAsSource", 4, 1, 10, 10, kErrorNoPicture},
                    ScaleRefusal{"SlotBelowZero", -1, 0, 10, 10, kErrorNoPicture},
                    ScaleRefusal{"SlotEight", 8, 0, 10, 10, kErrorNoPicture},
                    ScaleRefusal{"SourceTableWithoutHeader", 2, 0, 10, 10, kErrorNoPicture}),
    [](const auto& info) { return std::string(info.param.label); });

struct ModeCase {
  const char* label;
  int width, height;
  int smooth;
  bool halftone;
};

class StretchModeTest : public PresentTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(StretchModeTest, SmoothFlagOneAveragesAnyOtherPicksPixels) {
  const ModeCase& c = GetParam();
  const BgrPicture source = Stripes(200, 100);
  Put(0, 0, source);
  PvResetCallCounts();
  ASSERT_EQ(store_.ScaleFrame(0, 0, c.width, c.height, c.smooth), 1);
  EXPECT_EQ(PvCallCount("SetStretchBltMode"), 1u);
  EXPECT_EQ(PvCallCount("SetBrushOrgEx"), c.halftone ? 1u : 0u);
  EXPECT_EQ(PvCallCount("StretchBlt"), 1u);

  HBITMAP scaled = store_.GetFrameBitmap(4, 0);
  ASSERT_NE(scaled, nullptr);
  // Made compatible with the memory context that holds the source frame.
  EXPECT_EQ(DepthOf(scaled), DepthOf(store_.GetFrameBitmap(0, 0)));
  EXPECT_EQ(store_.GetWidth(4), c.width);
  EXPECT_EQ(store_.GetHeight(4), c.height);
  EXPECT_EQ(store_.GetFrameTable(4)->stride, StrideOf24(c.width));
  EXPECT_EQ(store_.GetFrameTable(4)->imageSize, StrideOf24(c.width) * c.height);
  EXPECT_EQ(store_.GetFrameDelay(4, 0), 0);
  if (c.halftone) {
    EXPECT_TRUE(SamePixels(AreaAverage(source, c.width, c.height), ReadFrame(scaled), 1));
  } else {
    EXPECT_TRUE(SamePixels(Nearest(source, c.width, c.height), ReadFrame(scaled)));
  }
  EXPECT_EQ(store_.lastError, kUntouched);
}

// A picture 200 pixels wide: the player asks for smoothing whenever it is not made wider.
INSTANTIATE_TEST_SUITE_P(Rectangles, StretchModeTest,
                         testing::Values(ModeCase{"Narrower100x100", 100, 100, 1, true},
                                         ModeCase{"SameWidthTaller200x400", 200, 400, 1, true},
                                         ModeCase{"Wider300x50", 300, 50, 0, false},
                                         ModeCase{"FlagTwoIsNotSmooth", 100, 100, 2, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(PresentTest, EachSourceSlotScalesIntoTheSlotFourAbove) {
  for (int slot = 0; slot < 4; ++slot) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    Put(slot, 2, Stripes(8, 4));
    ASSERT_EQ(store_.ScaleFrame(slot, 2, 4, 2, 0), 1);
    EXPECT_NE(store_.GetFrameBitmap(slot + 4, 2), nullptr);
    EXPECT_EQ(store_.GetFrameCount(slot + 4), 1);
    EXPECT_TRUE(SamePixels(Nearest(Stripes(8, 4), 4, 2), ReadFrame(store_.GetFrameBitmap(slot + 4, 2))));
  }
}

TEST_F(PresentTest, SameSizeReusesTheBitmapAndStretchesIntoItAgain) {
  Put(0, 0, Stripes(40, 20));
  ASSERT_EQ(store_.ScaleFrame(0, 0, 20, 10, 0), 1);
  HBITMAP first = store_.GetFrameBitmap(4, 0);
  const ImageHeader* header = store_.GetFrameTable(4)->header;

  const BgrPicture changed = Painted(40, 20, [](int x, int y) { return uint32_t(x * 6) << 8 | uint32_t(y * 12); });
  Put(0, 0, changed);
  PvResetCallCounts();
  ASSERT_EQ(store_.ScaleFrame(0, 0, 20, 10, 0), 1);
  EXPECT_EQ(PvCallCount("CreateCompatibleBitmap"), 0u);
  EXPECT_EQ(store_.GetFrameBitmap(4, 0), first);
  EXPECT_EQ(store_.GetFrameTable(4)->header, header);
  EXPECT_TRUE(SamePixels(Nearest(changed, 20, 10), ReadFrame(first)));

  // Another index at the same size joins the scaled frames.
  Put(0, 1, Stripes(40, 20));
  ASSERT_EQ(store_.ScaleFrame(0, 1, 20, 10, 0), 1);
  EXPECT_EQ(store_.GetFrameBitmap(4, 0), first);
  EXPECT_NE(store_.GetFrameBitmap(4, 1), nullptr);
  EXPECT_EQ(store_.GetFrameTable(4)->header, header);
  EXPECT_EQ(store_.GetFrameCount(4), 2);
}

TEST_F(PresentTest, OtherSizeReplacesTheScaledTable) {
  Put(0, 0, Stripes(100, 100));
  Put(4, 0, Stripes(50, 50));
  Put(4, 1, Stripes(50, 50));
  const unsigned bitmaps = PvLiveObjects(OBJ_BITMAP);

  ASSERT_EQ(store_.ScaleFrame(0, 0, 60, 60, 1), 1);
  EXPECT_EQ(store_.GetFrameCount(4), 1);
  EXPECT_NE(store_.GetFrameBitmap(4, 0), nullptr);
  EXPECT_EQ(store_.GetFrameBitmap(4, 1), nullptr);
  EXPECT_EQ(store_.GetWidth(4), 60);
  EXPECT_EQ(store_.GetHeight(4), 60);
  EXPECT_EQ(store_.GetFrameTable(4)->stride, 180);
  EXPECT_EQ(store_.GetFrameTable(4)->imageSize, 10800);
  EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), bitmaps - 2 + 1);
}

struct ScaleFault {
  const char* operation;
  bool keepsNewFrame;  // the new bitmap was made and stays, not drawn into
};

class ScaleFaultTest : public PresentTest, public testing::WithParamInterface<ScaleFault> {};

TEST_P(ScaleFaultTest, FailedDrawingCallGivesCode14) {
  const ScaleFault& c = GetParam();
  Put(0, 0, Stripes(40, 20));
  const unsigned memoryDcs = PvLiveObjects(OBJ_MEMDC);
  PvInjectFault(c.operation, 0, 1);
  EXPECT_EQ(store_.ScaleFrame(0, 0, 20, 10, 1), 0);
  PvClearFaults();
  EXPECT_EQ(store_.lastError, kErrorDrawingFailed);
  EXPECT_EQ(store_.GetFrameCount(4), c.keepsNewFrame ? 1 : 0);
  EXPECT_EQ(PvLiveObjects(OBJ_MEMDC), memoryDcs);
  // The next call, without the fault, scales as usual.
  ASSERT_EQ(store_.ScaleFrame(0, 0, 20, 10, 0), 1);
  EXPECT_TRUE(SamePixels(Nearest(Stripes(40, 20), 20, 10), ReadFrame(store_.GetFrameBitmap(4, 0))));
}

INSTANTIATE_TEST_SUITE_P(Faults, ScaleFaultTest,
                         testing::Values(ScaleFault{"StretchBlt", true}, ScaleFault{"CreateCompatibleBitmap", false},
                                         ScaleFault{"CreateCompatibleDC", false}, ScaleFault{"SelectObject", false}),
                         [](const auto& info) { return std::string(info.param.operation); });

// ---- DrawFrame ------------------------------------------------------------------------------------

struct DrawRefusal {
  const char* label;
  int x, y, width, height, index, sourceX, sourceY;
  int32_t code;
};

class DrawRefusalTest : public PresentTest, public testing::WithParamInterface<DrawRefusal> {};

TEST_P(DrawRefusalTest, ChecksInOrderAndTouchesNoWindow) {
  const DrawRefusal& c = GetParam();
  Put(4, 0, Stripes(8, 8));
  PvResetCallCounts();
  EXPECT_EQ(store_.DrawFrame(nullptr, c.x, c.y, c.width, c.height, 4, c.index, c.sourceX, c.sourceY), 0);
  EXPECT_EQ(store_.lastError, c.code);
  EXPECT_EQ(PvCallCount("GetDC"), 0u);
  EXPECT_EQ(PvCallCount("BitBlt"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, DrawRefusalTest,
    testing::Values(DrawRefusal{"XBeforeWidth", -1, 0, 0, 8, 0, 0, 0, kErrorBadX},
                    DrawRefusal{"YBeforeWidth", 0, -1, 0, 8, 0, 0, 0, kErrorBadY},
                    DrawRefusal{"WidthZero", 0, 0, 0, 8, 0, 0, 0, kErrorBadWidth},
                    DrawRefusal{"HeightBeforeSource", 0, 0, 8, -2, 0, -1, -1, kErrorBadHeight},
                    DrawRefusal{"SourceX", 0, 0, 8, 8, 0, -1, -1, kErrorBadSourceX},
                    DrawRefusal{"SourceY", 0, 0, 8, 8, 0, 0, -1, kErrorBadSourceY},
                    DrawRefusal{"ArgumentsBeforeBitmap", 0, 0, 8, 8, 9, -1, 0, kErrorBadSourceX},
                    DrawRefusal{"NoBitmapAtTheIndex", 0, 0, 8, 8, 9, 0, 0, kErrorNoBitmap},
                    DrawRefusal{"IndexOutsideTheTable", 0, 0, 8, 8, kMaxFrames, 0, 0, kErrorNoBitmap}),
    [](const auto& info) { return std::string(info.param.label); });

LRESULT CALLBACK TestWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

constexpr int kWindowWidth = 64;
constexpr int kWindowHeight = 48;
constexpr COLORREF kBackground = 0x00123456;  // red 0x56, green 0x34, blue 0x12

// A window whose client area is filled with kBackground.
class CTestWindow {
 public:
  CTestWindow() {
    static const bool registered = [] {
      WNDCLASSA windowClass{};
      windowClass.lpfnWndProc = TestWindowProcedure;
      windowClass.lpszClassName = "PresentTestWindow";
      return RegisterClassA(&windowClass) != 0;
    }();
    if (!registered) return;
    window_ = CreateWindowExA(0, "PresentTestWindow", "present", WS_OVERLAPPED, 0, 0, kWindowWidth, kWindowHeight,
                              nullptr, nullptr, nullptr, nullptr);
    HDC dc = window_ != nullptr ? GetDC(window_) : nullptr;
    if (dc == nullptr) return;
    HBRUSH brush = CreateSolidBrush(kBackground);
    const RECT all{0, 0, kWindowWidth, kWindowHeight};
    filled_ = FillRect(dc, &all, brush) != 0;
    DeleteObject(brush);
    ReleaseDC(window_, dc);
  }
  ~CTestWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  CTestWindow(const CTestWindow&) = delete;
  CTestWindow& operator=(const CTestWindow&) = delete;

  HWND Get() const { return window_; }
  bool Ready() const { return filled_; }

 private:
  HWND window_ = nullptr;
  bool filled_ = false;
};

BgrPicture Background() {
  return Painted(kWindowWidth, kWindowHeight, [](int, int) { return 0x563412u; });  // kBackground as 0xRRGGBB
}

struct DrawCase {
  const char* label;
  int x, y, width, height, sourceX, sourceY;
};

class DrawWindowTest : public PresentTest, public testing::WithParamInterface<DrawCase> {};

// The frame that ReDraw copies: a picture of slot 0 scaled into slot 4, then drawn into the window.
TEST_P(DrawWindowTest, CopiesTheScaledFrameIntoTheWindow) {
  const DrawCase& c = GetParam();
  CTestWindow window;
  ASSERT_TRUE(window.Ready()) << "no window device context";
  const BgrPicture source = Painted(40, 20, [](int x, int y) { return uint32_t(x * 6) << 16 | uint32_t(y * 12); });
  Put(0, 0, source);
  ASSERT_EQ(store_.ScaleFrame(0, 0, 20, 10, 0), 1);
  const BgrPicture frame = Nearest(source, 20, 10);

  EXPECT_EQ(store_.DrawFrame(window.Get(), c.x, c.y, c.width, c.height, 4, 0, c.sourceX, c.sourceY), 1);
  BgrPicture expected = Background();
  for (int j = 0; j < c.height; ++j) {
    for (int i = 0; i < c.width; ++i) {
      const int tx = c.x + i, ty = c.y + j, sx = c.sourceX + i, sy = c.sourceY + j;
      if (tx < kWindowWidth && ty < kWindowHeight && sx < frame.width && sy < frame.height) {
        std::copy_n(frame.At(sx, sy), 3, expected.At(tx, ty));
      }
    }
  }
  EXPECT_TRUE(SamePixels(expected, ReadWindow(window.Get(), 0, 0, kWindowWidth, kWindowHeight)));
  EXPECT_EQ(store_.lastError, kUntouched);
}

INSTANTIATE_TEST_SUITE_P(Blocks, DrawWindowTest,
                         testing::Values(DrawCase{"WholeFrameAt5x7", 5, 7, 20, 10, 0, 0},
                                         DrawCase{"PartFromAnOffset", 0, 0, 8, 4, 3, 2},
                                         DrawCase{"ClippedByTheWindow", 50, 40, 20, 10, 0, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

class DrawFaultTest : public PresentTest, public testing::WithParamInterface<const char*> {};

TEST_P(DrawFaultTest, NothingDrawnIsNoCode) {
  CTestWindow window;
  ASSERT_TRUE(window.Ready()) << "no window device context";
  Put(4, 0, Stripes(20, 10));
  const unsigned dcs = PvLiveObjects(OBJ_DC);
  const unsigned memoryDcs = PvLiveObjects(OBJ_MEMDC);
  PvInjectFault(GetParam(), 0, 1);
  EXPECT_EQ(store_.DrawFrame(window.Get(), 0, 0, 20, 10, 4, 0, 0, 0), 0);
  PvClearFaults();
  EXPECT_EQ(store_.lastError, kUntouched);
  EXPECT_EQ(PvLiveObjects(OBJ_DC), dcs);
  EXPECT_EQ(PvLiveObjects(OBJ_MEMDC), memoryDcs);
  EXPECT_TRUE(SamePixels(Background(), ReadWindow(window.Get(), 0, 0, kWindowWidth, kWindowHeight)));
}

INSTANTIATE_TEST_SUITE_P(Faults, DrawFaultTest,
                         testing::Values("GetDC", "CreateCompatibleDC", "SelectObject", "BitBlt"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(PresentTest, NoWindowDrawsOnTheScreen) {
  const BgrPicture picture = Stripes(20, 10);
  Put(4, 0, picture);
  EXPECT_EQ(store_.DrawFrame(nullptr, 3, 4, 20, 10, 4, 0, 0, 0), 1);
  EXPECT_TRUE(SamePixels(picture, ReadWindow(nullptr, 3, 4, 20, 10)));
}

}  // namespace
