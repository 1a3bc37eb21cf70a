// The animated GIF loader: the walk of the blocks (images, loop blocks, control data), the frame
// streams and the composition of full frames by disposal method, checked on files built here byte by
// byte and against the independent reference frames of the external GIF suites.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "bitmaputil/load/GifSource.h"
#include "bitmaputil/store/Guards.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/gif_builder.h"
#include "tests/support/picture_files.h"
#include "tests/support/platform_probes.h"
#include "tests/support/png_reference.h"

namespace {

using pv::test::BgrPicture;
using pv::test::CGifBuilder;
using pv::test::Filled;
using pv::test::Indexed;
using pv::test::kDisposalKeep;
using pv::test::kDisposalNone;
using pv::test::kDisposalRestoreBackground;
using pv::test::kDisposalRestorePrevious;
using pv::test::ReadFrame;
using pv::test::SamePixels;
using pv::test::WithLocalTable;

// The fixtures' palette, 0xRRGGBB. Entry 0 is the background; 6 serves as the transparent index.
constexpr uint32_t kBackground = 0x203040;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kMagenta = 0xFF00FF;
constexpr uint32_t kCyan = 0x00FFFF;
constexpr uint32_t kBlack = 0x000000;
const std::vector<uint32_t> kPalette = {kBackground, kRed, kGreen, kBlue, 0xFFFFFF, 0xFFFF00, kMagenta, kCyan};
constexpr uint8_t kRedIndex = 1;
constexpr uint8_t kGreenIndex = 2;
constexpr uint8_t kBlueIndex = 3;
constexpr uint8_t kClearIndex = 6;  // magenta where it is not transparent
constexpr COLORREF kNoOverride = 0xFFFFFFFF;

// The file's bytes in a block of exactly their size, so that a read past the end is a sanitizer report.
std::unique_ptr<BYTE[]> ExactCopy(const std::vector<uint8_t>& bytes, size_t size) {
  std::unique_ptr<BYTE[]> copy(new BYTE[size == 0 ? 1 : size]);
  std::memcpy(copy.get(), bytes.data(), size);
  return copy;
}

// Pictures of expected frames: a canvas of one colour with rectangles painted on it.
BgrPicture Canvas(int width, int height, uint32_t rgb) {
  return pv::test::Painted(width, height, [rgb](int, int) { return rgb; });
}

BgrPicture Paint(BgrPicture picture, int left, int top, int width, int height, uint32_t rgb) {
  for (int y = top; y < top + height && y < picture.height; ++y) {
    for (int x = left; x < left + width && x < picture.width; ++x) {
      uint8_t* p = picture.At(x, y);
      p[0] = uint8_t(rgb);
      p[1] = uint8_t(rgb >> 8);
      p[2] = uint8_t(rgb >> 16);
    }
  }
  return picture;
}

const BgrPicture kNoFrame{};

// Proves that a block of work leaves no GDI object and no bitmap memory behind.
class CLeakCheck {
 public:
  CLeakCheck()
      : bitmaps_(PvLiveObjects(OBJ_BITMAP)),
        brushes_(PvLiveObjects(OBJ_BRUSH)),
        memoryDcs_(PvLiveObjects(OBJ_MEMDC)),
        dcs_(PvLiveObjects(OBJ_DC)),
        bytes_(PvBitmapBytesInUse()) {}
  testing::AssertionResult Unchanged() const {
    if (PvLiveObjects(OBJ_BITMAP) == bitmaps_ && PvLiveObjects(OBJ_BRUSH) == brushes_ &&
        PvLiveObjects(OBJ_MEMDC) == memoryDcs_ && PvLiveObjects(OBJ_DC) == dcs_ && PvBitmapBytesInUse() == bytes_) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "live bitmaps " << PvLiveObjects(OBJ_BITMAP) << " (were " << bitmaps_
                                       << "), brushes " << PvLiveObjects(OBJ_BRUSH) << " (" << brushes_
                                       << "), memory DCs " << PvLiveObjects(OBJ_MEMDC) << " (" << memoryDcs_
                                       << "), DCs " << PvLiveObjects(OBJ_DC) << " (" << dcs_ << "), bitmap bytes "
                                       << PvBitmapBytesInUse() << " (" << bytes_ << ")";
  }

