// Compositing: the packed and the scalar blend, ComposeFrame's results, codes and cache (a slot 0 that
// grows under a kept cache included), and ComposeFrameAt over a part of a larger background.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "bitmaputil/edit/ComposeBlend.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/picture_files.h"
#include "tests/support/store_fixture.h"

namespace {

using pv::test::BgrPicture;
using pv::test::Painted;
using pv::test::ReadFrame;
using pv::test::SamePixels;

// --- The blend ----------------------------------------------------------------------------------------

TEST(ComposeBlend, PackedAndScalarGiveTheSameBytesForEverySize) {
  std::mt19937 random(20261224);
  // Odd sizes around the packed group of 16 bytes, and one large enough to cross many groups.
  for (size_t count : {size_t{0}, size_t{1}, size_t{3}, size_t{15}, size_t{16}, size_t{17}, size_t{31}, size_t{33},
                       size_t{4099}, size_t{65537}}) {
    std::vector<uint8_t> image(count + 1), mask(count + 1), background(count + 1);
    for (size_t k = 0; k < count; ++k) {
      image[k] = uint8_t(random());
      mask[k] = uint8_t(random());
      background[k] = uint8_t(random());
    }
    // Unaligned starts as well as aligned ones.
    for (size_t start : {size_t{0}, size_t{1}}) {
      const size_t n = count - (count > 0 ? start : 0);
      std::vector<uint8_t> scalar(n + 1, 0xEE), packed(n + 1, 0xEE);
      BlendComposeScalar(image.data() + start, mask.data() + start, background.data() + start, scalar.data(), n);
      BlendComposePacked(image.data() + start, mask.data() + start, background.data() + start, packed.data(), n);
      EXPECT_EQ(scalar, packed) << count << " bytes from " << start;
      EXPECT_EQ(packed[n], 0xEE) << "wrote past the end";
    }
  }
}

TEST(ComposeBlend, ExtremeWeightsGiveEachSourceScaledBy255Over256) {
  // Every image and background byte at the two extreme masks, and the largest sum at the middle one.
  for (unsigned v = 0; v < 256; ++v) {
    const uint8_t image[] = {uint8_t(v), uint8_t(v), 255};
    const uint8_t mask[] = {0, 255, 128};
    const uint8_t background[] = {uint8_t(255 - v), uint8_t(255 - v), 255};
    uint8_t out[3];
    BlendComposePacked(image, mask, background, out, 3);
    EXPECT_EQ(out[0], v * 255 / 256);
    EXPECT_EQ(out[1], (255 - v) * 255 / 256);
    EXPECT_EQ(out[2], 254);
  }
}

// --- ComposeFrame -------------------------------------------------------------------------------------

constexpr int kImage = 0, kMask = 1, kBackground = 2, kResult = 3;

uint32_t Distinct(int x, int y) { return 0x000040u | uint32_t(x * 37 % 256) << 16 | uint32_t(y * 53 % 256) << 8; }
uint32_t Grey(uint8_t v) { return uint32_t(v) << 16 | uint32_t(v) << 8 | v; }

// The blend of three pictures of one size, byte by byte.
BgrPicture Blended(const BgrPicture& image, const BgrPicture& mask, const BgrPicture& background) {
  BgrPicture out = image;
  for (size_t k = 0; k < out.bgr.size(); ++k) {
    out.bgr[k] = uint8_t((background.bgr[k] * mask.bgr[k] + image.bgr[k] * (255 - mask.bgr[k])) >> 8);
  }
  return out;
}

class ComposeTest : public pv::test::CStoreFixture {
 protected:
  ComposeTest() : CStoreFixture("compose") {}

  void Put(int slot, int index, const BgrPicture& picture) {
    ASSERT_EQ(store_->SetFrameFromData(picture.width, picture.height, picture.bgr.data(), slot, index), 1);
  }
  BgrPicture Frame(int slot, int index) { return ReadFrame(store_->GetFrameBitmap(slot, index)); }

