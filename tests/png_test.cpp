// The PNG decoder: the conversion rule of every pixel size, the colour curve, the alpha mask of slot 1,
// table replacement, the refusals and their codes, the size limit, and every PngSuite file against
// the samples that libpng itself reads from it.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/corpus.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/platform_probes.h"
#include "tests/support/store_fixture.h"

namespace {

namespace fs = std::filesystem;

using Picture = pv::test::BgrPicture;
using pv::test::ReadFrame;
using pv::test::SamePixels;
using pv::test::WriteBytes;

constexpr int32_t kUntouched = 77;


// ---- Pictures -------------------------------------------------------------------------------------

Picture Make(int width, int height, std::vector<uint8_t> bgr) { return Picture{width, height, std::move(bgr)}; }

// The colour curve as the module defines it: 255 * (v * k)^1.0 truncated, k the double nearest 1/255,
// in double arithmetic. The volatile stores round every step to a double where the compiler would
// keep wider intermediates (x87 on 32-bit x86), which truncate differently.
uint8_t Curve(uint8_t v) {
  const volatile double product = v * (1.0 / 255.0);
  const volatile double curved = 255.0 * std::pow(product, 1.0);
  return uint8_t(curved);
}

// ---- Files ----------------------------------------------------------------------------------------

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A PNG to write: samples packed as the file stores them, rows of the library's row length.
struct PngFixture {
  PngFixture(int width, int height, int colourType, int bitDepth, bool interlaced, std::vector<uint8_t> samples,
          std::vector<png_color> palette = {})
      : width(width), height(height), colourType(colourType), bitDepth(bitDepth), interlaced(interlaced),
        samples(std::move(samples)), palette(std::move(palette)) {}
  int width;
  int height;
  int colourType;
  int bitDepth;
  bool interlaced;
  std::vector<uint8_t> samples;
  std::vector<png_color> palette;
};

size_t RowBytes(const PngFixture& fixture) {
  int channels = 1;
  if (fixture.colourType == PNG_COLOR_TYPE_RGB) channels = 3;
  if (fixture.colourType == PNG_COLOR_TYPE_RGBA) channels = 4;
  if (fixture.colourType == PNG_COLOR_TYPE_GRAY_ALPHA) channels = 2;
  return (size_t(fixture.width) * channels * fixture.bitDepth + 7) / 8;
}

// Kept free of objects with destructors: libpng reports errors by longjmp into this frame.
bool WritePngTo(FILE* file, const PngFixture& fixture, png_bytep* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  // Fixtures may hold palette indices past the palette on purpose.
  png_set_check_for_invalid_index(png, 0);
  png_set_IHDR(png, info, fixture.width, fixture.height, fixture.bitDepth, fixture.colourType,
               fixture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!fixture.palette.empty()) png_set_PLTE(png, info, fixture.palette.data(), int(fixture.palette.size()));
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

void WritePng(const std::string& path, const PngFixture& fixture) {
  std::vector<uint8_t> samples = fixture.samples;
  samples.resize(RowBytes(fixture) * fixture.height);
  std::vector<png_bytep> rows(fixture.height);
  for (int y = 0; y < fixture.height; ++y) rows[y] = samples.data() + RowBytes(fixture) * y;
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  const bool written = WritePngTo(file, fixture, rows.data());
  std::fclose(file);
  ASSERT_TRUE(written) << path;
}

void PutU32(std::vector<uint8_t>* bytes, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes->push_back(uint8_t(v >> shift));
}

// A PNG of any announced size whose header the library reads in full: the signature, IHDR (8-bit
// RGB) and the start of an empty IDAT, where the image data would begin; the file ends there.
std::vector<uint8_t> HeaderOnlyPng(uint32_t width, uint32_t height) {
  std::vector<uint8_t> ihdr = {'I', 'H', 'D', 'R'};
  PutU32(&ihdr, width);
  PutU32(&ihdr, height);
  ihdr.insert(ihdr.end(), {8, PNG_COLOR_TYPE_RGB, 0, 0, 0});  // depth, colour type, methods, no interlace
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  PutU32(&file, 13);
  file.insert(file.end(), ihdr.begin(), ihdr.end());
  PutU32(&file, uint32_t(crc32(0, ihdr.data(), uInt(ihdr.size()))));
  PutU32(&file, 0);
  file.insert(file.end(), {'I', 'D', 'A', 'T'});
  return file;
}

// The signature and IHDR of a 1 x 1 RGB picture, then a chunk of `type` that declares 2^31 - 1 bytes
// of data and holds three: 44 bytes in all.
std::vector<uint8_t> HugeChunkPng(const char* type) {
  std::vector<uint8_t> file = HeaderOnlyPng(1, 1);
  file.resize(file.size() - 8);  // without the empty IDAT
  PutU32(&file, 0x7FFFFFFFu);
  file.insert(file.end(), type, type + 4);
  file.insert(file.end(), {'a', 'b', 'c'});
  return file;
}

// The PNG with a chunk of `type` and `data` put in right after IHDR, its CRC right.
std::vector<uint8_t> WithChunkAfterHeader(const std::vector<uint8_t>& png, const char* type,
                                          const std::vector<uint8_t>& data) {
  constexpr size_t kAfterHeader = 8 + 12 + 13;
  std::vector<uint8_t> chunk;
  PutU32(&chunk, uint32_t(data.size()));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  PutU32(&chunk, uint32_t(crc32(0, chunk.data() + 4, uInt(4 + data.size()))));
  std::vector<uint8_t> out(png.begin(), png.begin() + kAfterHeader);
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + kAfterHeader, png.end());
  return out;
}

uint32_t GetU32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The file with the last byte of its zlib stream changed - the low byte of the Adler-32 of the inflated
// image data, at the end of the last IDAT - and that chunk's CRC made right again, so that only zlib's
// own check can tell. Empty when the file has no IDAT.
std::vector<uint8_t> WithImageChecksumBroken(std::vector<uint8_t> png) {
  size_t lastIdat = 0;  // offset of the chunk's length field
  for (size_t at = 8; at + 12 <= png.size(); at += 12 + GetU32(&png[at])) {
    if (std::equal(&png[at + 4], &png[at + 8], "IDAT")) lastIdat = at;
  }
  if (lastIdat == 0) return {};
  const uint32_t length = GetU32(&png[lastIdat]);
  uint8_t* type = &png[lastIdat + 4];
  type[4 + length - 1] ^= 0x5A;
  const uint32_t crc = uint32_t(crc32(0, type, uInt(4 + length)));
  for (int i = 0; i < 4; ++i) type[4 + length + i] = uint8_t(crc >> (24 - 8 * i));
  return png;
}

// ---- What libpng reads ----------------------------------------------------------------------------

// The samples of a file as libpng gives them through its own transformations: palettes expanded, gray
// widened to RGB, 16-bit samples cut to their high byte; tRNS not made into alpha. The alpha channel,
// where the file has one, cut to its high byte too.
struct LibpngSamples {
  int width = 0;
  int height = 0;
  int colourType = 0;
  int bitDepth = 0;
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> alpha;
};

bool ReadSamplesFrom(FILE* file, LibpngSamples* out, std::vector<uint8_t>* rgba) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  out->width = int(png_get_image_width(png, info));
  out->height = int(png_get_image_height(png, info));
  out->colourType = png_get_color_type(png, info);
  out->bitDepth = png_get_bit_depth(png, info);
  if (out->colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(out->width) * 4) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  rgba->assign(size_t(out->width) * out->height * 4, 0);
  std::vector<png_bytep> rows(out->height);
  for (int y = 0; y < out->height; ++y) rows[y] = rgba->data() + size_t(y) * out->width * 4;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool ReadSamples(const std::string& path, LibpngSamples* out) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::vector<uint8_t> rgba;
  const bool ok = ReadSamplesFrom(file, out, &rgba);
  std::fclose(file);
  if (!ok) return false;
  // png_set_palette_to_rgb turns a tRNS chunk into alpha; the decoder ignores tRNS, and only files
  // with an alpha channel of their own keep one here.
  const bool hasAlpha = (out->colourType & PNG_COLOR_MASK_ALPHA) != 0;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    out->rgb.insert(out->rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    if (hasAlpha) out->alpha.push_back(rgba[i + 3]);
  }
  return true;
}