 private:
  unsigned bitmaps_, brushes_, memoryDcs_, dcs_;
  size_t bytes_;
};

// ---------------------------------------------------------------- files built here

struct AnimationCase {
  const char* name;
  std::vector<uint8_t> file;
  int frameCount;                  // frames in the slot after the load; 0: the loader declines the file
  int loopCount;                   // gifLoopCount after the walk
  std::vector<int> delays;         // milliseconds, frame 0 on
  std::vector<BgrPicture> frames;  // frame 0 on, as far as checked; kNoFrame: no bitmap expected
  COLORREF backgroundOverride = kNoOverride;
};

void PrintTo(const AnimationCase& c, std::ostream* out) { *out << c.name; }

// Two full-screen images, red then green; `beforeFirst` adds blocks before the first one's control data.
std::vector<uint8_t> TwoImagesWith(const std::function<void(CGifBuilder&)>& beforeFirst) {
  CGifBuilder gif(4, 4, kPalette);
  beforeFirst(gif);
  return gif.Control(kDisposalKeep, 0)
      .Image(Filled(0, 0, 4, 4, kRedIndex))
      .Control(kDisposalKeep, 0)
      .Image(Filled(0, 0, 4, 4, kGreenIndex))
      .Trailer()
      .Bytes();
}

const BgrPicture kRed4 = Canvas(4, 4, kRed);
const BgrPicture kGreen4 = Canvas(4, 4, kGreen);

std::vector<AnimationCase> BuiltCases() {
  std::vector<AnimationCase> cases;

  cases.push_back({"OneImageIsDeclined",
                   CGifBuilder(4, 4, kPalette).Control(kDisposalKeep, 10).Image(Filled(0, 0, 4, 4, 1)).Trailer().Bytes(),
                   0, 1, {}, {}});
  cases.push_back({"OneImageStillSetsTheLoopCount",
                   CGifBuilder(4, 4, kPalette).Loop(5).Image(Filled(0, 0, 4, 4, 1)).Trailer().Bytes(), 0, 6, {}, {}});
  cases.push_back({"LoopBlockOfZeroRepeatsLoopsForEver", TwoImagesWith([](CGifBuilder& g) { g.Loop(0); }), 2, 0, {0, 0},
                   {kRed4, kGreen4}});
  cases.push_back({"LoopBlockOfFiveRepeats", TwoImagesWith([](CGifBuilder& g) { g.Loop(5); }), 2, 6, {}, {}});
  cases.push_back({"ForeignApplicationBlockSetsTheLoopCount",
                   TwoImagesWith([](CGifBuilder& g) { g.Application("XYZWORLD1.0", {1, 4, 0}); }), 2, 5, {}, {}});
  cases.push_back({"LaterLoopBlockWins", TwoImagesWith([](CGifBuilder& g) { g.Loop(2).Loop(3); }), 2, 4, {}, {}});
  cases.push_back({"ApplicationBlockOfOtherContent",
                   TwoImagesWith([](CGifBuilder& g) { g.Application("XMP DataXMP", {2, 9, 9}); }), 2, 1, {}, {}});
  cases.push_back({"CommentAndPlainTextAreSkipped", TwoImagesWith([](CGifBuilder& g) {
                     g.Comment("made here").Raw({0x21, 0x01, 12, 0, 0, 0, 0, 4, 0, 4, 0, 1, 1, 1, 0, 3, 'a', 'b', 'c', 0});
                   }),
                   2, 1, {}, {kRed4, kGreen4}});

  cases.push_back({"DelayOfTenIsHundredMilliseconds",
                   CGifBuilder(4, 4, kPalette)
                       .Control(kDisposalKeep, 10)
                       .Image(Filled(0, 0, 4, 4, kRedIndex))
                       .Control(kDisposalKeep, 25)
                       .Image(Filled(0, 0, 4, 4, kGreenIndex))
                       .Trailer()
                       .Bytes(),
                   2, 1, {100, 250}, {kRed4, kGreen4}});
  cases.push_back({"LaterOfTwoControlBlocksStands",
                   CGifBuilder(4, 4, kPalette)
                       .Control(kDisposalKeep, 3)
                       .Control(kDisposalKeep, 9)
                       .Image(Filled(0, 0, 4, 4, kRedIndex))
                       .Control(kDisposalKeep, 4)
                       .Image(Filled(0, 0, 4, 4, kGreenIndex))
                       .Trailer()
                       .Bytes(),
                   2, 1, {90, 40}, {}});

  {
    CGifBuilder gif(2, 2, kPalette);
    for (int i = 0; i < 600; ++i) gif.Control(kDisposalKeep, 1).Image(Filled(i % 2, 0, 1, 1, uint8_t(1 + i % 3)));
    cases.push_back({"SixHundredImagesGiveFiveHundredTwelveFrames", gif.Trailer().Bytes(), kMaxFrames, 1, {10, 10}, {}});
  }

  {
    const BgrPicture first = Paint(Canvas(100, 100, kBackground), 5, 5, 10, 10, kRed);
    cases.push_back({"SmallFirstFrameOnTheBackground",
                     CGifBuilder(100, 100, kPalette)
                         .Control(kDisposalKeep, 0)
                         .Image(Filled(5, 5, 10, 10, kRedIndex))
                         .Control(kDisposalKeep, 0)
                         .Image(Filled(50, 60, 10, 10, kGreenIndex))
                         .Trailer()
                         .Bytes(),
                     2, 1, {}, {first, Paint(first, 50, 60, 10, 10, kGreen)}});
  }

  {
    // The second image asks to be restored to the background; the third, half transparent, lies
    // elsewhere: before it is drawn the second's rectangle and its own are filled with the background.
    const BgrPicture red = Canvas(20, 20, kRed);
    const BgrPicture second = Paint(red, 2, 2, 6, 6, kGreen);
    BgrPicture third = Paint(Paint(red, 2, 2, 6, 6, kBackground), 10, 10, 6, 6, kBackground);
    third = Paint(third, 13, 10, 3, 6, kBlue);
    cases.push_back({"DisposalRestoreToBackground",
                     CGifBuilder(20, 20, kPalette)
                         .Control(kDisposalKeep, 0)
                         .Image(Filled(0, 0, 20, 20, kRedIndex))
                         .Control(kDisposalRestoreBackground, 0)
                         .Image(Filled(2, 2, 6, 6, kGreenIndex))
                         .Control(kDisposalKeep, 0, kClearIndex)
                         .Image(Indexed(10, 10, 6, 6, [](int x, int) { return x < 3 ? kClearIndex : kBlueIndex; }))
                         .Trailer()
                         .Bytes(),
                     3, 1, {}, {red, second, third}});
  }

  {
    // Restore to previous is drawn like keep: the second image stays under the third.
    const BgrPicture second = Paint(Canvas(20, 20, kRed), 2, 2, 6, 6, kGreen);
    cases.push_back({"DisposalRestoreToPreviousKeepsTheFrame",
                     CGifBuilder(20, 20, kPalette)
                         .Control(kDisposalKeep, 0)
                         .Image(Filled(0, 0, 20, 20, kRedIndex))
                         .Control(kDisposalRestorePrevious, 0)
                         .Image(Filled(2, 2, 6, 6, kGreenIndex))
                         .Control(kDisposalNone, 0)
                         .Image(Filled(10, 10, 6, 6, kBlueIndex))
                         .Trailer()
                         .Bytes(),
                     3, 1, {}, {Canvas(20, 20, kRed), second, Paint(second, 10, 10, 6, 6, kBlue)}});
  }

  {
    // COLORREF: red in the low byte.
    const COLORREF cyan = RGB(0x00, 0xFF, 0xFF);
    cases.push_back({"BackgroundOverrideServesEveryFill",
                     CGifBuilder(20, 20, kPalette)
                         .Control(kDisposalRestoreBackground, 0)
                         .Image(Filled(2, 2, 4, 4, kRedIndex))
                         .Control(kDisposalKeep, 0)
                         .Image(Filled(10, 10, 4, 4, kGreenIndex))
                         .Trailer()
                         .Bytes(),
                     2, 1, {},
                     {Paint(Canvas(20, 20, kCyan), 2, 2, 4, 4, kRed), Paint(Canvas(20, 20, kCyan), 10, 10, 4, 4, kGreen)},
                     cyan});
  }

  // Without a control block before the first image, the streams carry none: the later frame's delay
  // comes from the list, but its transparent index is drawn as the colour it is.
  cases.push_back({"FirstFrameWithoutControl",
                   CGifBuilder(8, 8, kPalette)
                       .Image(Filled(0, 0, 8, 8, kRedIndex))
                       .Control(kDisposalKeep, 7, kClearIndex)
                       .Image(Indexed(0, 0, 8, 8, [](int x, int) { return x < 4 ? kClearIndex : kGreenIndex; }))
                       .Trailer()
                       .Bytes(),
                   2, 1, {0, 70},
                   {Canvas(8, 8, kRed), Paint(Canvas(8, 8, kMagenta), 4, 0, 4, 8, kGreen)}});

  // A later frame without a control block gets four zero bytes in the first frame's: no transparency.
  cases.push_back({"LaterFrameWithoutControl",
                   CGifBuilder(8, 8, kPalette)
                       .Control(kDisposalKeep, 5, kClearIndex)
                       .Image(Indexed(0, 0, 8, 8, [](int x, int) { return x < 4 ? kClearIndex : kRedIndex; }))
                       .Image(Indexed(0, 0, 8, 8, [](int, int y) { return y < 4 ? kClearIndex : kBlueIndex; }))
                       .Trailer()
                       .Bytes(),
                   2, 1, {50, 0},
                   {Paint(Canvas(8, 8, kBackground), 4, 0, 4, 8, kRed), Paint(Canvas(8, 8, kMagenta), 0, 4, 8, 4, kBlue)}});

  // Without a global table the first block follows the screen descriptor; the background is black.
  cases.push_back({"NoGlobalColourTable",
                   CGifBuilder(10, 10, {}, 0)
                       .Control(kDisposalKeep, 0)
                       .Image(WithLocalTable(Filled(2, 2, 3, 3, kRedIndex), kPalette))
                       .Control(kDisposalKeep, 0)
                       .Image(WithLocalTable(Filled(5, 5, 3, 3, kGreenIndex), kPalette))
                       .Trailer()
                       .Bytes(),
                   2, 1, {},
                   {Paint(Canvas(10, 10, kBlack), 2, 2, 3, 3, kRed),
                    Paint(Paint(Canvas(10, 10, kBlack), 2, 2, 3, 3, kRed), 5, 5, 3, 3, kGreen)}});
  cases.push_back({"BackgroundIndexBeyondTheTable",
                   CGifBuilder(10, 10, {kBackground, kRed, kGreen, kBlue}, 9)
                       .Image(Filled(2, 2, 3, 3, kRedIndex))
                       .Image(Filled(5, 5, 3, 3, kGreenIndex))
                       .Trailer()
                       .Bytes(),
                   2, 1, {}, {Paint(Canvas(10, 10, kBlack), 2, 2, 3, 3, kRed)}});

  {
    // A control block is its one block and a terminator: a sub-block after it is no block the walk
    // knows, and ends it.
    CGifBuilder gif(4, 4, kPalette);
    gif.Image(Filled(0, 0, 4, 4, kRedIndex)).Image(Filled(0, 0, 4, 4, kGreenIndex));
    gif.Raw({0x21, 0xF9, 4, 0, 0, 0, 0, 2, 'x', 'y', 0}).Image(Filled(0, 0, 4, 4, kBlueIndex)).Trailer();
    cases.push_back({"ControlBlockIsNotWalkedAsAChain", gif.Bytes(), 2, 1, {}, {kRed4, kGreen4}});
  }
  {
    CGifBuilder gif(4, 4, kPalette);
    gif.Image(Filled(0, 0, 4, 4, kRedIndex)).Image(Filled(0, 0, 4, 4, kGreenIndex));
    cases.push_back({"NoTrailer", gif.Bytes(), 2, 1, {}, {kRed4, kGreen4}});
    gif.Raw({0x00}).Image(Filled(0, 0, 4, 4, kBlueIndex)).Trailer();
    cases.push_back({"TwoImagesThenAnUnknownByte", gif.Bytes(), 2, 1, {}, {kRed4, kGreen4}});
  }

  {
    // An image that the end of the data cuts short is dropped.
    CGifBuilder gif(4, 4, kPalette);
    gif.Image(Filled(0, 0, 4, 4, kRedIndex)).Image(Filled(0, 0, 4, 4, kGreenIndex));
    const size_t third = gif.Size();
    std::vector<uint8_t> bytes = gif.Image(Filled(0, 0, 4, 4, kBlueIndex)).Trailer().Bytes();
    bytes.resize(third + 14);
    cases.push_back({"ImageCutShortIsDropped", bytes, 2, 1, {}, {kRed4, kGreen4}});
  }

  {
    const std::vector<uint8_t> bytes = CGifBuilder(10, 10, kPalette)
                                           .Control(kDisposalKeep, 3)
                                           .Image(Filled(0, 0, 10, 10, kRedIndex))
                                           .Control(kDisposalKeep, 3)
                                           .Image(Filled(0, 0, 0, 0, kRedIndex))
                                           .Control(kDisposalKeep, 3)
                                           .Image(Filled(4, 4, 2, 2, kBlueIndex))
                                           .Trailer()
                                           .Bytes();
#if defined(_WIN32)
    // Wine's decoder takes an image of no area as an empty picture: that frame is a copy of the one
    // before, and the next one is drawn on a copy of it.
    const BgrPicture red = Canvas(10, 10, kRed);
    cases.push_back({"FrameAfterAFailedOneStartsFromTheBackground", bytes, 3, 1, {30, 30, 30},
                     {red, red, Paint(red, 4, 4, 2, 2, kBlue)}});
#else
    // A frame whose image the decoder refuses (no area) stays empty with no delay, and the next one
    // starts from the background instead of a copy.
    cases.push_back({"FrameAfterAFailedOneStartsFromTheBackground", bytes, 2, 1, {30, 0, 30},
                     {Canvas(10, 10, kRed), kNoFrame, Paint(Canvas(10, 10, kBackground), 4, 4, 2, 2, kBlue)}});
#endif
  }
  return cases;
}

class BuiltAnimationTest : public testing::TestWithParam<AnimationCase> {};

TEST_P(BuiltAnimationTest, Loads) {
  const AnimationCase& c = GetParam();
  const CLeakCheck leaks;
  {
    CZBitmapUtil store;
    // A frame already in the slot tells whether the table was replaced.
    const std::vector<BYTE> gray(3 * 3 * 3, 0x80);
    ASSERT_EQ(store.SetFrameFromData(3, 3, gray.data(), 0, 7), 1);
    FrameTable* before = store.GetFrameTable(0);
    store.SetBackgroundOverride(c.backgroundOverride);

    const auto file = ExactCopy(c.file, c.file.size());
    const HBITMAP first = store.LoadGIFAnimation(file.get(), c.file.size(), 0);
    EXPECT_EQ(store.gifLoopCount, c.loopCount);
    EXPECT_EQ(store.lastError, kErrorNone);
    if (c.frameCount == 0) {
      EXPECT_EQ(first, nullptr);
      EXPECT_EQ(store.GetFrameTable(0), before);
      EXPECT_EQ(store.GetFrameCount(0), 1);
      EXPECT_NE(store.GetFrameBitmap(0, 7), nullptr);
    } else {
      EXPECT_EQ(store.GetFrameCount(0), c.frameCount);
      EXPECT_EQ(first, store.GetFrameBitmap(0, 0));
      const int width = c.file[6] | (c.file[7] << 8);
      const int height = c.file[8] | (c.file[9] << 8);
      EXPECT_EQ(store.GetWidth(0), width);
      EXPECT_EQ(store.GetHeight(0), height);
      EXPECT_EQ(store.GetFrameTable(0)->stride, StrideOf24(width));
      for (size_t k = 0; k < c.delays.size(); ++k) {
        EXPECT_EQ(store.GetFrameDelay(0, int(k)), c.delays[k]) << "delay of frame " << k;
      }
      for (size_t k = 0; k < c.frames.size(); ++k) {
        const HBITMAP frame = store.GetFrameBitmap(0, int(k));
        if (c.frames[k].width == 0) {
          EXPECT_EQ(frame, nullptr) << "frame " << k;
          continue;
        }
        ASSERT_NE(frame, nullptr) << "frame " << k;
        EXPECT_TRUE(SamePixels(c.frames[k], ReadFrame(frame))) << "frame " << k;
      }
    }
  }
  EXPECT_TRUE(leaks.Unchanged());
}

INSTANTIATE_TEST_SUITE_P(GifAnimation, BuiltAnimationTest, testing::ValuesIn(BuiltCases()),
                         [](const testing::TestParamInfo<AnimationCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- truncation and failures

// Three frames with a loop block, a comment and transparency, small enough to cut at every byte.
struct SmallAnimation {
  std::vector<uint8_t> bytes;
  std::vector<size_t> imageEnds;  // the size of the file up to each image's block terminator
  size_t loopCountFrom = 0;       // the size from which the loop block's count lies inside the file
};

SmallAnimation MakeSmallAnimation() {
  SmallAnimation a;
  CGifBuilder gif(6, 5, kPalette);
  gif.Loop(3);
  a.loopCountFrom = gif.Size() - 1;  // all but the block terminator
  gif.Control(kDisposalKeep, 4, kClearIndex).Image(Indexed(0, 0, 6, 5, [](int x, int y) {
    return uint8_t((x + y) % 4 == 0 ? kClearIndex : kRedIndex);
  }));
  a.imageEnds.push_back(gif.Size());
  gif.Comment("between").Control(kDisposalRestoreBackground, 5).Image(Filled(1, 1, 3, 2, kGreenIndex));
  a.imageEnds.push_back(gif.Size());
  gif.Control(kDisposalNone, 6, kClearIndex).Image(Indexed(2, 2, 4, 3, [](int x, int) {
    return x == 0 ? kClearIndex : kBlueIndex;
  }));
  a.imageEnds.push_back(gif.Size());
  a.bytes = gif.Trailer().Bytes();
  return a;
}

// A file cut at any byte loads the images that lie whole before the cut, each exactly as the whole
// file gives it, and leaves nothing behind.
TEST(GifAnimationTruncation, EveryCutLoadsTheWholeImagesBeforeIt) {
  const SmallAnimation a = MakeSmallAnimation();
  std::vector<BgrPicture> whole;
  {
    CZBitmapUtil store;
    const auto file = ExactCopy(a.bytes, a.bytes.size());
    ASSERT_NE(store.LoadGIFAnimation(file.get(), a.bytes.size(), 0), nullptr);
    for (int k = 0; k < 3; ++k) whole.push_back(ReadFrame(store.GetFrameBitmap(0, k)));
  }
  const CLeakCheck leaks;
  for (size_t cut = 0; cut <= a.bytes.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    int images = 0;
    for (size_t end : a.imageEnds) images += end <= cut ? 1 : 0;
    const int expected = images >= 2 ? images : 0;
    {
      CZBitmapUtil store;
      const auto file = ExactCopy(a.bytes, cut);
      const HBITMAP first = store.LoadGIFAnimation(file.get(), cut, 0);
      EXPECT_EQ(store.GetFrameCount(0), expected);
      EXPECT_EQ(first != nullptr, expected > 0);
      EXPECT_EQ(store.gifLoopCount, cut >= a.loopCountFrom ? 4 : 1);
      for (int k = 0; k < expected; ++k) {
        EXPECT_TRUE(SamePixels(whole[k], ReadFrame(store.GetFrameBitmap(0, k)))) << "frame " << k;
      }
    }
    ASSERT_TRUE(leaks.Unchanged());
  }
}

// Each frame makes exactly one stream block, one stream, one picture and one canvas.
TEST(GifAnimationCost, OneBlockStreamPictureAndCanvasAFrame) {
  PV_NEEDS_PROBES();
  const SmallAnimation a = MakeSmallAnimation();
  CZBitmapUtil store;
  PvResetCallCounts();
  ASSERT_NE(store.LoadGIFAnimation(a.bytes.data(), a.bytes.size(), 0), nullptr);
  for (const char* operation : {"GlobalAlloc", "CreateStreamOnHGlobal", "OleLoadPicture", "CreateCompatibleBitmap"}) {
    EXPECT_EQ(PvCallCount(operation), 3u) << operation;
  }
  // Frames 1 and 2 start from a copy of the previous frame.
  EXPECT_EQ(PvCallCount("BitBlt"), 2u);
}

// A frame whose opaque image covers the whole canvas draws every pixel: nothing is copied or filled
// under it, and it is its own image whatever lay before. One with a transparent pixel, or one that
// leaves a column of the canvas, starts from the previous frame.
TEST(GifAnimationCost, AnOpaqueFrameOverTheWholeCanvasStartsFromNothing) {
  PV_NEEDS_PROBES();
  CGifBuilder gif(4, 3, kPalette);
  gif.Control(kDisposalRestoreBackground, 0).Image(Filled(0, 0, 4, 3, kRedIndex));
  gif.Control(kDisposalKeep, 0).Image(Indexed(0, 0, 4, 3, [](int x, int) { return x < 2 ? kGreenIndex : kBlueIndex; }));
  gif.Control(kDisposalKeep, 0, kClearIndex).Image(Indexed(0, 0, 4, 3, [](int x, int y) {
    return x == 0 && y == 0 ? kClearIndex : kRedIndex;
  }));
  gif.Control(kDisposalKeep, 0).Image(Filled(0, 0, 3, 3, kBlueIndex));
  const std::vector<uint8_t> bytes = gif.Trailer().Bytes();
  const CLeakCheck leaks;
  {
    CZBitmapUtil store;
    PvResetCallCounts();
    ASSERT_NE(store.LoadGIFAnimation(bytes.data(), bytes.size(), 0), nullptr);
    EXPECT_EQ(PvCallCount("BitBlt"), 2u);  // under frames 2 and 3
    const BgrPicture greenBlue = Paint(Canvas(4, 3, kGreen), 2, 0, 2, 3, kBlue);
    const std::vector<BgrPicture> expected = {Canvas(4, 3, kRed), greenBlue, Paint(Canvas(4, 3, kRed), 0, 0, 1, 1, kGreen),
                                              Paint(Canvas(4, 3, kBlue), 3, 0, 1, 3, kRed)};
    for (int k = 0; k < 4; ++k) {
      EXPECT_TRUE(SamePixels(expected[k], ReadFrame(store.GetFrameBitmap(0, k)))) << "frame " << k;
    }
  }
  EXPECT_TRUE(leaks.Unchanged());
}

// The load chain reads each frame from the file again after the walk. A file cut short or rewritten
// in between loses the frames whose bytes are gone or are no image any more; the others are those of
// the whole file.
enum class Made { kWhole, kNone, kOther };  // as the whole file gives it, no frame, another picture

struct ChangedFileCase {
  const char* name;
  std::function<void(const std::string& path, const CZBitmapUtil::GIFFrameList& list, size_t size)> change;
  std::vector<Made> frames;
};

void PrintTo(const ChangedFileCase& c, std::ostream* out) { *out << c.name; }

void Rewrite(const std::string& path, size_t at, uint8_t value) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(std::streamoff(at));
  file.put(char(value));
}

std::vector<ChangedFileCase> ChangedFileCases() {
  using List = CZBitmapUtil::GIFFrameList;
  return {
      {"Unchanged", [](const std::string&, const List&, size_t) {}, {Made::kWhole, Made::kWhole, Made::kWhole}},
      {"CutInTheLastImage",
       [](const std::string& path, const List& list, size_t) {
         std::filesystem::resize_file(path, list.offset[2] + list.length[2] - 1);
       },
       {Made::kWhole, Made::kWhole, Made::kNone}},
      {"CutInTheSecondImage",
       [](const std::string& path, const List& list, size_t) {
         std::filesystem::resize_file(path, list.offset[1] + 3);
       },
       {Made::kWhole, Made::kNone, Made::kNone}},
      {"CutBeforeTheFirstImage",
       [](const std::string& path, const List& list, size_t) {
         std::filesystem::resize_file(path, list.offset[0] - 1);
       },
       {Made::kNone, Made::kNone, Made::kNone}},
      // No longer an image where the walk found one: the frame goes, and the next starts over.
      {"SeparatorRewritten",
       [](const std::string& path, const List& list, size_t) { Rewrite(path, list.offset[1], 0x21); },
       {Made::kWhole, Made::kNone, Made::kOther}},
      {"TerminatorRewritten",
       [](const std::string& path, const List& list, size_t) {
         Rewrite(path, list.offset[2] + list.length[2] - 1, 0x01);
       },
       {Made::kWhole, Made::kWhole, Made::kNone}},
      {"Grown",
       [](const std::string& path, const List&, size_t size) { std::filesystem::resize_file(path, size + 100); },
       {Made::kWhole, Made::kWhole, Made::kWhole}},
  };
}

class GifChangedFileTest : public testing::TestWithParam<ChangedFileCase> {};

TEST_P(GifChangedFileTest, FramesWhoseBytesAreGoneAreNotMade) {
  const ChangedFileCase& c = GetParam();
  const SmallAnimation a = MakeSmallAnimation();
  std::vector<BgrPicture> whole;
  {
    CZBitmapUtil store;
    ASSERT_NE(store.LoadGIFAnimation(a.bytes.data(), a.bytes.size(), 0), nullptr);
    for (int k = 0; k < 3; ++k) whole.push_back(ReadFrame(store.GetFrameBitmap(0, k)));
  }
  const pv::test::CTempDir dir("gif-changed");
  const std::string path = dir.File("anim.gif");
  ASSERT_TRUE(pv::test::WriteBytes(path, a.bytes));

  const CLeakCheck leaks;
  {
    CZBitmapUtil store;
    auto list = std::make_unique<CZBitmapUtil::GIFFrameList>();
    COLORREF background = 0;
    ASSERT_EQ(store.ParseGIFFrames(a.bytes.data(), a.bytes.size(), list.get(), &background), 3);
    CFile file = OpenToRead(path.c_str());
    ASSERT_NE(file, nullptr);
    c.change(path, *list, a.bytes.size());
    CGIFFileSource source(file.get(), a.bytes.size());
    store.LoadGIFFrames(0, 3, list.get(), background, &source);
    for (int k = 0; k < 3; ++k) {
      const HBITMAP frame = store.GetFrameBitmap(0, k);
      if (c.frames[k] == Made::kNone) {
        EXPECT_EQ(frame, nullptr) << "frame " << k;
      } else if (c.frames[k] == Made::kWhole) {
        EXPECT_TRUE(SamePixels(whole[k], ReadFrame(frame))) << "frame " << k;
      } else {
        EXPECT_NE(frame, nullptr) << "frame " << k;
      }
    }
  }
  EXPECT_TRUE(leaks.Unchanged());
}

INSTANTIATE_TEST_SUITE_P(GifAnimation, GifChangedFileTest, testing::ValuesIn(ChangedFileCases()),
                         [](const testing::TestParamInfo<ChangedFileCase>& info) { return info.param.name; });

struct FaultCase {
  const char* name;
  const char* operation;
  unsigned skip;  // calls that succeed before the one that fails
  bool firstFrameMade;
  std::vector<BgrPicture> frames;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// Three opaque frames: red everywhere, then a green and a blue square.
std::vector<uint8_t> ThreeSquares() {
  return CGifBuilder(10, 10, kPalette)
      .Control(kDisposalKeep, 1)
      .Image(Filled(0, 0, 10, 10, kRedIndex))
      .Control(kDisposalKeep, 1)
      .Image(Filled(2, 2, 3, 3, kGreenIndex))
      .Control(kDisposalKeep, 1)
      .Image(Filled(6, 6, 3, 3, kBlueIndex))
      .Trailer()
      .Bytes();
}

std::vector<FaultCase> FaultCases() {
  const BgrPicture red = Canvas(10, 10, kRed);
  const BgrPicture green = Paint(red, 2, 2, 3, 3, kGreen);
  const BgrPicture blue = Paint(green, 6, 6, 3, 3, kBlue);
  const BgrPicture onBackground = Paint(Canvas(10, 10, kBackground), 6, 6, 3, 3, kBlue);
  const BgrPicture greenOnBackground = Paint(Canvas(10, 10, kBackground), 2, 2, 3, 3, kGreen);
  const BgrPicture greenOnBlack = Paint(Canvas(10, 10, kBlack), 2, 2, 3, 3, kGreen);
  return {
      {"NoBlockForTheSecondFrame", "GlobalAlloc", 1, true, {red, kNoFrame, onBackground}},
      {"NoStreamForTheSecondFrame", "CreateStreamOnHGlobal", 1, true, {red, kNoFrame, onBackground}},
      {"DecoderRefusesTheSecondFrame", "OleLoadPicture", 1, true, {red, kNoFrame, onBackground}},
      {"NoCanvasForTheSecondFrame", "CreateCompatibleBitmap", 1, true, {red, kNoFrame, onBackground}},
      // Frame 0 fails: the result is null, but the slot keeps the new table with the later frames.
      {"DecoderRefusesTheFirstFrame", "OleLoadPicture", 0, false,
       {kNoFrame, greenOnBackground, Paint(greenOnBackground, 6, 6, 3, 3, kBlue)}},
      // The copy fails: the frame is finished on its new, black canvas.
      {"CopyOfThePreviousFrameFails", "BitBlt", 0, true, {red, greenOnBlack, Paint(greenOnBlack, 6, 6, 3, 3, kBlue)}},
  };
}

class GifAnimationFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(GifAnimationFaultTest, FailedStepLeavesItsFrameEmpty) {
  PV_NEEDS_PROBES();
  const FaultCase& c = GetParam();
  const std::vector<uint8_t> bytes = ThreeSquares();
  const CLeakCheck leaks;
  {
    CZBitmapUtil store;
    FrameTable* before = store.GetFrameTable(0);
    PvInjectFault(c.operation, c.skip, 1);
    const HBITMAP first = store.LoadGIFAnimation(bytes.data(), bytes.size(), 0);
    PvClearFaults();
    EXPECT_EQ(first != nullptr, c.firstFrameMade);
    EXPECT_NE(store.GetFrameTable(0), before);
    for (size_t k = 0; k < c.frames.size(); ++k) {
      const HBITMAP frame = store.GetFrameBitmap(0, int(k));
      if (c.frames[k].width == 0) {
        EXPECT_EQ(frame, nullptr) << "frame " << k;
        EXPECT_EQ(store.GetFrameDelay(0, int(k)), 0) << "frame " << k;
        continue;
      }
      ASSERT_NE(frame, nullptr) << "frame " << k;
      EXPECT_EQ(store.GetFrameDelay(0, int(k)), 10) << "frame " << k;
      EXPECT_TRUE(SamePixels(c.frames[k], ReadFrame(frame))) << "frame " << k;
    }
    EXPECT_EQ(store.lastError, kErrorNone);
  }
  EXPECT_TRUE(leaks.Unchanged());
}

INSTANTIATE_TEST_SUITE_P(GifAnimation, GifAnimationFaultTest, testing::ValuesIn(FaultCases()),
                         [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST(GifAnimationSlots, SlotOutsideTheStoreIsDeclinedAndLeaksNothing) {
  const std::vector<uint8_t> bytes = ThreeSquares();
  const CLeakCheck leaks;
  {
    CZBitmapUtil store;
    EXPECT_EQ(store.LoadGIFAnimation(bytes.data(), bytes.size(), kSlotCount), nullptr);
    EXPECT_EQ(store.LoadGIFAnimation(bytes.data(), bytes.size(), -1), nullptr);
    // Another slot than 0 takes the animation as well.
    EXPECT_NE(store.LoadGIFAnimation(bytes.data(), bytes.size(), 3), nullptr);
    EXPECT_EQ(store.GetFrameCount(3), 3);
    EXPECT_EQ(store.GetFrameCount(0), 0);
  }
  EXPECT_TRUE(leaks.Unchanged());
}

// ---------------------------------------------------------------- the external suites

const std::filesystem::path kExternal = std::filesystem::path(PICTAVO_SHARED_DIR) / "testdata" / "external";

struct SuiteFile {
  std::string path;   // below the external folder, e.g. gif/pillow/dispose_bgnd.gif
  std::string note;
  std::string name;   // for the test's name
};

void PrintTo(const SuiteFile& f, std::ostream* out) { *out << f.path; }

// The rows of expectations.tsv that the module loads as animations.
std::vector<SuiteFile> AnimatedSuiteFiles() {
  std::vector<SuiteFile> files;
  std::ifstream in(kExternal / "expectations.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string suite, path, expect, note;
    std::getline(fields, suite, '\t');
    std::getline(fields, path, '\t');
    std::getline(fields, expect, '\t');
    std::getline(fields, note);
    if (suite != "gif" || note.find("Module: animation path") == std::string::npos) continue;
    std::string name = path.substr(4, path.size() - 8);
    for (char& ch : name) {
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    files.push_back({path, note, name});
  }
  return files;
}

std::vector<uint8_t> ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The word after `key` in a note, up to the next space, comma or semicolon.
std::string NoteField(const std::string& note, const std::string& key) {
  const size_t at = note.find(key);
  if (at == std::string::npos) return {};
  const size_t from = at + key.size();
  return note.substr(from, note.find_first_of(" ,;", from) - from);
}

// The module's frame and the reference agree at a pixel, or differ in a way the manifest lists.
struct Comparison {
  bool backgroundKnown;
  uint32_t background;  // 0xRRGGBB
  bool restorePreviousDrawnAsKeep;
  bool ownRectangleFilled;
};

// The reference frame flattened over the background, as 0xRRGGBB, or nothing where it is transparent
// and the file gives no background.
std::optional<uint32_t> ReferencePixel(const pv::test::RgbaImage& reference, int x, int y, const Comparison& c) {
  const uint8_t* p = reference.At(x, y);
  if (p[3] == 0) return c.backgroundKnown ? std::optional<uint32_t>(c.background) : std::nullopt;
  return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

uint32_t PixelOf(const BgrPicture& picture, int x, int y) {
  const uint8_t* p = picture.At(x, y);
  return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

#if defined(_WIN32)
// An image that has no colour table of its own in a file without a global one.
bool HasImageWithoutColours(const std::vector<uint8_t>& bytes) {
  auto list = std::make_unique<CZBitmapUtil::GIFFrameList>();
  COLORREF unused = 0;
  CZBitmapUtil walker;
  const int count = walker.ParseGIFFrames(bytes.data(), bytes.size(), list.get(), &unused);
  constexpr uint8_t kColourTableFlag = 0x80;  // GIF89a, 18. and 20.: the packed fields' top bit
  constexpr size_t kScreenPacked = 10, kImagePacked = 9;
  if (bytes.size() <= kScreenPacked || (bytes[kScreenPacked] & kColourTableFlag) != 0) return false;
  for (int k = 0; k < count; ++k) {
    const size_t at = size_t(list->offset[k]) + kImagePacked;
    if (at < bytes.size() && (bytes[at] & kColourTableFlag) == 0) return true;
  }
  return false;
}
#endif

class ExternalAnimationTest : public testing::TestWithParam<SuiteFile> {};

TEST_P(ExternalAnimationTest, FramesAgreeWithTheReference) {
  const SuiteFile& f = GetParam();
  const std::vector<uint8_t> bytes = ReadWhole(kExternal / f.path);
  ASSERT_FALSE(bytes.empty()) << f.path;
#if defined(_WIN32)
  // Wine's GIF decoder reads through a null palette there and brings the process down.
  if (HasImageWithoutColours(bytes)) GTEST_SKIP() << "an image without colours crashes Wine's decoder";
#endif
  const std::string source = std::filesystem::path(f.path).parent_path().filename().string();
  const std::string stem = std::filesystem::path(f.path).stem().string();

  // An image that the end of the file cuts short is not a frame here.
  int expectedFrames = std::stoi(NoteField(f.note, "animation path, "));
  if (f.note.find("walk: truncated in image") != std::string::npos) --expectedFrames;

  Comparison c{};
  const std::string bg = NoteField(f.note, "bg ");
  c.backgroundKnown = bg.size() == 7 && bg[0] == '#';
  c.background = c.backgroundKnown ? uint32_t(std::stoul(bg.substr(1), nullptr, 16)) : kBlack;
  c.restorePreviousDrawnAsKeep = f.note.find("disposal 3 is drawn like 1") != std::string::npos;
  c.ownRectangleFilled = f.note.find("also fills the new frame's own rect") != std::string::npos;

  const CLeakCheck leaks;
  {
    CZBitmapUtil store;
    ASSERT_NE(store.LoadGIFAnimation(bytes.data(), bytes.size(), 0), nullptr);
    ASSERT_EQ(store.GetFrameCount(0), expectedFrames);
    auto list = std::make_unique<CZBitmapUtil::GIFFrameList>();
    COLORREF unused = 0;
    ASSERT_EQ(store.ParseGIFFrames(bytes.data(), bytes.size(), list.get(), &unused), expectedFrames);

    std::vector<BgrPicture> frames;
    for (int k = 0; k < expectedFrames; ++k) frames.push_back(ReadFrame(store.GetFrameBitmap(0, k)));

    // Flattened over the background, ImageMagick's frames are the module's where the semantics agree.
    std::vector<bool> differs;  // pixels of the previous frame that differ as the manifest lists
    int compared = 0;
    for (int k = 0; k < expectedFrames; ++k) {
      pv::test::RgbaImage reference;
      // ImageMagick's frame, or for the cut files that it refuses, Pillow's: for the whole images before
      // the cut the two agree with the module.
      const auto references = kExternal / "gif" / "reference" / source;
      const std::string number = std::to_string(k);
      if (!pv::test::ReadPngReference((references / (stem + "." + number + ".png")).string(), &reference) &&
          !pv::test::ReadPngReference((references / (stem + ".pillow." + number + ".png")).string(), &reference)) {
        continue;
      }
      ++compared;
      const BgrPicture& frame = frames[k];
      ASSERT_EQ(reference.width, frame.width);
      ASSERT_EQ(reference.height, frame.height);
      const BYTE* image = bytes.data() + list->offset[k];
      const int left = image[1] | (image[2] << 8), top = image[3] | (image[4] << 8);
      const int right = left + (image[5] | (image[6] << 8)), bottom = top + (image[7] | (image[8] << 8));
      const int previousDisposal = k > 0 ? list->disposal[k - 1] : 0;

      std::vector<bool> now(size_t(frame.width) * frame.height, false);
      std::ostringstream mismatches;
      int mismatchCount = 0;
      for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
          const std::optional<uint32_t> expected = ReferencePixel(reference, x, y, c);
          const uint32_t actual = PixelOf(frame, x, y);
          if (!expected || *expected == actual) continue;
          const size_t at = size_t(y) * frame.width + x;
          const bool unchanged = k > 0 && actual == PixelOf(frames[k - 1], x, y);
          // Restore to previous is drawn like keep: the pixel is still the previous frame's.
          bool listed = c.restorePreviousDrawnAsKeep && unchanged && k > 0;
          // Restore to background also fills the new frame's rectangle, where its transparent pixels
          // then show the background instead of what lay there.
          listed = listed || (c.ownRectangleFilled && previousDisposal == kDisposalRestoreBackground && x >= left &&
                              x < right && y >= top && y < bottom && actual == c.background);
          // A pixel that differed for one of these reasons and that this frame left alone.
          listed = listed || (k > 0 && !differs.empty() && differs[at] && unchanged);
          if (listed) {
            now[at] = true;
            continue;
          }
          if (++mismatchCount <= 8) {
            mismatches << "\n  (" << x << "," << y << ") " << std::hex << actual << ", reference " << *expected
                       << std::dec;
          }
        }
      }
      EXPECT_EQ(mismatchCount, 0) << "frame " << k << ":" << mismatches.str();
      differs = std::move(now);
    }
    EXPECT_EQ(compared, expectedFrames) << "every frame has a reference";
  }
  EXPECT_TRUE(leaks.Unchanged());
}

// The load chain reads the frames from the file after its walk; they are those of the file's bytes.
TEST_P(ExternalAnimationTest, FramesThroughTheLoadChainAreThoseOfTheBytes) {
  const SuiteFile& f = GetParam();
  const std::filesystem::path path = kExternal / f.path;
  const std::vector<uint8_t> bytes = ReadWhole(path);
  ASSERT_FALSE(bytes.empty()) << f.path;
#if defined(_WIN32)
  if (HasImageWithoutColours(bytes)) GTEST_SKIP() << "an image without colours crashes Wine's decoder";
#endif
  CZBitmapUtil fromBytes;
  ASSERT_NE(fromBytes.LoadGIFAnimation(bytes.data(), bytes.size(), 0), nullptr);
  CZBitmapUtil fromFile;
  ASSERT_NE(fromFile.LoadImageFile(path.string().c_str(), 0, 0), nullptr);
  const int frames = fromBytes.GetFrameCount(0);
  ASSERT_EQ(fromFile.GetFrameCount(0), frames);
  EXPECT_EQ(fromFile.gifLoopCount, fromBytes.gifLoopCount);
  for (int k = 0; k < frames; ++k) {
    EXPECT_EQ(fromFile.GetFrameDelay(0, k), fromBytes.GetFrameDelay(0, k)) << "frame " << k;
    EXPECT_TRUE(SamePixels(ReadFrame(fromBytes.GetFrameBitmap(0, k)), ReadFrame(fromFile.GetFrameBitmap(0, k))))
        << "frame " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(GifAnimation, ExternalAnimationTest, testing::ValuesIn(AnimatedSuiteFiles()),
                         [](const testing::TestParamInfo<SuiteFile>& info) { return info.param.name; });

// Restore to previous drawn like keep, exactly: Pillow's dispose_prev.gif and multiple_comments.gif hold
// the images of dispose_none.gif with disposal 3 in place of 1, so the module's frames of both are
// ImageMagick's frames of dispose_none.gif.
TEST(GifAnimationExternal, RestoreToPreviousFramesAreThoseOfKeep) {
  for (const char* name : {"dispose_prev.gif", "multiple_comments.gif"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = ReadWhole(kExternal / "gif" / "pillow" / name);
    CZBitmapUtil store;
    ASSERT_NE(store.LoadGIFAnimation(bytes.data(), bytes.size(), 0), nullptr);
    ASSERT_EQ(store.GetFrameCount(0), 5);
    for (int k = 0; k < 5; ++k) {
      pv::test::RgbaImage reference;
      ASSERT_TRUE(pv::test::ReadPngReference(
          (kExternal / "gif" / "reference" / "pillow" / ("dispose_none." + std::to_string(k) + ".png")).string(),
          &reference));
      const BgrPicture expected = pv::test::Painted(reference.width, reference.height, [&](int x, int y) {
        const uint8_t* p = reference.At(x, y);
        // dispose_none.gif's background, global entry 0, where nothing was drawn.
        return p[3] == 0 ? 0x1E90FFu : (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
      });
      EXPECT_TRUE(SamePixels(expected, ReadFrame(store.GetFrameBitmap(0, k)))) << "frame " << k;
    }
  }
}

// The delays that pygif's expectation files give, in hundredths of a second, for the files whose
// images it does not merge into fewer frames.
TEST(GifAnimationExternal, DelaysAreTenTimesThoseOfTheFile) {
  for (const char* name : {"animation-speed", "animation", "dispose-keep", "dispose-none", "dispose-restore-background",
                           "animation-zero-delays", "animation-no-delays"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = ReadWhole(kExternal / "gif" / "pygif" / (std::string(name) + ".gif"));
    std::ifstream conf(kExternal / "gif" / "pygif" / (std::string(name) + ".conf"));
    std::vector<int> delays;
    std::string line;
    while (std::getline(conf, line)) {
      if (line.rfind("[frame", 0) == 0) delays.push_back(0);
      if (line.rfind("delay = ", 0) == 0 && !delays.empty()) delays.back() = std::stoi(line.substr(8));
    }
    CZBitmapUtil store;
    ASSERT_NE(store.LoadGIFAnimation(bytes.data(), bytes.size(), 0), nullptr);
    ASSERT_EQ(store.GetFrameCount(0), int(delays.size()));
    for (size_t k = 0; k < delays.size(); ++k) EXPECT_EQ(store.GetFrameDelay(0, int(k)), delays[k] * 10) << k;
  }
}

}  // namespace
