// The GIF export: SaveGIFFile's file layout (signature, logical screen, colour table, loop block,
// control blocks, image data), its failures and their codes, the standard palettes, the nearest
// colour and its fast search, the colour reduction with and without error diffusion, the LZW codes,
// and the files read back through the module's own loader. Every file is also read here by an
// independent reader (tests/support/gif_export_reader.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "bitmaputil/export/GifAnimation.h"
#include "bitmaputil/export/PaletteImage.h"
#include "tests/support/bmp_file.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/gif_export_reader.h"
#include "tests/support/picture_files.h"
#include "tests/support/platform_probes.h"
#include "tests/support/store_fixture.h"

namespace {

namespace fs = std::filesystem;

using pv::test::BgrPicture;
using pv::test::DecodeGifIndices;
using pv::test::FileBytes;
using pv::test::GifExportFile;
using pv::test::Painted;
using pv::test::ParseGifExport;
using pv::test::ReadFrame;
using pv::test::SamePixels;

// ---- The standard palette, as the tests see it ------------------------------------------------------

struct Rgb {
  // Plain ints, so that differences in the distance and the diffusion error can go below zero.
  int red, green, blue;
  bool operator==(const Rgb&) const = default;
};

// Lets a failed comparison print the colour as numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.red << "," << c.green << "," << c.blue << ")";
}

// The standard palette of `bits` (4 or 8) as an image of that depth sets it.
std::vector<Rgb> StdPalette(int bits) {
  // The image is there for its palette alone. An empty list means that Create refused the depth;
  // the palette test asserts both sizes, 256 and 16.
  PaletteImage image;
  if (!image.Create(1, 1, bits)) return {};
  image.SetStdPalette();
  std::vector<Rgb> palette;
  for (int i = 0; i < image.GetPaletteSize(); ++i) {
    const RGBQUAD& q = image.GetPalette()[i];
    palette.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue});
  }
  return palette;
}

// Built at the first call and kept until the program ends. PlainNearest reads it 256 times per
// colour, so building it anew each time would be slow.
const std::vector<Rgb>& Std256() {
  static const std::vector<Rgb> palette = StdPalette(8);
  return palette;
}

// Entry i of the 256 colours as 0xRRGGBB.
uint32_t StdRgb(int i) {
  // i must lie in 0 to 255; nothing checks it here. Entry 9, (166,202,240), gives 0xA6CAF0.
  const Rgb& c = Std256()[size_t(i)];
  return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | uint32_t(c.blue);
}

// GetNearestIndex's rule, written out: the lowest index of the least distance.
int PlainNearest(int red, int green, int blue) {
  // Larger than any distance there can be, which is at most 3 * 255 * 255 = 195075, so entry 0 is
  // always taken first.
  int best = 1 << 30;
  int bestIndex = -1;
  for (int i = 0; i < 256; ++i) {
    const Rgb& c = Std256()[size_t(i)];
    const int d = (red - c.red) * (red - c.red) + (green - c.green) * (green - c.green) +
                  (blue - c.blue) * (blue - c.blue);
    // Strictly less, so that an equal distance later on doesn't replace an earlier index. Grey 104
    // is 3 * 36 = 108 away from both 237 and 238, and 237 stays.
    if (d < best) {
      best = d;
      bestIndex = i;
    }
  }
  return bestIndex;
}

// ---- Pictures and files ----------------------------------------------------------------------------

BgrPicture Flat(int width, int height, uint32_t rgb) {
  return Painted(width, height, [rgb](int, int) { return rgb; });
}

// Photograph-like colours with grain; the same for the same seed on every platform.
BgrPicture Noisy(int width, int height, uint32_t seed) {
  // The standard fixes the numbers that minstd_rand gives but not those of its distributions, so
  // the raw values are used with a plain modulo.
  std::minstd_rand random(seed);
  return Painted(width, height, [&](int x, int y) {
    // One grain of 0 to 39 is shared by the three channels with different weights. The sums wrap
    // at 256 instead of stopping there: at width 64, x = 63 gives 251, and a grain of 39 makes
    // 290, stored as 34.
    const uint32_t grain = random() % 40;
    const uint32_t r = (uint32_t(x) * 255 / uint32_t(width) + grain) & 0xFF;
    const uint32_t g = (uint32_t(y) * 255 / uint32_t(height) + grain / 2) & 0xFF;
    const uint32_t b = (uint32_t(x + y) * 97 + grain * 3) & 0xFF;
    return r << 16 | g << 8 | b;
  });
}

// The reduction of a picture's colours as the rule states it, pixel by pixel on a copy in storage
// order (bottom row first): the nearest colour, then with diffusion each share of the error added to
// its neighbour and clamped at once. The indices in storage order.
std::vector<uint8_t> ReferenceReduction(const BgrPicture& picture, bool diffuse) {
  // This is the expected side of the reduction tests. It uses PlainNearest and its own arithmetic,
  // and takes only the palette from the module, so a mistake in the module's search or diffusion
  // can't hide in both.
  const int w = picture.width;
  const int h = picture.height;
  // channels[(y * w + x) * 3 + c], y counted from the bottom, c = blue, green, red
  std::vector<int> channels(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The picture's rows count from the top and storage rows from the bottom, hence h - 1 - y.
      // The direction matters, because the error travels to rows that are reduced later.
      for (int c = 0; c < 3; ++c) channels[(size_t(y) * w + x) * 3 + c] = picture.At(x, h - 1 - y)[c];
    }
  }
  // Shares that fall outside the picture are dropped, not given to another neighbour. There is no
  // test for y below 0, since the calls pass y or y + 1.
  auto add = [&](int x, int y, int c, int share) {
    if (x < 0 || x >= w || y >= h) return;
    int& v = channels[(size_t(y) * w + x) * 3 + c];
    // The clamp comes after each share, not after their sum. A channel at 250 that gets +10 and
    // then -10 ends at 245, where clamping the sum would give 250.
    v = std::min(255, std::max(0, v + share));
  };
  std::vector<uint8_t> indices(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // By now this pixel holds the shares of its left neighbour and of the row before, so the
      // lookup sees the changed colour and not the picture's own.
      const int* s = &channels[(size_t(y) * w + x) * 3];
      const int index = PlainNearest(s[2], s[1], s[0]);
      indices[size_t(y) * w + x] = uint8_t(index);
      if (!diffuse) continue;
      const Rgb& p = Std256()[size_t(index)];
      // Taken from the changed colour, so error that a pixel received and didn't use up travels
      // on.
      const int error[3] = {s[0] - p.blue, s[1] - p.green, s[2] - p.red};
      for (int c = 0; c < 3; ++c) {
        // The division cuts toward zero and the weights add up to 14 of 16, so part of the error
        // is lost. An error of 40 sends 17, 5, 10 and 2, which is 34 in all. Rounding, or other
        // weights, would change the indices.
        add(x + 1, y, c, error[c] * 7 / 16);
        add(x - 1, y + 1, c, error[c] * 2 / 16);
        add(x, y + 1, c, error[c] * 4 / 16);
        add(x + 1, y + 1, c, error[c] * 1 / 16);
      }
    }
  }
  return indices;
}

// Indices of a frame from the file (top row first) into storage order (bottom row first).
std::vector<uint8_t> StorageOrder(const std::vector<uint8_t>& fileOrder, int width, int height) {
  // A decode that came back short (or long) is handed on as it is, for the comparison to report; its
  // rows are not there to be turned.
  if (width < 0 || height < 0 || fileOrder.size() != size_t(width) * size_t(height)) return fileOrder;
  std::vector<uint8_t> out(fileOrder.size());
  for (int y = 0; y < height; ++y) {
    std::copy_n(fileOrder.begin() + long(y) * width, width, out.begin() + long(height - 1 - y) * width);
  }
  return out;
}