// What the decoder must make of those samples: palette and gray values as they are, red, green and
// blue of colour pictures through the curve.
Picture ExpectedColour(const LibpngSamples& samples) {
  const bool curved = samples.colourType == PNG_COLOR_TYPE_RGB || samples.colourType == PNG_COLOR_TYPE_RGBA;
  Picture picture{samples.width, samples.height, {}};
  for (size_t i = 0; i < samples.rgb.size(); i += 3) {
    for (size_t c : {2, 1, 0}) picture.bgr.push_back(curved ? Curve(samples.rgb[i + c]) : samples.rgb[i + c]);
  }
  return picture;
}

// The mask of slot 1: 255 - alpha, for 8-bit RGBA and (the decoder's reading of 4-byte gray) 16-bit
// gray with alpha. Other pictures have none.
bool HasMask(const LibpngSamples& samples) {
  return (samples.colourType == PNG_COLOR_TYPE_RGBA && samples.bitDepth == 8) ||
         (samples.colourType == PNG_COLOR_TYPE_GRAY_ALPHA && samples.bitDepth == 16);
}

Picture ExpectedMask(const LibpngSamples& samples) {
  Picture picture{samples.width, samples.height, {}};
  for (uint8_t a : samples.alpha) picture.bgr.insert(picture.bgr.end(), 3, uint8_t(255 - a));
  return picture;
}

