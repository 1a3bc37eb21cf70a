// The picture decoder's BMP decoder: the bmpsuite files against their reference renderings, hand-built
// fixtures for the header rules, run-length walks and limits, and truncation at every byte.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codecs/bmp_format.h"
#include "platform/codecs/picture.h"
#include "tests/support/png_reference.h"

namespace pv::codecs::bmp {

// Status names in failure messages (gtest finds PrintTo beside the enum, so outside the unnamed
// namespace).
const char* StatusName(BmpStatus s) {
  switch (s) {
    case BmpStatus::kOk:
      return "kOk";
    case BmpStatus::kNotBmp:
      return "kNotBmp";
    case BmpStatus::kTruncatedHeader:
      return "kTruncatedHeader";
    case BmpStatus::kBadHeaderSize:
      return "kBadHeaderSize";
    case BmpStatus::kBadPlanes:
      return "kBadPlanes";
    case BmpStatus::kBadDepth:
      return "kBadDepth";
    case BmpStatus::kBadCompression:
      return "kBadCompression";
    case BmpStatus::kTopDownRle:
      return "kTopDownRle";
    case BmpStatus::kBadSize:
      return "kBadSize";
    case BmpStatus::kTooLarge:
      return "kTooLarge";
    case BmpStatus::kBadPalette:
      return "kBadPalette";
    case BmpStatus::kBadMasks:
      return "kBadMasks";
    case BmpStatus::kBadPixelOffset:
      return "kBadPixelOffset";
    case BmpStatus::kTruncatedPixels:
      return "kTruncatedPixels";
    case BmpStatus::kNoSurface:
      return "kNoSurface";
  }
  return "?";
}
void PrintTo(BmpStatus s, std::ostream* os) { *os << StatusName(s); }

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kSuiteDir = std::string(PICTAVO_SHARED_DIR) + "/testdata/external/bmpsuite/";

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A decoded pixel as R, G, B (the surface holds B, G, R: the screen's format).
struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

Rgb PixelAt(const gdi::Surface& s, int x, int y) {
  const uint8_t* p = s.Row(y) + size_t(x) * kPictureBytesPerPixel;
  return {p[2], p[1], p[0]};
}

// Checks the surface's form (the picture depth) and reports every pixel differing from `want` by
// more than `tolerance` in a channel, listing the first few. `want` gives no value where any colour goes.
template <typename WantAt>
void ExpectPixels(const gdi::Surface& s, int width, int height, int tolerance, WantAt wantAt) {
  ASSERT_EQ(s.bpp, kPictureBpp);
  ASSERT_EQ(s.width, width);
  ASSERT_EQ(s.height, height);
  int differing = 0;
  std::ostringstream list;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb got = PixelAt(s, x, y);
      const std::optional<Rgb> wanted = wantAt(x, y);
      if (!wanted) continue;
      const Rgb want = *wanted;
      if (std::abs(got.r - want.r) > tolerance || std::abs(got.g - want.g) > tolerance ||
          std::abs(got.b - want.b) > tolerance) {
        if (++differing <= 8) {
          list << "  (" << x << "," << y << ") got " << int(got.r) << "," << int(got.g) << "," << int(got.b)
               << " want " << int(want.r) << "," << int(want.g) << "," << int(want.b) << "\n";
        }
      }
    }
  }
  EXPECT_EQ(differing, 0) << differing << " pixels differ (R,G,B), the first of them:\n" << list.str();
}

// ---------------------------------------------------------------------------------------------------
// bmpsuite: every file with the exact outcome we give it and, where it decodes, the reference it must
// match. Undrawn run-length pixels are black, so the RLE "cut" and "trns" files match the suite's
// black renderings (*-b.png).

struct SuiteCase {
  const char* file;
  BmpStatus status;
  const char* reference;   // html/<reference>, or null: decodes, but no reference applies
  int tolerance;           // per channel; 1 where the file's samples are finer than 8 bits
  bool skipClear = false;  // skip pixels of alpha 0 in the reference: their colour is not defined
};