// The first differing indices, to print on a mismatch.
testing::AssertionResult SameIndices(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual,
                                     int width) {
  // Unequal sizes end the comparison before the loop, which reads both lists at i. The row printed
  // below is counted in the order of the lists given, so for storage order it counts from the
  // bottom.
  if (expected.size() != actual.size()) {
    return testing::AssertionFailure() << actual.size() << " indices, expected " << expected.size();
  }
  std::ostringstream out;
  int differing = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == actual[i]) continue;
    if (++differing <= 8) {
      out << "\n  (" << i % size_t(width) << "," << i / size_t(width) << ") " << int(actual[i]) << ", expected "
          << int(expected[i]);
    }
  }
  if (differing == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << differing << " indices differ:" << out.str();
}

// The tests mostly go through Put, Save, Parsed and Indices in that order. They share store_ and
// path_; a test that needs an empty slot for each case makes a new store.
class GifExportTest : public pv::test::CStoreFixture {
 protected:
  GifExportTest() : CStoreFixture("gif-export-test") {}

  void Put(int index, const BgrPicture& picture, int32_t delayMs = 0) {
    // A failed assertion here leaves Put but not the test that called it, which goes on and
    // reports its own failures too.
    ASSERT_EQ(store_->SetFrameFromData(picture.width, picture.height, picture.bgr.data(), 0, index), 1);
    // The table takes milliseconds; the file gets tenths of that.
    store_->GetFrameTable(0)->delays[index] = delayMs;
  }

  // Saves slot 0 from `index` on; the file's size as SaveGIFFile gives it.
  int Save(int index, const std::string& name = "out.gif") {
    // Set before the save, and so valid after a failed one as well. The failure tests look at the
    // file under this path.
    path_ = dir_.File(name);
    return store_->SaveGIFFile(store_->GetFrameTable(0), path_.c_str(), index);
  }

  // The file last saved, parsed; a failed parse is a test failure.
  GifExportFile Parsed() {
    GifExportFile file;
    // An expectation and not an assertion, because the function must return a file. After a failed
    // parse the test goes on with what was read.
    EXPECT_TRUE(ParseGifExport(FileBytes(path_), &file)) << path_;
    return file;
  }

  // Frame i of the file last saved, decoded; storage order.
  std::vector<uint8_t> Indices(const GifExportFile& file, size_t i) {
    // The decoder is told to expect width * height indices. They come out top row first and are
    // turned round, so that they compare directly with ReferenceReduction and GetPixelIndex.
    std::vector<uint8_t> indices;
    const auto& frame = file.frames.at(i);
    EXPECT_TRUE(DecodeGifIndices(frame.minimumCodeSize, frame.data, size_t(frame.width) * frame.height, &indices));
    return StorageOrder(indices, frame.width, frame.height);
  }

  // The path of the last Save, whether it worked or not. A test that writes without Save sets it
  // itself before calling Parsed.
  std::string path_;
};

// ---- Palettes and the nearest colour ------------------------------------------------------------------

struct EntryCase {
  int bits;
  int index;
  Rgb colour;
};

TEST(GifExportPalette, EntriesFollowTheBuildingRules) {
  // Picked entries of both palettes. Among them are neighbours that are easily confused, such as
  // 40, (254,0,0), and 249, (255,0,0).
  const EntryCase cases[] = {
      {8, 0, {0, 0, 0}},         {8, 9, {166, 202, 240}},   {8, 10, {255, 240, 212}}, {8, 16, {255, 170, 0}},
      {8, 21, {80, 50, 0}},      {8, 40, {254, 0, 0}},      {8, 88, {170, 0, 255}},     {8, 93, {50, 0, 80}},
      {8, 106, {212, 212, 255}}, {8, 226, {242, 242, 242}}, {8, 245, {14, 14, 14}},   {8, 246, {255, 251, 240}},
      {8, 249, {255, 0, 0}},     {8, 255, {255, 255, 255}}, {4, 3, {128, 128, 0}},    {4, 7, {192, 192, 192}},
      {4, 8, {128, 128, 128}},   {4, 13, {255, 0, 255}},
  };
  const std::vector<Rgb> std16 = StdPalette(4);
  ASSERT_EQ(Std256().size(), 256u);
  ASSERT_EQ(std16.size(), 16u);
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, entry " << c.index);
    EXPECT_EQ((c.bits == 8 ? Std256() : std16)[size_t(c.index)], c.colour);
  }
}

// Asks the search over an image's own palette and the fast one over the standard colours, which
// must give the same index, ties included.
TEST(GifExportPalette, NearestIsTheLowestIndexOfLeastDistance) {
  PaletteImage image;
  ASSERT_TRUE(image.Create(1, 1, 8));
  image.SetStdPalette();
  const struct {
    COLORREF colour;
    int index;
  } cases[] = {
      {RGB(255, 255, 255), 255},
      {RGB(255, 0, 0), 249},  // entry 40, (254,0,0), is nearer than all before it; the exact match wins
      {RGB(0, 0, 0), 0},
      {RGB(104, 104, 104), 237},  // 110 and 98 grey lie 6 away each: the lower index
      {RGB(254, 0, 0), 40},
  };
  for (const auto& c : cases) {
    // A COLORREF has red in its lowest byte, so pure red shows as ff in this trace and not as
    // ff0000.
    SCOPED_TRACE(testing::Message() << std::hex << c.colour);
    EXPECT_EQ(image.GetNearestIndex(c.colour), c.index);
    EXPECT_EQ(PaletteImage::GetNearestStdIndex(GetRValue(c.colour), GetGValue(c.colour), GetBValue(c.colour)),
              c.index);
  }
}

// The fast search against the plain rule: a coarse lattice, the borders of its boxes along every
// axis, and random colours.
TEST(GifExportPalette, FastNearestEqualsThePlainRule) {
  // Steps of 5 from 0 to 255 make 52 values per channel and 140608 colours.
  std::vector<std::array<int, 3>> colours;
  for (int r = 0; r < 256; r += 5) {
    for (int g = 0; g < 256; g += 5) {
      for (int b = 0; b < 256; b += 5) colours.push_back({r, g, b});
    }
  }
  std::minstd_rand random(2024);
  // Takes the last value before each multiple of 4 and the multiple itself, since a search by
  // boxes goes wrong most easily at an edge. The edge value is put on each axis in turn, with
  // random values on the other two.
  for (int border = 0; border < 256; border += 4) {
    for (int side : {border - 1, border}) {
      // The border at 0 has no value before it.
      if (side < 0) continue;
      for (int k = 0; k < 64; ++k) {
        const int a = int(random() % 256);
        const int b = int(random() % 256);
        colours.push_back({side, a, b});
        colours.push_back({a, side, b});
        colours.push_back({a, b, side});
      }
    }
  }
  // Values in braces are evaluated from left to right, so the same seed gives the same colours
  // with any compiler.
  for (int k = 0; k < 200000; ++k) colours.push_back({int(random() % 256), int(random() % 256), int(random() % 256)});
  int mismatches = 0;
  for (const auto& c : colours) {
    const int expected = PlainNearest(c[0], c[1], c[2]);
    const int fast = PaletteImage::GetNearestStdIndex(c[0], c[1], c[2]);
    // Prints the first eight mismatches, while the count below covers the rest.
    if (fast != expected && ++mismatches <= 8) {
      ADD_FAILURE() << "(" << c[0] << "," << c[1] << "," << c[2] << ") gives " << fast << ", expected " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << colours.size() << " colours";
}

// Two threads that reduce at once, the first users of the nearest-colour table in the process when
// this case runs alone, get what one thread gets.
TEST(GifExportPalette, TwoThreadsReduceAlike) {
  const BgrPicture picture = Noisy(64, 40, 17);
  // Each thread has its own image and its own list, so what they share is the picture, which is
  // just read, and the module's static data. A failed step returns early and leaves the list
  // short, which the size check then reports.
  auto reduce = [&picture](std::vector<uint8_t>* indices) {
    PaletteImage image;
    if (!image.Create(picture.width, picture.height, 24)) return;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        const uint8_t* bgr = picture.At(x, picture.height - 1 - y);
        image.SetPixelColor(x, y, RGB(bgr[2], bgr[1], bgr[0]));
      }
    }
    if (!image.DecreaseBpp(8, true)) return;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) indices->push_back(image.GetPixelIndex(x, y));
    }
  };
  std::vector<uint8_t> first, second;
  // Nothing in this case has used the module's fast search before this point, so both threads may
  // reach its table first. The reference is worked out after the joins for the same reason, and it
  // doesn't use that search anyway.
  std::thread a(reduce, &first);
  std::thread b(reduce, &second);
  // The lists may be read only once both threads have ended.
  a.join();
  b.join();
  EXPECT_TRUE(SameIndices(ReferenceReduction(picture, true), first, picture.width));
  EXPECT_EQ(first, second);
}