// ---- Fixture --------------------------------------------------------------------------------------

// A store and a folder of the test's own; nothing may be left behind (CStoreFixture).
class PngTest : public pv::test::CStoreFixture {
 protected:
  PngTest() : CStoreFixture("png-test") {}
};

// ---- Pixel rules ----------------------------------------------------------------------------------

struct RuleCase {
  const char* label;
  PngFixture fixture;
  Picture colour;
  std::vector<uint8_t> mask;  // the mask's value for each pixel; empty: no mask in slot 1
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.label; }

const std::vector<RuleCase>& RuleCases() {
  static const std::vector<RuleCase> cases = {
      {"gray 8: the value three times, no curve (33 would curve to 32)",
       {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {33, 200}},
       Make(2, 1, {33, 33, 33, 200, 200, 200}),
       {}},
      {"palette 8: the entry's colour exactly",
       {2, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {1, 0}, {{1, 2, 3}, {33, 66, 99}}},
       Make(2, 1, {99, 66, 33, 3, 2, 1}),
       {}},
      {"palette 8: an index past the palette reads black",
       {2, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {1, 200}, {{1, 2, 3}, {33, 66, 99}}},
       Make(2, 1, {99, 66, 33, 0, 0, 0}),
       {}},
      {"gray 16: the high byte, no curve",
       {1, 1, PNG_COLOR_TYPE_GRAY, 16, false, {0x21, 0xFF}},
       Make(1, 1, {0x21, 0x21, 0x21}),
       {}},
      {"gray+alpha 8: the gray byte, alpha ignored, no mask",
       {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {33, 0}},
       Make(1, 1, {33, 33, 33}),
       {}},
      {"RGB 8: red stays red; 33, 66, 34 curve to 32, 65, 34",
       {2, 1, PNG_COLOR_TYPE_RGB, 8, false, {255, 0, 0, 33, 66, 34}},
       Make(2, 1, {0, 0, 255, 34, 65, 32}),
       {}},
      {"RGBA 8: alpha 255, 0 and 64 give the mask 0, 255 and 191",
       {3, 1, PNG_COLOR_TYPE_RGBA, 8, false, {10, 20, 30, 255, 255, 255, 255, 0, 33, 0, 0, 64}},
       Make(3, 1, {30, 20, 10, 255, 255, 255, 0, 0, 32}),
       {0, 255, 191}},
      {"RGB 16: the high bytes through the curve (red 0x12 0x34 gives 0x12)",
       {1, 1, PNG_COLOR_TYPE_RGB, 16, false, {0x12, 0x34, 0x21, 0x00, 0x42, 0xFF}},
       Make(1, 1, {65, 32, 0x12}),
       {}},
      {"RGBA 16: the high bytes through the curve, alpha ignored, no mask",
       {1, 1, PNG_COLOR_TYPE_RGBA, 16, false, {0xFF, 0x01, 0x21, 0x02, 0x00, 0x03, 0x00, 0x00}},
       Make(1, 1, {0, 32, 255}),
       {}},
      {"gray+alpha 16: the gray high byte, and 255 - the alpha high byte as mask",
       {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, {0x21, 0x99, 0x40, 0x11, 0xC8, 0x00, 0xFF, 0xFF}},
       Make(2, 1, {0x21, 0x21, 0x21, 0xC8, 0xC8, 0xC8}),
       {191, 0}},
  };
  return cases;
}

class PngRuleTest : public PngTest, public testing::WithParamInterface<RuleCase> {};