const SuiteCase kSuite[] = {
    // Good files: all must decode to their reference exactly.
    {"g/pal1.bmp", BmpStatus::kOk, "pal1.png", 0},
    {"g/pal1bg.bmp", BmpStatus::kOk, "pal1bg.png", 0},
    {"g/pal1wb.bmp", BmpStatus::kOk, "pal1.png", 0},
    {"g/pal4.bmp", BmpStatus::kOk, "pal4.png", 0},
    {"g/pal4gs.bmp", BmpStatus::kOk, "pal4gs.png", 0},
    {"g/pal4rle.bmp", BmpStatus::kOk, "pal4.png", 0},
    {"g/pal8-0.bmp", BmpStatus::kOk, "pal8.png", 0},
    {"g/pal8.bmp", BmpStatus::kOk, "pal8.png", 0},
    {"g/pal8gs.bmp", BmpStatus::kOk, "pal8gs.png", 0},
    // Pixels as stored (127 x 32); pal8nonsquare-v.png is the same picture stretched for display.
    {"g/pal8nonsquare.bmp", BmpStatus::kOk, "pal8nonsquare-e.png", 0},
    {"g/pal8os2.bmp", BmpStatus::kOk, "pal8.png", 0},
    {"g/pal8rle.bmp", BmpStatus::kOk, "pal8.png", 0},
    {"g/pal8topdown.bmp", BmpStatus::kOk, "pal8.png", 0},
    {"g/pal8v4.bmp", BmpStatus::kOk, "pal8.png", 0},
    {"g/pal8v5.bmp", BmpStatus::kOk, "pal8.png", 0},
    {"g/pal8w124.bmp", BmpStatus::kOk, "pal8w124.png", 0},
    {"g/pal8w125.bmp", BmpStatus::kOk, "pal8w125.png", 0},
    {"g/pal8w126.bmp", BmpStatus::kOk, "pal8w126.png", 0},
    {"g/rgb16-565.bmp", BmpStatus::kOk, "rgb16-565.png", 0},
    {"g/rgb16-565pal.bmp", BmpStatus::kOk, "rgb16-565.png", 0},
    {"g/rgb16.bmp", BmpStatus::kOk, "rgb16.png", 0},
    {"g/rgb16bfdef.bmp", BmpStatus::kOk, "rgb16.png", 0},
    {"g/rgb24.bmp", BmpStatus::kOk, "rgb24.png", 0},
    {"g/rgb24pal.bmp", BmpStatus::kOk, "rgb24.png", 0},
    {"g/rgb32.bmp", BmpStatus::kOk, "rgb24.png", 0},
    {"g/rgb32bf.bmp", BmpStatus::kOk, "rgb24.png", 0},
    {"g/rgb32bfdef.bmp", BmpStatus::kOk, "rgb24.png", 0},

    // Questionable files: decoded where the format is one we read, refused where it is not.
    {"q/pal1huffmsb.bmp", BmpStatus::kBadCompression, nullptr, 0},  // OS/2 Huffman 1D
    {"q/pal1p1.bmp", BmpStatus::kOk, "pal1p1.png", 0},
    {"q/pal2.bmp", BmpStatus::kOk, "pal2.png", 0},
    {"q/pal2color.bmp", BmpStatus::kOk, "pal2color.png", 0},
    {"q/pal4rlecut.bmp", BmpStatus::kOk, "pal4rlecut-b.png", 0},
    {"q/pal4rletrns.bmp", BmpStatus::kOk, "pal4rletrns-b.png", 0},
    {"q/pal8offs.bmp", BmpStatus::kOk, "pal8.png", 0},
    {"q/pal8os2-hs.bmp", BmpStatus::kOk, "pal8.png", 0},
    {"q/pal8os2-sz.bmp", BmpStatus::kOk, "pal8.png", 0},
    {"q/pal8os2sp.bmp", BmpStatus::kOk, "pal8.png", 0},
    {"q/pal8os2v2-16.bmp", BmpStatus::kOk, "pal8.png", 0},
    {"q/pal8os2v2-40sz.bmp", BmpStatus::kOk, "pal8.png", 0},
    {"q/pal8os2v2-sz.bmp", BmpStatus::kOk, "pal8.png", 0},
    {"q/pal8os2v2.bmp", BmpStatus::kOk, "pal8.png", 0},
    {"q/pal8oversizepal.bmp", BmpStatus::kOk, "pal8.png", 0},
    {"q/pal8rlecut.bmp", BmpStatus::kOk, "pal8rlecut-b.png", 0},
    {"q/pal8rletrns.bmp", BmpStatus::kOk, "pal8rletrns-b.png", 0},
    {"q/rgb16-231.bmp", BmpStatus::kOk, "rgb16-231.png", 0},
    {"q/rgb16-3103.bmp", BmpStatus::kOk, "rgb16-3103.png", 0},
    {"q/rgb16faketrns.bmp", BmpStatus::kOk, "rgb16.png", 0},  // the unused top bit is not alpha
    {"q/rgb24jpeg.bmp", BmpStatus::kBadDepth, nullptr, 0},    // embedded JPEG (0 bits a pixel)
    {"q/rgb24largepal.bmp", BmpStatus::kOk, "rgb24.png", 0},
    {"q/rgb24lprof.bmp", BmpStatus::kOk, "rgb24.png", 0},
    {"q/rgb24png.bmp", BmpStatus::kBadDepth, nullptr, 0},  // embedded PNG
    {"q/rgb24prof.bmp", BmpStatus::kOk, "rgb24.png", 0},
    {"q/rgb24prof2.bmp", BmpStatus::kOk, nullptr, 0},              // needs its colour profile to look right
    {"q/rgb24rle24.bmp", BmpStatus::kBadCompression, nullptr, 0},  // OS/2 RLE24
    // 11-bit samples that are not exact expansions of the reference's bytes (1690 of 2047 is 210.53).
    {"q/rgb32-111110.bmp", BmpStatus::kOk, "rgb24.png", 1},
    {"q/rgb32-7187.bmp", BmpStatus::kOk, "rgb32-7187.png", 1},
    {"q/rgb32-xbgr.bmp", BmpStatus::kOk, "rgb24.png", 0},
    {"q/rgb32fakealpha.bmp", BmpStatus::kOk, "rgb24.png", 0},
    {"q/rgb32h52.bmp", BmpStatus::kOk, "rgb24.png", 0},
    // Alpha is not carried: the colour channels are compared with the reference's colour channels.
    {"q/rgba16-1924.bmp", BmpStatus::kOk, "rgba16-1924.png", 0, true},
    {"q/rgba16-4444.bmp", BmpStatus::kOk, "rgba16-4444.png", 0, true},
    {"q/rgba16-5551.bmp", BmpStatus::kOk, "rgba16-5551.png", 0, true},
    {"q/rgba32-1.bmp", BmpStatus::kOk, "rgba32.png", 0, true},
    {"q/rgba32-1010102.bmp", BmpStatus::kOk, "rgba32-1010102.png", 0, true},
    {"q/rgba32-2.bmp", BmpStatus::kOk, "rgba32.png", 0, true},
    {"q/rgba32-61754.bmp", BmpStatus::kOk, "rgba32-61754.png", 1, true},
    {"q/rgba32-81284.bmp", BmpStatus::kOk, "rgba32-81284.png", 1, true},
    {"q/rgba32abf.bmp", BmpStatus::kOk, "rgba32.png", 0, true},
    {"q/rgba32h56.bmp", BmpStatus::kOk, "rgba32.png", 0, true},
    {"q/rgba64.bmp", BmpStatus::kBadDepth, nullptr, 0},

    // Bad files: refused for the named reason, or, where only an ignored field is wrong, decoded.
    {"b/badbitcount.bmp", BmpStatus::kBadDepth, nullptr, 0},
    {"b/badbitssize.bmp", BmpStatus::kOk, "pal1.png", 0},  // biSizeImage is not used
    {"b/baddens1.bmp", BmpStatus::kOk, "pal1.png", 0},
    {"b/baddens2.bmp", BmpStatus::kOk, "pal1.png", 0},
    {"b/badfilesize.bmp", BmpStatus::kOk, "pal1.png", 0},  // bfSize is not used
    {"b/badheadersize.bmp", BmpStatus::kBadHeaderSize, nullptr, 0},
    {"b/badpalettesize.bmp", BmpStatus::kBadPalette, nullptr, 0},
    {"b/badplanes.bmp", BmpStatus::kBadPlanes, nullptr, 0},
    // Runs and deltas aimed past the picture's edges are clipped.
    {"b/badrle.bmp", BmpStatus::kOk, nullptr, 0},
    {"b/badrle4.bmp", BmpStatus::kOk, nullptr, 0},
    {"b/badrle4bis.bmp", BmpStatus::kOk, nullptr, 0},
    {"b/badrle4ter.bmp", BmpStatus::kOk, nullptr, 0},
    {"b/badrlebis.bmp", BmpStatus::kOk, nullptr, 0},
    {"b/badrleter.bmp", BmpStatus::kOk, nullptr, 0},
    {"b/badwidth.bmp", BmpStatus::kBadSize, nullptr, 0},
    {"b/pal8badindex.bmp", BmpStatus::kOk, nullptr, 0},  // indices past the palette are black
    {"b/reallybig.bmp", BmpStatus::kTooLarge, nullptr, 0},
    {"b/rgb16-880.bmp", BmpStatus::kBadMasks, nullptr, 0},  // no blue bits
    {"b/rletopdown.bmp", BmpStatus::kTopDownRle, nullptr, 0},
    {"b/shortfile.bmp", BmpStatus::kTruncatedPixels, nullptr, 0},

    // The OS/2 bitmap array is a container, not a BMP: another decoder may take it.
    {"x/ba-bm.bmp", BmpStatus::kNotBmp, nullptr, 0},
};