// ---- PaletteImage ------------------------------------------------------------------------------------

TEST(GifExportPaletteImage, PackedPixelsKeepTheirOrderAndOutsideIsBlack) {
  for (int bits : {1, 4, 8}) {
    SCOPED_TRACE(testing::Message() << bits << " bits");
    PaletteImage image;
    // Nine pixels make the last one start a new byte at 1 bit, and the high half of a byte at 4
    // bits.
    ASSERT_TRUE(image.Create(9, 2, bits));
    image.SetStdPalette();
    // The highest index of the depth: 1, 15 or 255.
    const BYTE value = BYTE((1 << bits) - 1);
    image.SetPixelIndex(0, 1, value);  // the left pixel of storage row 1
    image.SetPixelIndex(8, 0, 1);
    image.SetPixelIndex(9, 0, value);  // outside: nothing changes
    image.SetPixelIndex(-1, 0, value);
    EXPECT_EQ(image.GetPixelIndex(0, 1), value);
    EXPECT_EQ(image.GetPixelIndex(1, 1), 0);
    EXPECT_EQ(image.GetPixelIndex(8, 0), 1);
    EXPECT_EQ(image.GetPixelIndex(9, 0), 0);
    // Row 9 doesn't exist, and a colour read outside the picture is black.
    EXPECT_EQ(image.GetPixelColor(0, 9), 0u);
    const BYTE first = image.GetRow(1)[0];
    EXPECT_EQ(first, bits == 8 ? value : BYTE(value << (8 - bits))) << "the left pixel sits in the high bits";
    // Pixel 8 starts at byte 8 * bits / 8, which is byte 1, 4 or 8. There the index 1 sits in the
    // high bits as 0x80 or 0x10, or fills the byte as 1.
    EXPECT_EQ(image.GetRow(0)[8 * bits / 8], bits == 8 ? 1 : BYTE(1 << (8 - bits)));
    // Setting a colour on a paletted image stores an index. White comes back unchanged because the
    // standard palette of each of these depths has it.
    image.SetPixelColor(3, 0, RGB(255, 255, 255));
    EXPECT_EQ(image.GetPixelColor(3, 0), RGB(255, 255, 255));
  }
}

TEST(GifExportPaletteImage, ReductionFailsBelowEightBitsAndWithoutPixels) {
  // Without Create there are no pixels, and the reduction must refuse rather than read any.
  PaletteImage empty;
  EXPECT_FALSE(empty.DecreaseBpp(8, true));
  PaletteImage four;
  ASSERT_TRUE(four.Create(4, 4, 4));
  EXPECT_FALSE(four.DecreaseBpp(8, true));
  PaletteImage eight;
  ASSERT_TRUE(eight.Create(4, 4, 8));
  // No palette is set here, so a reduction that did run would be unlikely to leave 77 in place.
  eight.SetPixelIndex(1, 1, 77);
  EXPECT_TRUE(eight.DecreaseBpp(8, true));
  EXPECT_EQ(eight.GetPixelIndex(1, 1), 77) << "an 8-bit image is left as it is";
  PaletteImage deep;
  ASSERT_TRUE(deep.Create(4, 4, 24));
  EXPECT_FALSE(deep.DecreaseBpp(4, true)) << "only 8 bits is a target";
  EXPECT_FALSE(PaletteImage().Create(0, 4, 8));
  // 16 bits is no depth for an image, although bitmaps of that depth exist.
  EXPECT_FALSE(PaletteImage().Create(4, 4, 16));
}

// DecreaseBpp on pictures made in the image itself, against the rule written out above.
TEST(GifExportPaletteImage, ReductionFollowsTheRule) {
  // The single column and the single row leave some neighbours outside the picture, so dropped
  // shares are tried as well as passed ones.
  const struct {
    const char* label;
    BgrPicture picture;
  } pictures[] = {
      {"noise 37x23", Noisy(37, 23, 7)},
      {"one column", Noisy(1, 9, 3)},
      {"one row", Noisy(11, 1, 5)},
      // Near the ends of the scale shares push beyond 0 and 255 and are clamped.
      {"extremes", Painted(16, 8, [](int x, int y) { return (x + y) % 3 == 0 ? 0xFFFBFCu : 0x030102u; })},
      {"grey 104", Flat(9, 3, 0x686868)},
  };
  for (const auto& p : pictures) {
    for (bool diffuse : {false, true}) {
      SCOPED_TRACE(testing::Message() << p.label << (diffuse ? ", diffused" : ", nearest"));
      const int w = p.picture.width;
      const int h = p.picture.height;
      PaletteImage image;
      ASSERT_TRUE(image.Create(w, h, 24));
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          // The image counts rows from the bottom, so the picture is turned over while it is
          // copied in.
          const uint8_t* bgr = p.picture.At(x, h - 1 - y);
          image.SetPixelColor(x, y, RGB(bgr[2], bgr[1], bgr[0]));
        }
      }
      ASSERT_TRUE(image.DecreaseBpp(8, diffuse));
      ASSERT_EQ(image.GetBpp(), 8);
      std::vector<uint8_t> actual;
      for (int y = 0; y < h; ++y) {
        // Reads in the order in which ReferenceReduction fills its list, bottom row first, so the
        // two compare element by element.
        for (int x = 0; x < w; ++x) actual.push_back(image.GetPixelIndex(x, y));
      }
      EXPECT_TRUE(SameIndices(ReferenceReduction(p.picture, diffuse), actual, w));
    }
  }
}

// A row of grey 104 diffused by hand: 104 ties between 110 (237) and 98 (238) and takes 237; its
// error -6 sends -42/16, truncated to -2, to the right, which makes 102 there: 238 with error 4, and
// 28/16 = 1 makes the next 105: 237 again.
TEST(GifExportPaletteImage, DiffusionByHand) {
  PaletteImage image;
  // With one row, just the share to the right has a pixel to go to. The last pixel follows from
  // the third: 105 takes 110 with error -5, -35/16 is cut to -2, and 102 takes 238.
  ASSERT_TRUE(image.Create(4, 1, 24));
  for (int x = 0; x < 4; ++x) image.SetPixelColor(x, 0, RGB(104, 104, 104));
  ASSERT_TRUE(image.DecreaseBpp(8, true));
  EXPECT_EQ(image.GetPixelIndex(0, 0), 237);
  EXPECT_EQ(image.GetPixelIndex(1, 0), 238);
  EXPECT_EQ(image.GetPixelIndex(2, 0), 237);
  EXPECT_EQ(image.GetPixelIndex(3, 0), 238);
}