TEST_P(PngRuleTest, ConvertsByPixelSize) {
  const RuleCase& c = GetParam();
  const std::string path = dir_.File("rule.png");
  WritePng(path, c.fixture);
  store_->lastError = kUntouched;
  HBITMAP bitmap = store_->LoadPNGFile(path.c_str(), 0, 0);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap, store_->GetFrameBitmap(0, 0));
  EXPECT_EQ(store_->lastError, kUntouched);
  EXPECT_TRUE(SamePixels(c.colour, ReadFrame(bitmap)));
  if (c.mask.empty()) {
    EXPECT_EQ(store_->GetFrameCount(1), 0) << "no mask expected";
  } else {
    Picture mask{c.colour.width, c.colour.height, {}};
    for (uint8_t m : c.mask) mask.bgr.insert(mask.bgr.end(), 3, m);
    EXPECT_TRUE(SamePixels(mask, ReadFrame(store_->GetFrameBitmap(1, 0))));
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, PngRuleTest, testing::ValuesIn(RuleCases()),
                         [](const testing::TestParamInfo<RuleCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST_F(PngTest, CurveGivesEveryValueBackOrOneLower) {
  PngFixture fixture{256, 1, PNG_COLOR_TYPE_RGB, 8, false, {}};
  for (int v = 0; v < 256; ++v) fixture.samples.insert(fixture.samples.end(), 3, uint8_t(v));
  const std::string path = dir_.File("ramp.png");
  WritePng(path, fixture);
  const Picture picture = ReadFrame(store_->LoadPNGFile(path.c_str(), 0, 0));
  ASSERT_EQ(picture.width, 256);
  int lowered = 0;
  for (int v = 0; v < 256; ++v) {
    SCOPED_TRACE("value " + std::to_string(v));
    const uint8_t out = picture.bgr[size_t(v) * 3];
    EXPECT_TRUE(out == v || out == v - 1) << int(out);
    EXPECT_EQ(out, Curve(uint8_t(v)));
    lowered += out != v;
  }
  EXPECT_EQ(picture.bgr[0], 0);
  EXPECT_EQ(picture.bgr[255 * 3], 255);
  // The values whose product with k falls just short of a whole number.
  for (int v : {33, 66, 132, 244}) EXPECT_EQ(picture.bgr[size_t(v) * 3], v - 1) << v;
  for (int v : {1, 34, 128, 254}) EXPECT_EQ(picture.bgr[size_t(v) * 3], v) << v;
  EXPECT_EQ(lowered, 24);
}

// ---- Depth, interlace, slots and tables -----------------------------------------------------------

struct LowDepthCase {
  const char* label;
  int colourType;
  int bitDepth;
};

void PrintTo(const LowDepthCase& c, std::ostream* os) { *os << c.label; }

class PngLowDepthTest : public PngTest, public testing::WithParamInterface<LowDepthCase> {};

TEST_P(PngLowDepthTest, RefusedWithCode3) {
  const LowDepthCase& c = GetParam();
  PngFixture fixture{5, 3, c.colourType, c.bitDepth, false, {0x5A, 0xA5}};
  if (c.colourType == PNG_COLOR_TYPE_PALETTE) fixture.palette.assign(size_t(1) << c.bitDepth, {9, 9, 9});
  const std::string path = dir_.File("low.png");
  WritePng(path, fixture);
  EXPECT_EQ(store_->LoadPNGFile(path.c_str(), 0, 0), nullptr);
  EXPECT_EQ(store_->lastError, 3);
  EXPECT_EQ(store_->GetFrameCount(0), 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, PngLowDepthTest,
                         testing::Values(LowDepthCase{"gray1", PNG_COLOR_TYPE_GRAY, 1},
                                         LowDepthCase{"gray2", PNG_COLOR_TYPE_GRAY, 2},
                                         LowDepthCase{"gray4", PNG_COLOR_TYPE_GRAY, 4},
                                         LowDepthCase{"palette1", PNG_COLOR_TYPE_PALETTE, 1},
                                         LowDepthCase{"palette2", PNG_COLOR_TYPE_PALETTE, 2},
                                         LowDepthCase{"palette4", PNG_COLOR_TYPE_PALETTE, 4}),
                         [](const testing::TestParamInfo<LowDepthCase>& info) { return info.param.label; });

TEST_F(PngTest, InterlacedEqualsNonInterlaced) {
  PngFixture fixture{13, 11, PNG_COLOR_TYPE_RGBA, 8, false, {}};
  for (int i = 0; i < 13 * 11 * 4; ++i) fixture.samples.push_back(uint8_t(i * 37 + 11));
  WritePng(dir_.File("plain.png"), fixture);
  fixture.interlaced = true;
  WritePng(dir_.File("adam7.png"), fixture);
  const Picture plain = ReadFrame(store_->LoadPNGFile(dir_.File("plain.png").c_str(), 0, 0));
  const Picture plainMask = ReadFrame(store_->GetFrameBitmap(1, 0));
  const Picture adam7 = ReadFrame(store_->LoadPNGFile(dir_.File("adam7.png").c_str(), 2, 0));
  ASSERT_EQ(plain.width, 13);
  EXPECT_TRUE(SamePixels(plain, adam7));
  // The same picture again into slot 0, frame 0, replaces the mask there.
  store_->DeleteFrame(0, 0);
  ASSERT_NE(store_->LoadPNGFile(dir_.File("adam7.png").c_str(), 0, 0), nullptr);
  EXPECT_TRUE(SamePixels(plainMask, ReadFrame(store_->GetFrameBitmap(1, 0))));
  EXPECT_EQ(store_->GetFrameCount(1), 1);
}

TEST_F(PngTest, MaskOnlyForSlotZeroAtTheSameIndex) {
  PngFixture fixture{2, 2, PNG_COLOR_TYPE_RGBA, 8, false, std::vector<uint8_t>(16, 0x80)};
  const std::string path = dir_.File("rgba.png");
  WritePng(path, fixture);
  for (int slot : {2, 3, 5}) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    ASSERT_NE(store_->LoadPNGFile(path.c_str(), slot, 0), nullptr);
    EXPECT_EQ(store_->GetFrameCount(1), 0);
  }
  ASSERT_NE(store_->LoadPNGFile(path.c_str(), 0, 7), nullptr);
  EXPECT_EQ(store_->GetFrameCount(1), 1);
  EXPECT_NE(store_->GetFrameBitmap(1, 7), nullptr);
  EXPECT_EQ(store_->GetWidth(1), 2);
}

TEST_F(PngTest, OtherSizeReplacesTheTableSameSizeJoinsIt) {
  PngFixture fixture{4, 3, PNG_COLOR_TYPE_GRAY, 8, false, std::vector<uint8_t>(12, 9)};
  const std::string path = dir_.File("gray.png");
  WritePng(path, fixture);

  PutFrame(0, 0, 4, 3);
  PutFrame(0, 1, 4, 3);
  ASSERT_NE(store_->LoadPNGFile(path.c_str(), 0, 3), nullptr);
  EXPECT_EQ(store_->GetFrameCount(0), 3) << "a picture of the table's size joins its frames";

  PutFrame(2, 0, 8, 8);
  PutFrame(2, 4, 8, 8);
  ASSERT_NE(store_->LoadPNGFile(path.c_str(), 2, 1), nullptr);
  EXPECT_EQ(store_->GetFrameCount(2), 1);
  EXPECT_NE(store_->GetFrameBitmap(2, 1), nullptr);
  EXPECT_EQ(store_->GetWidth(2), 4);
  EXPECT_EQ(store_->GetHeight(2), 3);
  EXPECT_EQ(store_->GetFrameTable(2)->stride, 12);
}

TEST_F(PngTest, RefusedDepthStillReplacesATableOfAnotherSize) {
  PngFixture fixture{5, 3, PNG_COLOR_TYPE_GRAY, 1, false, {0xFF}};
  const std::string path = dir_.File("onebit.png");
  WritePng(path, fixture);
  PutFrame(0, 0, 8, 8);
  EXPECT_EQ(store_->LoadPNGFile(path.c_str(), 0, 1), nullptr);
  EXPECT_EQ(store_->lastError, 3);
  EXPECT_EQ(store_->GetFrameCount(0), 0);
  EXPECT_EQ(store_->GetFrameTable(0)->header, nullptr);
}

// ---- Refusals ----------------------------------------------------------------------------------

struct RefusalCase {
  const char* label;
  std::vector<uint8_t> bytes;
  int32_t code;  // kUntouched: returned at once, lastError as it was
};

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

const std::vector<RefusalCase>& RefusalCases() {
  static const std::vector<RefusalCase> cases = {
      {"empty", {}, kUntouched},
      {"wbmp", {0, 0, 8, 2, 0xFF, 0x00}, kUntouched},
      {"three_signature_bytes", {0x89, 'P', 'N'}, kUntouched},
      {"lower_case_g", {0x89, 'P', 'N', 'g', 0x0D, 0x0A, 0x1A, 0x0A}, kUntouched},
      {"four_signature_bytes_only", {0x89, 'P', 'N', 'G'}, 24},
      {"signature_tail_wrong", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x20, 0x0A, 0, 0, 0, 0}, 24},
      {"header_only", HeaderOnlyPng(16, 16), 24},
      {"width_zero", HeaderOnlyPng(0, 16), 24},
      // Sides over 65535 are refused by the library as it reads IHDR. The number of pixels has no
      // limit but the bitmap ceiling: these headers are read on, and their missing rows refuse them.
      {"width_past_the_side_limit", HeaderOnlyPng(70000, 1), 24},
      {"100000_x_100000", HeaderOnlyPng(100000, 100000), 24},
      {"past_libpng_range", HeaderOnlyPng(0x80000000u, 1), 24},
      {"more_than_2_to_the_27_pixels_is_read", HeaderOnlyPng(16385, 8192), 24},
      {"65535_x_65535_past_the_ceiling", HeaderOnlyPng(65535, 65535), 24},
      {"16384_x_8192_is_read", HeaderOnlyPng(16384, 8192), 24},
      // Ancillary chunks that the module never reads are skipped unread, however long they say they are.
      {"text_of_2_to_the_31", HugeChunkPng("tEXt"), 24},
      {"compressed_text_of_2_to_the_31", HugeChunkPng("zTXt"), 24},
      {"international_text_of_2_to_the_31", HugeChunkPng("iTXt"), 24},
      {"suggested_palette_of_2_to_the_31", HugeChunkPng("sPLT"), 24},
      {"profile_of_2_to_the_31", HugeChunkPng("iCCP"), 24},
      {"ihdr_not_first", Concat({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0, 'I', 'E', 'N', 'D'},
                                {0xAE, 0x42, 0x60, 0x82}),
       24},
  };
  return cases;
}

class PngRefusalTest : public PngTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(PngRefusalTest, ReturnsNullWithItsCode) {
  const RefusalCase& c = GetParam();
  const std::string path = dir_.File("refused.png");
  WriteBytes(path, c.bytes);
  PutFrame(0, 0, 3, 3);
  store_->lastError = kUntouched;
  EXPECT_EQ(store_->LoadPNGFile(path.c_str(), 0, 1), nullptr);
  EXPECT_EQ(store_->lastError, c.code);
  EXPECT_EQ(store_->GetFrameCount(0), 1) << "a refused file leaves the table as it was";
}

INSTANTIATE_TEST_SUITE_P(Files, PngRefusalTest, testing::ValuesIn(RefusalCases()),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.label; });

