// The PNG and JPEG exports against an independent reader, Pillow (the system's python3): every PNG
// reads back exact in pixels; a JPEG of a smooth picture at quality 90 reads back within a stated
// error; the JPEG's quantisation tables are libjpeg's standard tables scaled for the store's quality.
// Linux only: it starts a process.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/export_frame.h"
#include "tests/support/store_fixture.h"

namespace {

using Picture = pv::test::BgrPicture;

constexpr char kPython[] = "/usr/bin/python3";
constexpr int kFrameSlot = 0;

// Pillow's view of a file: the mode and size on the first line, the pixels as hex on the second,
// then for a JPEG each quantisation table as "id: v0 v1 ... v63", in natural (row by row) order.
constexpr char kDescribe[] =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1])\n"
    "im.load()\n"
    "print(im.mode, im.size[0], im.size[1])\n"
    "print(im.tobytes().hex())\n"
    "for k, t in sorted(getattr(im, 'quantization', {}).items()):\n"
    "    print(str(k) + ':', ' '.join(str(v) for v in t))\n";

struct PillowView {
  std::string mode;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  std::vector<std::vector<int>> tables;
};

// Runs the script on the file; false when python3 or Pillow fails.
bool Describe(const std::string& path, PillowView* view) {
  const std::string command = std::string(kPython) + " -c \"$PICTAVO_DESCRIBE\" '" + path + "'";
  setenv("PICTAVO_DESCRIBE", kDescribe, 1);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string out;
  char chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  if (pclose(pipe) != 0) return false;
  std::istringstream lines(out);
  std::string hex;
  if (!(lines >> view->mode >> view->width >> view->height >> hex)) return false;
  if (hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2) view->pixels.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  for (std::string id; lines >> id;) {
    std::vector<int> table(64);
    for (int& v : table) lines >> v;
    view->tables.push_back(table);
  }
  return true;
}

std::vector<uint8_t> RgbOf(const Picture& picture) {
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < picture.bgr.size(); i += 3) {
    rgb.insert(rgb.end(), {picture.bgr[i + 2], picture.bgr[i + 1], picture.bgr[i]});
  }
  return rgb;
}

class ReferenceTest : public pv::test::CStoreFixture {
 protected:
  ReferenceTest() : CStoreFixture("png-jpeg-reference") {}

  // Saves the picture as frame 0 of slot 0 in the format; the path, or empty when the save failed.
  std::string Save(const Picture& picture, int format, const std::string& name) {
    if (store_->SetFrameFromData(picture.width, picture.height, picture.bgr.data(), kFrameSlot, 0) != 1) return {};
    FrameTable* table = store_->GetFrameTable(kFrameSlot);
    const std::vector<uint8_t> buffer = pv::test::FrameBufferOf(picture, *table);
    const std::string path = dir_.File(name);
    const int size = format == kSavePNG ? store_->SavePNGFile(buffer.data(), table, path.c_str())
                                        : store_->SaveJPEGFile(buffer.data(), table, path.c_str());
    return size > 0 ? path : std::string();
  }
};

// ---- PNG ------------------------------------------------------------------------------------------

struct PngCase {
  const char* label;
  Picture picture;
};

void PrintTo(const PngCase& c, std::ostream* os) { *os << c.label; }

Picture Distinct(int width, int height) {
  return pv::test::Painted(width, height, [](int x, int y) {
    return uint32_t(((x * 53 + y * 17 + 1) & 0xFF) << 16 | ((x * 29 + y * 71 + 5) & 0xFF) << 8 |
                    ((x * 11 + y * 101 + 9) & 0xFF));
  });
}

class PngReference : public ReferenceTest, public testing::WithParamInterface<PngCase> {};

INSTANTIATE_TEST_SUITE_P(Frames, PngReference,
                         testing::Values(PngCase{"OnePixel", Picture{1, 1, {10, 20, 30}}},
                                         PngCase{"Distinct3x2", Distinct(3, 2)}, PngCase{"Distinct5x3", Distinct(5, 3)},
                                         PngCase{"Distinct97x61", Distinct(97, 61)},
                                         PngCase{"EveryValue256x3", pv::test::Painted(256, 3, [](int x, int y) {
                                                   return uint32_t(x) << (8 * y);
                                                 })}),
                         [](const testing::TestParamInfo<PngCase>& info) { return info.param.label; });

TEST_P(PngReference, PillowReadsEveryPixelExactly) {
  const Picture& picture = GetParam().picture;
  const std::string path = Save(picture, kSavePNG, "frame.png");
  ASSERT_FALSE(path.empty());
  PillowView view;
  ASSERT_TRUE(Describe(path, &view));
  EXPECT_EQ(view.mode, "RGB");
  EXPECT_EQ(view.width, picture.width);
  EXPECT_EQ(view.height, picture.height);
  const std::vector<uint8_t> expected = RgbOf(picture);
  ASSERT_EQ(view.pixels.size(), expected.size());
  int differing = 0;
  for (size_t i = 0; i < expected.size(); i += 3) {
    if (view.pixels[i] == expected[i] && view.pixels[i + 1] == expected[i + 1] && view.pixels[i + 2] == expected[i + 2]) continue;
    if (++differing <= 8) {
      ADD_FAILURE() << "pixel " << i / 3 % picture.width << "," << i / 3 / picture.width << " RGB " << int(view.pixels[i]) << ","
                    << int(view.pixels[i + 1]) << "," << int(view.pixels[i + 2]) << ", expected " << int(expected[i]) << ","
                    << int(expected[i + 1]) << "," << int(expected[i + 2]);
    }
  }
  EXPECT_EQ(differing, 0);
}