  // Image, mask and background of width x height at the index of the set's slots.
  struct Three {
    BgrPicture image, mask, background;
  };
  Three PutThree(int width, int height, int index = 0, int offset = 0, uint32_t seed = 1) {
    std::mt19937 random(seed);
    Three three{Painted(width, height, Distinct), Painted(width, height, [&](int, int) { return random() & 0xFFFFFFu; }),
                Painted(width, height, [&](int x, int y) { return Distinct(y, x) ^ 0xA05010u; })};
    Put(kImage + offset, index, three.image);
    Put(kMask + offset, index, three.mask);
    Put(kBackground + offset, index, three.background);
    return three;
  }
};

TEST_F(ComposeTest, LaysTheImageOverTheBackgroundThroughTheMaskByteByByte) {
  // An odd width gives rows with padding, which stays out of the picture.
  const Three three = PutThree(7, 5, 3);
  EXPECT_EQ(store_->ComposeFrame(0, 0, 3), 5);
  EXPECT_TRUE(SamePixels(Blended(three.image, three.mask, three.background), Frame(kResult, 3)));
}

TEST_F(ComposeTest, SecondSetUsesSlotsFourToSeven) {
  const Three three = PutThree(6, 4, 0, 4);
  EXPECT_EQ(store_->ComposeFrame(0, 1, 0), 4);
  EXPECT_TRUE(SamePixels(Blended(three.image, three.mask, three.background), Frame(7, 0)));
  EXPECT_EQ(store_->GetFrameBitmap(kResult, 0), nullptr);
}

struct ExtremeMask {
  const char* label;
  uint8_t mask;
  bool showsImage;
};

class ComposeExtremeMaskTest : public ComposeTest, public testing::WithParamInterface<ExtremeMask> {};

TEST_P(ComposeExtremeMaskTest, ShowsOneSourceScaledBy255Over256) {
  const BgrPicture image = Painted(4, 2, [](int x, int y) { return x + y == 0 ? 0xFFFFFFu : Distinct(x, y); });
  const BgrPicture background = Painted(4, 2, [](int x, int y) { return x + y == 0 ? 0xFFFFFFu : Distinct(y, x); });
  Put(kImage, 0, image);
  Put(kMask, 0, Painted(4, 2, [](int, int) { return Grey(GetParam().mask); }));
  Put(kBackground, 0, background);
  ASSERT_EQ(store_->ComposeFrame(0, 0, 0), 2);
  BgrPicture expected = GetParam().showsImage ? image : background;
  for (uint8_t& byte : expected.bgr) byte = uint8_t(byte * 255 / 256);
  const BgrPicture result = Frame(kResult, 0);
  EXPECT_TRUE(SamePixels(expected, result));
  EXPECT_EQ(result.At(0, 0)[0], 254) << "255 becomes 254";
}

INSTANTIATE_TEST_SUITE_P(Masks, ComposeExtremeMaskTest,
                         testing::Values(ExtremeMask{"Zero", 0, true}, ExtremeMask{"Full", 255, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ComposeTest, RefusalsWriteNothing) {
  PutThree(4, 4);
  struct Case {
    const char* label;
    int mode, index;
    int32_t code;  // -1: whatever the code
  };
  // Mode 1 only releases; an index outside the tables names no frame.
  for (const Case& c : {Case{"mode 1", 1, 0, -1}, Case{"index -1", 0, -1, kErrorNoPicture},
                        Case{"index 512", 0, 512, kErrorNoPicture}, Case{"no frames at 5", 0, 5, kErrorNoBackgroundFrame}}) {
    store_->lastError = kErrorNone;
    EXPECT_EQ(store_->ComposeFrame(c.mode, 0, c.index), -1) << c.label;
    if (c.code >= 0) {
      EXPECT_EQ(store_->lastError, c.code) << c.label;
    }
    EXPECT_EQ(store_->GetFrameCount(kResult), 0) << c.label;
  }
  // Frames of another size in the mask slot.
  Put(kMask, 0, Painted(4, 3, Distinct));
  EXPECT_EQ(store_->ComposeFrame(0, 0, 0), -1);
  EXPECT_EQ(store_->GetFrameCount(kResult), 0);
}

TEST_F(ComposeTest, MissingImageOrMaskIsToldButComposed) {
  const Three three = PutThree(5, 3);
  store_->DeleteFrame(kMask, 0);
  Put(kMask, 1, three.mask);  // keeps the table's header and size
  store_->lastError = kErrorNone;
  EXPECT_EQ(store_->ComposeFrame(2, 0, 0), 3);
  EXPECT_EQ(store_->lastError, kErrorNoMaskFrame);
  // No mask reads as zeros: the image alone.
  EXPECT_TRUE(SamePixels(Blended(three.image, Painted(5, 3, [](int, int) { return 0u; }), three.background),
                         Frame(kResult, 0)));

  Put(kMask, 0, three.mask);
  store_->DeleteFrame(kImage, 0);
  Put(kImage, 1, three.image);
  store_->lastError = kErrorNone;
  EXPECT_EQ(store_->ComposeFrame(2, 0, 0), 3);
  EXPECT_EQ(store_->lastError, kErrorNoImageFrame);
  EXPECT_TRUE(SamePixels(Blended(Painted(5, 3, [](int, int) { return 0u; }), three.mask, three.background),
                         Frame(kResult, 0)));
}

TEST_F(ComposeTest, KeptCacheRereadsOnlyTheBackgroundUntilReleased) {
  const Three first = PutThree(6, 3);
  ASSERT_EQ(store_->ComposeFrame(0, 0, 0), 3);
  // A new background at the same index: only the background is read again.
  const BgrPicture background = Painted(6, 3, [](int x, int y) { return Distinct(x + y, x) ^ 0x102030u; });
  Put(kBackground, 0, background);
  PvResetCallCounts();
  ASSERT_EQ(store_->ComposeFrame(0, 0, 0), 3);
  if (kObjectsCounted) EXPECT_EQ(PvCallCount("GetDIBits"), 1u);
  EXPECT_TRUE(SamePixels(Blended(first.image, first.mask, background), Frame(kResult, 0)));
  // Mode 2 composes, then releases: the next compose reads everything.
  ASSERT_EQ(store_->ComposeFrame(2, 0, 0), 3);
  PvResetCallCounts();
  ASSERT_EQ(store_->ComposeFrame(0, 0, 0), 3);
  if (kObjectsCounted) EXPECT_EQ(PvCallCount("GetDIBits"), 3u);
  // Another index reads its own image.
  const Three other = PutThree(6, 3, 1, 0, 4);
  ASSERT_EQ(store_->ComposeFrame(0, 0, 1), 3);
  EXPECT_TRUE(SamePixels(Blended(other.image, other.mask, other.background), Frame(kResult, 1)));
  store_->ReleaseComposeCache();
  EXPECT_EQ(store_->composeCachedIndex, -1);
  EXPECT_EQ(store_->composeRows[0], nullptr);
}

// Every operation of the store that writes a frame of the image or the mask slot leaves the cache
// nothing to serve: the next compose shows the new pixels, never the kept ones.
TEST_F(ComposeTest, AnOperationThatWritesTheImageOrMaskReleasesTheCache) {
  const BgrPicture white = Painted(6, 3, [](int, int) { return 0xFFFFFFu; });
  const BgrPicture black = Painted(6, 3, [](int, int) { return 0u; });
  const BgrPicture halfMask = Painted(6, 3, [](int x, int) { return x < 3 ? 0xFFFFFFu : 0u; });
  struct Case {
    const char* label;
    int offset;  // 0 for slots 0 to 3, 4 for the second set
    std::function<void(CZBitmapUtil&)> write;  // changes frame 0 of the image slot (or of the mask)
    bool mask;
  } const cases[] = {
      {"SetFrameFromData", 0, [&](CZBitmapUtil& s) { s.SetFrameFromData(6, 3, white.bgr.data(), 0, 0); }, false},
      {"WriteFramePixels", 0, [&](CZBitmapUtil& s) { s.WriteFramePixels(0, 0, white.bgr.data()); }, false},
      {"WriteFramePixelsPadded", 0,
       [&](CZBitmapUtil& s) {
         std::vector<uint8_t> padded(size_t(s.GetFrameDataSize(0)), 0xFF);
         s.WriteFramePixelsPadded(0, 0, padded.data());
       },
       false},
      {"CopyFrame", 0,
       [&](CZBitmapUtil& s) {
         s.SetFrameFromData(6, 3, white.bgr.data(), 0, 7);
         s.CopyFrame(0, 7, 0, 0);
       },
       false},
      {"SetFrameFromBitmap", 0,
       [&](CZBitmapUtil& s) {
         s.SetFrameFromData(6, 3, white.bgr.data(), 2, 7);
         s.SetFrameFromBitmap(s.GetFrameBitmap(2, 7), 0, 0);
         s.DeleteFrame(2, 7);
       },
       false},
      {"MirrorFrameRect of the mask", 0, [&](CZBitmapUtil& s) { s.MirrorFrameRect(1, 0, 0, 0, 6, 3, 1, 0); }, true},
      {"ScaleFrame into slot 4", 4,
       [&](CZBitmapUtil& s) {
         s.SetFrameFromData(6, 3, white.bgr.data(), 0, 0);
         s.ScaleFrame(0, 0, 6, 3, 0);
       },
       false},
      {"WarpFrame into slot 5", 4,
       [&](CZBitmapUtil& s) {
         s.SetFrameFromData(6, 3, white.bgr.data(), 1, 0);
         s.WarpFrame(1, 0, 0, 0, 6, 3, 6, 3, 0, 0);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A black image, a mask white on its left half and a white background.
    Put(kImage + c.offset, 0, black);
    Put(kMask + c.offset, 0, halfMask);
    Put(kBackground + c.offset, 0, white);
    const int set = c.offset != 0 ? 1 : 0;
    ASSERT_EQ(store_->ComposeFrame(0, set, 0), 3);
    if (c.offset != 0) {
      // Slots 0 and 1 feed the operations that write the second set.
      Put(kImage, 0, black);
      Put(kMask, 0, halfMask);
    }
    c.write(*store_);
    ASSERT_EQ(store_->ComposeFrame(0, set, 0), 3);
    const BgrPicture image = Frame(kImage + c.offset, 0);
    const BgrPicture mask = Frame(kMask + c.offset, 0);
    ASSERT_FALSE(SamePixels(image, black) && SamePixels(mask, halfMask)) << "the case changed nothing";
    EXPECT_TRUE(SamePixels(Blended(image, mask, white), Frame(kResult + c.offset, 0)));
    store_->ReleaseComposeCache();
  }
}

// A result table of the image's byte size but another shape is not reused: 4 x 4 and 1 x 12 frames
// both take 48 bytes.
TEST_F(ComposeTest, AResultOfTheSameByteSizeButAnotherShapeIsReplaced) {
  const Three three = PutThree(4, 4);
  PutFrame(kResult, 0, 1, 12);
  ASSERT_EQ(store_->GetFrameDataSize(kResult), store_->GetFrameDataSize(kImage));
  EXPECT_EQ(store_->ComposeFrame(0, 0, 0), 4);
  EXPECT_EQ(store_->GetWidth(kResult), 4);
  EXPECT_EQ(store_->GetHeight(kResult), 4);
  EXPECT_TRUE(SamePixels(Blended(three.image, three.mask, three.background), Frame(kResult, 0)));
}

// A background of the image's byte size but another shape (6 x 3 under a 19 x 1 image, 60 bytes
// each): the padding of its rows lies under the image's pixels and is read as zeros, never as what an
// earlier background left in the kept buffers.
TEST_F(ComposeTest, ABackgroundOfAnotherShapeShowsNothingOfAnEarlierOne) {
  const BgrPicture image = Painted(19, 1, Distinct);
  Put(kImage, 0, image);
  Put(kMask, 0, Painted(19, 1, [](int, int) { return 0xFFFFFFu; }));  // all background
  Put(kBackground, 0, Painted(19, 1, [](int, int) { return 0xC8C8C8u; }));
  ASSERT_EQ(store_->ComposeFrame(0, 0, 0), 1);
  store_->DeleteFrame(kBackground, 0);
  Put(kBackground, 0, Painted(6, 3, [](int, int) { return 0u; }));
  ASSERT_EQ(store_->ComposeFrame(0, 0, 0), 1);
  EXPECT_TRUE(SamePixels(Painted(19, 1, [](int, int) { return 0u; }), Frame(kResult, 0)));
}

TEST_F(ComposeTest, SlotZeroThatGrowsUnderAKeptCacheMakesTheBuffersAgain) {
  PutThree(8, 2);
  ASSERT_EQ(store_->ComposeFrame(0, 0, 0), 2);
  // Larger frames at the same index, put in by each way of filling slot 0, without a release.
  struct Growth {
    const char* label;
    int width, height;
    bool throughCopy, throughBitmap;
  };
  for (const Growth& g : {Growth{"from data", 40, 30, false, false}, Growth{"by copy", 64, 48, true, false},
                          Growth{"from a bitmap", 99, 61, false, true}}) {
    const Three three = PutThree(g.width, g.height, 0, 4, 7);  // made in the second set's slots
    for (int role : {kImage, kMask, kBackground}) ASSERT_EQ(store_->CopyFrame(role + 4, 0, role, 0), 1) << g.label;
    if (g.throughCopy) {
      ASSERT_EQ(store_->CopyFrame(4, 0, kImage, 0), 1);
    } else if (g.throughBitmap) {
      ASSERT_EQ(store_->SetFrameFromBitmap(store_->GetFrameBitmap(4, 0), kImage, 0), 1);
    }
    EXPECT_EQ(store_->ComposeFrame(0, 0, 0), g.height) << g.label;
    EXPECT_TRUE(SamePixels(Blended(three.image, three.mask, three.background), Frame(kResult, 0))) << g.label;
    for (int role : {kImage, kMask, kBackground, kResult}) store_->DeleteFrame(role + 4, 0);
  }
}

TEST_F(ComposeTest, ResultSlotOfAnotherSizeIsReplaced) {
  Put(kResult, 0, Painted(9, 9, Distinct));
  Put(kResult, 1, Painted(9, 9, Distinct));
  const Three three = PutThree(5, 4);
  ASSERT_EQ(store_->ComposeFrame(0, 0, 0), 4);
  EXPECT_TRUE(SamePixels(Blended(three.image, three.mask, three.background), Frame(kResult, 0)));
  EXPECT_EQ(store_->GetFrameCount(kResult), 1);
  EXPECT_EQ(store_->GetWidth(kResult), 5);
}

// --- ComposeFrameAt -----------------------------------------------------------------------------------

TEST_F(ComposeTest, ComposesOverThePartOfALargerBackgroundAndGivesTheSlotBack) {
  const BgrPicture image = Painted(5, 3, Distinct);
  const BgrPicture mask = Painted(5, 3, [](int x, int) { return Grey(uint8_t(x * 60)); });
  const BgrPicture wide = Painted(12, 9, [](int x, int y) { return Distinct(y, x) ^ 0x305070u; });
  Put(kImage, 0, image);
  Put(kMask, 0, mask);
  Put(kBackground, 0, wide);
  FrameTable* table = store_->GetFrameTable(kBackground);
  HBITMAP frame = store_->GetFrameBitmap(kBackground, 0);

  constexpr int kX = 4, kY = 5;
  EXPECT_EQ(store_->ComposeFrameAt(0, kX, kY, 0, 0), 3);
  BgrPicture part = image;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) std::copy_n(wide.At(kX + x, kY + y), 3, part.At(x, y));
  }
  EXPECT_TRUE(SamePixels(Blended(image, mask, part), Frame(kResult, 0)));
  EXPECT_EQ(store_->GetFrameTable(kBackground), table);
  EXPECT_EQ(store_->GetFrameBitmap(kBackground, 0), frame);
  EXPECT_TRUE(SamePixels(wide, Frame(kBackground, 0)));
}

TEST_F(ComposeTest, ComposeAtRefusals) {
  struct Case {
    const char* label;
    int x, y;
    int32_t code;
  };
  for (const Case& c : {Case{"x -1", -1, 0, kErrorBadX}, Case{"y -1", 0, -1, kErrorBadY},
                        Case{"no headers", 0, 0, kErrorNoPicture}}) {
    store_->lastError = kErrorNone;
    EXPECT_EQ(store_->ComposeFrameAt(0, c.x, c.y, 0, 0), -1) << c.label;
    EXPECT_EQ(store_->lastError, c.code) << c.label;
  }
  // A background of the image's size at (0, 0) is the plain compose; a smaller one is composed as it
  // is, and its size differs.
  const Three three = PutThree(6, 2);
  EXPECT_EQ(store_->ComposeFrameAt(0, 0, 0, 0, 0), 2);
  EXPECT_TRUE(SamePixels(Blended(three.image, three.mask, three.background), Frame(kResult, 0)));
  Put(kBackground, 0, Painted(5, 2, Distinct));
  EXPECT_EQ(store_->ComposeFrameAt(0, 0, 0, 0, 0), -1);
}

}  // namespace