// CreateFromBitmap: 1 bit stays 1, 2 to 4 bits become 4, 5 to 8 become 8, deeper ones 24; the
// pixels and, for paletted bitmaps, the colours come along.
TEST_F(GifExportTest, FramesAreReadAtTheirDepth) {
  const struct {
    int bitmapBits;
    int imageBits;
  } cases[] = {{1, 1}, {4, 4}, {8, 8}, {24, 24}, {32, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bitmapBits << "-bit bitmap");
    // The colour table must follow the header directly, as in a BITMAPINFO, whose own array has
    // room for one entry. The braces clear it, so index 0 is black.
    struct {
      BITMAPINFOHEADER header;
      RGBQUAD colours[256];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = 5;
    info.header.biHeight = 3;
    info.header.biPlanes = 1;
    info.header.biBitCount = WORD(c.bitmapBits);
    info.header.biCompression = BI_RGB;
    // RGBQUAD lists blue first, so this is red 10, green 20, blue 30.
    info.colours[1] = RGBQUAD{30, 20, 10, 0};
    void* bits = nullptr;
    // A positive height makes a bottom-up bitmap, so the first bytes are the bottom row, which is
    // row 0 of the image. The memory starts as zeros, and the other pixels stay black.
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    // The first pixel of the bottom row: index 1, or blue 30, green 20, red 10.
    auto* row = static_cast<BYTE*>(bits);
    // The leftmost pixel sits in the high bits: bit 7 at 1 bit per pixel, the upper half of the
    // byte at 4 bits.
    if (c.bitmapBits == 1) row[0] = 0x80;
    if (c.bitmapBits == 4) row[0] = 0x10;
    if (c.bitmapBits == 8) row[0] = 1;
    if (c.bitmapBits >= 24) {
      row[0] = 30;
      row[1] = 20;
      row[2] = 10;
    }
    PaletteImage image;
    ASSERT_TRUE(image.CreateFromBitmap(bitmap));
    EXPECT_EQ(image.GetBpp(), c.imageBits);
    EXPECT_EQ(image.GetWidth(), 5);
    EXPECT_EQ(image.GetHeight(), 3);
    EXPECT_EQ(image.GetPixelColor(0, 0), RGB(10, 20, 30));
    EXPECT_EQ(image.GetPixelColor(1, 0), RGB(0, 0, 0));
    // The bitmap stays the test's own after CreateFromBitmap, so it is deleted here.
    DeleteObject(bitmap);
  }
  PaletteImage none;
  EXPECT_FALSE(none.CreateFromBitmap(nullptr));
}

// ---- The file's layout -------------------------------------------------------------------------------

struct LayoutCase {
  const char* label;
  int frames;     // in the slot, at 0, 1, ...
  int from;       // the index saved from
  int loopCount;  // gifLoopCount
  // In hundredths of a second. Its length is also the number of frames the file must have.
  std::vector<int> delays;  // in the file
  int repeat;               // -1: no loop block
};

// Makes a failure show the label instead of the bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.label; }

class GifExportLayoutTest : public GifExportTest, public testing::WithParamInterface<LayoutCase> {};

// Table delays 125, 40 and 1009 ms become 12, 4 and 100 hundredths.
TEST_P(GifExportLayoutTest, WritesTheBlocksInOrder) {
  const LayoutCase& c = GetParam();
  const int32_t tableDelays[] = {125, 40, 1009};
  // Frame i is one flat palette colour, entry 20 + i, which reduces without error. The decoded
  // index therefore tells which table entry a frame in the file came from.
  for (int i = 0; i < c.frames; ++i) Put(i, Flat(6, 4, StdRgb(20 + i)), tableDelays[i % 3]);
  store_->SetGIFLoopCount(c.loopCount);
  const int size = Save(c.from);
  ASSERT_GT(size, 0) << "code " << store_->lastError;
  EXPECT_EQ(uintmax_t(size), fs::file_size(path_));
  const GifExportFile file = Parsed();
  EXPECT_EQ(file.signature, "GIF89a");
  EXPECT_EQ(file.width, 6);
  EXPECT_EQ(file.height, 4);
  // The high bit says that a global colour table follows, and the low three bits, 7, give its size
  // as 2 to the power 7 + 1, which is 256 entries.
  EXPECT_EQ(file.packed, 0xE7);
  EXPECT_EQ(file.background, 0);
  EXPECT_EQ(file.aspect, 0);
  ASSERT_EQ(file.globalTable.size(), 768u);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ((Rgb{file.globalTable[i * 3], file.globalTable[i * 3 + 1], file.globalTable[i * 3 + 2]}), Std256()[i]);
  }
  EXPECT_EQ(file.hasLoop, c.repeat >= 0);
  if (c.repeat >= 0) {
    EXPECT_EQ(file.repeat, c.repeat);
  }
  ASSERT_EQ(file.frames.size(), c.delays.size());
  for (size_t i = 0; i < file.frames.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i);
    const auto& frame = file.frames[i];
    EXPECT_TRUE(frame.hasControl);
    // No transparency flag is set, so the transparent index of 0 below has no effect and entry 0
    // is drawn as black.
    EXPECT_EQ(frame.controlPacked, 0);
    EXPECT_EQ(frame.delay, c.delays[i]);
    EXPECT_EQ(frame.transparentIndex, 0);
    EXPECT_EQ(frame.left, 0);
    EXPECT_EQ(frame.top, 0);
    EXPECT_EQ(frame.width, 6);
    EXPECT_EQ(frame.height, 4);
    // Zero means no colour table of the frame's own and rows that aren't interlaced.
    EXPECT_EQ(frame.descriptorPacked, 0);
    EXPECT_EQ(frame.minimumCodeSize, 8);
    EXPECT_EQ(Indices(file, i), std::vector<uint8_t>(24, uint8_t(20 + c.from + int(i))));
  }
  EXPECT_TRUE(file.trailer);
  // The trailer must be the last byte, with nothing written after it.
  EXPECT_EQ(file.trailerOffset + 1, FileBytes(path_).size());
}