// A directory cannot be opened as a file either.
TEST_F(PngTest, MissingFileOrDirectoryGivesCode2) {
  EXPECT_EQ(store_->LoadPNGFile(dir_.File("absent.png").c_str(), 0, 0), nullptr);
  EXPECT_EQ(store_->lastError, 2);
  store_->lastError = kUntouched;
  EXPECT_EQ(store_->LoadPNGFile(dir_.Path().string().c_str(), 0, 0), nullptr);
  EXPECT_EQ(store_->lastError, 2);
  EXPECT_EQ(store_->LoadPNGFile(nullptr, 0, 0), nullptr);
  EXPECT_EQ(store_->lastError, 2);
}

bool SameTable(const FrameTable& a, const FrameTable& b) {
  return a.header == b.header && a.stride == b.stride && a.imageSize == b.imageSize &&
         std::equal(std::begin(a.frames), std::end(a.frames), std::begin(b.frames));
}

// A file that fails partway through its image data, or after it, leaves nothing of its own in the
// store: the table of another size in slot 0 and the mask in slot 1 stay as they were. The last case
// has correct chunk CRCs and a wrong Adler-32, which only zlib's check of the inflated data finds.
TEST_F(PngTest, DamagedImageDataGivesCode24AndLeavesTheStoreAsItWas) {
  PngFixture fixture{64, 64, PNG_COLOR_TYPE_RGBA, 8, false, {}};
  for (int i = 0; i < 64 * 64 * 4; ++i) fixture.samples.push_back(uint8_t(i * 7919 >> 3));
  PutFrame(0, 0, 8, 8);
  PutFrame(1, 0, 8, 8);
  const FrameTable picture = *store_->GetFrameTable(0);
  const FrameTable mask = *store_->GetFrameTable(1);
  const std::string path = dir_.File("damaged.png");
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
    const unsigned bitmaps = PvLiveObjects(OBJ_BITMAP);
    fixture.interlaced = interlaced;
    WritePng(path, fixture);
    const std::vector<uint8_t> whole = ReadBytes(path);
    const auto cut = [&](size_t keep) { return std::vector<uint8_t>(whole.begin(), whole.begin() + keep); };
    const std::pair<const char*, std::vector<uint8_t>> damages[] = {
        {"IEND missing", cut(whole.size() - 12)},
        {"image data cut in the middle", cut(whole.size() / 2)},
        {"image data cut before its first byte", cut(40)},
        {"image data checksum wrong", WithImageChecksumBroken(whole)},
    };
    for (const auto& [label, bytes] : damages) {
      SCOPED_TRACE(label);
      WriteBytes(path, bytes);
      store_->lastError = kUntouched;
      EXPECT_EQ(store_->LoadPNGFile(path.c_str(), 0, 0), nullptr);
      EXPECT_EQ(store_->lastError, 24);
      EXPECT_TRUE(SameTable(*store_->GetFrameTable(0), picture));
      EXPECT_TRUE(SameTable(*store_->GetFrameTable(1), mask));
      EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), bitmaps);
    }
    // The damage was all that kept each file out.
    WriteBytes(path, whole);
    EXPECT_NE(store_->LoadPNGFile(path.c_str(), 2, interlaced ? 1 : 0), nullptr);
  }
}