void PrintTo(const SuiteCase& c, std::ostream* os) { *os << c.file; }

class BmpSuite : public testing::TestWithParam<SuiteCase> {};

TEST_P(BmpSuite, DecodesAsExpected) {
  const SuiteCase& c = GetParam();
  const Bytes file = ReadFile(kSuiteDir + c.file);
  ASSERT_FALSE(file.empty()) << "cannot read " << c.file;
  DecodedPicture picture;
  const BmpStatus status = DecodeBmpDetailed(file.data(), file.size(), &picture);
  ASSERT_EQ(status, c.status);
  if (status != BmpStatus::kOk) {
    EXPECT_EQ(picture.surface, nullptr);
    return;
  }
  ASSERT_NE(picture.surface, nullptr);
  EXPECT_TRUE(picture.transparent.empty());
  if (c.reference == nullptr) return;
  test::RgbaImage ref;
  ASSERT_TRUE(test::ReadPngReference(kSuiteDir + "html/" + c.reference, &ref)) << c.reference;
  ExpectPixels(*picture.surface, ref.width, ref.height, c.tolerance, [&](int x, int y) {
    const uint8_t* p = ref.At(x, y);
    if (c.skipClear && p[3] == 0) return std::optional<Rgb>();
    return std::optional<Rgb>(Rgb{p[0], p[1], p[2]});
  });
}