// With one frame left to save, the file is a still: delay 100, no loop block, whatever the loop
// count. Otherwise a count above 1 is stored one lower, so 65536 is the highest that fits two
// bytes. The labels have spaces, which test names can't hold, so the names use the case's number.
INSTANTIATE_TEST_SUITE_P(
    Files, GifExportLayoutTest,
    testing::Values(LayoutCase{"three frames from 0: an animation", 3, 0, 0, {12, 4, 100}, 0},
                    LayoutCase{"three frames from 2: a still of delay 100", 3, 2, 0, {100}, -1},
                    LayoutCase{"one frame: a still", 1, 0, 5, {100}, -1},
                    LayoutCase{"loop count 1: no loop block", 2, 0, 1, {12, 4}, -1},
                    LayoutCase{"loop count 3: repeat 2", 2, 0, 3, {12, 4}, 2},
                    LayoutCase{"loop count 65536: repeat 65535", 2, 0, 65536, {12, 4}, 65535},
                    LayoutCase{"loop count 0: repeat 0, for ever", 2, 0, 0, {12, 4}, 0}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(GifExportTest, TwoByTwoOfIndexFiveGivesFiveCodesInSixBytes) {
  Put(0, Flat(2, 2, StdRgb(5)));
  ASSERT_GT(Save(0), 0);
  const GifExportFile file = Parsed();
  ASSERT_EQ(file.frames.size(), 1u);
  const auto& frame = file.frames[0];
  EXPECT_EQ(frame.minimumCodeSize, 8);
  // Five codes of 9 bits are 45 bits, which need 6 bytes. The length byte itself isn't counted.
  EXPECT_EQ(frame.subBlockLengths, std::vector<int>{6});
  // 256 clears the table. The first 5 makes the encoder enter the pair 5,5 as 258, which then
  // stands for pixels two and three. The last pixel is 5 again, and 257 ends the data.
  EXPECT_EQ(pv::test::FixedWidthCodes(frame.data, 9, 5), (std::vector<int>{256, 5, 258, 5, 257}));
  // Codes fill a byte from its low bits, so the last 5 of the 45 bits take the low part and the
  // upper three stay zero.
  EXPECT_EQ(frame.data[5] >> 5, 0) << "the unused high bits of the last byte";
}

// Frames of the table that are 1- or 4-bit bitmaps are written at their depth in an animation, with
// the first frame's palette as the colour table; alone they are not written at all.
TEST_F(GifExportTest, PalettedFramesKeepTheirDepth) {
  const struct {
    int bits;
    int frames;
    uint8_t packed;  // 0: refused with code 23
    int minimumCodeSize;
  } cases[] = {{1, 2, 0x80, 2}, {4, 3, 0xE3, 4}, {1, 1, 0, 0}, {4, 1, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames of " << c.bits << " bits");
    if (!path_.empty()) fs::remove(path_);
    store_ = std::make_unique<CZBitmapUtil>();
    FrameTable* table = store_->GetFrameTable(0);
    std::vector<std::vector<uint8_t>> expected;
    for (int i = 0; i < c.frames; ++i) {
      struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[16];
      } info{};
      info.header = {sizeof(BITMAPINFOHEADER), 13, 3, 1, WORD(c.bits), BI_RGB, 0, 0, 0, 0, 0};
      for (int k = 0; k < 16; ++k) info.colours[k] = RGBQUAD{BYTE(k * 16), BYTE(k * 8 + i), BYTE(255 - k), 0};
      void* bits = nullptr;
      HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
      ASSERT_NE(bitmap, nullptr);
      std::vector<uint8_t> indices;  // storage order
      const size_t stride = ((13 * size_t(c.bits) + 31) / 32) * 4;
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 13; ++x) {
          const int v = (x * 3 + y * 5 + i) % (1 << c.bits);
          indices.push_back(uint8_t(v));
          BYTE* byte = static_cast<BYTE*>(bits) + stride * size_t(y) + size_t(x) * size_t(c.bits) / 8;
          *byte |= c.bits == 4 ? BYTE(v << (x % 2 == 0 ? 4 : 0)) : BYTE(v << (7 - x % 8));
        }
      }
      expected.push_back(indices);
      table->frames[i] = bitmap;  // the store owns it now
    }
    const int size = Save(0);
    if (c.packed == 0) {
      EXPECT_EQ(size, 0);
      EXPECT_EQ(store_->lastError, kErrorEncoderFailed);
      EXPECT_FALSE(fs::exists(path_));
      continue;
    }
    ASSERT_GT(size, 0);
    const GifExportFile file = Parsed();
    EXPECT_EQ(file.packed, c.packed);
    ASSERT_EQ(file.globalTable.size(), 3u << c.bits);
    // Entry 1 of the first frame's palette: red 254, green 8, blue 16.
    EXPECT_EQ(file.globalTable[3], 254);
    EXPECT_EQ(file.globalTable[4], 8);
    EXPECT_EQ(file.globalTable[5], 16);
    ASSERT_EQ(file.frames.size(), size_t(c.frames));
    for (int i = 0; i < c.frames; ++i) {
      EXPECT_EQ(file.frames[size_t(i)].minimumCodeSize, c.minimumCodeSize);
      EXPECT_TRUE(SameIndices(expected[size_t(i)], Indices(file, size_t(i)), 13)) << "frame " << i;
    }
  }
}

// ---- Colour reduction through the store ----------------------------------------------------------------

TEST_F(GifExportTest, SavedIndicesAreTheReductionOfTheFrame) {
  const BgrPicture picture = Noisy(29, 17, 11);
  Put(0, picture);
  // The frame is stored once and saved twice. The second save must match a reduction of the same
  // picture, which also shows that the first one left the stored frame alone.
  for (BYTE dither : {BYTE(0), BYTE(1)}) {
    SCOPED_TRACE(testing::Message() << "dither " << int(dither));
    store_->SetGIFDither(dither);
    ASSERT_GT(Save(0), 0);
    const GifExportFile file = Parsed();
    ASSERT_EQ(file.frames.size(), 1u);
    EXPECT_TRUE(SameIndices(ReferenceReduction(picture, dither != 0), Indices(file, 0), 29));
  }
}

TEST_F(GifExportTest, WhiteRedAndBlackFramesAreTheirEntries) {
  const struct {
    uint32_t rgb;
    // Pure red must be 249, although entry 40, (254,0,0), comes earlier and lies just 1 away.
    int index;
  } cases[] = {{0xFFFFFF, 255}, {0xFF0000, 249}, {0x000000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.rgb);
    Put(0, Flat(7, 5, c.rgb));
    ASSERT_GT(Save(0), 0);
    EXPECT_EQ(Indices(Parsed(), 0), std::vector<uint8_t>(35, uint8_t(c.index)));
  }
}

// A frame large enough that the code table fills and is cleared: the decoder sees every index.
TEST_F(GifExportTest, CodeTableFillsAndClears) {
  // The colours are entries 0 to 250, so there is no error to diffuse and the 60000 pixels vary
  // enough to fill the 4096 codes that the format allows.
  const BgrPicture picture = Painted(300, 200, [](int x, int y) { return StdRgb(int((x * 7919u + y * 104729u) % 251u)); });
  Put(0, picture);
  ASSERT_GT(Save(0), 0);
  const GifExportFile file = Parsed();
  EXPECT_TRUE(SameIndices(ReferenceReduction(picture, true), Indices(file, 0), 300));
  // The format permits 255 bytes in a sub-block; this export stops at 254.
  for (int length : file.frames[0].subBlockLengths) EXPECT_LE(length, 254);
  // The first sub-block must be full, so the data is split at the limit and not earlier.
  EXPECT_EQ(file.frames[0].subBlockLengths.front(), 254);
}

// ---- Reading the files back ------------------------------------------------------------------------------

TEST_F(GifExportTest, LoopCountSurvivesTheModulesOwnLoader) {
  for (int loopCount : {0, 1, 5}) {
    SCOPED_TRACE(testing::Message() << "loop count " << loopCount);
    store_ = std::make_unique<CZBitmapUtil>();
    Put(0, Flat(5, 3, StdRgb(40)), 100);
    Put(1, Flat(5, 3, StdRgb(100)), 200);
    store_->SetGIFLoopCount(loopCount);
    ASSERT_GT(Save(0), 0);
    CZBitmapUtil reader;
    // A value that no case expects. A file with loop count 1 has no loop block, so the loader must
    // set 1 by itself, and a count left untouched would show as 77.
    reader.SetGIFLoopCount(77);
    ASSERT_NE(reader.LoadImageFile(path_.c_str(), 0, 0), nullptr);
    EXPECT_EQ(reader.GetFrameCount(0), 2);
    EXPECT_EQ(reader.GetGIFLoopCount(), loopCount);
  }
}