// The frames are the DIB sections that CreateBitmapFromData makes of the same pixels: the same header
// in the table, stride and image size, the same kind of bitmap, and the same memory, padding included.
TEST_F(PngTest, FramesAreMadeAsCreateBitmapFromDataMakesThem) {
  constexpr int kWidth = 5;  // 15 bytes a row, padded to 16
  constexpr int kHeight = 3;
  PngFixture fixture{kWidth, kHeight, PNG_COLOR_TYPE_RGBA, 8, false, {}};
  std::vector<uint8_t> colour;
  std::vector<uint8_t> mask;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    const uint8_t red = uint8_t(i * 17 + 1);
    const uint8_t green = uint8_t(i * 29 + 2);
    const uint8_t blue = uint8_t(i * 43 + 3);
    const uint8_t alpha = uint8_t(i * 61);
    fixture.samples.insert(fixture.samples.end(), {red, green, blue, alpha});
    colour.insert(colour.end(), {Curve(blue), Curve(green), Curve(red)});
    mask.insert(mask.end(), 3, uint8_t(255 - alpha));
  }
  const std::string path = dir_.File("odd.png");
  WritePng(path, fixture);
  ASSERT_NE(store_->LoadPNGFile(path.c_str(), 0, 0), nullptr);
  ASSERT_EQ(store_->SetFrameFromData(kWidth, kHeight, colour.data(), 4, 0), 1);
  ASSERT_EQ(store_->SetFrameFromData(kWidth, kHeight, mask.data(), 5, 0), 1);

  for (const auto& [slot, reference] : {std::pair{0, 4}, std::pair{1, 5}}) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    const FrameTable& got = *store_->GetFrameTable(slot);
    const FrameTable& want = *store_->GetFrameTable(reference);
    ASSERT_NE(got.header, nullptr);
    EXPECT_EQ(std::memcmp(got.header, want.header, sizeof(ImageHeader)), 0);
    EXPECT_EQ(got.stride, 16);
    EXPECT_EQ(got.imageSize, want.imageSize);
    BITMAP gotBitmap{};
    BITMAP wantBitmap{};
    ASSERT_NE(GetObjectA(got.frames[0], sizeof gotBitmap, &gotBitmap), 0);
    ASSERT_NE(GetObjectA(want.frames[0], sizeof wantBitmap, &wantBitmap), 0);
    ASSERT_NE(gotBitmap.bmBits, nullptr) << "a DIB section";
    EXPECT_EQ(gotBitmap.bmWidth, wantBitmap.bmWidth);
    EXPECT_EQ(gotBitmap.bmHeight, wantBitmap.bmHeight);
    EXPECT_EQ(gotBitmap.bmWidthBytes, wantBitmap.bmWidthBytes);
    EXPECT_EQ(gotBitmap.bmPlanes, wantBitmap.bmPlanes);
    EXPECT_EQ(gotBitmap.bmBitsPixel, wantBitmap.bmBitsPixel);
    EXPECT_TRUE(SamePixels(ReadFrame(want.frames[0]), ReadFrame(got.frames[0])));
    EXPECT_EQ(std::memcmp(gotBitmap.bmBits, wantBitmap.bmBits, size_t(wantBitmap.bmWidthBytes) * kHeight), 0);
  }
}

