// Presentation: ScaleFrame's argument codes, the stretch mode that the smooth flag picks (seen in the
// pixels and in the calls made), reuse and replacement of the scaled frames, and DrawFrame's argument
// codes and its copy into a real window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/picture_files.h"
#include "tests/support/platform_probes.h"

namespace {

using pv::test::BgrPicture;
using pv::test::Painted;
using pv::test::ReadFrame;
using pv::test::ReadWindow;
using pv::test::SamePixels;

// SetUp writes this value into lastError, so a test can tell "no code was set" from any code
// ScaleFrame or DrawFrame stores. It works only while no error code equals it.
constexpr int32_t kUntouched = 77;

// Blue stripes down the columns, green stripes along the rows, red constant: averaging and picking
// single pixels differ wherever an axis is shrunk or enlarged by a factor that is not whole.
BgrPicture Stripes(int width, int height) {
  // Colours are 0xRRGGBB while BgrPicture stores blue first: pixel (1,0) is 0x8000FF here and the
  // bytes FF, 00, 80 in the picture.
  return Painted(width, height,
                 [](int x, int y) { return 0x800000u | (y % 2 == 1 ? 0x00FF00u : 0u) | (x % 2 == 1 ? 0xFFu : 0u); });
}

// COLORONCOLOR: target pixel x takes source pixel floor((x + 0.5) * source / target).
[[maybe_unused]] BgrPicture Nearest(const BgrPicture& source, int width, int height) {
  // Three bytes per pixel with no padding at the row ends. The cast comes first so that the whole
  // product is computed in size_t.
  BgrPicture out{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Both sides of the fraction are doubled to keep the half pixel in integers. For 200 -> 300
      // columns, x = 0, 1, 2, 3 gives 200/600, 600/600, 1000/600, 1400/600, so columns 0, 1, 1, 2.
      // The result stays below source.width because 2x + 1 is less than 2 * width.
      const int sx = int((int64_t{2} * x + 1) * source.width / (int64_t{2} * width));
      const int sy = int((int64_t{2} * y + 1) * source.height / (int64_t{2} * height));
      std::copy_n(source.At(sx, sy), 3, out.At(x, y));
    }
  }
  return out;
}

// HALFTONE: the mean of the source pixels a target pixel covers, weighted by the covered fraction.
[[maybe_unused]] BgrPicture AreaAverage(const BgrPicture& source, int width, int height) {
  BgrPicture out{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  // Source pixels per target pixel on each axis: above 1 when shrinking, below 1 when enlarging.
  // For 100 -> 400 rows fy is 0.25, so four target rows lie inside one source row.
  const double fx = double(source.width) / width;
  const double fy = double(source.height) / height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double sum[3] = {0, 0, 0};
      double weights = 0;
      // Starts at the first source row the target row touches, even if only partly. The test
      // against source.height keeps a rounding error in (y + 1) * fy from reading past the last
      // row.
      for (int sy = int(y * fy); sy < source.height && sy < (y + 1) * fy; ++sy) {
        // The overlap of source row sy with the target row's span. For 5 -> 3 the middle row spans
        // 1.667 to 3.333, so source rows 1, 2 and 3 weigh 0.333, 1 and 0.333.
        const double wy = std::min<double>(sy + 1, (y + 1) * fy) - std::max<double>(sy, y * fy);
        for (int sx = int(x * fx); sx < source.width && sx < (x + 1) * fx; ++sx) {
          const double wx = std::min<double>(sx + 1, (x + 1) * fx) - std::max<double>(sx, x * fx);
          for (int c = 0; c < 3; ++c) sum[c] += wx * wy * source.At(sx, sy)[c];
          weights += wx * wy;
        }
      }
      // Dividing by the weights actually summed, not by fx * fy, keeps a flat colour exact even if
      // the covered area was rounded. Halves round up: the mean of 0 and 255 is 127.5 and becomes
      // 128.
      for (int c = 0; c < 3; ++c) out.At(x, y)[c] = uint8_t(std::lround(sum[c] / weights));
    }
  }
  return out;
}