TEST_F(GifExportTest, FramesOfPaletteColoursComeBackExactly) {
  const std::vector<BgrPicture> pictures = {
      Painted(13, 7, [](int x, int y) { return StdRgb((x * 13 + y * 7) % 256); }),
      Painted(13, 7, [](int x, int y) { return StdRgb((x + y * 31) % 256); }),
      Painted(13, 7, [](int x, int y) { return StdRgb(255 - (x * y) % 256); }),
  };
  // One frame takes the path of a still and three that of an animation. Both must keep the pixels
  // exactly, as the pictures are made of palette colours.
  for (size_t count : {size_t(1), size_t(3)}) {
    SCOPED_TRACE(testing::Message() << count << " frames");
    store_ = std::make_unique<CZBitmapUtil>();
    for (size_t i = 0; i < count; ++i) Put(int(i), pictures[i], 50);
    ASSERT_GT(Save(0), 0);
    CZBitmapUtil reader;
    ASSERT_NE(reader.LoadImageFile(path_.c_str(), 0, 0), nullptr);
    ASSERT_EQ(reader.GetFrameCount(0), int(count));
    for (size_t i = 0; i < count; ++i) {
      EXPECT_TRUE(SamePixels(pictures[i], ReadFrame(reader.GetFrameBitmap(0, int(i))))) << "frame " << i;
    }
    // Frame 1 exists just in the animation. Its 50 ms are stored as 5 hundredths and come back as
    // 50.
    if (count > 1) {
      EXPECT_EQ(reader.GetFrameDelay(0, 1), 50);
    }
  }
}

// ---- Failures --------------------------------------------------------------------------------------------

TEST_F(GifExportTest, RefusedTablesAndIndicesMakeNoFile) {
  // A good frame is in place at index 0, so the refusals are due to the table or the index that is
  // passed.
  Put(0, Flat(2, 2, 0));
  const struct {
    const char* label;
    FrameTable* table;
    int index;
  } cases[] = {{"no table", nullptr, 0},
               {"index -1", store_->GetFrameTable(0), -1},
               {"index 512", store_->GetFrameTable(0), 512},
               {"index far below", store_->GetFrameTable(0), -2147483647 - 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Cleared for each case, so that the code checked below comes from this call and not from the
    // one before.
    store_->lastError = 0;
    const std::string path = dir_.File("refused.gif");
    EXPECT_EQ(store_->SaveGIFFile(c.table, path.c_str(), c.index), 0);
    EXPECT_EQ(store_->lastError, kErrorNoPicture);
    // These arguments are refused before the file is made, unlike the failures of the next test.
    EXPECT_FALSE(fs::exists(path));
  }
}

// A failure after the file was made leaves it there, empty.
// A save that fails leaves no file where there was none, and an old file byte for byte; the checks
// that need no file (frame count, sizes, frames that cannot be read) run before the path is touched.
TEST_F(GifExportTest, FailuresLeaveNoFileAndAnOldFileAsItWas) {
  struct FailureCase {
    const char* label;
    std::vector<std::pair<int, int>> sizes;  // frames at 0, 1, ...
    int from;
    int32_t loopCount;
    int32_t code;
  };
  std::vector<std::pair<int, int>> many(101, {1, 1});
  const FailureCase cases[] = {
      {"101 frames", many, 0, 0, kErrorNoPicture},
      {"two sizes", {{4, 4}, {4, 5}}, 0, 0, kErrorNoPicture},
      {"wider than two bytes", {{65536, 1}}, 0, 0, kErrorNoPicture},
      {"no frame at the index", {{2, 2}}, 511, 0, kErrorEncoderFailed},
      {"loop count -1", {{2, 2}, {2, 2}}, 0, -1, kErrorEncoderFailed},
      {"loop count 65537", {{2, 2}, {2, 2}}, 0, 65537, kErrorEncoderFailed},
  };
  const std::vector<uint8_t> old{'o', 'l', 'd', ' ', 'G', 'I', 'F'};
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    store_ = std::make_unique<CZBitmapUtil>();
    for (size_t i = 0; i < c.sizes.size(); ++i) Put(int(i), Flat(c.sizes[i].first, c.sizes[i].second, 0x808080));
    store_->SetGIFLoopCount(c.loopCount);
    EXPECT_EQ(Save(c.from), 0);
    EXPECT_EQ(store_->lastError, c.code);
    EXPECT_FALSE(fs::exists(path_));

    ASSERT_TRUE(pv::test::WriteFileBytes(path_, old));
    EXPECT_EQ(Save(c.from), 0);
    EXPECT_EQ(FileBytes(path_), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 1) << "a file was left";
    fs::remove(path_);
  }
}

// A raised frame limit writes every frame with its own delay; the limit refuses what no table holds.
TEST_F(GifExportTest, TheFrameLimitCanBeRaisedTo512) {
  EXPECT_EQ(store_->SetGIFFrameLimit(0), -1);
  EXPECT_EQ(store_->lastError, 5);
  EXPECT_EQ(store_->SetGIFFrameLimit(513), -1);
  EXPECT_EQ(store_->SetGIFFrameLimit(512), 100) << "the default";
  EXPECT_EQ(store_->SetGIFFrameLimit(150), 512);
  for (int i = 0; i < 150; ++i) {
    Put(i, Flat(2, 2, StdRgb(i % 6)), 10 * (i + 1));
  }
  ASSERT_GT(Save(0), 0);
  const GifExportFile file = Parsed();
  ASSERT_EQ(file.frames.size(), 150u);
  EXPECT_EQ(file.frames[99].delay, 100);
  EXPECT_EQ(file.frames[149].delay, 150) << "delays beyond the hundredth frame are kept";

  Put(150, Flat(2, 2, 0));
  EXPECT_EQ(Save(0), 0) << "151 frames are over a limit of 150";
  EXPECT_EQ(store_->lastError, kErrorNoPicture);
}

// Delays beyond the two bytes of the Graphic Control Extension are clamped, never wrapped.
TEST_F(GifExportTest, DelaysOutsideTheFormatAreClamped) {
  const int32_t delays[] = {700000, -50, 655350, 655360, 125};
  const int expected[] = {65535, 0, 65535, 65535, 12};
  for (int i = 0; i < 5; ++i) Put(i, Flat(2, 2, 0x404040), delays[i]);
  ASSERT_GT(Save(0), 0);
  const GifExportFile file = Parsed();
  ASSERT_EQ(file.frames.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(file.frames[i].delay, expected[i]) << "frame " << i;
}

TEST_F(GifExportTest, AStillIgnoresTheLoopCount) {
  Put(0, Flat(2, 2, 0));
  // The value that makes an animation fail in the test above.
  store_->SetGIFLoopCount(-1);
  EXPECT_GT(Save(0), 0);
  EXPECT_FALSE(Parsed().hasLoop);
}

TEST_F(GifExportTest, AFileThatCannotBeMadeGivesCode20) {
  Put(0, Flat(2, 2, 0));
  // The folder is missing, so the file can't be created. A null path must give the same code.
  const std::string path = dir_.File("no such folder/out.gif");
  EXPECT_EQ(store_->SaveGIFFile(store_->GetFrameTable(0), path.c_str(), 0), 0);
  EXPECT_EQ(store_->lastError, kErrorCannotWrite);
  EXPECT_EQ(store_->SaveGIFFile(store_->GetFrameTable(0), nullptr, 0), 0);
  EXPECT_EQ(store_->lastError, kErrorCannotWrite);
}

TEST_F(GifExportTest, AWriteThatFailsIsAFailure) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs a device that refuses writes";
#else
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // /dev/full can be opened, but writes to it fail as on a full disk. The failure thus comes after
  // the opening and has the encoder's code, not the one for a file that can't be made.
  Put(0, Noisy(64, 64, 1));
  EXPECT_EQ(store_->SaveGIFFile(store_->GetFrameTable(0), "/dev/full", 0), 0);
  EXPECT_EQ(store_->lastError, kErrorEncoderFailed);
#endif
}