INSTANTIATE_TEST_SUITE_P(Files, BmpSuite, testing::ValuesIn(kSuite), [](const auto& info) {
  std::string name = info.param.file;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

// The file read a band at a time gives the picture of the whole file read at once, pixel for pixel,
// for every file of plain rows the whole read decodes; every other file (run-length data, or one that
// the whole read refuses) is left to the whole read.
TEST_P(BmpSuite, FromTheFileAsFromItsBytes) {
  const SuiteCase& c = GetParam();
  const Bytes file = ReadFile(kSuiteDir + c.file);
  ASSERT_FALSE(file.empty()) << "cannot read " << c.file;
  DecodedPicture whole;
  const BmpStatus status = DecodeBmpDetailed(file.data(), file.size(), &whole);
  BmpLayout layout;
  const bool rows = ReadBmpLayout(file.data(), file.size(), &layout) == BmpStatus::kOk &&
                    layout.encoding == BmpEncoding::kRows;

  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), stream), file.size());
  DecodedPicture streamed;
  const DecodeResult result = DecodeBmpFile(stream, file.size(), &streamed);
  std::fclose(stream);
  if (status != BmpStatus::kOk || !rows) {
    EXPECT_EQ(result, DecodeResult::kNotThisFormat);
    EXPECT_EQ(streamed.surface, nullptr);
    return;
  }
  ASSERT_EQ(result, DecodeResult::kDecoded);
  ASSERT_NE(streamed.surface, nullptr);
  EXPECT_TRUE(streamed.transparent.empty());
  ExpectPixels(*streamed.surface, whole.surface->width, whole.surface->height, 0,
               [&](int x, int y) { return std::optional<Rgb>(PixelAt(*whole.surface, x, y)); });
}