// ---- JPEG -----------------------------------------------------------------------------------------

// libjpeg's standard tables (ITU T.81, K.1 and K.2), in natural order.
constexpr int kStandardLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24, 40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55,  64,
    81, 104, 113, 92, 49, 64, 78,  87,  103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int kStandardChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The library's quality scaling: quality 1 to 100 (0 counts as 1) to a percentage of the standard
// tables, each entry rounded and held within 1 to 255 (baseline).
std::vector<int> Scaled(const int* standard, int quality) {
  if (quality < 1) quality = 1;
  const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
  std::vector<int> table(64);
  for (int i = 0; i < 64; ++i) {
    const long value = (long(standard[i]) * scale + 50) / 100;
    table[i] = int(value < 1 ? 1 : value > 255 ? 255 : value);
  }
  return table;
}

// A smooth picture: gradients of different directions in each channel and a soft bright disc.
Picture SmoothPhoto(int width, int height) {
  return pv::test::Painted(width, height, [=](int x, int y) {
    const double dx = x - width * 0.6;
    const double dy = y - height * 0.4;
    const double disc = 80.0 * std::exp(-(dx * dx + dy * dy) / (2.0 * 30.0 * 30.0));
    const auto clamp = [](double v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    const uint32_t red = clamp(40 + 150.0 * x / width + disc);
    const uint32_t green = clamp(30 + 120.0 * y / height + disc * 0.8);
    const uint32_t blue = clamp(200 - 100.0 * (x + y) / (width + height) + disc * 0.5);
    return red << 16 | green << 8 | blue;
  });
}

// At quality 90 the smooth picture comes back with a mean absolute error (over every channel of every
// pixel) of at most 1.0 and no channel of any pixel off by more than 8; libjpeg-turbo 2.1 and Pillow
// 9.4 give 0.53 and 4.
constexpr double kMaxMeanError = 1.0;
constexpr int kMaxError = 8;

TEST_F(ReferenceTest, JpegAtQuality90ReadsBackWithinTheStatedError) {
  const Picture picture = SmoothPhoto(256, 192);
  ASSERT_EQ(store_->SetJPEGQuality(90), 50);
  const std::string path = Save(picture, kSaveJPEG, "smooth.jpg");
  ASSERT_FALSE(path.empty());
  PillowView view;
  ASSERT_TRUE(Describe(path, &view));
  EXPECT_EQ(view.mode, "RGB");
  ASSERT_EQ(view.width, 256);
  ASSERT_EQ(view.height, 192);
  const std::vector<uint8_t> expected = RgbOf(picture);
  ASSERT_EQ(view.pixels.size(), expected.size());
  double total = 0;
  int worst = 0;
  size_t worstAt = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const int error = std::abs(int(view.pixels[i]) - int(expected[i]));
    total += error;
    if (error > worst) {
      worst = error;
      worstAt = i;
    }
  }
  const double mean = total / double(expected.size());
  EXPECT_LE(mean, kMaxMeanError);
  EXPECT_LE(worst, kMaxError) << "at pixel " << worstAt / 3 % 256 << "," << worstAt / 3 / 256 << ", channel " << worstAt % 3;
}

struct QuantCase {
  const char* label;
  int32_t quality;
};

void PrintTo(const QuantCase& c, std::ostream* os) { *os << c.label; }

class JpegQuantisation : public ReferenceTest, public testing::WithParamInterface<QuantCase> {};

// 90 (the tables at 20 %), 50 (the standard tables), 25 (200 %, some entries at the baseline cap of
// 255) and 0 (taken as 1: every entry 255).
INSTANTIATE_TEST_SUITE_P(Qualities, JpegQuantisation,
                         testing::Values(QuantCase{"Quality90", 90}, QuantCase{"Quality50", 50},
                                         QuantCase{"Quality25", 25}, QuantCase{"Quality0", 0}),
                         [](const testing::TestParamInfo<QuantCase>& info) { return info.param.label; });

TEST_P(JpegQuantisation, TablesAreTheStandardTablesScaledForTheQuality) {
  const int32_t quality = GetParam().quality;
  ASSERT_NE(store_->SetJPEGQuality(quality), -1);
  const std::string path = Save(SmoothPhoto(64, 48), kSaveJPEG, "tables.jpg");
  ASSERT_FALSE(path.empty());
  PillowView view;
  ASSERT_TRUE(Describe(path, &view));
  ASSERT_EQ(view.tables.size(), 2u);
  EXPECT_EQ(view.tables[0], Scaled(kStandardLuminance, quality));
  EXPECT_EQ(view.tables[1], Scaled(kStandardChrominance, quality));
}

}  // namespace