#if defined(_WIN32)
// Wine's HALFTONE: on each axis the two source pixels around x * source / target, blended by distance.
BgrPicture Bilinear(const BgrPicture& source, int width, int height) {
  BgrPicture out{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    // There is no half-pixel shift here, unlike in Nearest. Shrinking 200 -> 100 puts x = 1
    // exactly on source column 2, so halving takes the even columns without any blending.
    const double fy = double(y) * source.height / height;
    // Past the last row there is no neighbour, so y1 falls back to the last row itself. For 100 ->
    // 400 rows, y = 399 gives fy = 99.75 and both y0 and y1 are 99.
    const int y0 = int(fy), y1 = std::min(y0 + 1, source.height - 1);
    for (int x = 0; x < width; ++x) {
      const double fx = double(x) * source.width / width;
      const int x0 = int(fx), x1 = std::min(x0 + 1, source.width - 1);
      for (int c = 0; c < 3; ++c) {
        // Blends along x in the upper row and then in the lower one; the last step blends these
        // two results along y.
        const double top = source.At(x0, y0)[c] + (fx - x0) * (source.At(x1, y0)[c] - source.At(x0, y0)[c]);
        const double bottom = source.At(x0, y1)[c] + (fx - x0) * (source.At(x1, y1)[c] - source.At(x0, y1)[c]);
        out.At(x, y)[c] = uint8_t(std::lround(top + (fy - y0) * (bottom - top)));
      }
    }
  }
  return out;
}

