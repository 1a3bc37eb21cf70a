// The JPEG decoder of the picture decoder, and the ordered table that picks a decoder by content.
// Streams made in the test by libjpeg's encoder pin each colour model and coding mode; the external
// suites are compared with their reference decodings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "platform/codecs/picture.h"
#include "platform/extensions.h"
#include "tests/support/corpus.h"
#include "tests/support/png_reference.h"

namespace pv::codecs {
namespace {

using Bytes = std::vector<uint8_t>;

using pv::test::CorpusRow;
using pv::test::CorpusRows;
using pv::test::kExternal;
using pv::test::ReadFile;

// ---------------------------------------------------------------------------------------------------
// Decoding and checking

struct Decoded {
  DecodedPicture picture;
  DecodeResult result = DecodeResult::kFailed;
  ~Decoded() {
    if (picture.surface) gdi::ReleaseSurfaceBytes(*picture.surface);
  }
  int Width() const { return picture.surface->width; }
  int Height() const { return picture.surface->height; }
  // B, G, R: pictures are of the screen's format, three bytes a pixel.
  const uint8_t* At(int x, int y) const { return picture.surface->Row(y) + size_t(x) * 3; }
};

using DecodeFn = DecodeResult (*)(const uint8_t*, size_t, DecodedPicture*);

// Decodes from an exactly sized heap copy, so that the sanitizer sees any read past the end.
void DecodeBytes(const Bytes& bytes, Decoded* out, DecodeFn decode = DecodeJpeg) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  out->result = decode(copy.get(), bytes.size(), &out->picture);
}

// A picture as 8-bit R, G, B rows, the form both the encoder and the comparison use.
struct Rgb {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int x, int y) const { return rgb.data() + (size_t(y) * width + x) * 3; }
};

// The decoded pixels as R, G, B.
Rgb PixelsOf(const Decoded& d) {
  EXPECT_EQ(d.picture.surface->bpp, kPictureBpp);
  Rgb out{d.Width(), d.Height(), {}};
  for (int y = 0; y < d.Height(); ++y) {
    for (int x = 0; x < d.Width(); ++x) {
      const uint8_t* p = d.At(x, y);
      out.rgb.insert(out.rgb.end(), {p[2], p[1], p[0]});
    }
  }
  return out;
}

// Compares every pixel, channel by channel, within `tolerance`; prints the first differing pixels.
void ExpectNear(const Rgb& got, const Rgb& want, int tolerance) {
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  int bad = 0;
  int worst = 0;
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < want.width; ++x) {
      const uint8_t* g = got.At(x, y);
      const uint8_t* w = want.At(x, y);
      const int diff = std::max({std::abs(g[0] - w[0]), std::abs(g[1] - w[1]), std::abs(g[2] - w[2])});
      worst = std::max(worst, diff);
      if (diff > tolerance && ++bad <= 10) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): got R,G,B " << int(g[0]) << "," << int(g[1]) << ","
                      << int(g[2]) << ", want " << int(w[0]) << "," << int(w[1]) << "," << int(w[2]);
      }
    }
  }
  EXPECT_EQ(bad, 0) << "largest difference " << worst;
}

void ExpectNear(const Decoded& d, const Rgb& want, int tolerance) {
  ASSERT_EQ(d.result, DecodeResult::kDecoded);
  ExpectNear(PixelsOf(d), want, tolerance);
}

// ---------------------------------------------------------------------------------------------------
// Streams made by libjpeg's encoder

struct Encoding {
  const char* label;
  J_COLOR_SPACE input;   // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK pixels
  J_COLOR_SPACE stored;  // the colour space written into the stream
  bool progressive = false;
  unsigned restartInterval = 0;  // in MCUs; 0: none
  bool arithmetic = false;
  bool subsampled = false;  // 4:2:0 chroma instead of 4:4:4
  bool adobeMarker = true;  // only consulted for CMYK and YCCK
};