// The table above covers every bmpsuite row of the corpus's expectations and agrees with its verdicts:
// "refuse" rows are refused, "decode" rows decoded.
TEST(BmpSuiteTable, AgreesWithCorpusExpectations) {
  std::map<std::string, BmpStatus> ours;
  for (const SuiteCase& c : kSuite) ours[c.file] = c.status;
  std::ifstream tsv(std::string(PICTAVO_SHARED_DIR) + "/testdata/external/expectations.tsv");
  ASSERT_TRUE(tsv.good());
  std::string line;
  int rows = 0;
  while (std::getline(tsv, line)) {
    std::istringstream fields(line);
    std::string suite, path, expect;
    std::getline(fields, suite, '\t');
    std::getline(fields, path, '\t');
    std::getline(fields, expect, '\t');
    if (suite != "bmpsuite") continue;
    ++rows;
    const std::string file = path.substr(std::string("bmpsuite/").size());
    SCOPED_TRACE(file);
    auto it = ours.find(file);
    ASSERT_NE(it, ours.end()) << "not in the suite table";
    if (expect == "decode") {
      EXPECT_EQ(it->second, BmpStatus::kOk);
    } else if (expect == "refuse") {
      EXPECT_NE(it->second, BmpStatus::kOk);
    }
  }
  EXPECT_EQ(rows, int(std::size(kSuite)));
}

// ---------------------------------------------------------------------------------------------------
// Hand-built files. Writer appends little-endian fields; every fixture names each field it writes.

struct Writer {
  Bytes b;
  Writer& U8(uint8_t v) { return b.push_back(v), *this; }
  Writer& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
  Writer& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
  Writer& I32(int32_t v) { return U32(uint32_t(v)); }
  Writer& Raw(std::initializer_list<uint8_t> v) { return b.insert(b.end(), v), *this; }
};

struct InfoFields {
  int32_t width = 2;
  int32_t height = 2;
  uint16_t planes = 1;
  uint16_t bpp = 24;
  uint32_t compression = kBiRgb;
  uint32_t colorsUsed = 0;
  uint32_t offBits = 54;  // file header 14 + info header 40, no palette
};

// File header and 40-byte info header; the caller appends masks, palette and pixels.
Writer InfoBmp(const InfoFields& f) {
  Writer w;
  w.Raw({'B', 'M'})        // bfType
      .U32(0)              // bfSize: not used by readers
      .U16(0)              // bfReserved1
      .U16(0)              // bfReserved2
      .U32(f.offBits)      // bfOffBits: where the pixels start
      .U32(40)             // biSize
      .I32(f.width)        // biWidth
      .I32(f.height)       // biHeight: positive = bottom row first, negative = top row first
      .U16(f.planes)       // biPlanes
      .U16(f.bpp)          // biBitCount
      .U32(f.compression)  // biCompression
      .U32(0)              // biSizeImage: 0 is allowed for BI_RGB
      .I32(2835)           // biXPelsPerMeter (72 dpi)
      .I32(2835)           // biYPelsPerMeter
      .U32(f.colorsUsed)   // biClrUsed: 0 = the depth's full table
      .U32(0);             // biClrImportant
  return w;
}

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// A 2 x 2 24-bit picture: red green / blue white (top row first).
Bytes TwoByTwo24(bool topDown) {
  Writer w = InfoBmp({.height = topDown ? -2 : 2});
  auto red = [&] { w.Raw({0x00, 0x00, 0xFF}); };  // B, G, R
  auto green = [&] { w.Raw({0x00, 0xFF, 0x00}); };
  auto blue = [&] { w.Raw({0xFF, 0x00, 0x00}); };
  auto white = [&] { w.Raw({0xFF, 0xFF, 0xFF}); };
  auto pad = [&] { w.Raw({0x00, 0x00}); };  // 6 bytes of pixels padded to 8
  if (topDown) {
    red(), green(), pad();
    blue(), white(), pad();
  } else {
    blue(), white(), pad();
    red(), green(), pad();
  }
  return w.b;
}

void ExpectPicture(const Bytes& file, const std::vector<std::vector<Rgb>>& want) {
  DecodedPicture picture;
  ASSERT_EQ(DecodeBmpDetailed(file.data(), file.size(), &picture), BmpStatus::kOk);
  ASSERT_NE(picture.surface, nullptr);
  ExpectPixels(*picture.surface, int(want[0].size()), int(want.size()), 0,
               [&](int x, int y) { return std::optional<Rgb>(want[y][x]); });
}