// Each target pixel is one of the source pixels that its area covers.
testing::AssertionResult EachPickedFromItsArea(const BgrPicture& source, const BgrPicture& actual) {
  std::ostringstream out;
  int differing = 0;
  for (int y = 0; y < actual.height; ++y) {
    // The first row is rounded down and the end row, which is exclusive, is rounded up, so partly
    // covered rows count as candidates. For 3 -> 2, target row 0 may take rows 0 and 1, and target
    // row 1 may take rows 1 and 2.
    const int top = int(int64_t{y} * source.height / actual.height);
    const int bottom = int((int64_t{y + 1} * source.height + actual.height - 1) / actual.height);
    for (int x = 0; x < actual.width; ++x) {
      const int left = int(int64_t{x} * source.width / actual.width);
      const int right = int((int64_t{x + 1} * source.width + actual.width - 1) / actual.width);
      bool found = false;
      for (int sy = top; sy < bottom && !found; ++sy) {
        for (int sx = left; sx < right && !found; ++sx) {
          // All three bytes must match one source pixel exactly, so a blended colour that the area
          // does not contain is rejected.
          found = std::equal(actual.At(x, y), actual.At(x, y) + 3, source.At(sx, sy));
        }
      }
      if (found) continue;
      // Every mismatch is counted, but only the first eight are described, to keep the failure
      // message readable.
      if (++differing <= 8) {
        const uint8_t* a = actual.At(x, y);
        out << "\n  (" << x << "," << y << ") BGR " << int(a[0]) << "," << int(a[1]) << "," << int(a[2])
            << ", none of source columns " << left << " to " << right - 1 << ", rows " << top << " to " << bottom - 1;
      }
    }
  }
  if (differing == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << differing << " pixels differ:" << out.str();
}
#endif

// What COLORONCOLOR makes of `source` at width x height.
testing::AssertionResult PickedPixels(const BgrPicture& source, int width, int height, const BgrPicture& actual) {
#if defined(_WIN32)
  // Wine steps through the source its own way: 4 -> 2 takes rows 0 and 2 but columns 1 and 3, 2 -> 3
  // takes columns 0, 0, 1; still each pixel comes from the area it covers.
  if (actual.width != width || actual.height != height) return SamePixels(Nearest(source, width, height), actual);
  // EachPickedFromItsArea takes the target size from `actual`, so a frame of the wrong size could
  // pass it. That is why the size is compared with the requested one before this point.
  return EachPickedFromItsArea(source, actual);
#else
  return SamePixels(Nearest(source, width, height), actual);
#endif
}

// What HALFTONE makes of `source` at width x height.
testing::AssertionResult Smoothed(const BgrPicture& source, int width, int height, const BgrPicture& actual) {
#if defined(_WIN32)
  // Wine's HALFTONE interpolates instead of averaging the covered area.
  return SamePixels(Bilinear(source, width, height), actual, 1);
#else
  return SamePixels(AreaAverage(source, width, height), actual, 1);
#endif
}

// Returns bits per pixel over all planes, or 0 when GetObjectA fails. Alive relies on that 0, as a
// real bitmap has a depth above it.
int DepthOf(HBITMAP bitmap) {
  BITMAP description{};
  if (GetObjectA(bitmap, sizeof description, &description) == 0) return 0;
  return description.bmPlanes * description.bmBitsPixel;
}

// A deleted bitmap's handle is stale: GetObjectA refuses it.
bool Alive(HBITMAP bitmap) { return DepthOf(bitmap) != 0; }

// Each test gets its own store_, but injected faults live outside it and would carry over, so they
// are cleared both before and after a test.
class PresentTest : public testing::Test {
 protected:
  void SetUp() override {
    PvClearFaults();
    store_.lastError = kUntouched;
  }
  // Runs even when an ASSERT ends the test between PvInjectFault and its own PvClearFaults, so the
  // fault can't reach the next test.
  void TearDown() override { PvClearFaults(); }

  // The ASSERT needs a void function and leaves only Put when it fails: the calling test is marked
  // as failed but runs on.
  void Put(int slot, int index, const BgrPicture& picture) {
    ASSERT_EQ(store_.SetFrameFromData(picture.width, picture.height, picture.bgr.data(), slot, index), 1);
  }

  CZBitmapUtil store_;
};

// ---- ScaleFrame -----------------------------------------------------------------------------------

struct ScaleRefusal {
  // The label becomes part of the test's name, so it must be unique within the list and hold only
  // letters, digits or underscores. `code` is the value expected in lastError.
  const char* label;
  int slot, index, width, height;
  int32_t code;
};

class ScaleRefusalTest : public PresentTest, public testing::WithParamInterface<ScaleRefusal> {
 protected:
  void SetUp() override {
    PresentTest::SetUp();
    // A valid source, so that the rows with a bad width or height can fail for no other reason.
    Put(0, 0, Stripes(8, 8));
    // Gives the row that scales from slot 4 a real bitmap, and gives the tests a scaled frame that
    // a refused call must leave alone.
    Put(4, 1, Stripes(8, 8));
    // A frame in a table without a header: the table has no size to scale from.
    store_.GetFrameTable(2)->frames[0] = CreateBitmap(8, 8, 1, 32, nullptr);
  }
  int Scale() {
    const ScaleRefusal& c = GetParam();
    return store_.ScaleFrame(c.slot, c.index, c.width, c.height, 1);
  }
};

// The count of 1 in slot 4 is the frame stored by SetUp. A refusal that had already cleared or
// filled the target slot would change it, or one of the counts in slots 5 to 7.
TEST_P(ScaleRefusalTest, RefusesWithItsCodeAndScalesNothing) {
  EXPECT_EQ(Scale(), 0);
  EXPECT_EQ(store_.lastError, GetParam().code);
  EXPECT_EQ(store_.GetFrameCount(4), 1);
  for (int scaled : {5, 6, 7}) EXPECT_EQ(store_.GetFrameCount(scaled), 0) << "slot " << scaled;
}

TEST_P(ScaleRefusalTest, MakesAndDrawsNothing) {
  PV_NEEDS_PROBES();
  // Reset after SetUp has stored its frames, so the counts below belong to ScaleFrame alone.
  PvResetCallCounts();
  EXPECT_EQ(Scale(), 0);
  EXPECT_EQ(PvCallCount("StretchBlt"), 0u);
  EXPECT_EQ(PvCallCount("CreateCompatibleBitmap"), 0u);
}

// Where a row breaks two arguments, its code shows which check comes first: width -1 with height 0
// must give kErrorBadX. A bad slot, a bad index and an empty index all end in kErrorNoPicture.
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

// `halftone` is the expected mode and is stated apart from `smooth`, because a flag of 2 must
// count as not smooth.
struct ModeCase {
  const char* label;
  int width, height;
  int smooth;
  bool halftone;
};

class StretchModeTest : public PresentTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(StretchModeTest, SmoothFlagOneAveragesAnyOtherPicksPixels) {
  const ModeCase& c = GetParam();
  // At 100x100 only the columns shrink. Averaging then makes blue 128 everywhere, while picking
  // column 2x + 1 makes it 255, so the wrong mode can't pass.
  const BgrPicture source = Stripes(200, 100);
  Put(0, 0, source);
  ASSERT_EQ(store_.ScaleFrame(0, 0, c.width, c.height, c.smooth), 1);

  HBITMAP scaled = store_.GetFrameBitmap(4, 0);
  ASSERT_NE(scaled, nullptr);
  // Made compatible with the memory context that holds the source frame.
  EXPECT_EQ(DepthOf(scaled), DepthOf(store_.GetFrameBitmap(0, 0)));
  EXPECT_EQ(store_.GetWidth(4), c.width);
  EXPECT_EQ(store_.GetHeight(4), c.height);
  // Stride and image size describe 24-bit rows, whatever depth the compatible bitmap has. For a
  // width of 100 the stride is 300, and 100 rows give 30000.
  EXPECT_EQ(store_.GetFrameTable(4)->stride, StrideOf24(c.width));
  EXPECT_EQ(store_.GetFrameTable(4)->imageSize, StrideOf24(c.width) * c.height);
  EXPECT_EQ(store_.GetFrameDelay(4, 0), 0);
  if (c.halftone) {
    EXPECT_TRUE(Smoothed(source, c.width, c.height, ReadFrame(scaled)));
  } else {
    EXPECT_TRUE(PickedPixels(source, c.width, c.height, ReadFrame(scaled)));
  }
  // Success leaves lastError as it was; it is not reset to a "no error" value.
  EXPECT_EQ(store_.lastError, kUntouched);
}

TEST_P(StretchModeTest, OneStretchInTheModeItSets) {
  PV_NEEDS_PROBES();
  const ModeCase& c = GetParam();
  Put(0, 0, Stripes(200, 100));
  // Storing the source comes before the reset, so whatever calls it makes are not counted as part
  // of the scaling.
  PvResetCallCounts();
  ASSERT_EQ(store_.ScaleFrame(0, 0, c.width, c.height, c.smooth), 1);
  EXPECT_EQ(PvCallCount("SetStretchBltMode"), 1u);
  // The brush origin is set again after HALFTONE is chosen, as that mode asks.
  EXPECT_EQ(PvCallCount("SetBrushOrgEx"), c.halftone ? 1u : 0u);
  EXPECT_EQ(PvCallCount("StretchBlt"), 1u);
}

// A picture 200 pixels wide: the player asks for smoothing whenever it is not made wider.
INSTANTIATE_TEST_SUITE_P(Rectangles, StretchModeTest,
                         testing::Values(ModeCase{"Narrower100x100", 100, 100, 1, true},
                                         ModeCase{"SameWidthTaller200x400", 200, 400, 1, true},
                                         ModeCase{"Wider300x50", 300, 50, 0, false},
                                         ModeCase{"FlagTwoIsNotSmooth", 100, 100, 2, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// The frame index is kept while the slot moves by four: slot 1, index 2 goes to slot 5, index 2.
// The count of 1 shows that no other index was filled.
TEST_F(PresentTest, EachSourceSlotScalesIntoTheSlotFourAbove) {
  for (int slot = 0; slot < 4; ++slot) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    Put(slot, 2, Stripes(8, 4));
    ASSERT_EQ(store_.ScaleFrame(slot, 2, 4, 2, 0), 1);
    EXPECT_NE(store_.GetFrameBitmap(slot + 4, 2), nullptr);
    EXPECT_EQ(store_.GetFrameCount(slot + 4), 1);
    EXPECT_TRUE(PickedPixels(Stripes(8, 4), 4, 2, ReadFrame(store_.GetFrameBitmap(slot + 4, 2))));
  }
}

TEST_F(PresentTest, SameSizeReusesTheBitmapAndStretchesIntoItAgain) {
  Put(0, 0, Stripes(40, 20));
  ASSERT_EQ(store_.ScaleFrame(0, 0, 20, 10, 0), 1);
  // The handle and the header pointer are remembered because equal sizes alone would not show
  // whether the table was rebuilt.
  HBITMAP first = store_.GetFrameBitmap(4, 0);
  const ImageHeader* header = store_.GetFrameTable(4)->header;

  // Halving Stripes picks odd columns and rows only and can give one flat colour. Here green
  // follows x and blue follows y, up to 234 and 228, so stale or misplaced pixels show.
  const BgrPicture changed = Painted(40, 20, [](int x, int y) { return uint32_t(x * 6) << 8 | uint32_t(y * 12); });
  Put(0, 0, changed);
  ASSERT_EQ(store_.ScaleFrame(0, 0, 20, 10, 0), 1);
  EXPECT_EQ(store_.GetFrameBitmap(4, 0), first);
  EXPECT_EQ(store_.GetFrameTable(4)->header, header);
  // Read through the old handle: the new picture must have been stretched into the same bitmap.
  EXPECT_TRUE(PickedPixels(changed, 20, 10, ReadFrame(first)));

  // Another index at the same size joins the scaled frames.
  Put(0, 1, Stripes(40, 20));
  ASSERT_EQ(store_.ScaleFrame(0, 1, 20, 10, 0), 1);
  EXPECT_EQ(store_.GetFrameBitmap(4, 0), first);
  EXPECT_NE(store_.GetFrameBitmap(4, 1), nullptr);
  EXPECT_EQ(store_.GetFrameTable(4)->header, header);
  EXPECT_EQ(store_.GetFrameCount(4), 2);
}

TEST_F(PresentTest, SameSizeMakesNoBitmap) {
  PV_NEEDS_PROBES();
  Put(0, 0, Stripes(40, 20));
  ASSERT_EQ(store_.ScaleFrame(0, 0, 20, 10, 0), 1);
  // The first call has to create the bitmap; only the second, at the same size, is counted.
  PvResetCallCounts();
  ASSERT_EQ(store_.ScaleFrame(0, 0, 20, 10, 0), 1);
  EXPECT_EQ(PvCallCount("CreateCompatibleBitmap"), 0u);
}

TEST_F(PresentTest, OtherSizeReplacesTheScaledTable) {
  Put(0, 0, Stripes(100, 100));
  // Taken with the source stored but slot 4 still empty, so the two old scaled frames are not part
  // of this baseline.
  const unsigned bitmaps = PvLiveObjects(OBJ_BITMAP);
  Put(4, 0, Stripes(50, 50));
  Put(4, 1, Stripes(50, 50));
  // The handles are saved before the scaling, since the store no longer gives them out once the
  // table is replaced.
  const HBITMAP old[] = {store_.GetFrameBitmap(4, 0), store_.GetFrameBitmap(4, 1)};

  ASSERT_EQ(store_.ScaleFrame(0, 0, 60, 60, 1), 1);
  // A change of size drops the whole table, not just the index being scaled: index 1 was never
  // asked for and is gone too.
  EXPECT_EQ(store_.GetFrameCount(4), 1);
  EXPECT_NE(store_.GetFrameBitmap(4, 0), nullptr);
  EXPECT_EQ(store_.GetFrameBitmap(4, 1), nullptr);
  EXPECT_EQ(store_.GetWidth(4), 60);
  EXPECT_EQ(store_.GetHeight(4), 60);
  // 60 pixels of 3 bytes make 180, already a multiple of 4, so the row has no padding; 180 * 60 is
  // 10800.
  EXPECT_EQ(store_.GetFrameTable(4)->stride, 180);
  EXPECT_EQ(store_.GetFrameTable(4)->imageSize, 10800);
  // The old scaled frames are deleted, and the new one is the only bitmap the scaling left.
  EXPECT_FALSE(Alive(old[0]));
  EXPECT_FALSE(Alive(old[1]));
  // With the new frame deleted, the count must return to the baseline. A higher count would mean
  // that the scaling leaked a bitmap.
  store_.DeleteFrame(4, 0);
  EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), bitmaps);
}

struct ScaleFault {
  const char* operation;
  bool keepsNewFrame;  // the new bitmap was made and stays, not drawn into
};

class ScaleFaultTest : public PresentTest, public testing::WithParamInterface<ScaleFault> {};

TEST_P(ScaleFaultTest, FailedDrawingCallGivesCode14) {
  PV_NEEDS_PROBES();
  const ScaleFault& c = GetParam();
  Put(0, 0, Stripes(40, 20));
  // Counted before the fault, so that a memory context left behind on the failing path shows up as
  // a difference.
  const unsigned memoryDcs = PvLiveObjects(OBJ_MEMDC);
  PvInjectFault(c.operation, 0, 1);
  EXPECT_EQ(store_.ScaleFrame(0, 0, 20, 10, 1), 0);
  // Cleared before the checks so that the second ScaleFrame and the reading of its pixels run
  // without the fault.
  PvClearFaults();
  EXPECT_EQ(store_.lastError, kErrorDrawingFailed);
  // When StretchBlt fails, the new bitmap is already in the table and stays there. When an earlier
  // call fails, slot 4 stays empty.
  EXPECT_EQ(store_.GetFrameCount(4), c.keepsNewFrame ? 1 : 0);
  EXPECT_EQ(PvLiveObjects(OBJ_MEMDC), memoryDcs);
  // The next call, without the fault, scales as usual.
  ASSERT_EQ(store_.ScaleFrame(0, 0, 20, 10, 0), 1);
  // After the StretchBlt case the retry finds a 20x10 frame already in slot 4; after the others it
  // has to make one. Both ways must give the same pixels.
  EXPECT_TRUE(SamePixels(Nearest(Stripes(40, 20), 20, 10), ReadFrame(store_.GetFrameBitmap(4, 0))));
}

INSTANTIATE_TEST_SUITE_P(Faults, ScaleFaultTest,
                         testing::Values(ScaleFault{"StretchBlt", true}, ScaleFault{"CreateCompatibleBitmap", false},
                                         ScaleFault{"CreateCompatibleDC", false}, ScaleFault{"SelectObject", false}),
                         [](const auto& info) { return std::string(info.param.operation); });

// ---- DrawFrame ------------------------------------------------------------------------------------

struct DrawRefusal {
  // The fields stand in the order of DrawFrame's own arguments, without the window and the slot,
  // which Draw supplies.
  const char* label;
  int x, y, width, height, index, sourceX, sourceY;
  int32_t code;
};

class DrawRefusalTest : public PresentTest, public testing::WithParamInterface<DrawRefusal> {
 protected:
  // The frame is stored here and not in SetUp, so in TouchesNoWindow the expected zero counts
  // cover Put as well. A null window is valid and means the screen, so it can't be the cause of a
  // refusal.
  int Draw() {
    const DrawRefusal& c = GetParam();
    Put(4, 0, Stripes(8, 8));
    return store_.DrawFrame(nullptr, c.x, c.y, c.width, c.height, 4, c.index, c.sourceX, c.sourceY);
  }
};

TEST_P(DrawRefusalTest, ChecksInOrder) {
  EXPECT_EQ(Draw(), 0);
  EXPECT_EQ(store_.lastError, GetParam().code);
}

TEST_P(DrawRefusalTest, TouchesNoWindow) {
  PV_NEEDS_PROBES();
  PvResetCallCounts();
  EXPECT_EQ(Draw(), 0);
  EXPECT_EQ(PvCallCount("GetDC"), 0u);
  EXPECT_EQ(PvCallCount("BitBlt"), 0u);
}

// Rows with several bad values fix the order of the checks: x and y before width, height before
// the source offsets, source x before source y, and all arguments before the bitmap lookup. Index
// 9 with source x -1 must therefore give kErrorBadSourceX.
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

// Large enough to hold the 20x10 frame whole at (5,7), small enough to cut it off at (50,40).
constexpr int kWindowWidth = 64;
constexpr int kWindowHeight = 48;
constexpr COLORREF kBackground = 0x00123456;  // red 0x56, green 0x34, blue 0x12

// A window whose client area is filled with kBackground.
class CTestWindow {
 public:
  CTestWindow() {
    // A class name can be registered only once per process, so the result is kept in a static and
    // shared by all windows of the tests.
    static const bool registered = [] {
      WNDCLASSA windowClass{};
      windowClass.lpfnWndProc = TestWindowProcedure;
      windowClass.lpszClassName = "PresentTestWindow";
      return RegisterClassA(&windowClass) != 0;
    }();
    if (!registered) return;
    // A visible popup: on Windows a hidden window keeps nothing drawn into it, and a framed one has a
    // client area smaller than the window.
    window_ = CreateWindowExA(0, "PresentTestWindow", "present", WS_POPUP | WS_VISIBLE, 0, 0, kWindowWidth,
                              kWindowHeight, nullptr, nullptr, nullptr, nullptr);
    // GetDC(nullptr) would return the screen's context, so a failed window must not reach it or
    // the fill would go to the screen.
    HDC dc = window_ != nullptr ? GetDC(window_) : nullptr;
    if (dc == nullptr) return;
    HBRUSH brush = CreateSolidBrush(kBackground);
    const RECT all{0, 0, kWindowWidth, kWindowHeight};
    // The right and bottom edges of a RECT are exclusive, so this fills columns 0 to 63 and rows 0
    // to 47.
    filled_ = FillRect(dc, &all, brush) != 0;
    DeleteObject(brush);
    ReleaseDC(window_, dc);
  }
  ~CTestWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  // A copy would hold the same handle, and both destructors would destroy the window.
  CTestWindow(const CTestWindow&) = delete;
  CTestWindow& operator=(const CTestWindow&) = delete;

  HWND Get() const { return window_; }
  // True only if the class, the window, its context and the fill all succeeded. Get can return a
  // window while this is false, so tests check Ready first.
  bool Ready() const { return filled_; }

 private:
  HWND window_ = nullptr;
  bool filled_ = false;
};

BgrPicture Background() {
  // COLORREF keeps red in the low byte and Painted takes it in the high one, so the bytes are
  // reversed. Change this value together with kBackground.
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
  // Green is 0 in every pixel and 0x34 in the background, so a pixel that was not drawn can't be
  // mistaken for one from the frame.
  const BgrPicture source = Painted(40, 20, [](int x, int y) { return uint32_t(x * 6) << 16 | uint32_t(y * 12); });
  Put(0, 0, source);
  ASSERT_EQ(store_.ScaleFrame(0, 0, 20, 10, 0), 1);
  // The expected window is built from the scaled frame as read back, because which source pixels
  // get picked depends on the platform. The frame itself is checked first.
  const BgrPicture frame = ReadFrame(store_.GetFrameBitmap(4, 0));
  ASSERT_TRUE(PickedPixels(source, 20, 10, frame));

  EXPECT_EQ(store_.DrawFrame(window.Get(), c.x, c.y, c.width, c.height, 4, 0, c.sourceX, c.sourceY), 1);
  BgrPicture expected = Background();
  for (int j = 0; j < c.height; ++j) {
    for (int i = 0; i < c.width; ++i) {
      const int tx = c.x + i, ty = c.y + j, sx = c.sourceX + i, sy = c.sourceY + j;
      // Leaves the background where the block passes the edge of the window or of the frame. At
      // (50,40) a 20x10 block keeps 14 columns and 8 rows.
      if (tx < kWindowWidth && ty < kWindowHeight && sx < frame.width && sy < frame.height) {
        std::copy_n(frame.At(sx, sy), 3, expected.At(tx, ty));
      }
    }
  }
  // The whole window is compared, not just the block, so drawing outside the requested rectangle
  // fails too.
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
  PV_NEEDS_PROBES();
  CTestWindow window;
  ASSERT_TRUE(window.Ready()) << "no window device context";
  Put(4, 0, Stripes(20, 10));
  // CTestWindow has already released its context here, so both counts must be the same again after
  // the failed draw.
  const unsigned dcs = PvLiveObjects(OBJ_DC);
  const unsigned memoryDcs = PvLiveObjects(OBJ_MEMDC);
  PvInjectFault(GetParam(), 0, 1);
  EXPECT_EQ(store_.DrawFrame(window.Get(), 0, 0, 20, 10, 4, 0, 0, 0), 0);
  PvClearFaults();
  // Unlike ScaleFrame, which sets kErrorDrawingFailed, DrawFrame reports a failed drawing call by
  // its return value of 0 alone.
  EXPECT_EQ(store_.lastError, kUntouched);
  EXPECT_EQ(PvLiveObjects(OBJ_DC), dcs);
  EXPECT_EQ(PvLiveObjects(OBJ_MEMDC), memoryDcs);
  EXPECT_TRUE(SamePixels(Background(), ReadWindow(window.Get(), 0, 0, kWindowWidth, kWindowHeight)));
}

// One case for each step of the draw, so contexts obtained before the failing step have to be
// given back in each of them.
INSTANTIATE_TEST_SUITE_P(Faults, DrawFaultTest,
                         testing::Values("GetDC", "CreateCompatibleDC", "SelectObject", "BitBlt"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(PresentTest, NoWindowDrawsOnTheScreen) {
  const BgrPicture picture = Stripes(20, 10);
  Put(4, 0, picture);
  // With a null window the position counts from the screen's corner, so the same rectangle at
  // (3,4) is read back below.
  EXPECT_EQ(store_.DrawFrame(nullptr, 3, 4, 20, 10, 4, 0, 0, 0), 1);
  const BgrPicture screen = ReadWindow(nullptr, 3, 4, 20, 10);
#if defined(_WIN32)
  // Wine's null display driver keeps no screen to read back: BitBlt from the screen's context fails.
  if (screen.bgr.empty()) return;
#endif
  EXPECT_TRUE(SamePixels(picture, screen));
}

}  // namespace