// `pixels` has input's number of components a pixel.
Bytes Encode(const Encoding& e, int width, int height, const std::vector<uint8_t>& pixels) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = e.input == JCS_GRAYSCALE ? 1 : e.input == JCS_CMYK ? 4 : 3;
  info.in_color_space = e.input;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, e.stored);
  jpeg_set_quality(&info, 100, TRUE);
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = e.subsampled && c == 0 ? 2 : 1;
    info.comp_info[c].v_samp_factor = e.subsampled && c == 0 ? 2 : 1;
  }
  if (!e.adobeMarker) info.write_Adobe_marker = FALSE;
  info.restart_interval = e.restartInterval;
  info.arith_code = e.arithmetic ? TRUE : FALSE;
  if (e.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  const size_t rowBytes = size_t(width) * info.input_components;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(pixels.data() + info.next_scanline * rowBytes);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

// A smooth 24 x 16 colour picture (gradients in every channel) that survives quality 100 closely.
Rgb SmoothPicture() {
  Rgb p{24, 16, {}};
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      p.rgb.push_back(uint8_t(40 + x * 7));
      p.rgb.push_back(uint8_t(200 - y * 9));
      p.rgb.push_back(uint8_t(90 + (x + y) * 3));
    }
  }
  return p;
}

Rgb ToGray(const Rgb& p, std::vector<uint8_t>* gray) {
  Rgb out = p;
  for (size_t i = 0; i < p.rgb.size(); i += 3) {
    const uint8_t v = p.rgb[i + 1];
    gray->push_back(v);
    out.rgb[i] = out.rgb[i + 1] = out.rgb[i + 2] = v;
  }
  return out;
}

class JpegEncoding : public testing::TestWithParam<Encoding> {};

// Quality 100 and a smooth picture keep every sample within 3 of the original, also through the
// colour transform; 4:2:0 chroma loses more on the gradients.
TEST_P(JpegEncoding, DecodesCloseToTheOriginal) {
  const Encoding& e = GetParam();
  Rgb want = SmoothPicture();
  std::vector<uint8_t> input = want.rgb;
  if (e.input == JCS_GRAYSCALE) {
    input.clear();
    want = ToGray(want, &input);
  }
  Decoded d;
  DecodeBytes(Encode(e, want.width, want.height, input), &d);
  ExpectNear(d, want, e.subsampled ? 8 : 3);
  EXPECT_TRUE(d.picture.transparent.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, JpegEncoding,
    testing::Values(Encoding{"baseline", JCS_RGB, JCS_YCbCr}, Encoding{"progressive", JCS_RGB, JCS_YCbCr, true},
                    Encoding{"restarts", JCS_RGB, JCS_YCbCr, false, 1},
                    Encoding{"progressive_restarts", JCS_RGB, JCS_YCbCr, true, 2},
                    Encoding{"arithmetic", JCS_RGB, JCS_YCbCr, false, 0, true},
                    Encoding{"subsampled", JCS_RGB, JCS_YCbCr, false, 0, false, true},
                    Encoding{"adobe_rgb", JCS_RGB, JCS_RGB}, Encoding{"gray", JCS_GRAYSCALE, JCS_GRAYSCALE},
                    Encoding{"gray_progressive", JCS_GRAYSCALE, JCS_GRAYSCALE, true}),
    [](const testing::TestParamInfo<Encoding>& info) { return std::string(info.param.label); });

// Four-ink pictures: four 8 x 8 patches (red, green, blue, white, left to right) given as inks.
// Adobe's convention, announced by its APP14 marker, stores the inks inverted (255 = no ink); a
// stream without the marker stores them plainly. YCCK is the Adobe form with a colour transform.
struct InkCase {
  const char* label;
  J_COLOR_SPACE stored;
  bool adobeMarker;
};

class JpegInks : public testing::TestWithParam<InkCase> {};

TEST_P(JpegInks, BecomeTheirColours) {
  const InkCase& c = GetParam();
  // inks C, M, Y, K of red, green, blue, white
  const uint8_t inks[4][4] = {{0, 255, 255, 0}, {255, 0, 255, 0}, {255, 255, 0, 0}, {0, 0, 0, 0}};
  const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  Rgb want{32, 8, {}};
  std::vector<uint8_t> stored;
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < want.width; ++x) {
      for (int k = 0; k < 4; ++k) stored.push_back(c.adobeMarker ? uint8_t(255 - inks[x / 8][k]) : inks[x / 8][k]);
      for (int k = 0; k < 3; ++k) want.rgb.push_back(colours[x / 8][k]);
    }
  }
  Decoded d;
  DecodeBytes(Encode({c.label, JCS_CMYK, c.stored, false, 0, false, false, c.adobeMarker}, want.width, want.height,
                     stored),
              &d);
  ExpectNear(d, want, 3);
}