TEST_F(GifExportTest, SuccessLeavesTheCodeAsItWas) {
  Put(0, Flat(2, 2, 0));
  // A value the export doesn't set, to show that success writes nothing to lastError. Callers have
  // to go by the return value first.
  store_->lastError = 77;
  EXPECT_GT(Save(0), 0);
  EXPECT_EQ(store_->lastError, 77);
}

// ---- The animation object and the progress hook ---------------------------------------------------------

TEST_F(GifExportTest, AnimationDelaysAndReset) {
  for (int i = 0; i < 3; ++i) Put(i, Flat(3, 3, StdRgb(i)));
  GifAnimation animation;
  // The true passed with the first frame starts a new animation; the others are added to it.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(animation.AddFrame(store_->GetFrameBitmap(0, i), i == 0));
  EXPECT_EQ(animation.GetFrameCount(), 3);
  EXPECT_TRUE(animation.IsAnimation());
  EXPECT_EQ(animation.GetWidth(), 3);
  // Index -1 sets all the frames at once, so it has to come before the delay of frame 1, which it
  // would otherwise overwrite. The delays here are hundredths of a second and reach the file
  // unchanged.
  animation.SetDelay(7, -1);
  animation.SetDelay(3, 1);
  animation.SetDelay(9, 100);  // ignored
  path_ = dir_.File("animation.gif");
  ASSERT_TRUE(animation.Write(path_.c_str()));
  const GifExportFile file = Parsed();
  ASSERT_EQ(file.frames.size(), 3u);
  EXPECT_EQ(file.frames[0].delay, 7);
  EXPECT_EQ(file.frames[1].delay, 3);
  EXPECT_EQ(file.frames[2].delay, 7);
  EXPECT_EQ(file.repeat, 0) << "the loop count after a reset";

  // Starting anew with an animation in place drops its three frames and leaves just this one.
  ASSERT_TRUE(animation.AddFrame(store_->GetFrameBitmap(0, 0), true));
  EXPECT_EQ(animation.GetFrameCount(), 1);
  // One pixel wider than the first frame, which fixed the size for the animation.
  Put(5, Flat(4, 3, 0));
  EXPECT_FALSE(animation.AddFrame(store_->GetFrameBitmap(0, 5), false));
  EXPECT_EQ(animation.GetFrameCount(), 1) << "a refused frame leaves the others";
  animation.Clear();
  EXPECT_EQ(animation.GetFrameCount(), 0);
  EXPECT_FALSE(animation.Write(dir_.File("empty.gif").c_str()));
}

struct ProgressLog {
  std::vector<std::pair<int, int>> calls;
  // Static, because the hook is a plain function pointer. The log arrives through the context
  // pointer, which must stay valid for as long as the store may save.
  static void Tell(int done, int total, void* context) {
    static_cast<ProgressLog*>(context)->calls.emplace_back(done, total);
  }
};

TEST_F(GifExportTest, ProgressCountsTwoStepsAFrameAndChangesNoByte) {
  for (int frames : {1, 3, 12}) {
    SCOPED_TRACE(testing::Message() << frames << " frames");
    store_ = std::make_unique<CZBitmapUtil>();
    for (int i = 0; i < frames; ++i) Put(i, Noisy(9, 6, uint32_t(i)), 30);
    ASSERT_GT(Save(0, "quiet.gif"), 0);
    // Read now, because the next Save points path_ at another file.
    const std::vector<uint8_t> quiet = FileBytes(path_);
    ProgressLog log;
    store_->SetGIFProgress(&ProgressLog::Tell, &log);
    ASSERT_GT(Save(0, "told.gif"), 0);
    EXPECT_EQ(FileBytes(path_), quiet);
    std::vector<std::pair<int, int>> expected;
    // Two steps per frame, counted from 1 up to the total: three frames give (1,6) to (6,6). A
    // missing, repeated or late call makes the lists differ.
    for (int step = 1; step <= 2 * frames; ++step) expected.emplace_back(step, 2 * frames);
    EXPECT_EQ(log.calls, expected);
  }
}

// Each frame is reduced to the palette as it is added, so its step is told then, of the frames the
// caller said it would add; the coding steps follow in Write.
TEST_F(GifExportTest, AnimationTellsTheReductionOfEachFrameAsItIsAdded) {
  for (int i = 0; i < 3; ++i) Put(i, Noisy(9, 6, uint32_t(i)), 30);
  ProgressLog log;
  GifAnimation animation;
  animation.SetProgress(&ProgressLog::Tell, &log, 3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(animation.AddFrame(store_->GetFrameBitmap(0, i), false));
    ASSERT_EQ(log.calls.size(), size_t(i + 1));
    EXPECT_EQ(log.calls.back(), std::make_pair(i + 1, 6));
  }
  path_ = dir_.File("told-as-added.gif");
  ASSERT_TRUE(animation.Write(path_.c_str()));
  const std::vector<std::pair<int, int>> expected = {{1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}};
  EXPECT_EQ(log.calls, expected);
}

// ---- Each frame written as it is coded ----------------------------------------------------------------

// The files of a folder but the one at `except`.
std::vector<std::string> FilesBut(const fs::path& folder, const std::string& except) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() != fs::path(except).filename()) files.push_back(entry.path().string());
  }
  return files;
}

// An animation goes to its file a frame at a time: when frame k is reduced, frames 0 to k - 1 are in
// the file already (each codes to more bytes than the output gathers before it writes), while an old
// file at the path stays as it was until the whole file takes its place.
TEST_F(GifExportTest, AnAnimationIsWrittenAsEachFrameIsCoded) {
  constexpr int kFrames = 4;
  enum class At { NewPath, OldFile, EmptyFileInPlace };
  const struct {
    const char* label;
    At at;
  } cases[] = {{"a new path", At::NewPath}, {"over an old file", At::OldFile},
               {"an empty file where none can be made beside it", At::EmptyFileInPlace}};
  const std::vector<uint8_t> old{'o', 'l', 'd'};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.at == At::EmptyFileInPlace) PV_NEEDS_PROBES();
    store_ = std::make_unique<CZBitmapUtil>();
    for (int i = 0; i < kFrames; ++i) Put(i, Noisy(256, 192, uint32_t(i)), 40);
    path_ = dir_.File("streamed.gif");
    fs::remove(path_);
    if (c.at == At::OldFile) {
      ASSERT_TRUE(pv::test::WriteFileBytes(path_, old));
    }
    if (c.at == At::EmptyFileInPlace) {
      ASSERT_TRUE(pv::test::WriteFileBytes(path_, {}));
      PvInjectFault("GetTempFileNameA", 0, 1);
    }
    struct Watch {
      fs::path folder;
      std::string path;
      bool besidePath;
      std::vector<uint8_t> old;
      std::vector<uintmax_t> sizes;  // of the file written, at each frame's reduction
      bool oldKept = true;
      static void Tell(int done, int, void* context) {
        auto& watch = *static_cast<Watch*>(context);
        if (done % 2 == 0) return;
        std::string written = watch.path;
        if (watch.besidePath) {
          const std::vector<std::string> others = FilesBut(watch.folder, watch.path);
          written = others.size() == 1 ? others[0] : std::string();
          watch.oldKept = watch.oldKept && FileBytes(watch.path) == watch.old;
        }
        std::error_code error;
        const uintmax_t size = fs::file_size(written, error);
        watch.sizes.push_back(error ? 0 : size);
      }
    } watch{dir_.Path(), path_, c.at == At::OldFile, old, {}, true};
    store_->SetGIFProgress(&Watch::Tell, &watch);
    ASSERT_GT(store_->SaveGIFFile(store_->GetFrameTable(0), path_.c_str(), 0), 0);
    PvClearFaults();
    ASSERT_EQ(watch.sizes.size(), size_t(kFrames));
    for (int k = 1; k < kFrames; ++k) {
      EXPECT_GT(watch.sizes[size_t(k)], watch.sizes[size_t(k - 1)]) << "written by the reduction of frame " << k;
    }
    EXPECT_TRUE(watch.oldKept);
    EXPECT_EQ(Parsed().frames.size(), size_t(kFrames));
    EXPECT_TRUE(FilesBut(dir_.Path(), path_).empty()) << "a temporary file was left";
  }
}

