// The edit steps of pictavo convert on a store of the test's own: the values of their options, the
// sizes of --resize, the exact blend of --background over every alpha, and the steps on frames with
// and without alpha frames, including the failures that no command line reaches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "host/ConvertEdit.h"
#include "tests/support/store_fixture.h"

namespace {

using pictavo::ResizeStep;
using pv::test::BgrPicture;

// Texts with a hash take three or six hex digits, and a three-digit one doubles each digit: #F80
// is FF, 88, 00. Six digits may drop the hash, three may not, so F80 is refused while 2080C0
// passes. Names match in either case.
TEST(ConvertEditValues, Colours) {
  const struct {
    const char* text;
    bool valid;
    COLORREF colour;
  } cases[] = {
      {"#FFFFFF", true, RGB(255, 255, 255)}, {"#2080c0", true, RGB(0x20, 0x80, 0xC0)}, {"2080C0", true, RGB(0x20, 0x80, 0xC0)},
      {"#F80", true, RGB(0xFF, 0x88, 0x00)},  {"white", true, RGB(255, 255, 255)},      {"GREY", true, RGB(128, 128, 128)},
      {"gray", true, RGB(128, 128, 128)},     {"green", true, RGB(0, 128, 0)},           {"lime", true, RGB(0, 255, 0)},
      {"fuchsia", true, RGB(255, 0, 255)},    {"F80", false, 0},                         {"#FFFF", false, 0},
      {"#12345G", false, 0},                  {"", false, 0},                             {"#", false, 0},
      {"whitish", false, 0},                  {"#FFFFFFF", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The start value has a non-zero top byte, which RGB() never makes, so a parser that accepts a
    // text without writing the colour cannot pass by chance.
    COLORREF colour = 0x12345678;
    EXPECT_EQ(pictavo::ParseColour(c.text, &colour), c.valid);
    if (c.valid) {
      EXPECT_EQ(colour, c.colour);
    }
  }
}

TEST(ConvertEditValues, ScalesAndResizes) {
  int h = 0;
  int v = 0;
  EXPECT_TRUE(pictavo::ParseScale("50%", &h, &v));
  EXPECT_EQ(h, 50);
  EXPECT_EQ(v, 50);
  EXPECT_TRUE(pictavo::ParseScale("150%x20%", &h, &v));
  EXPECT_EQ(h, 150);
  EXPECT_EQ(v, 20);
  // The percent sign after the first number may be left out, but the refused 50x and x50 below
  // show that neither number may be missing once there is an x.
  EXPECT_TRUE(pictavo::ParseScale("30x40%", &h, &v));
  for (const char* bad : {"%", "0%", "50%%", "%50", "50x", "x50", "-5%"}) EXPECT_FALSE(pictavo::ParseScale(bad, &h, &v)) << bad;

  // A fit uses the smaller of the two ratios: 400 x 200 into 100 x 10 has 0.25 and 0.05, so it
  // comes out 20 x 10. It enlarges as well: 800 x 800 gives ratios 2 and 4, hence 800 x 400.
  const struct {
    const char* text;
    ResizeStep::Mode mode;
    int width, height;
    int ofWidth, ofHeight;      // a picture of this size
    int toWidth, toHeight;      // comes out this size
  } cases[] = {
      {"100x100", ResizeStep::kFit, 100, 100, 400, 200, 100, 50},
      {"100x100", ResizeStep::kFit, 100, 100, 200, 400, 50, 100},
      {"100x10", ResizeStep::kFit, 100, 10, 400, 200, 20, 10},
      {"800x800", ResizeStep::kFit, 800, 800, 400, 200, 800, 400},
      {"100x100!", ResizeStep::kExact, 100, 100, 400, 200, 100, 100},
      {"300", ResizeStep::kWidth, 300, 0, 400, 200, 300, 150},
      {"3", ResizeStep::kWidth, 3, 0, 400, 201, 3, 2},       // 1.5075 rounds to 2
      {"1x1", ResizeStep::kFit, 1, 1, 1000, 1, 1, 1},        // never below one pixel
      {"5x5", ResizeStep::kFit, 5, 5, 1, 1000, 1, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " of " + std::to_string(c.ofWidth) + "x" + std::to_string(c.ofHeight));
    ResizeStep resize;
    ASSERT_TRUE(pictavo::ParseResize(c.text, &resize));
    EXPECT_EQ(resize.mode, c.mode);
    EXPECT_EQ(resize.width, c.width);
    // A text with a width alone gives no height to compare; ResizedSize works it out from the
    // picture below.
    if (c.mode != ResizeStep::kWidth) {
      EXPECT_EQ(resize.height, c.height);
    }
    int width = 0;
    int height = 0;
    pictavo::ResizedSize(resize, c.ofWidth, c.ofHeight, &width, &height);
    EXPECT_EQ(width, c.toWidth);
    EXPECT_EQ(height, c.toHeight);
  }
  ResizeStep resize;
  // The exclamation mark needs both sides and may stand only once. Zero and 32768 are refused as a
  // side, in the second place and with the mark too.
  for (const char* bad : {"", "0", "x10", "10x", "10!", "10x10!!", "32768", "1x32768!"}) {
    EXPECT_FALSE(pictavo::ParseResize(bad, &resize)) << bad;
  }
}

// Every alpha over three backgrounds: the exact rounded blend, so an opaque pixel keeps its colour and
// a transparent one is the background.
TEST(ConvertEditValues, LayOverIsTheRoundedBlendAtEveryAlpha) {
  for (COLORREF background : {RGB(255, 255, 255), RGB(0, 0, 0), RGB(0x20, 0x80, 0xC0)}) {
    std::vector<uint8_t> alpha(256);
    std::vector<uint8_t> bgr(256 * 3);
    // Blue rises with alpha, green falls and red stays at 33, so a mixed-up channel or a swapped
    // weight shows in the result.
    for (int a = 0; a < 256; ++a) {
      alpha[size_t(a)] = uint8_t(a);
      bgr[3 * size_t(a)] = uint8_t(a);
      bgr[3 * size_t(a) + 1] = uint8_t(255 - a);
      bgr[3 * size_t(a) + 2] = 33;
    }
    // LayOver writes its result over its input, so the expected values need the pixels as they
    // were.
    const std::vector<uint8_t> before = bgr;
    pictavo::LayOver(background, alpha.data(), 256, bgr.data());
    // The pixels are stored blue first, so the background's parts are taken in that order to share
    // the index c.
    const int under[3] = {GetBValue(background), GetGValue(background), GetRValue(background)};
    for (int a = 0; a < 256; ++a) {
      for (int c = 0; c < 3; ++c) {
        // At alpha 128 over white, blue is (128 * 128 + 255 * 127) / 255 = 191.25, so 191. A tie
        // at one half cannot occur because 255 is odd, so only the nearest value is right.
        const double exact = (before[3 * size_t(a) + size_t(c)] * double(a) + under[c] * (255.0 - a)) / 255.0;
        ASSERT_EQ(bgr[3 * size_t(a) + size_t(c)], uint8_t(std::lround(exact))) << "alpha " << a << " channel " << c;
      }
    }
  }
}

class ConvertEditSteps : public pv::test::CStoreFixture {
 protected:
  ConvertEditSteps() : CStoreFixture("convert-edit-steps") {}

  // A picture and its alpha frame at frame `index`.
  void PutWithAlpha(int index, const BgrPicture& picture, const std::vector<uint8_t>& alpha) {
    // The alpha frame is a picture of the same size with each alpha repeated in all three
    // channels, so `alpha` must hold exactly width * height values, row by row.
    PutPicture(pictavo::kPictureSlot, index, picture);
    BgrPicture grey{picture.width, picture.height, {}};
    for (uint8_t a : alpha) grey.bgr.insert(grey.bgr.end(), {a, a, a});
    PutPicture(pictavo::kAlphaSlot, index, grey);
  }
};

TEST_F(ConvertEditSteps, MirrorAndTileMoveTheAlphaWithThePixels) {
  // 2 x 1: blue opaque, red transparent.
  PutWithAlpha(0, BgrPicture{2, 1, {255, 0, 0, 0, 0, 255}}, {255, 0});
  pictavo::EditSteps steps;
  steps.mirrorHorizontal = true;
  steps.tileWidth = 3;
  steps.tileHeight = 2;
  bool alpha = true;
  // An empty text means success. The expected pixels fix the order of the steps: mirroring gives
  // red, blue, and tiling that to three columns gives red, blue, red. Tiling first would give
  // blue, red, blue, which mirroring leaves unchanged.
  ASSERT_EQ(pictavo::ApplyEditSteps(*store_, steps, 0, 1, &alpha), "");
  EXPECT_TRUE(alpha);
  EXPECT_TRUE(pv::test::SamePixels(BgrPicture{3, 2, {0, 0, 255, 255, 0, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0, 255}},
                                   Frame(pictavo::kPictureSlot, 0)));
  EXPECT_TRUE(pv::test::SamePixels(BgrPicture{3, 2, {0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0}},
                                   Frame(pictavo::kAlphaSlot, 0)));
}

TEST_F(ConvertEditSteps, TheBackgroundTakesTheAlphaAwayAndScaleWeighsByIt) {
  PutWithAlpha(0, BgrPicture{2, 1, {255, 0, 0, 0, 0, 255}}, {255, 0});
  pictavo::EditSteps scale;
  // Both pixels merge into one. Weighted by alpha, blue is (255 * 255 + 0 * 0) / 255 = 255 and red
  // is 0; a plain average would give a purple of about 128 each. The alpha itself averages to
  // 127.5.
  scale.resize = {ResizeStep::kExact, 1, 1};
  bool alpha = true;
  ASSERT_EQ(pictavo::ApplyEditSteps(*store_, scale, 0, 1, &alpha), "");
  EXPECT_TRUE(pv::test::SamePixels(BgrPicture{1, 1, {255, 0, 0}}, Frame(pictavo::kPictureSlot, 0)))
      << "the transparent red does not bleed into the blue";
  EXPECT_TRUE(pv::test::SamePixels(BgrPicture{1, 1, {128, 128, 128}}, Frame(pictavo::kAlphaSlot, 0), 1));

  // At 100 % a half-transparent colour keeps every level, which weighting by 8-bit alpha would round.
  PutWithAlpha(0, BgrPicture{1, 1, {33, 37, 41}}, {3});
  pictavo::EditSteps same;
  same.scaleHorizontal = same.scaleVertical = 100;
  ASSERT_EQ(pictavo::ApplyEditSteps(*store_, same, 0, 1, &alpha), "");
  EXPECT_TRUE(pv::test::SamePixels(BgrPicture{1, 1, {33, 37, 41}}, Frame(pictavo::kPictureSlot, 0)));

  PutWithAlpha(0, BgrPicture{2, 1, {255, 0, 0, 0, 0, 255}}, {255, 0});
  pictavo::EditSteps background;
  background.background = RGB(0, 255, 0);
  // The flag goes in as whether there are alpha frames and comes out as whether they still count,
  // so it is set afresh before this call.
  alpha = true;
  ASSERT_EQ(pictavo::ApplyEditSteps(*store_, background, 0, 1, &alpha), "");
  EXPECT_FALSE(alpha);
  EXPECT_TRUE(pv::test::SamePixels(BgrPicture{2, 1, {255, 0, 0, 0, 255, 0}}, Frame(pictavo::kPictureSlot, 0)));

  // Without alpha frames the background leaves an opaque picture as it is.
  PutPicture(pictavo::kPictureSlot, 0, BgrPicture{1, 1, {1, 2, 3}});
  // The flag is still false from the call before, which is what tells this one that the picture
  // has no alpha.
  ASSERT_EQ(pictavo::ApplyEditSteps(*store_, background, 0, 1, &alpha), "");
  EXPECT_TRUE(pv::test::SamePixels(BgrPicture{1, 1, {1, 2, 3}}, Frame(pictavo::kPictureSlot, 0)));
}

TEST_F(ConvertEditSteps, FramesKeepTheirDelaysAndAFailedStepNamesItself) {
  for (int i = 0; i < 3; ++i) {
    PutFrame(pictavo::kPictureSlot, i, 8, 4);
    store_->SetFrameDelay(pictavo::kPictureSlot, i, 100 * (i + 1));
  }
  pictavo::EditSteps steps;
  steps.scaleHorizontal = 50;
  steps.scaleVertical = 50;
  steps.mirrorVertical = true;
  bool alpha = false;
  // The last numbers are the first frame and the count: frames 1 and 2 go from 8 x 4 to 4 x 2.
  // Each has its own delay, so a lost or shifted one shows.
  ASSERT_EQ(pictavo::ApplyEditSteps(*store_, steps, 1, 2, &alpha), "");
  EXPECT_EQ(store_->GetWidth(pictavo::kPictureSlot), 4);
  EXPECT_EQ(store_->GetFrameDelay(pictavo::kPictureSlot, 1), 200);
  EXPECT_EQ(store_->GetFrameDelay(pictavo::kPictureSlot, 2), 300);

  // A picture that a step cannot make, and one that the store cannot hold.
  pictavo::EditSteps tiny;
  tiny.scaleHorizontal = 1;
  tiny.scaleVertical = 1;
  // Frame 1 is 4 x 2 by now, and one percent of that rounds to nothing. Unlike a fit, a scale is
  // not raised to one pixel but refused.
  EXPECT_EQ(pictavo::ApplyEditSteps(*store_, tiny, 1, 1, &alpha), "--scale 1x1 makes a picture of 0 x 0 pixels");
  pictavo::EditSteps alphaLost;
  alphaLost.tileWidth = 2;
  alphaLost.tileHeight = 2;
  alpha = true;  // no alpha frames are there to tile
  // The flag promises alpha frames that this test never put in the store, so the step fails there.
  // Only the part naming the step is compared, which leaves the rest of the message free to
  // change.
  EXPECT_NE(pictavo::ApplyEditSteps(*store_, alphaLost, 1, 1, &alpha).find("--tile 2x2 failed"), std::string::npos);
}

}  // namespace
