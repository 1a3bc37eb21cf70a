// Frames derived from frames (mirror, tiles, solid background, percent scaling) and frames from other
// sources (a window's area, a picture control, program resources), with the codes of refused slots
// and indices.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/picture_files.h"
#include "tests/support/platform_probes.h"
#include "tests/support/store_fixture.h"

#ifndef SS_BITMAP
#  define SS_BITMAP 0x0000000EL  // the picture style of the STATIC class, which Windows needs for STM_SETIMAGE
#endif

namespace {

using pv::test::BgrPicture;
using pv::test::Painted;
using pv::test::ReadWindow;
using pv::test::SamePixels;

// Every pixel its own colour: red from x, green from y, blue a constant, so that any misplaced pixel
// shows.
uint32_t Distinct(int x, int y) { return 0x000040u | uint32_t(x * 5 % 256) << 16 | uint32_t(y * 7 % 256) << 8; }

// Adds nothing of its own to the shared fixture except a name; store_, dir_, PutPicture, PutFrame
// and Frame used by the tests below are inherited.
class FrameUtilitiesTest : public pv::test::CStoreFixture {
 protected:
  FrameUtilitiesTest() : CStoreFixture("frame-utilities") {}
};

// --- Mirror -------------------------------------------------------------------------------------------

struct MirrorCase {
  // Also becomes the suffix of the generated test name, so it has to be unique and made of letters
  // and digits.
  const char* label;
  int horizontal, vertical;
};

class MirrorTest : public FrameUtilitiesTest, public testing::WithParamInterface<MirrorCase> {};

TEST_P(MirrorTest, MirrorsOnlyTheRectangle) {
  const MirrorCase& c = GetParam();
  const BgrPicture original = Painted(8, 6, Distinct);
  PutPicture(0, 0, original);
  // The rectangle covers columns 2 to 5 and rows 1 to 3 of the 8 by 6 frame, which leaves
  // untouched pixels on all four sides to catch a mirror that spills over.
  constexpr int kX = 2, kY = 1, kW = 4, kH = 3;
  ASSERT_EQ(store_->MirrorFrameRect(0, 0, kX, kY, kW, kH, c.horizontal, c.vertical), 1);

  BgrPicture expected = original;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // With kW = 4, x = 0 reads sx = 3, so frame column 5 is expected in column 2. Reading from
      // the untouched original keeps pixels already written from being mirrored a second time.
      const int sx = c.horizontal ? kW - 1 - x : x;
      const int sy = c.vertical ? kH - 1 - y : y;
      // Three bytes make one pixel, blue first.
      std::copy_n(original.At(kX + sx, kY + sy), 3, expected.At(kX + x, kY + y));
    }
  }
  EXPECT_TRUE(SamePixels(expected, Frame(0, 0)));
}