// Skipped chunks change nothing of the picture: text, a profile, a suggested palette and Exif data.
TEST_F(PngTest, SkippedAncillaryChunksLeaveThePictureAsItIs) {
  const Picture picture = pv::test::Painted(3, 2, [](int x, int y) { return uint32_t(0x102030 * (x + 1) + y); });
  std::vector<uint8_t> png = pv::test::PngBytes(picture);
  const std::string plainPath = dir_.File("plain.png");
  WriteBytes(plainPath, png);
  ASSERT_NE(store_->LoadPNGFile(plainPath.c_str(), 2, 0), nullptr);
  const std::vector<uint8_t> text{'T', 'i', 't', 'l', 'e', 0, 'a'};
  png = WithChunkAfterHeader(png, "tEXt", text);
  png = WithChunkAfterHeader(png, "sPLT", {'p', 0, 8, 1, 2, 3, 4, 0, 5});
  png = WithChunkAfterHeader(png, "eXIf", {'M', 'M', 0, 42});
  png = WithChunkAfterHeader(png, "iCCP", {'p', 0, 0, 0x78, 0x9C, 0x03, 0, 0, 0, 0, 1});
  const std::string path = dir_.File("chunks.png");
  WriteBytes(path, png);
  HBITMAP bitmap = store_->LoadPNGFile(path.c_str(), 0, 0);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_TRUE(SamePixels(ReadFrame(store_->GetFrameBitmap(2, 0)), ReadFrame(bitmap)));
}