TEST(BmpFixture, TwoByTwo24BitEitherRowOrder) {
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    ExpectPicture(TwoByTwo24(topDown), {{kRed, kGreen}, {kBlue, kWhite}});
  }
}

TEST(BmpFixture, EntryPointFoldsTheReasons) {
  const Bytes good = TwoByTwo24(false);
  DecodedPicture picture;
  EXPECT_EQ(DecodeBmp(good.data(), good.size(), &picture), DecodeResult::kDecoded);
  EXPECT_NE(picture.surface, nullptr);
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(DecodeBmp(png.data(), png.size(), &picture), DecodeResult::kNotThisFormat);
  Bytes bad = good;
  bad[26] = 2;  // biPlanes
  EXPECT_EQ(DecodeBmp(bad.data(), bad.size(), &picture), DecodeResult::kFailed);
  EXPECT_EQ(DecodeBmp(nullptr, 0, &picture), DecodeResult::kNotThisFormat);
}

// A palette of three colours for the 8- and 4-bit fixtures: 0 red, 1 green, 2 blue.
void AppendPalette3(Writer& w) {
  w.Raw({0x00, 0x00, 0xFF, 0x00})      // 0: B, G, R, reserved = red
      .Raw({0x00, 0xFF, 0x00, 0x00})   // 1: green
      .Raw({0xFF, 0x00, 0x00, 0x00});  // 2: blue
}

// 4 x 3 RLE8: bottom row "run of 2 red, end of line"; then a delta of (1, 1) from the start of the
// middle row to the top row, x = 1, a run of 2 blue and the end of the bitmap. The middle row and the
// rest of the top row are never drawn and stay black.
TEST(BmpFixture, Rle8DeltaLeavesUndrawnPixelsBlack) {
  Writer w = InfoBmp(
      {.width = 4, .height = 3, .bpp = 8, .compression = kBiRle8, .colorsUsed = 3, .offBits = 54 + 12});
  AppendPalette3(w);
  w.Raw({0x02, 0x00})           // run: 2 pixels of index 0 (red) on the bottom row
      .Raw({0x00, 0x00})        // end of line: to the middle row, x = 0
      .Raw({0x00, 0x02, 1, 1})  // delta: x + 1, y + 1 -> top row, x = 1
      .Raw({0x02, 0x02})        // run: 2 pixels of index 2 (blue)
      .Raw({0x00, 0x01});       // end of bitmap
  ExpectPicture(
      w.b, {{kBlack, kBlue, kBlue, kBlack}, {kBlack, kBlack, kBlack, kBlack}, {kRed, kRed, kBlack, kBlack}});
}

// 5 x 2 RLE4: an absolute run of 5 indices (3 bytes, padded to 4), and an encoded run of 7
// alternating pixels that runs past the right edge and is clipped, not wrapped.
TEST(BmpFixture, Rle4AbsoluteRunPaddingAndClippedRun) {
  Writer w = InfoBmp(
      {.width = 5, .height = 2, .bpp = 4, .compression = kBiRle4, .colorsUsed = 3, .offBits = 54 + 12});
  AppendPalette3(w);
  w.Raw({0x00, 0x05})           // absolute run of 5 indices on the bottom row
      .Raw({0x01, 0x21, 0x00})  // nibbles 0 1 2 1 0 and an unused one
      .Raw({0x00})              // the pad that brings the run to a 16-bit boundary
      .Raw({0x00, 0x00})        // end of line
      .Raw({0x07, 0x12})        // run of 7: 1 2 1 2 1, the last two past the edge
      .Raw({0x00, 0x01});       // end of bitmap
  ExpectPicture(w.b, {{kGreen, kBlue, kGreen, kBlue, kGreen}, {kRed, kGreen, kBlue, kGreen, kRed}});
}

// 16-bit BI_BITFIELDS 5-6-5 with masks after the info header: maxima scale to 255, and a 6-bit
// green of 32 (0b100000) to round(32 * 255 / 63) = 130, not 32 << 2 = 128.
TEST(BmpFixture, BitFields565ScalesToFullRange) {
  Writer w = InfoBmp({.width = 2, .height = 1, .bpp = 16, .compression = kBiBitFields, .offBits = 54 + 12});
  w.U32(0xF800)      // red mask
      .U32(0x07E0)   // green mask
      .U32(0x001F)   // blue mask
      .U16(0xFFFF)   // pixel 0: white
      .U16(0x0400);  // pixel 1: green 32 of 63, no red or blue
  ExpectPicture(w.b, {{kWhite, Rgb{0, 130, 0}}});
}