// Neither is no refusal: the call must still return 1 and leave the frame as it was.
INSTANTIATE_TEST_SUITE_P(Axes, MirrorTest,
                         testing::Values(MirrorCase{"Horizontal", 1, 0}, MirrorCase{"Vertical", 0, 1},
                                         MirrorCase{"Both", 1, 1}, MirrorCase{"Neither", 0, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

// A rectangle that runs past the frame's edges is clipped to it: the part inside is mirrored and
// every other pixel stays as it was.
TEST_F(FrameUtilitiesTest, MirrorClipsARectangleThatRunsPastTheFrame) {
  const BgrPicture original = Painted(8, 6, Distinct);
  struct Case {
    const char* label;
    int x, y, width, height;
    // Right and bottom are exclusive. In the first case 5 + 10 = 15 is cut to 8 and 3 + 10 = 13 to
    // 6. In the last, 2 + INT32_MAX does not fit an int, so a far edge computed in int would
    // overflow.
    RECT inside;  // the part of the frame that is mirrored
  } const cases[] = {
      {"past the right and bottom", 5, 3, 10, 10, {5, 3, 8, 6}},
      {"before the left and top", -3, -2, 6, 5, {0, 0, 3, 3}},
      {"around the whole frame", -1, -1, 10, 8, {0, 0, 8, 6}},
      {"far edges beyond int", 2, 1, INT32_MAX, INT32_MAX, {2, 1, 8, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The mirror changes the frame in place, so every case needs a fresh copy of the picture.
    PutPicture(0, 0, original);
    store_->lastError = 0;
    ASSERT_EQ(store_->MirrorFrameRect(0, 0, c.x, c.y, c.width, c.height, 1, 1), 1);
    BgrPicture expected = original;
    const RECT& r = c.inside;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        // The axis is the middle of the clipped part, not of the rectangle asked for: in the first
        // case column 5 takes column 7 (8 - 1 - 0), while the full width of 10 would point to
        // column 14, outside the frame.
        std::copy_n(original.At(r.right - 1 - (x - r.left), r.bottom - 1 - (y - r.top)), 3, expected.At(x, y));
      }
    }
    EXPECT_TRUE(SamePixels(expected, Frame(0, 0)));
  }
}

// A rectangle with nothing inside the frame is refused, 8 for the width side and 9 for the height
// side, and changes nothing.
TEST_F(FrameUtilitiesTest, MirrorOfARectangleOutsideTheFrameChangesNothing) {
  // The cases sit on the exact limit: x = -4 with width 4 ends at column 0, which is exclusive, so
  // no pixel is inside. When both sides miss, the width side is reported, hence 8 for the last
  // case.
  const BgrPicture original = Painted(8, 6, Distinct);
  PutPicture(0, 0, original);
  struct Case {
    const char* label;
    int x, y, width, height;
    int32_t code;
  } const cases[] = {
      {"right of the frame", 8, 0, 4, 4, 8}, {"left of the frame", -4, 0, 4, 4, 8},
      {"below the frame", 0, 6, 4, 4, 9},    {"above the frame", 0, -5, 4, 5, 9},
      {"outside on both sides", 9, 9, 2, 2, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Cleared for each case, so that a code left by the case before cannot pass for this one's.
    store_->lastError = 0;
    EXPECT_EQ(store_->MirrorFrameRect(0, 0, c.x, c.y, c.width, c.height, 1, 1), 0);
    EXPECT_EQ(store_->lastError, c.code);
    EXPECT_TRUE(SamePixels(original, Frame(0, 0)));
  }
}

// --- Tiles --------------------------------------------------------------------------------------------

TEST_F(FrameUtilitiesTest, TilesFortyByThirtyOverHundredBySixty) {
  const BgrPicture tile = Painted(40, 30, Distinct);
  PutPicture(0, 2, tile);
  // x = 0, 40, 80 and y = 0, 30, 60: nine copies, those at the edges clipped.
  EXPECT_EQ(store_->TileFrame(100, 60, 0, 2), 9);
  // The result goes to slot 3 under the index of the tile, here 2, whatever slot the tile came
  // from.
  EXPECT_EQ(store_->GetWidth(3), 100);
  EXPECT_EQ(store_->GetHeight(3), 60);
  // The remainders restart the pattern at each tile edge: pixel (85, 35) must equal tile pixel (5,
  // 5).
  const BgrPicture expected = Painted(100, 60, [](int x, int y) { return Distinct(x % 40, y % 30); });
  EXPECT_TRUE(SamePixels(expected, Frame(3, 2)));
}

// Source and target are the same frame here. The 7 by 4 result takes the place of the 3 by 2 tile,
// so the tile's pixels must stay readable until the last copy is drawn.
TEST_F(FrameUtilitiesTest, TilesAFrameOfSlotThreeOverItself) {
  const BgrPicture tile = Painted(3, 2, Distinct);
  PutPicture(3, 0, tile);
  // Copies start at x = 0, 3, 6 and y = 0, 2, 4. The row at y = 4 begins exactly on the lower edge
  // and shows nothing, yet it counts towards the nine.
  EXPECT_EQ(store_->TileFrame(7, 4, 3, 0), 9);
  const BgrPicture expected = Painted(7, 4, [](int x, int y) { return Distinct(x % 3, y % 2); });
  EXPECT_TRUE(SamePixels(expected, Frame(3, 0)));
}

TEST_F(FrameUtilitiesTest, TileArgumentsRefused) {
  // A valid tile in slot 0, so that each case below fails by the one argument its label names.
  PutFrame(0, 0, 4, 4);
  struct Case {
    const char* label;
    int width, height, slot, index;
    int32_t code;
  } const cases[] = {
      {"width 0", 0, 10, 0, 0, 5},   {"height -1", 10, -1, 0, 0, 6}, {"no frame", 10, 10, 0, 1, 13},
      {"slot 8", 10, 10, 8, 0, 13},  {"index 512", 10, 10, 0, 512, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    store_->lastError = 0;
    EXPECT_EQ(store_->TileFrame(c.width, c.height, c.slot, c.index), 0);
    EXPECT_EQ(store_->lastError, c.code);
  }
  // A refused call must not create a table in the target slot either.
  EXPECT_EQ(store_->GetFrameCount(3), 0);
}

// --- Solid background ---------------------------------------------------------------------------------

struct FillCase {
  const char* label;
  // The set picks a pair of slots: set 0 reads the size from slot 0 and fills slot 2, set 1 reads
  // from slot 4 and fills slot 6.
  int set, imageSlot, targetSlot;
};

class FillTest : public FrameUtilitiesTest, public testing::WithParamInterface<FillCase> {};

TEST_P(FillTest, FillsAFrameOfTheImageSize) {
  const FillCase& c = GetParam();
  PutFrame(c.imageSlot, 1, 5, 4);
  // A frame of another size in the target table goes with the table.
  PutFrame(c.targetSlot, 0, 9, 9);
  // RGB takes red first but stores it in the low byte, giving 0x336699, while the expected picture
  // below is written as 0xRRGGBB, 0x996633. A swap of red and blue would show.
  EXPECT_NE(store_->FillBackgroundFrame(RGB(0x99, 0x66, 0x33), c.set, 1), 0);
  // The 9 by 9 frame at index 0 is gone and the new one at index 1 is alone, because the frames of
  // a table share one size.
  EXPECT_EQ(store_->GetFrameCount(c.targetSlot), 1);
  EXPECT_EQ(store_->GetWidth(c.targetSlot), 5);
  EXPECT_EQ(store_->GetHeight(c.targetSlot), 4);
  EXPECT_TRUE(SamePixels(Painted(5, 4, [](int, int) { return 0x996633u; }), Frame(c.targetSlot, 1)));
}

INSTANTIATE_TEST_SUITE_P(Sets, FillTest,
                         testing::Values(FillCase{"First", 0, 0, 2}, FillCase{"Second", 1, 4, 6}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FrameUtilitiesTest, FillWithoutImageFrame) {
  PutFrame(0, 0, 4, 4);
  // Index 1 is within range but empty; -1 and 512 are out of range. The three are answered with
  // the same code.
  for (int index : {1, -1, 512}) {
    SCOPED_TRACE(index);
    store_->lastError = 0;
    EXPECT_EQ(store_->FillBackgroundFrame(0, 0, index), 0);
    EXPECT_EQ(store_->lastError, 13);
  }
  EXPECT_EQ(store_->GetFrameCount(2), 0);
}

// --- Percent scaling ----------------------------------------------------------------------------------

struct PercentCase {
  const char* label;
  int width, height, horizontal, vertical;
  int scaledWidth, scaledHeight;
};

class PercentTest : public FrameUtilitiesTest, public testing::WithParamInterface<PercentCase> {};

// The scaled frame lands in slot 4, where its size is read back. The pixels are not compared here.
TEST_P(PercentTest, AsksScaleFrameForThePercentRoundedDown) {
  const PercentCase& c = GetParam();
  PutFrame(0, 0, c.width, c.height);
  EXPECT_EQ(store_->ScaleFramePercent(0, 0, c.horizontal, c.vertical, 1), 1);
  EXPECT_EQ(store_->GetWidth(4), c.scaledWidth);
  EXPECT_EQ(store_->GetHeight(4), c.scaledHeight);
}

// The two axes are scaled independently, width * percent / 100: Third turns 200 by 100 into 66 by
// 66, and Larger turns 30 by 7 into 75 by 70.
INSTANTIATE_TEST_SUITE_P(Sizes, PercentTest,
                         testing::Values(PercentCase{"Whole", 200, 100, 100, 100, 200, 100},
                                         PercentCase{"Half", 640, 20, 50, 50, 320, 10},
                                         PercentCase{"Third", 200, 100, 33, 66, 66, 66},
                                         PercentCase{"Larger", 30, 7, 250, 1000, 75, 70},
                                         // 49.5 and 32.67: both products have a fraction, dropped.
                                         PercentCase{"FractionsRoundedDown", 99, 99, 50, 33, 49, 32}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FrameUtilitiesTest, PercentArgumentsRefused) {
  // At 50 pixels, 1 percent is 0.5 and rounds down to 0, so it is refused with the same code as a
  // percentage of 0.
  PutFrame(0, 0, 50, 50);
  struct Case {
    const char* label;
    int slot, index, horizontal, vertical;
    int32_t code;
  } const cases[] = {
      {"horizontal 0", 0, 0, 0, 50, 6},  {"vertical -5", 0, 0, 50, -5, 7},
      {"rounds to 0", 0, 0, 1, 50, 6},   {"no frame", 0, 1, 50, 50, 13},
      {"slot -1", -1, 0, 50, 50, 13},    {"index 512", 0, 512, 50, 50, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    store_->lastError = 0;
    EXPECT_EQ(store_->ScaleFramePercent(c.slot, c.index, c.horizontal, c.vertical, 0), 0);
    EXPECT_EQ(store_->lastError, c.code);
  }
}

// --- Window capture and picture control ---------------------------------------------------------------

LRESULT CALLBACK PlainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Default handling is enough, since the pattern is drawn directly through a device context and
  // not in answer to WM_PAINT.
  return DefWindowProcA(window, message, wParam, lParam);
}

constexpr int kWindowWidth = 32;
constexpr int kWindowHeight = 24;

// A visible popup painted in the Distinct pattern: on Windows a hidden window keeps nothing drawn
// into it.
class CPaintedWindow {
 public:
  // A constructor has no result to return, so each early exit leaves painted_ false and the test
  // asks Ready() before it uses the window.
  CPaintedWindow() {
    // A window class name can be registered once per process; a second attempt would fail. The
    // static keeps the first outcome for later windows.
    static const bool registered = [] {
      WNDCLASSA windowClass{};
      windowClass.lpfnWndProc = PlainWindowProcedure;
      windowClass.lpszClassName = "FrameUtilitiesWindow";
      return RegisterClassA(&windowClass) != 0;
    }();
    if (!registered) return;
    // A popup without border or caption has a client area as large as the window, so the pattern's
    // coordinates are also the capture's.
    window_ = CreateWindowExA(0, "FrameUtilitiesWindow", "capture", WS_POPUP | WS_VISIBLE, 0, 0, kWindowWidth,
                              kWindowHeight, nullptr, nullptr, nullptr, nullptr);
    HDC dc = window_ != nullptr ? GetDC(window_) : nullptr;
    if (dc == nullptr) return;
    bool painted = true;
    for (int y = 0; y < kWindowHeight; ++y) {
      for (int x = 0; x < kWindowWidth; ++x) {
        const uint32_t rgb = Distinct(x, y);
        // Splits 0xRRGGBB into its channels; passing the value on as a COLORREF would swap red and
        // blue.
        HBRUSH brush = CreateSolidBrush(RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
        const RECT pixel{x, y, x + 1, y + 1};
        // FillRect stands before painted in the expression, so one failure is remembered without
        // skipping the remaining pixels.
        painted = FillRect(dc, &pixel, brush) != 0 && painted;
        // A brush per pixel makes 768 of them, so each is deleted at once instead of using up GDI
        // handles.
        DeleteObject(brush);
      }
    }
    ReleaseDC(window_, dc);
    painted_ = painted;
  }
  // Looks at the window and not at painted_, because the window may exist although painting it
  // failed.
  ~CPaintedWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  // The destructor destroys the handle, so a copy would destroy the same window twice.
  CPaintedWindow(const CPaintedWindow&) = delete;
  CPaintedWindow& operator=(const CPaintedWindow&) = delete;

  HWND Get() const { return window_; }
  bool Ready() const { return painted_; }

 private:
  HWND window_ = nullptr;
  bool painted_ = false;
};

TEST_F(FrameUtilitiesTest, CapturesAnAreaOfAWindow) {
  CPaintedWindow window;
  ASSERT_TRUE(window.Ready());
  // Proves first that the window really holds the pattern, so that a later mismatch points to the
  // capture and not to the painting.
  ASSERT_TRUE(SamePixels(Painted(kWindowWidth, kWindowHeight, Distinct),
                         ReadWindow(window.Get(), 0, 0, kWindowWidth, kWindowHeight)));
  for (const int set : {0, 1}) {
    SCOPED_TRACE(set);
    // The same target slots as for the solid background: 2 for the first set, 6 for the second.
    const int slot = set != 0 ? 6 : 2;
    HBITMAP first = store_->CaptureWindowRect(window.Get(), 4, 2, 10, 6, set, 3);
    ASSERT_NE(first, nullptr);
    // The returned handle is the store's own frame, not a copy, so the test must not delete it.
    EXPECT_EQ(first, store_->GetFrameBitmap(slot, 3));
    EXPECT_TRUE(SamePixels(Painted(10, 6, [](int x, int y) { return Distinct(x + 4, y + 2); }), Frame(slot, 3)));
    // The same size again reuses the frame; another size replaces the table.
    EXPECT_EQ(store_->CaptureWindowRect(window.Get(), 0, 0, 10, 6, set, 3), first);
    EXPECT_TRUE(SamePixels(Painted(10, 6, Distinct), Frame(slot, 3)));
    // The 5 by 5 capture goes to index 0, yet the 10 by 6 frame at index 3 disappears with its
    // table. From here on the handle in first must not be used.
    ASSERT_NE(store_->CaptureWindowRect(window.Get(), 1, 1, 5, 5, set, 0), nullptr);
    EXPECT_EQ(store_->GetFrameBitmap(slot, 3), nullptr);
    EXPECT_EQ(store_->GetWidth(slot), 5);
    EXPECT_TRUE(SamePixels(Painted(5, 5, [](int x, int y) { return Distinct(x + 1, y + 1); }), Frame(slot, 0)));
  }
}

TEST_F(FrameUtilitiesTest, CaptureArgumentsRefused) {
  struct Case {
    const char* label;
    int width, height, index;
    int32_t code;
  } const cases[] = {
      {"width 0", 0, 5, 0, 8}, {"height 0", 5, 0, 0, 9}, {"index -1", 5, 5, -1, 21}, {"index 512", 5, 5, 512, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    store_->lastError = 0;
    // The window is null in every case, yet the code expected is that of the bad size or index, so
    // this order of checks is part of what is tested.
    EXPECT_EQ(store_->CaptureWindowRect(nullptr, 0, 0, c.width, c.height, 0, c.index), nullptr);
    EXPECT_EQ(store_->lastError, c.code);
  }
  EXPECT_EQ(store_->GetFrameCount(2), 0);
}

TEST_F(FrameUtilitiesTest, ShowsTheFrameInAPictureControl) {
  // The frame is at index 1, which leaves index 0 empty for the "no frame" case below.
  PutFrame(0, 1, 3, 3);
  HWND control = CreateWindowExA(0, "STATIC", "", WS_POPUP | SS_BITMAP, 0, 0, 3, 3, nullptr, nullptr, nullptr,
                                 nullptr);
  ASSERT_NE(control, nullptr);
  HBITMAP frame = store_->GetFrameBitmap(0, 1);
  EXPECT_EQ(store_->ShowFrameInStatic(control, 0, 1), frame);
  // Asks the control itself, since the return value alone would not show that the bitmap arrived
  // there.
  EXPECT_EQ(reinterpret_cast<HBITMAP>(SendMessageA(control, STM_GETIMAGE, IMAGE_BITMAP, 0)), frame);

  struct Case {
    const char* label;
    HWND window;
    int slot, index;
    int32_t code;
  } const cases[] = {
      {"no window", nullptr, 0, 1, 5}, {"no frame", control, 0, 0, 13},
      {"slot 8", control, 8, 1, 13},   {"index 512", control, 0, 512, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    store_->lastError = 0;
    EXPECT_EQ(store_->ShowFrameInStatic(c.window, c.slot, c.index), nullptr);
    EXPECT_EQ(store_->lastError, c.code);
  }
  // The control still shows the frame, which stays the store's.
  EXPECT_EQ(reinterpret_cast<HBITMAP>(SendMessageA(control, STM_GETIMAGE, IMAGE_BITMAP, 0)), frame);
  // Destroyed inside the test, before the fixture is torn down, so the control does not outlive
  // the frame it refers to.
  DestroyWindow(control);
}

TEST_F(FrameUtilitiesTest, MirrorArgumentsRefused) {
  PutFrame(0, 0, 4, 4);
  struct Case {
    const char* label;
    int slot, index, width, height;
    int32_t code;
  } const cases[] = {
      {"no frame", 0, 1, 2, 2, 13}, {"slot 8", 8, 0, 2, 2, 13}, {"index -1", 0, -1, 2, 2, 13},
      {"width 0", 0, 0, 0, 2, 8},   {"height -2", 0, 0, 2, -2, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    store_->lastError = 0;
    EXPECT_EQ(store_->MirrorFrameRect(c.slot, c.index, 0, 0, c.width, c.height, 1, 1), 0);
    EXPECT_EQ(store_->lastError, c.code);
  }
}

// --- Program resources --------------------------------------------------------------------------------

// Resources of the test program itself, registered once for every case (they cannot be taken back).
constexpr int kBitmapResource = 101;
constexpr int kPngResource = 102;
constexpr int kBrokenPngResource = 103;
constexpr int kNumberedTypeOnly = 104;
// Never registered, so looking it up has to fail.
constexpr int kMissingResource = 105;
const char kPictureType[] = "PICTURE";

// The tests rely on the 6 by 5 size: a slot holding 6 by 5 frames keeps its table on loading, one
// of another size gets a new one.
[[maybe_unused]] BgrPicture ResourcePicture() { return Painted(6, 5, Distinct); }

// A packed DIB as a resource holds it: the BMP file without its 14-byte file header.
[[maybe_unused]] std::vector<uint8_t> PackedDib(const BgrPicture& picture) {
  constexpr size_t kFileHeaderBytes = 14;
  const std::vector<uint8_t> file = pv::test::BmpBytes(picture);
  return std::vector<uint8_t>(file.begin() + kFileHeaderBytes, file.end());
}

#if !defined(_WIN32)
bool RegisterResources() {
  HINSTANCE self = GetModuleHandleA(nullptr);
  const std::vector<uint8_t> dib = PackedDib(ResourcePicture());
  const std::vector<uint8_t> png = pv::test::PngBytes(ResourcePicture());
  // The PNG signature takes 8 bytes and the IHDR chunk 25, so 40 bytes end 7 bytes into the next
  // chunk: the data is recognisable as PNG but holds no pixels.
  const std::vector<uint8_t> broken(png.begin(), png.begin() + 40);  // signature and a cut-off header
  return PvRegisterResource(self, RT_BITMAP, MAKEINTRESOURCEA(kBitmapResource), dib.data(), DWORD(dib.size())) &&
         PvRegisterResource(self, kPictureType, MAKEINTRESOURCEA(kPngResource), png.data(), DWORD(png.size())) &&
         PvRegisterResource(self, kPictureType, MAKEINTRESOURCEA(kBrokenPngResource), broken.data(),
                            DWORD(broken.size())) &&
         // A picture file under a numbered type is not looked for.
         PvRegisterResource(self, RT_RCDATA, MAKEINTRESOURCEA(kNumberedTypeOnly), png.data(), DWORD(png.size()));
}
#endif

// Points TMPDIR at the case's own folder for the length of each test and puts the old value back
// afterwards, so that a leftover temporary file can be detected.
class ResourceTest : public FrameUtilitiesTest {
 protected:
  void SetUp() override {
    FrameUtilitiesTest::SetUp();
#if defined(_WIN32)
    // Skipping here keeps the test body from running; TearDown still runs, which is why its
    // environment code is compiled out as well.
    GTEST_SKIP() << "registers resources through our platform's own extension";
#else
    // Registration runs for the first test alone; the stored result makes each later test fail too
    // if it went wrong.
    static const bool registered = RegisterResources();
    ASSERT_TRUE(registered);
    // The store's temporary files go into the case's own folder, which must be empty afterwards.
    const char* previous = std::getenv("TMPDIR");
    // Copied before the setenv call below, which may invalidate the pointer that getenv returned.
    savedTmpdir_ = previous != nullptr ? previous : "";
    // Kept apart from the text, because a variable that was unset must be removed again and not
    // set to an empty string.
    hadTmpdir_ = previous != nullptr;
    setenv("TMPDIR", dir_.Path().c_str(), 1);
#endif
  }
  void TearDown() override {
#if !defined(_WIN32)
    if (hadTmpdir_) {
      setenv("TMPDIR", savedTmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
#endif
    FrameUtilitiesTest::TearDown();
  }

  bool TempFolderEmpty() const { return std::filesystem::is_empty(dir_.Path()); }

  std::string savedTmpdir_;
  bool hadTmpdir_ = false;
};

TEST_F(ResourceTest, BitmapResourceNeedsNoTemporaryFile) {
  PutFrame(0, 2, 6, 5);
  // A stale code planted on purpose: the check for 0 below shows that a successful load clears it.
  store_->lastError = 13;
  // Reset after the set-up, so the counts cover the load and nothing before it.
  PvResetCallCounts();
  HBITMAP frame = store_->LoadFrameFromResource(GetModuleHandleA(nullptr), kBitmapResource, 0, 2);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame, store_->GetFrameBitmap(0, 2));
  EXPECT_EQ(store_->lastError, 0);
  EXPECT_EQ(PvCallCount("GetTempFileNameA"), 0u);
  EXPECT_TRUE(SamePixels(ResourcePicture(), Frame(0, 2)));
  EXPECT_EQ(store_->GetFrameCount(0), 1);
}

TEST_F(ResourceTest, PngResourceGoesThroughATemporaryFileThatIsGoneAfterwards) {
  PutFrame(1, 0, 9, 9);  // another size: the table is replaced
  PvResetCallCounts();
  HBITMAP frame = store_->LoadFrameFromResource(GetModuleHandleA(nullptr), kPngResource, 1, 0);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(store_->lastError, 0);
  // The PNG reaches the decoder as a file, and exactly one is made for it; the next line checks
  // that it has been removed.
  EXPECT_EQ(PvCallCount("GetTempFileNameA"), 1u);
  EXPECT_TRUE(TempFolderEmpty());
  EXPECT_EQ(store_->GetWidth(1), 6);
  EXPECT_TRUE(SamePixels(ResourcePicture(), Frame(1, 0)));
}

// A failure takes nothing away: the resource is found, read and decoded before the frame at the index
// goes, so the slot keeps its frame (and its table of another size) exactly as it was.
TEST_F(ResourceTest, FailuresLeaveTheSlotAsItWasAndNoTemporaryFile) {
  struct Case {
    const char* label;
    int number;
    const char* fault;  // the platform call made to fail, or null
    int32_t code;
  } const cases[] = {
      {"missing", kMissingResource, nullptr, 1},
      {"numbered type only", kNumberedTypeOnly, nullptr, 1},
      {"cannot be locked", kPngResource, "LockResource", 22},
      {"no temporary directory", kPngResource, "GetTempPathA", 25},
      {"no temporary file", kPngResource, "GetTempFileNameA", 27},
      {"does not decode", kBrokenPngResource, nullptr, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The 3 by 2 size differs from the resource's 6 by 5, so a successful load would replace the
    // table. The second frame, at index 4, shows whether the rest of the table survives.
    const BgrPicture before = Painted(3, 2, Distinct);
    PutPicture(0, 0, before);
    PutPicture(0, 4, before);
    HBITMAP kept = store_->GetFrameBitmap(0, 0);
    store_->lastError = 0;
    // Lets no call succeed first and fails one, so the very first use of the named function
    // breaks.
    if (c.fault != nullptr) PvInjectFault(c.fault, 0, 1);
    EXPECT_EQ(store_->LoadFrameFromResource(GetModuleHandleA(nullptr), c.number, 0, 0), nullptr);
    // Cleared before the checks, so that a fault nobody ran into cannot hit them or the next case.
    PvClearFaults();
    EXPECT_EQ(store_->lastError, c.code);
    // Comparing handles as well as pixels catches a frame that was deleted and rebuilt with the
    // same content.
    EXPECT_EQ(store_->GetFrameBitmap(0, 0), kept);
    EXPECT_TRUE(SamePixels(before, Frame(0, 0)));
    EXPECT_EQ(store_->GetFrameCount(0), 2);
    EXPECT_EQ(store_->GetWidth(0), 3);
    EXPECT_TRUE(TempFolderEmpty());
  }
}

// The refusals need no resource: they run on every platform.
TEST_F(FrameUtilitiesTest, ResourceArgumentsRefused) {
  // The argument checks must answer without touching this frame. For a bad instance or number the
  // slot and index are valid, so the frame already there is returned; a bad slot or index has none
  // to give, hence null.
  PutFrame(0, 0, 4, 4);
  HBITMAP kept = store_->GetFrameBitmap(0, 0);
  HINSTANCE self = GetModuleHandleA(nullptr);
  // 0x10000 + 101 would become 101 if cut to 16 bits, the number of the bitmap resource, so the
  // whole number has to be checked before it is turned into a resource name.
  struct Case {
    const char* label;
    HINSTANCE instance;
    int number, slot, index;
    HBITMAP result;  // the frame already there for the refused arguments, else null
    int32_t code;
  } const cases[] = {
      {"no instance", nullptr, kBitmapResource, 0, 0, kept, 5},
      {"number 0", self, 0, 0, 0, kept, 6},
      {"number above 16 bits", self, 0x10000 + kBitmapResource, 0, 0, kept, 6},
      {"slot 8", self, kBitmapResource, 8, 0, nullptr, 21},
      {"index 512", self, kBitmapResource, 0, 512, nullptr, 21},
      {"index -1", self, kBitmapResource, 0, -1, nullptr, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    store_->lastError = 0;
    EXPECT_EQ(store_->LoadFrameFromResource(c.instance, c.number, c.slot, c.index), c.result);
    EXPECT_EQ(store_->lastError, c.code);
  }
  EXPECT_EQ(store_->GetFrameBitmap(0, 0), kept);
}

}  // namespace