INSTANTIATE_TEST_SUITE_P(Models, JpegInks,
                         testing::Values(InkCase{"adobe_cmyk", JCS_CMYK, true}, InkCase{"adobe_ycck", JCS_YCCK, true},
                                         InkCase{"plain_cmyk", JCS_CMYK, false}),
                         [](const testing::TestParamInfo<InkCase>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------------------
// Hostile streams

Bytes SmoothJpeg(bool progressive) {
  const Rgb p = SmoothPicture();
  return Encode({"", JCS_RGB, JCS_YCbCr, progressive}, p.width, p.height, p.rgb);
}

// Rewrites the frame header's height and width (SOFn: FF Cn, length, precision, height, width).
Bytes WithFrameSize(Bytes jpeg, int width, int height) {
  for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = uint8_t(height >> 8);
      jpeg[i + 6] = uint8_t(height);
      jpeg[i + 7] = uint8_t(width >> 8);
      jpeg[i + 8] = uint8_t(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

// A 65500 x 65500 frame (16 GiB of pixels) in a small file fails through the bitmap ceiling before
// libjpeg starts decompressing, and leaves nothing charged. Within the ceiling, the same stream cut
// short decodes, its missing data filled by libjpeg.
TEST(JpegLimits, HugeFrameFailsCleanlyAndALargeOneDecodes) {
  const size_t before = PvBitmapBytesInUse();
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    {
      Decoded d;
      DecodeBytes(WithFrameSize(SmoothJpeg(progressive), 65500, 65500), &d);
      EXPECT_EQ(d.result, DecodeResult::kFailed);
    }
    {
      Decoded d;
      DecodeBytes(WithFrameSize(SmoothJpeg(progressive), 2000, 1000), &d);
      ASSERT_EQ(d.result, DecodeResult::kDecoded);
      EXPECT_EQ(d.Width(), 2000);
      EXPECT_EQ(d.Height(), 1000);
    }
    EXPECT_EQ(PvBitmapBytesInUse(), before);
  }
}

// The ceiling is the one limit for the picture: lowered below a 1000 x 1000 picture (4 MB), the
// same stream fails.
TEST(JpegLimits, FollowsALoweredCeiling) {
  PvSetBitmapCeiling(1 << 20, 0);
  Decoded d;
  DecodeBytes(WithFrameSize(SmoothJpeg(false), 1000, 1000), &d);
  PvSetBitmapCeiling(0, 0);
  EXPECT_EQ(d.result, DecodeResult::kFailed);
}

// A progressive 16000 x 16000 frame fits the bitmap ceiling (1 GiB) but its coefficients (1.5 GB) do
// not fit libjpeg's own memory budget: refused at the start of decompression instead of allocated.
TEST(JpegLimits, ProgressiveStreamOverLibjpegsMemoryBudgetFails) {
  const size_t before = PvBitmapBytesInUse();
  Decoded d;
  DecodeBytes(WithFrameSize(SmoothJpeg(true), 16000, 16000), &d);
  EXPECT_EQ(d.result, DecodeResult::kFailed);
  EXPECT_EQ(PvBitmapBytesInUse(), before);
}

// A progressive stream whose last scan is repeated: a few repeats decode (libjpeg warns and goes on),
// but a stream of some hundreds of scans is refused rather than decoded pass after pass.
TEST(JpegLimits, StreamOfTooManyScansIsRefused) {
  const Bytes jpeg = SmoothJpeg(true);
  // The last scan runs from the last SOS marker to EOI.
  size_t lastScan = 0;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) lastScan = i;
  }
  ASSERT_GT(lastScan, 0u);
  const size_t eoi = jpeg.size() - 2;
  auto withRepeats = [&](int repeats) {
    Bytes out(jpeg.begin(), jpeg.begin() + eoi);
    for (int i = 0; i < repeats; ++i) out.insert(out.end(), jpeg.begin() + lastScan, jpeg.begin() + eoi);
    out.insert(out.end(), jpeg.begin() + eoi, jpeg.end());
    return out;
  };
  Decoded few;
  DecodeBytes(withRepeats(10), &few);
  EXPECT_EQ(few.result, DecodeResult::kDecoded);
  Decoded many;
  DecodeBytes(withRepeats(1000), &many);
  EXPECT_EQ(many.result, DecodeResult::kFailed);
}

// Every prefix of a small baseline and progressive stream: a result, never a crash or a read past
// the end, and nothing left charged.
TEST(JpegLimits, EveryTruncationIsHandled) {
  const size_t before = PvBitmapBytesInUse();
  for (bool progressive : {false, true}) {
    const Bytes jpeg = SmoothJpeg(progressive);
    for (size_t n = 0; n <= jpeg.size(); ++n) {
      SCOPED_TRACE((progressive ? "progressive, " : "baseline, ") + std::to_string(n) + " bytes");
      Decoded d;
      DecodeBytes(Bytes(jpeg.begin(), jpeg.begin() + n), &d);
      EXPECT_EQ(d.result == DecodeResult::kNotThisFormat, n < 3);
      if (d.result == DecodeResult::kDecoded) {
        EXPECT_EQ(d.Width(), 24);
        EXPECT_EQ(d.Height(), 16);
        // Every stream short of its end, if only of its end marker, is said to end early.
        EXPECT_EQ(d.picture.endedEarly, n < jpeg.size());
      }
    }
  }
  EXPECT_EQ(PvBitmapBytesInUse(), before);
}

// ---------------------------------------------------------------------------------------------------
// The external suites

// Reference decodings agree with libjpeg-turbo's within this much a channel: they come from other
// builds and decoders (ImageMagick, Firefox) whose upsampling and rounding differ slightly.
constexpr int kReferenceTolerance = 2;

// libjpeg-turbo ships testorig.png as the gray decoding of testorig.jpg, not of its colours: only
// its size is compared.
const std::string kGrayReference = "jpeg/libjpeg-turbo/testorig.jpg";

// The four-ink files are tolerance cases only because decoders convert inks to colours differently;
// ours agrees with the suite's references, and that is held.
bool IsCmyk(const CorpusRow& row) { return row.path.find("cmyk") != std::string::npos; }

class JpegCorpus : public testing::TestWithParam<CorpusRow> {};

// decode: a picture, equal to the suite's reference where it ships one. The one PNG in the suite
// that carries a .jpg name is not ours: content decides. refuse: no picture. decode-with-tolerance:
// either, without a fault (and the four-ink pictures like their references). Every picture carries 0
// in the fourth byte of its pixels.
TEST_P(JpegCorpus, BehavesAsTheManifestSays) {
  const CorpusRow& row = GetParam();
  const Bytes bytes = ReadFile(kExternal + row.path);
  const bool pngInside = bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
  const size_t before = PvBitmapBytesInUse();
  {
    Decoded d;
    DecodeBytes(bytes, &d);
    if (pngInside) {
      EXPECT_EQ(d.result, DecodeResult::kNotThisFormat);
    } else if (row.expect == "refuse") {
      EXPECT_NE(d.result, DecodeResult::kDecoded);
    } else if (row.expect == "decode" || IsCmyk(row)) {
      if (row.expect == "decode") {
        ASSERT_EQ(d.result, DecodeResult::kDecoded);
      }
      const std::string refPath = kExternal + row.path.substr(0, row.path.size() - 4) + ".png";
      test::RgbaImage ref;
      if (d.result == DecodeResult::kDecoded && test::ReadPngReference(refPath, &ref)) {
        Rgb want{ref.width, ref.height, {}};
        for (size_t i = 0; i < ref.rgba.size(); i += 4) want.rgb.insert(want.rgb.end(), &ref.rgba[i], &ref.rgba[i] + 3);
        if (row.path == kGrayReference) {
          EXPECT_EQ(d.Width(), ref.width);
          EXPECT_EQ(d.Height(), ref.height);
        } else {
          ExpectNear(d, want, kReferenceTolerance);
        }
      }
    }
    if (d.result == DecodeResult::kDecoded) PixelsOf(d);  // holds every fourth byte at 0
  }
  EXPECT_EQ(PvBitmapBytesInUse(), before);
}

INSTANTIATE_TEST_SUITE_P(External, JpegCorpus, testing::ValuesIn(CorpusRows("jpeg")), pv::test::CorpusCaseName);

TEST(JpegCorpusTable, IsRead) { EXPECT_GE(CorpusRows("jpeg").size(), 150u); }

// ---------------------------------------------------------------------------------------------------
// The ordered table

struct DispatchCase {
  const char* label;
  Bytes bytes;
  DecodeResult expected;
};

std::vector<DispatchCase> DispatchCases() {
  Bytes damagedJpeg{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 'B', 'M', 0, 0};
  Bytes gif88 = ReadFile(kExternal + "gif/image-gif/2x2.gif");
  gif88[4] = '8';
  return {
      {"JPEG", ReadFile(kExternal + "jpeg/libjpeg-turbo/testorig.jpg"), DecodeResult::kDecoded},
      {"BMP", ReadFile(kExternal + "bmpsuite/g/rgb24.bmp"), DecodeResult::kDecoded},
      {"GIF", ReadFile(kExternal + "gif/image-gif/2x2.gif"), DecodeResult::kDecoded},
      {"PNG", ReadFile(kExternal + "pngsuite/basn2c08.png"), DecodeResult::kNotThisFormat},
      {"PNG named .jpg", ReadFile(kExternal + "jpeg/jpeg-decoder/reftest/mozilla/jpg-size-6x6.jpg"),
       DecodeResult::kNotThisFormat},
      {"WBMP", ReadFile(kExternal + "wbmp-ota/im-basn0g01-32x32.wbmp"), DecodeResult::kNotThisFormat},
      {"OTA bitmap", ReadFile(kExternal + "wbmp-ota/im-basn0g01-32x32.otb"), DecodeResult::kNotThisFormat},
      {"100 bytes of 0xFF", Bytes(100, 0xFF), DecodeResult::kNotThisFormat},
      {"empty", Bytes{}, DecodeResult::kNotThisFormat},
      {"GIF of an unknown version", gif88, DecodeResult::kNotThisFormat},
      // The JPEG decoder took it: its failure decides, the BMP decoder is not asked.
      {"damaged JPEG", damagedJpeg, DecodeResult::kFailed},
  };
}

TEST(PictureDispatch, TheFirstDecoderThatRecognisesTheBytesDecides) {
  for (const DispatchCase& c : DispatchCases()) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(c.bytes.size() > 20 || c.expected != DecodeResult::kDecoded) << "suite file missing";
    const size_t before = PvBitmapBytesInUse();
    {
      Decoded d;
      DecodeBytes(c.bytes, &d, DecodePicture);
      EXPECT_EQ(int(d.result), int(c.expected));
      EXPECT_EQ(d.picture.surface != nullptr, c.expected == DecodeResult::kDecoded);
    }
    EXPECT_EQ(PvBitmapBytesInUse(), before);
  }
}

}  // namespace
}  // namespace pv::codecs