// Short palettes, told by biClrUsed = 2 or, with biClrUsed = 0 (the full 256), only by bfOffBits leaving
// room for 2 entries: the table never runs into the pixels, and indices past it draw black.
TEST(BmpFixture, IndicesPastAShortPaletteAreBlack) {
  for (uint32_t colorsUsed : {2u, 0u}) {
    SCOPED_TRACE(testing::Message() << "biClrUsed " << colorsUsed);
    Writer w = InfoBmp({.width = 4, .height = 1, .bpp = 8, .colorsUsed = colorsUsed, .offBits = 54 + 8});
    w.Raw({0x00, 0x00, 0xFF, 0x00})     // 0: red
        .Raw({0xFF, 0xFF, 0xFF, 0x00})  // 1: white
        .Raw({0, 1, 2, 255});           // the row: 4 indices, already a multiple of 4 bytes
    ExpectPicture(w.b, {{kRed, kWhite, kBlack, kBlack}});
  }
}

// Header rules, each case the 2 x 2 24-bit file with one field changed.
struct HeaderCase {
  const char* name;
  InfoFields fields;
  BmpStatus status;
};

class BmpHeaderRule : public testing::TestWithParam<HeaderCase> {};

TEST_P(BmpHeaderRule, RefusesForTheNamedReason) {
  const HeaderCase& c = GetParam();
  Writer w = InfoBmp(c.fields);
  w.b.resize(w.b.size() + 16);  // room for the pixels of a 2 x 2 picture
  DecodedPicture picture;
  EXPECT_EQ(DecodeBmpDetailed(w.b.data(), w.b.size(), &picture), c.status);
  EXPECT_EQ(picture.surface, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BmpHeaderRule,
    testing::Values(
        // 2^31 rows: the height field holds INT32_MIN, i.e. a top-down picture of 2^31 rows.
        HeaderCase{"Height2Pow31", {.height = INT32_MIN}, BmpStatus::kTooLarge},
        HeaderCase{"HeightMaxInt", {.height = INT32_MAX}, BmpStatus::kTooLarge},
        HeaderCase{"WidthOverLimit", {.width = int32_t(kMaxBmpSide + 1)}, BmpStatus::kTooLarge},
        HeaderCase{"ZeroHeight", {.height = 0}, BmpStatus::kBadSize},
        HeaderCase{"NegativeWidth", {.width = -2}, BmpStatus::kBadSize},
        HeaderCase{"OffBitsPastTheEnd", {.offBits = 54 + 16}, BmpStatus::kBadPixelOffset},
        HeaderCase{"OffBitsInsideTheHeader", {.offBits = 40}, BmpStatus::kBadPixelOffset},
        HeaderCase{"ArrayPastTheEnd", {.offBits = 54 + 4}, BmpStatus::kTruncatedPixels},
        HeaderCase{"Depth3", {.bpp = 3}, BmpStatus::kBadDepth},
        HeaderCase{"Rle8At24Bits", {.compression = kBiRle8}, BmpStatus::kBadCompression},
        HeaderCase{"BitFieldsAt24Bits", {.compression = kBiBitFields}, BmpStatus::kBadCompression},
        HeaderCase{"Rle8TopDown", {.height = -2, .bpp = 8, .compression = kBiRle8}, BmpStatus::kTopDownRle},
        HeaderCase{"HugeColourCount", {.bpp = 8, .colorsUsed = 0x40000000u}, BmpStatus::kBadPalette}),
    [](const auto& info) { return std::string(info.param.name); });

// Colour masks of a 16-bit BI_BITFIELDS file: each must be non-empty, contiguous, inside the pixel and
// apart from the others.
class BmpMaskRule : public testing::TestWithParam<std::array<uint32_t, 3>> {};

TEST_P(BmpMaskRule, RefusesBadMasks) {
  const auto& m = GetParam();
  Writer w = InfoBmp({.width = 2, .height = 1, .bpp = 16, .compression = kBiBitFields, .offBits = 54 + 12});
  w.U32(m[0]).U32(m[1]).U32(m[2]).U32(0);  // red, green, blue masks; one row of two pixels
  DecodedPicture picture;
  EXPECT_EQ(DecodeBmpDetailed(w.b.data(), w.b.size(), &picture), BmpStatus::kBadMasks);
}

INSTANTIATE_TEST_SUITE_P(Cases, BmpMaskRule,
                         testing::Values(std::array<uint32_t, 3>{0xF800, 0x07E0, 0x0000},  // no blue
                                         std::array<uint32_t, 3>{0xF800, 0x07A0, 0x001F},  // gap in green
                                         std::array<uint32_t, 3>{0xFC00, 0x07E0,
                                                                 0x001F},  // red overlaps green
                                         std::array<uint32_t, 3>{0x1F800, 0x07E0, 0x001F}));  // past 16 bits

// The format's side limit is exact: 65535 pixels wide decodes.
TEST(BmpFixture, WidestRowDecodes) {
  const int32_t width = int32_t(kMaxBmpSide);
  const size_t stride = (size_t(width) * 24 + 31) / 32 * 4;
  Writer w = InfoBmp({.width = width, .height = 1});
  w.b.resize(w.b.size() + stride, 0x80);  // one row of grey
  DecodedPicture picture;
  ASSERT_EQ(DecodeBmpDetailed(w.b.data(), w.b.size(), &picture), BmpStatus::kOk);
  EXPECT_EQ(picture.surface->width, width);
  EXPECT_EQ(PixelAt(*picture.surface, width - 1, 0), (Rgb{0x80, 0x80, 0x80}));
}

// Run-length data is tiny for any size; what protects the machine is the ceiling in MakeSurface. A
// 65535 x 65535 picture (16 GiB at 32 bits) that is nothing but an end of bitmap is refused there.
TEST(BmpFixture, HugeRunLengthPictureMeetsTheCeiling) {
  Writer w = InfoBmp({.width = int32_t(kMaxBmpSide),
                      .height = int32_t(kMaxBmpSide),
                      .bpp = 8,
                      .compression = kBiRle8,
                      .colorsUsed = 1,
                      .offBits = 54 + 4});
  w.Raw({0, 0, 0, 0})      // palette: black
      .Raw({0x00, 0x01});  // end of bitmap
  DecodedPicture picture;
  EXPECT_EQ(DecodeBmpDetailed(w.b.data(), w.b.size(), &picture), BmpStatus::kNoSurface);
}

// Every prefix of a small file is refused cleanly: the headers, the palette, the pixel array and the
// run-length data can each end at any byte.
TEST(BmpFixture, EveryTruncationIsRefused) {
  Writer rle = InfoBmp(
      {.width = 4, .height = 2, .bpp = 8, .compression = kBiRle8, .colorsUsed = 3, .offBits = 54 + 12});
  AppendPalette3(rle);
  rle.Raw({0x00, 0x03, 0, 1, 2, 0x00})  // absolute run of 3 and its pad
      .Raw({0x00, 0x00})                // end of line
      .Raw({0x00, 0x02, 1, 0})          // delta
      .Raw({0x02, 0x01})                // run
      .Raw({0x00, 0x01});               // end of bitmap
  Writer paletted = InfoBmp({.width = 3, .height = 2, .bpp = 4, .colorsUsed = 3, .offBits = 54 + 12});
  AppendPalette3(paletted);
  paletted.Raw({0x01, 0x20, 0, 0, 0x21, 0x00, 0, 0});  // two rows of 3 nibbles, padded to 4 bytes
  const std::pair<const char*, Bytes> files[] = {
      {"24-bit", TwoByTwo24(false)}, {"4-bit", paletted.b}, {"RLE8", rle.b}};
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    DecodedPicture whole;
    ASSERT_EQ(DecodeBmpDetailed(file.data(), file.size(), &whole), BmpStatus::kOk);
    for (size_t length = 0; length < file.size(); ++length) {
      // A copy of exactly `length` bytes, so that the sanitizers see any read past it.
      const Bytes prefix(file.begin(), file.begin() + length);
      DecodedPicture picture;
      const DecodeResult result = DecodeBmp(prefix.data(), prefix.size(), &picture);
      EXPECT_EQ(result, length < 2 ? DecodeResult::kNotThisFormat : DecodeResult::kFailed)
          << "length " << length;
      EXPECT_EQ(picture.surface, nullptr) << "length " << length;
    }
  }
}

}  // namespace
}  // namespace pv::codecs::bmp