// ---- Failures of the frames ------------------------------------------------------------------------

TEST_F(PngTest, ColourFrameFailureGivesNullButStillTheMask) {
  PV_NEEDS_PROBES();
  PngFixture fixture{2, 1, PNG_COLOR_TYPE_RGBA, 8, false, {1, 2, 3, 0, 4, 5, 6, 255}};
  const std::string path = dir_.File("rgba.png");
  WritePng(path, fixture);
  PvInjectFault("CreateDIBSection", 0, 1);
  EXPECT_EQ(store_->LoadPNGFile(path.c_str(), 0, 0), nullptr);
  EXPECT_EQ(store_->lastError, 14);
  EXPECT_EQ(store_->GetFrameCount(0), 0);
  EXPECT_TRUE(SamePixels(Make(2, 1, {255, 255, 255, 0, 0, 0}), ReadFrame(store_->GetFrameBitmap(1, 0))));
}

TEST_F(PngTest, MaskFailureGivesCode3AndKeepsThePicture) {
  PV_NEEDS_PROBES();
  PngFixture fixture{2, 1, PNG_COLOR_TYPE_RGBA, 8, false, {1, 2, 3, 0, 4, 5, 6, 255}};
  const std::string path = dir_.File("rgba.png");
  WritePng(path, fixture);
  PvInjectFault("CreateDIBSection", 1, 1);
  store_->lastError = kUntouched;
  HBITMAP bitmap = store_->LoadPNGFile(path.c_str(), 0, 0);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(store_->lastError, 3);
  EXPECT_EQ(store_->GetFrameCount(1), 0);
  EXPECT_TRUE(SamePixels(Make(2, 1, {3, 2, 1, 6, 5, 4}), ReadFrame(bitmap)));
}

// ---- PngSuite ---------------------------------------------------------------------------------------


class PngSuiteTest : public PngTest, public testing::WithParamInterface<pv::test::CorpusRow> {
 protected:
  static std::string PathOf(const std::string& name) { return pv::test::kExternal + "pngsuite/" + name; }
};

TEST_P(PngSuiteTest, DecodesAsTheManifestSays) {
  const pv::test::CorpusRow& c = GetParam();
  const std::string path = PathOf(c.Name());
  store_->lastError = kUntouched;
  HBITMAP bitmap = store_->LoadPNGFile(path.c_str(), 0, 0);

  if (c.expect == "refuse") {
    EXPECT_EQ(bitmap, nullptr);
    int32_t code = 24;
    if (c.note.find("lastError untouched") != std::string::npos) code = kUntouched;
    if (c.note.find("below 8 bits/pixel") != std::string::npos) code = 3;
    EXPECT_EQ(store_->lastError, code) << c.note;
    return;
  }

  ASSERT_NE(bitmap, nullptr) << c.note;
  EXPECT_EQ(store_->lastError, kUntouched);
  LibpngSamples samples;
  ASSERT_TRUE(ReadSamples(path, &samples));
  EXPECT_TRUE(SamePixels(ExpectedColour(samples), ReadFrame(bitmap))) << c.note;
  if (HasMask(samples)) {
    EXPECT_TRUE(SamePixels(ExpectedMask(samples), ReadFrame(store_->GetFrameBitmap(1, 0))));
  } else {
    EXPECT_EQ(store_->GetFrameCount(1), 0) << "no mask expected";
  }

  // An interlaced file gives exactly the frame of its non-interlaced twin.
  std::string twin = c.Name();
  if (twin.size() > 3 && twin[3] == 'i') {
    twin[3] = 'n';
    if (fs::exists(PathOf(twin))) {
      CZBitmapUtil other;
      const Picture twinPicture = ReadFrame(other.LoadPNGFile(PathOf(twin).c_str(), 0, 0));
      EXPECT_TRUE(SamePixels(twinPicture, ReadFrame(bitmap))) << "twin " << twin;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PngSuite, PngSuiteTest, testing::ValuesIn(pv::test::CorpusRows("pngsuite")),
                         [](const testing::TestParamInfo<pv::test::CorpusRow>& info) {
                           return fs::path(info.param.Name()).stem().string();
                         });

TEST(PngSuiteManifest, ListsTheWholeSuite) { EXPECT_EQ(pv::test::CorpusRows("pngsuite").size(), 175u); }

}  // namespace