// Where no file can be made beside an old file, every frame is read and reduced before the path is
// touched; the file is byte for byte the one written a frame at a time.
TEST_F(GifExportTest, AnOldFileWrittenInPlaceGetsTheSameBytes) {
  PV_NEEDS_PROBES();
  for (int i = 0; i < 3; ++i) Put(i, Noisy(40, 30, uint32_t(i + 5)), 20 * i);
  for (const int32_t loopCount : {0, 1, 3}) {
    for (const BYTE dither : {BYTE(0), BYTE(1)}) {
      SCOPED_TRACE(testing::Message() << "loop count " << loopCount << ", dither " << int(dither));
      store_->SetGIFLoopCount(loopCount);
      store_->SetGIFDither(dither);
      ASSERT_GT(Save(0, "streamed.gif"), 0);
      const std::vector<uint8_t> streamed = FileBytes(path_);
      path_ = dir_.File("in-place.gif");
      ASSERT_TRUE(pv::test::WriteFileBytes(path_, {'o', 'l', 'd'}));
      PvInjectFault("GetTempFileNameA", 0, 1);
      ASSERT_GT(store_->SaveGIFFile(store_->GetFrameTable(0), path_.c_str(), 0), 0);
      PvClearFaults();
      EXPECT_EQ(FileBytes(path_), streamed);
    }
  }
}

// A frame that cannot be read part-way through fails with code 13 and leaves the path as it was: no
// file where there was none, an old file byte for byte (written beside or, held, in place), an empty
// file written in place empty again; no temporary file stays.
TEST_F(GifExportTest, AFrameThatCannotBeReadPartWayLeavesThePathAsItWas) {
  PV_NEEDS_PROBES();
  const struct {
    const char* label;
    std::vector<uint8_t> before;  // none: no file
    bool exists;
    bool inPlace;
  } cases[] = {{"no file", {}, false, false},
               {"an old file", {'o', 'l', 'd'}, true, false},
               {"an old file written in place", {'o', 'l', 'd'}, true, true},
               {"an empty file written in place", {}, true, true}};
  for (int i = 0; i < 4; ++i) Put(i, Noisy(256, 192, uint32_t(i)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    path_ = dir_.File("failed.gif");
    fs::remove(path_);
    if (c.exists) {
      ASSERT_TRUE(pv::test::WriteFileBytes(path_, c.before));
    }
    if (c.inPlace) PvInjectFault("GetTempFileNameA", 0, 1);
    PvInjectFault("GetDIBits", 2, 1);  // the third frame
    store_->lastError = 0;
    EXPECT_EQ(store_->SaveGIFFile(store_->GetFrameTable(0), path_.c_str(), 0), 0);
    PvClearFaults();
    EXPECT_EQ(store_->lastError, kErrorNoPicture);
    EXPECT_EQ(fs::exists(path_), c.exists);
    if (c.exists) {
      EXPECT_EQ(FileBytes(path_), c.before);
    }
    EXPECT_TRUE(FilesBut(dir_.Path(), path_).empty()) << "a temporary file was left";
  }
}

// The animation begun on a file writes the bytes that Write writes of the same frames, of every depth
// that the writer codes, and refuses what Write refuses.
TEST_F(GifExportTest, AnAnimationBegunOnItsFileWritesTheBytesOfWrite) {
  for (int i = 0; i < 3; ++i) Put(i, Noisy(21, 13, uint32_t(i + 40)));
  const auto settle = [](GifAnimation& animation, int loopCount) {
    animation.SetLoopCount(loopCount);
    animation.SetDither(0);
    for (int i = 0; i < 3; ++i) animation.SetDelay(7 * i, i);
  };
  for (const int loopCount : {0, 1, 5}) {
    SCOPED_TRACE(testing::Message() << "loop count " << loopCount);
    GifAnimation held;
    settle(held, loopCount);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(held.AddFrame(store_->GetFrameBitmap(0, i), false));
    const std::string heldPath = dir_.File("held.gif");
    ASSERT_TRUE(held.Write(heldPath.c_str()));

    GifAnimation begun;
    settle(begun, loopCount);
    const std::string begunPath = dir_.File("begun.gif");
    ASSERT_TRUE(begun.BeginWrite(begunPath.c_str()));
    EXPECT_FALSE(begun.Write(dir_.File("not-now.gif").c_str())) << "Write while a file is begun";
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(begun.AddFrame(store_->GetFrameBitmap(0, i), false));
    EXPECT_EQ(begun.GetFrameCount(), 3);
    EXPECT_EQ(begun.GetWidth(), 21);
    ASSERT_TRUE(begun.EndWrite());
    EXPECT_FALSE(begun.IsWriting());
    EXPECT_EQ(FileBytes(begunPath), FileBytes(heldPath));
  }
  GifAnimation refused;
  refused.SetLoopCount(65537);
  EXPECT_FALSE(refused.BeginWrite(dir_.File("loop.gif").c_str()));
  EXPECT_FALSE(fs::exists(dir_.File("loop.gif"))) << "a loop count outside the loop block touches no file";
  GifAnimation empty;
  ASSERT_TRUE(empty.BeginWrite(dir_.File("empty.gif").c_str()));
  EXPECT_FALSE(empty.EndWrite()) << "no frame";
}

// ---- The same file everywhere -----------------------------------------------------------------------------

// The file of two fixed frames with error diffusion, pinned: Linux and the Windows DLL write these
// bytes.
TEST_F(GifExportTest, DiffusedFileIsPinned) {
  // Together the two frames cover wrapped ramps, grain and a palette that can't match them
  // exactly, so search, diffusion, codes and block layout all have a part in the pinned bytes.
  Put(0, Painted(64, 48, [](int x, int y) {
        return uint32_t((x * 4) & 0xFF) << 16 | uint32_t((y * 5) & 0xFF) << 8 | uint32_t((x * y) & 0xFF);
      }));
  Put(1, Noisy(64, 48, 99), 70);
  ASSERT_GT(Save(0), 0);
  const std::vector<uint8_t> bytes = FileBytes(path_);
  // Checked before the hash because a changed size says more about what went wrong. A wanted
  // change to the output needs both numbers replaced; the hash is printed on a mismatch.
  EXPECT_EQ(bytes.size(), 7023u);
  EXPECT_EQ(pv::test::Fnv1a(bytes), 0x90C06302u) << std::hex << pv::test::Fnv1a(bytes);
}

}  // namespace
