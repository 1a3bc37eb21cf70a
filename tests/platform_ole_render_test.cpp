// IPicture::Render's row writers: pictures of 24 bits (JPEG, BMP) and of 32 bits (GIF, with and
// without transparent pixels) drawn into 24- and 32-bit targets, unscaled (whole runs of pixels at a
// time) and enlarged (pixel by pixel), against the pixel each target pixel must take.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi/surface.h"
#include "platform/ole/render.h"

namespace {

using pv::gdi::MakeSurface;
using pv::gdi::Surface;
using pv::ole::PictureView;
using pv::ole::RenderPicture;
using pv::ole::RenderRect;

constexpr uint32_t kFill = 0x0A0B0C;
constexpr uint8_t kFillFourth = 0xEE;  // a target's fourth bytes before the render, to see them written

uint32_t ColourAt(const Surface& s, int x, int y) {
  const uint8_t* p = s.Row(y) + size_t(x) * size_t(s.bpp / 8);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

void SetColour(Surface& s, int x, int y, uint32_t colour, uint8_t fourth) {
  uint8_t* p = s.Row(y) + size_t(x) * size_t(s.bpp / 8);
  p[0] = uint8_t(colour);
  p[1] = uint8_t(colour >> 8);
  p[2] = uint8_t(colour >> 16);
  if (s.bpp == 32) p[3] = fourth;
}

struct Case {
  int pictureBpp;
  int targetBpp;
  bool masked;
  int scale;  // target pixels a picture pixel, along x
};

TEST(RenderRows, EveryPairOfDepthsDrawsThePicturePixelsAndSkipsTransparentOnes) {
  std::vector<Case> cases;
  for (int pictureBpp : {24, 32}) {
    for (int targetBpp : {24, 32}) {
      for (bool masked : {false, true}) {
        if (masked && pictureBpp == 24) continue;  // only GIF pictures have transparent pixels
        for (int scale : {1, 2}) cases.push_back({pictureBpp, targetBpp, masked, scale});
      }
    }
  }
  for (const Case& c : cases) {
    for (const int width : {1, 3, 4, 5, 7, 8, 9, 16, 17, 33}) {
      SCOPED_TRACE(std::to_string(c.pictureBpp) + " into " + std::to_string(c.targetBpp) + " bits" +
                   (c.masked ? ", transparent pixels" : "") + ", scale " + std::to_string(c.scale) + ", " +
                   std::to_string(width) + " wide");
      constexpr int kHeight = 2, kTargetX = 1;
      auto picture = MakeSurface(width, kHeight, c.pictureBpp, false);
      const int targetWidth = kTargetX + width * c.scale + 1;
      auto target = MakeSurface(targetWidth, kHeight, c.targetBpp, false);
      ASSERT_TRUE(picture && target);
      std::vector<uint8_t> mask;
      uint32_t seed = uint32_t(width * 13 + c.pictureBpp);
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < width; ++x) {
          seed = seed * 1664525u + 1013904223u;
          SetColour(*picture, x, y, seed >> 8, 0);
          // Runs of either kind, of varying lengths: the mask bytes are the pixel's index bits.
          mask.push_back(uint8_t(((x * 5 + y) / 3) % 3 == 0));
        }
        for (int x = 0; x < targetWidth; ++x) SetColour(*target, x, y, kFill, kFillFourth);
      }
      const PictureView view{*picture, c.masked ? mask.data() : nullptr, width, kHeight};
      // One HIMETRIC unit a pixel; the source rectangle is the whole picture, upright.
      const RenderRect rect{kTargetX, 0, width * c.scale, kHeight, 0, kHeight, width, -kHeight};
      RenderPicture(view, rect, *target);

      std::ostringstream diff;
      int bad = 0;
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < targetWidth; ++x) {
          const int sx = (x - kTargetX) / c.scale;
          const bool inside = x >= kTargetX && x < kTargetX + width * c.scale;
          const bool drawn = inside && !(c.masked && mask[size_t(y) * width + size_t(sx)]);
          const uint32_t want = drawn ? ColourAt(*picture, sx, y) : kFill;
          const uint8_t wantFourth = drawn ? 0 : kFillFourth;
          const uint32_t got = ColourAt(*target, x, y);
          const uint8_t gotFourth = c.targetBpp == 32 ? target->Row(y)[x * 4 + 3] : wantFourth;
          if ((got != want || gotFourth != wantFourth) && ++bad <= 8) {
            diff << "\n  (" << x << ", " << y << "): got " << std::hex << got << "/" << int(gotFourth) << " want "
                 << want << "/" << int(wantFourth) << std::dec;
          }
        }
      }
      EXPECT_EQ(bad, 0) << bad << " pixels differ:" << diff.str();
    }
  }
}

}  // namespace
