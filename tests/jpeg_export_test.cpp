// The JPEG export and import: SaveJPEGFile turns the bottom-up blue, green, red frame buffer into a
// baseline JPEG that decodes upright and in its colours (through JpegFile's reader and the system's
// picture decoder), at the store's quality; SetJPEGQuality's range; JpegFile's buffer steps on small
// buffers; the reader on colour, gray, truncated and foreign files; the failures and their codes and
// debugger-output texts; a library error that ends a write after its file was made.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "bitmaputil/export/JpegFile.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/export_frame.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/platform_probes.h"
#include "tests/support/store_fixture.h"

namespace {

namespace fs = std::filesystem;

using Picture = pv::test::BgrPicture;
using pv::test::FrameBufferOf;
using pv::test::ReadFrame;

constexpr int32_t kUntouched = 77;
constexpr int kFrameSlot = 0;
constexpr int kReadBackSlot = 2;

struct DeleteBytes {
  void operator()(BYTE* p) const { delete[] p; }
};
using CBytes = std::unique_ptr<BYTE, DeleteBytes>;

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Red, green, blue rows, top first, as JpegFile takes them.
std::vector<uint8_t> RgbOf(const Picture& picture) {
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < picture.bgr.size(); i += 3) {
    rgb.insert(rgb.end(), {picture.bgr[i + 2], picture.bgr[i + 1], picture.bgr[i]});
  }
  return rgb;
}

// The frame of a baseline JPEG: SOF0's size and component count; `baseline` false when another
// frame marker (progressive, extended, arithmetic) was found or the stream could not be walked.
struct FrameMarker {
  bool baseline = false;
  int width = 0;
  int height = 0;
  int components = 0;
};

FrameMarker FrameOf(const std::vector<uint8_t>& file) {
  FrameMarker frame;
  if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) return frame;
  size_t at = 2;
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const uint8_t marker = file[at + 1];
    const size_t length = size_t(file[at + 2]) << 8 | file[at + 3];
    if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return FrameMarker{};
    if (marker == 0xC0 && at + 10 <= file.size()) {
      frame.baseline = true;
      frame.height = file[at + 5] << 8 | file[at + 6];
      frame.width = file[at + 7] << 8 | file[at + 8];
      frame.components = file[at + 9];
    }
    if (marker == 0xDA) break;  // the scan: every frame marker lies before it
    at += 2 + length;
  }
  return frame;
}

// Every channel of the pixel at (x, y) within `tolerance` of 0xRRGGBB.
testing::AssertionResult Near(const Picture& picture, int x, int y, uint32_t rgb, int tolerance) {
  const uint8_t* p = picture.At(x, y);
  const int want[3] = {int(rgb & 0xFF), int(rgb >> 8 & 0xFF), int(rgb >> 16 & 0xFF)};  // blue, green, red
  for (int c = 0; c < 3; ++c) {
    if (std::abs(p[c] - want[c]) > tolerance) {
      return testing::AssertionFailure() << "(" << x << "," << y << ") BGR " << int(p[0]) << "," << int(p[1]) << ","
                                         << int(p[2]) << ", expected " << want[0] << "," << want[1] << "," << want[2];
    }
  }
  return testing::AssertionSuccess();
}

// A JpegFile RGB buffer as a picture of blue, green, red.
Picture FromRgb(const BYTE* rgb, UINT width, UINT height) {
  Picture picture{int(width), int(height), std::vector<uint8_t>(size_t(width) * height * 3)};
  for (size_t i = 0; i < picture.bgr.size(); i += 3) {
    picture.bgr[i] = rgb[i + 2];
    picture.bgr[i + 1] = rgb[i + 1];
    picture.bgr[i + 2] = rgb[i];
  }
  return picture;
}

class JpegExportTest : public pv::test::CStoreFixture {
 protected:
  JpegExportTest() : CStoreFixture("jpeg-export") {}

  // Stores the picture as frame 0 of slot 0 and saves it as `name`; the result of SaveJPEGFile.
  int Save(const Picture& picture, const std::string& name) {
    if (store_->SetFrameFromData(picture.width, picture.height, picture.bgr.data(), kFrameSlot, 0) != 1) return -1;
    FrameTable* table = store_->GetFrameTable(kFrameSlot);
    const std::vector<uint8_t> buffer = FrameBufferOf(picture, *table);
    return store_->SaveJPEGFile(buffer.data(), table, dir_.File(name).c_str());
  }

  // The file through JpegFile's reader; an empty picture when it fails.
  Picture ReadBack(const std::string& name) {
    UINT width = 0;
    UINT height = 0;
    CBytes rgb(JpegFile::ReadJpegToRGB(dir_.File(name).c_str(), &width, &height));
    if (rgb == nullptr) return {};
    return FromRgb(rgb.get(), width, height);
  }

  // The file through the system's picture decoder (the store's load chain).
  Picture Decoded(const std::string& name) {
    if (store_->LoadImageFile(dir_.File(name).c_str(), kReadBackSlot, 0) == nullptr) return {};
    return ReadFrame(store_->GetFrameBitmap(kReadBackSlot, 0));
  }
};

// ---- Saving frames --------------------------------------------------------------------------------

// A 2 x 2 blue frame: the bottom-left pixel decodes blue, not red, by both decoders.
TEST_F(JpegExportTest, BlueFrameDecodesBlue) {
  const Picture blue = pv::test::Painted(2, 2, [](int, int) { return 0x0000FFu; });
  ASSERT_GT(Save(blue, "blue.jpg"), 0);
  const Picture read = ReadBack("blue.jpg");
  ASSERT_EQ(read.width, 2);
  ASSERT_EQ(read.height, 2);
  EXPECT_TRUE(Near(read, 0, 1, 0x0000FF, 12));
  const Picture decoded = Decoded("blue.jpg");
  ASSERT_EQ(decoded.height, 2);
  EXPECT_TRUE(Near(decoded, 0, 1, 0x0000FF, 12));
}

// Four 8 x 8 quadrants, aligned to the chroma blocks: red, green above; blue, white below. At quality
// 90 the middle of each quadrant comes back in its colour, in its place.
TEST_F(JpegExportTest, QuadrantsComeBackUprightAndInTheirColours) {
  ASSERT_EQ(store_->SetJPEGQuality(90), 50);
  const Picture quadrants = pv::test::Painted(16, 16, [](int x, int y) {
    if (y < 8) return x < 8 ? 0xFF0000u : 0x00FF00u;
    return x < 8 ? 0x0000FFu : 0xFFFFFFu;
  });
  const int size = Save(quadrants, "quadrants.jpg");
  const std::vector<uint8_t> file = ReadBytes(dir_.File("quadrants.jpg"));
  EXPECT_EQ(size_t(size), file.size()) << "the result is the file's size";
  const FrameMarker frame = FrameOf(file);
  EXPECT_TRUE(frame.baseline);
  EXPECT_EQ(frame.width, 16);
  EXPECT_EQ(frame.height, 16);
  EXPECT_EQ(frame.components, 3);
  ASSERT_GE(file.size(), 2u);
  EXPECT_EQ(file[file.size() - 2], 0xFF);
  EXPECT_EQ(file.back(), 0xD9) << "ends with EOI";

  // libjpeg's smooth chroma upsampling keeps the colours within 24; the system decoder of Windows may
  // upsample more coarsely, but still tells red from blue and top from bottom.
  const struct {
    const char* decoder;
    Picture read;
    int tolerance;
  } reads[] = {{"JpegFile", ReadBack("quadrants.jpg"), 24}, {"system", Decoded("quadrants.jpg"), 64}};
  for (const auto& r : reads) {
    SCOPED_TRACE(r.decoder);
    ASSERT_EQ(r.read.width, 16);
    ASSERT_EQ(r.read.height, 16);
    EXPECT_TRUE(Near(r.read, 3, 3, 0xFF0000, r.tolerance));
    EXPECT_TRUE(Near(r.read, 12, 3, 0x00FF00, r.tolerance));
    EXPECT_TRUE(Near(r.read, 3, 12, 0x0000FF, r.tolerance));
    EXPECT_TRUE(Near(r.read, 12, 12, 0xFFFFFF, r.tolerance));
  }
}

// Widths whose rows are padded (5 x 3: 15 of 16 bytes) keep their size; the padding is not read.
TEST_F(JpegExportTest, PaddedRowsKeepTheFramesSize) {
  const Picture grey = pv::test::Painted(5, 3, [](int, int) { return 0x808080u; });
  ASSERT_GT(Save(grey, "padded.jpg"), 0);
  const Picture read = ReadBack("padded.jpg");
  ASSERT_EQ(read.width, 5);
  ASSERT_EQ(read.height, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_TRUE(Near(read, x, y, 0x808080, 4));
  }
}

// The file that the plain copy of the rows gives: the frame buffer stripped of its padding, flipped
// and swapped to red, green, blue by JpegFile's own steps, then written by RGBToJpegFile.
std::vector<uint8_t> FileOfTheCopy(const std::vector<uint8_t>& buffer, const FrameTable& table, int quality,
                                   const std::string& path) {
  const UINT width = UINT(table.header->bmiHeader.biWidth);
  const UINT height = UINT(table.header->bmiHeader.biHeight);
  CBytes rgb(JpegFile::StripRowPadding(buffer.data(), width, UINT(table.stride), height));
  if (rgb == nullptr || !JpegFile::FlipRows(rgb.get(), width * 3, height) ||
      !JpegFile::SwapRedAndBlue(rgb.get(), width, height) ||
      !JpegFile::RGBToJpegFile(path.c_str(), rgb.get(), width, height, TRUE, quality)) {
    return {};
  }
  return ReadBytes(path);
}

struct SameBytesCase {
  const char* label;
  int width;
  int height;
  int quality;
};

void PrintTo(const SameBytesCase& c, std::ostream* os) { *os << c.label; }

class JpegSameBytes : public JpegExportTest, public testing::WithParamInterface<SameBytesCase> {};

// Padded and unpadded rows; heights of one band, of several bands and a short last one (a row of
// 300 pixels is 900 bytes: 288 rows a band), and of an MCU row that the bands split.
INSTANTIATE_TEST_SUITE_P(Frames, JpegSameBytes,
                         testing::Values(SameBytesCase{"OnePixel", 1, 1, 50}, SameBytesCase{"Padded5x3", 5, 3, 90},
                                         SameBytesCase{"Unpadded4x17", 4, 17, 50},
                                         SameBytesCase{"ThreeBands300x700", 300, 700, 50},
                                         SameBytesCase{"Quality0_33x33", 33, 33, 0}),
                         [](const testing::TestParamInfo<SameBytesCase>& info) { return info.param.label; });

// SaveJPEGFile over the frame buffer and SaveFrame over the bitmap write, byte for byte, the file of
// the copy that is no longer made.
TEST_P(JpegSameBytes, AsTheCopyOfTheRowsGives) {
  const SameBytesCase& c = GetParam();
  const Picture picture = pv::test::Painted(c.width, c.height, [](int x, int y) {
    return (uint32_t((x * 7919 + y * 104729) * 2654435761u) & 0xFFFFFFu) ^ uint32_t(x * 3 + y * 5);
  });
  ASSERT_EQ(store_->SetFrameFromData(c.width, c.height, picture.bgr.data(), kFrameSlot, 0), 1);
  store_->SetJPEGQuality(c.quality);
  FrameTable* table = store_->GetFrameTable(kFrameSlot);
  const std::vector<uint8_t> buffer = FrameBufferOf(picture, *table);
  const std::vector<uint8_t> expected = FileOfTheCopy(buffer, *table, c.quality, dir_.File("copy.jpg"));
  ASSERT_FALSE(expected.empty());

  const int fromBuffer = store_->SaveJPEGFile(buffer.data(), table, dir_.File("buffer.jpg").c_str());
  EXPECT_EQ(size_t(fromBuffer), expected.size());
  EXPECT_TRUE(ReadBytes(dir_.File("buffer.jpg")) == expected) << "SaveJPEGFile";
  const int fromFrame = store_->SaveFrame(dir_.File("frame.jpg").c_str(), kSaveJPEG, kFrameSlot, 0);
  EXPECT_EQ(size_t(fromFrame), expected.size());
  EXPECT_TRUE(ReadBytes(dir_.File("frame.jpg")) == expected) << "SaveFrame";
}

// The rows are read out of the bitmap as the header lays them out: a table whose stride says 15
// bytes for the 16 of a 5-pixel row gives the frame's own file, and nothing is read or written past
// the rows read.
TEST_F(JpegExportTest, SaveFrameReadsRowsOfTheHeadersLayout) {
  const Picture picture = pv::test::Painted(5, 40, [](int x, int y) { return uint32_t(x * 50 + y * 6000); });
  ASSERT_EQ(store_->SetFrameFromData(5, 40, picture.bgr.data(), kFrameSlot, 0), 1);
  FrameTable* table = store_->GetFrameTable(kFrameSlot);
  ASSERT_EQ(table->stride, 16);
  ASSERT_GT(store_->SaveFrame(dir_.File("own.jpg").c_str(), kSaveJPEG, kFrameSlot, 0), 0);
  table->stride = 15;
  ASSERT_GT(store_->SaveFrame(dir_.File("forged.jpg").c_str(), kSaveJPEG, kFrameSlot, 0), 0);
  table->stride = 16;
  EXPECT_TRUE(ReadBytes(dir_.File("forged.jpg")) == ReadBytes(dir_.File("own.jpg")));
}

// SaveFrame reads the rows a band at a time: the first band unread is a frame that cannot be read
// (0, code 0, no file), a later one a write that failed (23, the file as far as it went).
TEST_F(JpegExportTest, SaveFrameOfUnreadableRows) {
  PV_NEEDS_PROBES();
  const Picture picture = pv::test::Painted(300, 700, [](int x, int y) { return uint32_t(x * 40 + y * 9000); });
  ASSERT_EQ(store_->SetFrameFromData(300, 700, picture.bgr.data(), kFrameSlot, 0), 1);
  const struct {
    const char* label;
    unsigned skip;
    int32_t code;
  } cases[] = {{"FirstBand", 0, 0}, {"SecondBand", 1, 23}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir_.File(std::string(c.label) + ".jpg");
    PvInjectFault("GetDIBits", c.skip, 1);
    store_->lastError = kUntouched;
    EXPECT_EQ(store_->SaveFrame(path.c_str(), kSaveJPEG, kFrameSlot, 0), 0);
    PvClearFaults();
    EXPECT_EQ(store_->lastError, c.code);
    EXPECT_FALSE(fs::exists(path)) << "a failed save leaves no file";
  }
}

struct QualityCase {
  const char* label;
  int32_t quality;
  int32_t result;  // the previous quality, or -1
  int32_t after;   // jpegQuality afterwards
  int32_t code;    // lastError afterwards
};

void PrintTo(const QualityCase& c, std::ostream* os) { *os << c.label; }

class JpegQuality : public JpegExportTest, public testing::WithParamInterface<QualityCase> {};

INSTANTIATE_TEST_SUITE_P(Values, JpegQuality,
                         testing::Values(QualityCase{"Above100", 101, -1, 50, 5},
                                         QualityCase{"Negative", -1, -1, 50, 5},
                                         QualityCase{"Zero", 0, 50, 0, kUntouched},
                                         QualityCase{"Hundred", 100, 50, 100, kUntouched},
                                         QualityCase{"Same", 50, 50, 50, kUntouched}),
                         [](const testing::TestParamInfo<QualityCase>& info) { return info.param.label; });

TEST_P(JpegQuality, SetterRefusesOutsideZeroToHundred) {
  const QualityCase& c = GetParam();
  store_->lastError = kUntouched;
  EXPECT_EQ(store_->SetJPEGQuality(c.quality), c.result);
  EXPECT_EQ(store_->jpegQuality, c.after);
  EXPECT_EQ(store_->lastError, c.code);
}

// The setting reaches the file: quality 0 (which the library takes as 1) writes a much smaller file
// of a busy picture than quality 100, and both decode.
TEST_F(JpegExportTest, QualityOfTheStoreIsTheQualityOfTheFile) {
  const Picture busy = pv::test::Painted(32, 32, [](int x, int y) { return uint32_t((x * 7919 + y * 104729) * 2654435761u) & 0xFFFFFFu; });
  ASSERT_EQ(store_->SetJPEGQuality(0), 50);
  const int low = Save(busy, "low.jpg");
  ASSERT_EQ(store_->SetJPEGQuality(100), 0);
  const int high = Save(busy, "high.jpg");
  ASSERT_GT(low, 0);
  EXPECT_LT(low * 2, high);
  EXPECT_EQ(ReadBack("low.jpg").width, 32);
  EXPECT_EQ(ReadBack("high.jpg").width, 32);
}

// ---- Failures of the save -------------------------------------------------------------------------

TEST_F(JpegExportTest, PathInAMissingDirectoryFailsWith23AndTellsTheDebugger) {
  pv::test::CDebugOutputCapture debug;
  const Picture picture = pv::test::Painted(2, 2, [](int, int) { return 0x123456u; });
  const std::string path = dir_.File("missing/frame.jpg");
  EXPECT_EQ(Save(picture, "missing/frame.jpg"), 0);
  EXPECT_EQ(store_->lastError, 23);
  if (pv::test::kDebugOutputKept) {
    EXPECT_EQ(debug.Text(), "JpegFile :\nCan't open " + path + "\n");
  }
}

enum class Spoil { kNullBuffer, kNullPath, kStrideShorterThanRow, kImageSizeShort, kNullTable, kNoHeader };

struct SaveRefusalCase {
  const char* label;
  Spoil spoil;
  int32_t code;  // lastError afterwards
};

void PrintTo(const SaveRefusalCase& c, std::ostream* os) { *os << c.label; }

class JpegSaveRefusals : public JpegExportTest, public testing::WithParamInterface<SaveRefusalCase> {};

// No copy of the rows (14) when there is nothing to copy or the table's rows do not fit its buffer;
// the write fails (23) without a path; nothing to save at all without a table or a header.
INSTANTIATE_TEST_SUITE_P(Arguments, JpegSaveRefusals,
                         testing::Values(SaveRefusalCase{"NullBuffer", Spoil::kNullBuffer, 14},
                                         SaveRefusalCase{"StrideShorterThanARow", Spoil::kStrideShorterThanRow, 14},
                                         SaveRefusalCase{"ImageSizeShorterThanTheRows", Spoil::kImageSizeShort, 14},
                                         SaveRefusalCase{"NullPath", Spoil::kNullPath, 23},
                                         SaveRefusalCase{"NullTable", Spoil::kNullTable, kUntouched},
                                         SaveRefusalCase{"TableWithoutHeader", Spoil::kNoHeader, kUntouched}),
                         [](const testing::TestParamInfo<SaveRefusalCase>& info) { return info.param.label; });

TEST_P(JpegSaveRefusals, ReturnsZeroWithItsCodeAndMakesNoFile) {
  const Picture picture = pv::test::Painted(5, 3, [](int x, int y) { return uint32_t(x * 40 + y * 9000); });
  ASSERT_EQ(store_->SetFrameFromData(5, 3, picture.bgr.data(), kFrameSlot, 0), 1);
  FrameTable table = *store_->GetFrameTable(kFrameSlot);  // a copy that the case may spoil
  const std::vector<uint8_t> buffer = FrameBufferOf(picture, table);
  const BYTE* bytes = buffer.data();
  FrameTable* tableArg = &table;
  const std::string path = dir_.File("refused.jpg");
  const char* pathArg = path.c_str();
  switch (GetParam().spoil) {
    case Spoil::kNullBuffer:
      bytes = nullptr;
      break;
    case Spoil::kNullPath:
      pathArg = nullptr;
      break;
    case Spoil::kStrideShorterThanRow:
      table.stride = 5 * 3 - 1;
      table.imageSize = table.stride * 3;
      break;
    case Spoil::kImageSizeShort:
      table.imageSize -= 1;
      break;
    case Spoil::kNullTable:
      tableArg = nullptr;
      break;
    case Spoil::kNoHeader:
      tableArg = store_->GetFrameTable(3);  // an empty slot
      break;
  }
  store_->lastError = kUntouched;
  EXPECT_EQ(store_->SaveJPEGFile(bytes, tableArg, pathArg), 0);
  EXPECT_EQ(store_->lastError, GetParam().code);
  EXPECT_FALSE(fs::exists(path));
}

// The library refuses a side over 65500 pixels when compression starts, after the file was made: the
// write ends through the error exit, without a message box, and leaves the (empty) file. Everything
// the write made is released (the sanitizer's leak check), the gray copy too.
// The store's save leaves no file where there was none; JpegFile alone writes where it is told.
TEST_F(JpegExportTest, LibraryErrorAfterTheFileWasMadeFailsWith23) {
  constexpr int kWidth = 65501;
  const Picture wide = pv::test::Painted(kWidth, 1, [](int x, int) { return uint32_t(x) & 0xFFFFFFu; });
  PvResetCallCounts();
  ASSERT_EQ(Save(wide, "wide.jpg"), 0);
  EXPECT_EQ(store_->lastError, 23);
  EXPECT_FALSE(fs::exists(dir_.File("wide.jpg")));

  const std::vector<uint8_t> rgb = RgbOf(wide);
  EXPECT_EQ(JpegFile::RGBToJpegFile(dir_.File("wide-gray.jpg").c_str(), rgb.data(), kWidth, 1, FALSE, 75), FALSE);
  EXPECT_TRUE(fs::exists(dir_.File("wide-gray.jpg")));
  EXPECT_EQ(PvCallCount("MessageBoxA"), 0u) << "an error shows no box";
}

// ---- RGBToJpegFile and ReadJpegToRGB --------------------------------------------------------------

// A smooth picture: gradients that a JPEG keeps well.
Picture Smooth(int width, int height) {
  return pv::test::Painted(width, height, [=](int x, int y) {
    return uint32_t(x * 255 / (width - 1)) << 16 | uint32_t(y * 255 / (height - 1)) << 8 |
           uint32_t((x + y) * 255 / (width + height - 2));
  });
}

TEST_F(JpegExportTest, ColourFileReadsBackCloseToItsPicture) {
  const Picture smooth = Smooth(40, 24);
  const std::vector<uint8_t> rgb = RgbOf(smooth);
  ASSERT_EQ(JpegFile::RGBToJpegFile(dir_.File("colour.jpg").c_str(), rgb.data(), 40, 24, TRUE, 90), TRUE);
  EXPECT_EQ(FrameOf(ReadBytes(dir_.File("colour.jpg"))).components, 3);
  UINT width = kUntouched;
  UINT height = kUntouched;
  CBytes read(JpegFile::ReadJpegToRGB(dir_.File("colour.jpg").c_str(), &width, &height));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(width, 40u);
  EXPECT_EQ(height, 24u);
  EXPECT_TRUE(pv::test::SamePixels(smooth, FromRgb(read.get(), width, height), 12));
}

// A gray file is written from the gray values 0.587 G + 0.299 R + 0.114 B, and read back as three
// equal bytes a pixel.
TEST_F(JpegExportTest, GrayFileReadsBackAsThreeEqualBytes) {
  const Picture smooth = Smooth(24, 16);
  const std::vector<uint8_t> rgb = RgbOf(smooth);
  ASSERT_EQ(JpegFile::RGBToJpegFile(dir_.File("gray.jpg").c_str(), rgb.data(), 24, 16, FALSE, 95), TRUE);
  EXPECT_EQ(FrameOf(ReadBytes(dir_.File("gray.jpg"))).components, 1);
  UINT width = 0;
  UINT height = 0;
  CBytes read(JpegFile::ReadJpegToRGB(dir_.File("gray.jpg").c_str(), &width, &height));
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(width, 24u);
  ASSERT_EQ(height, 16u);
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    const BYTE* p = read.get() + i * 3;
    ASSERT_EQ(p[0], p[1]) << "pixel " << i;
    ASSERT_EQ(p[0], p[2]) << "pixel " << i;
    const uint8_t* s = &rgb[i * 3];
    const int gray = int(0.587 * s[1] + 0.299 * s[0] + 0.114 * s[2]);
    EXPECT_NEAR(p[0], gray, 6) << "pixel " << i;
  }
}

struct WriteRefusalCase {
  const char* label;
  bool nullData;
  UINT width;
  UINT height;
  bool nullPath;
};

void PrintTo(const WriteRefusalCase& c, std::ostream* os) { *os << c.label; }

class JpegWriteRefusals : public JpegExportTest, public testing::WithParamInterface<WriteRefusalCase> {};

INSTANTIATE_TEST_SUITE_P(Arguments, JpegWriteRefusals,
                         testing::Values(WriteRefusalCase{"NullData", true, 2, 2, false},
                                         WriteRefusalCase{"WidthZero", false, 0, 2, false},
                                         WriteRefusalCase{"HeightZero", false, 2, 0, false},
                                         WriteRefusalCase{"NullPath", false, 2, 2, true}),
                         [](const testing::TestParamInfo<WriteRefusalCase>& info) { return info.param.label; });

TEST_P(JpegWriteRefusals, ReturnZeroAndMakeNoFile) {
  const WriteRefusalCase& c = GetParam();
  const std::vector<uint8_t> rgb(12, 0x40);
  const std::string path = dir_.File("refused.jpg");
  for (BOOL colour : {TRUE, FALSE}) {
    EXPECT_EQ(JpegFile::RGBToJpegFile(c.nullPath ? nullptr : path.c_str(), c.nullData ? nullptr : rgb.data(), c.width,
                                      c.height, colour, 75),
              FALSE);
  }
  EXPECT_FALSE(fs::exists(path));
}

// A directory cannot be opened as a file either.
TEST_F(JpegExportTest, ReadingAMissingFileOrADirectoryTellsTheDebugger) {
  for (const std::string& path : {dir_.File("absent.jpg"), dir_.Path().string()}) {
    SCOPED_TRACE(path);
    pv::test::CDebugOutputCapture debug;
    UINT width = kUntouched;
    UINT height = kUntouched;
    EXPECT_EQ(JpegFile::ReadJpegToRGB(path.c_str(), &width, &height), nullptr);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
    EXPECT_EQ(JpegFile::ReadJpegToRGB(nullptr, &width, &height), nullptr);
    EXPECT_EQ(JpegFile::ReadJpegToRGB(path.c_str(), nullptr, &height), nullptr);
    if (pv::test::kDebugOutputKept) {
      EXPECT_EQ(debug.Text(), "JPEG :\nCan't open " + path + "\n");
    }
  }
}

// A file that is no JPEG ends in the library's error exit: null, size 0, no box.
TEST_F(JpegExportTest, ReadingAForeignFileFailsQuietly) {
  const Picture picture = pv::test::Painted(4, 4, [](int, int) { return 0x336699u; });
  ASSERT_TRUE(pv::test::WriteBytes(dir_.File("picture.png"), pv::test::PngBytes(picture)));
  ASSERT_TRUE(pv::test::WriteBytes(dir_.File("empty.jpg"), {}));
  PvResetCallCounts();
  for (const char* name : {"picture.png", "empty.jpg"}) {
    SCOPED_TRACE(name);
    UINT width = kUntouched;
    UINT height = kUntouched;
    EXPECT_EQ(JpegFile::ReadJpegToRGB(dir_.File(name).c_str(), &width, &height), nullptr);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
  }
  EXPECT_EQ(PvCallCount("MessageBoxA"), 0u) << "an error shows no box";
}

// A header of a few bytes that claims 60000 x 60000 pixels gets no 10 GB buffer: the reader refuses
// a picture of more than 2^27 pixels as a buffer it cannot have.
TEST_F(JpegExportTest, AHugeClaimedSizeIsRefusedBeforeAnyBuffer) {
  pv::test::CDebugOutputCapture debug;
  std::vector<uint8_t> file = pv::test::JpegBytes(Smooth(8, 8), 90);
  size_t sof = 0;
  while (sof + 9 < file.size() && !(file[sof] == 0xFF && file[sof + 1] == 0xC0)) ++sof;
  ASSERT_LT(sof + 9, file.size()) << "baseline frame header";
  // Marker (2), length (2), precision (1), then height and width, big-endian.
  for (size_t at : {sof + 5, sof + 7}) {
    file[at] = 60000 >> 8;
    file[at + 1] = 60000 & 0xFF;
  }
  ASSERT_TRUE(pv::test::WriteBytes(dir_.File("huge.jpg"), file));
  UINT width = kUntouched;
  UINT height = kUntouched;
  EXPECT_EQ(JpegFile::ReadJpegToRGB(dir_.File("huge.jpg").c_str(), &width, &height), nullptr);
  EXPECT_EQ(width, 0u);
  EXPECT_EQ(height, 0u);
  if (pv::test::kDebugOutputKept) {
    EXPECT_EQ(debug.Text(), "JpegFile :\nOut of memory");
  }
}

// A file cut short in its scan is read to the end with the library's warning, which shows the
// "JPEG Error" box once. (Skipped where the box would wait for a user.)
TEST_F(JpegExportTest, TruncatedFileWarnsOnceAndKeepsItsSize) {
  PV_NEEDS_PROBES();
  const Picture smooth = Smooth(64, 64);
  std::vector<uint8_t> file = pv::test::JpegBytes(smooth, 90);
  file.resize(file.size() / 2);
  ASSERT_TRUE(pv::test::WriteBytes(dir_.File("cut.jpg"), file));
  PvResetCallCounts();
  UINT width = 0;
  UINT height = 0;
  testing::internal::CaptureStderr();
  CBytes read(JpegFile::ReadJpegToRGB(dir_.File("cut.jpg").c_str(), &width, &height));
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(width, 64u);
  EXPECT_EQ(height, 64u);
  EXPECT_EQ(PvCallCount("MessageBoxA"), 1u);
  EXPECT_EQ(said.rfind("JPEG Error: ", 0), 0u) << said;
}

// ---- Buffer steps ---------------------------------------------------------------------------------

struct FlipCase {
  const char* label;
  UINT rowBytes;
  std::vector<uint8_t> before;
  std::vector<uint8_t> after;
};

void PrintTo(const FlipCase& c, std::ostream* os) { *os << c.label; }

class JpegFlipRows : public testing::TestWithParam<FlipCase> {};

INSTANTIATE_TEST_SUITE_P(Heights, JpegFlipRows,
                         testing::Values(FlipCase{"One", 5, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
                                         FlipCase{"Two", 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {6, 7, 8, 9, 10, 1, 2, 3, 4, 5}},
                                         FlipCase{"Three", 2, {1, 2, 3, 4, 5, 6}, {5, 6, 3, 4, 1, 2}},
                                         FlipCase{"Four", 1, {1, 2, 3, 4}, {4, 3, 2, 1}}),
                         [](const testing::TestParamInfo<FlipCase>& info) { return info.param.label; });

TEST_P(JpegFlipRows, TurnsTheRowsUpsideDown) {
  const FlipCase& c = GetParam();
  std::vector<uint8_t> buffer = c.before;
  EXPECT_EQ(JpegFile::FlipRows(buffer.data(), c.rowBytes, UINT(buffer.size() / c.rowBytes)), TRUE);
  EXPECT_EQ(buffer, c.after);
}

TEST(JpegBufferSteps, NullBuffersAndSizesThatDoNotFitAreRefused) {
  std::vector<uint8_t> buffer(12, 7);
  UINT rowBytes = kUntouched;
  EXPECT_EQ(JpegFile::FlipRows(nullptr, 3, 2), FALSE);
  EXPECT_EQ(JpegFile::SwapRedAndBlue(nullptr, 2, 2), FALSE);
  EXPECT_EQ(JpegFile::ConvertToGray(nullptr, 2, 2), FALSE);
  EXPECT_EQ(JpegFile::StripRowPadding(nullptr, 1, 4, 2), nullptr);
  EXPECT_EQ(JpegFile::AddRowPadding(nullptr, 1, 2, &rowBytes), nullptr);
  EXPECT_EQ(JpegFile::AddRowPadding(buffer.data(), 1, 2, nullptr), nullptr);
  // Rows shorter than 3 * width bytes would overlap their neighbours.
  EXPECT_EQ(JpegFile::StripRowPadding(buffer.data(), 2, 5, 2), nullptr);
  // width * height * 3 past what any address space holds: refused before anything is touched.
  EXPECT_EQ(JpegFile::SwapRedAndBlue(buffer.data(), UINT_MAX, UINT_MAX), FALSE);
  EXPECT_EQ(JpegFile::ConvertToGray(buffer.data(), UINT_MAX, UINT_MAX), FALSE);
  EXPECT_EQ(JpegFile::StripRowPadding(buffer.data(), UINT_MAX / 2, UINT_MAX, UINT_MAX), nullptr);
  EXPECT_EQ(rowBytes, UINT(kUntouched));
  EXPECT_EQ(buffer, std::vector<uint8_t>(12, 7));
}

struct PaddingCase {
  const char* label;
  UINT width;
  UINT paddedRowBytes;
};

void PrintTo(const PaddingCase& c, std::ostream* os) { *os << c.label; }

class JpegRowPadding : public testing::TestWithParam<PaddingCase> {};

INSTANTIATE_TEST_SUITE_P(Widths, JpegRowPadding,
                         testing::Values(PaddingCase{"One", 1, 4}, PaddingCase{"Two", 2, 8}, PaddingCase{"Three", 3, 12},
                                         PaddingCase{"Four", 4, 12}, PaddingCase{"Five", 5, 16}),
                         [](const testing::TestParamInfo<PaddingCase>& info) { return info.param.label; });

// AddRowPadding pads 3 x 2 rows to the 24-bit stride, with zero padding; StripRowPadding takes the
// padding away again.
TEST_P(JpegRowPadding, AddAndStripAreInverse) {
  const PaddingCase& c = GetParam();
  constexpr UINT kHeight = 2;
  std::vector<uint8_t> rows(size_t(c.width) * 3 * kHeight);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i + 1);
  UINT rowBytes = 0;
  CBytes padded(JpegFile::AddRowPadding(rows.data(), c.width, kHeight, &rowBytes));
  ASSERT_NE(padded, nullptr);
  ASSERT_EQ(rowBytes, c.paddedRowBytes);
  std::vector<uint8_t> expected;
  for (UINT y = 0; y < kHeight; ++y) {
    expected.insert(expected.end(), rows.begin() + y * c.width * 3, rows.begin() + (y + 1) * c.width * 3);
    expected.resize(size_t(y + 1) * rowBytes, 0);
  }
  EXPECT_EQ(std::vector<uint8_t>(padded.get(), padded.get() + size_t(rowBytes) * kHeight), expected);

  CBytes stripped(JpegFile::StripRowPadding(padded.get(), c.width, rowBytes, kHeight));
  ASSERT_NE(stripped, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(stripped.get(), stripped.get() + rows.size()), rows);
}

// A source row longer than needed: only the first 3 * width bytes of each are kept.
TEST(JpegBufferSteps, StripKeepsTheFirstBytesOfEachRow) {
  const std::vector<uint8_t> source = {1, 2, 3, 4, 5, 6, 90, 91, 92, 93,  // two pixels, four bytes beyond
                                       7, 8, 9, 10, 11, 12, 94, 95, 96, 97};
  CBytes out(JpegFile::StripRowPadding(source.data(), 2, 10, 2));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(out.get(), out.get() + 12), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(JpegBufferSteps, SwapRedAndBlueExchangesTheOuterBytesOfEveryPixel) {
  std::vector<uint8_t> buffer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};  // 3 x 2
  EXPECT_EQ(JpegFile::SwapRedAndBlue(buffer.data(), 3, 2), TRUE);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 18, 17, 16}));
}

// 0.299 R + 0.587 G + 0.114 B, truncated (not rounded): 1,1,1 gives 0 and 128,128,128 gives 127.
TEST(JpegBufferSteps, ConvertToGrayTruncatesTheWeightedSum) {
  struct {
    uint8_t r, g, b, gray;
  } const pixels[] = {{255, 0, 0, 76},     {0, 255, 0, 149},     {0, 0, 255, 29},  {255, 255, 255, 255},
                      {10, 20, 30, 18},     {100, 150, 200, 140}, {1, 1, 1, 0},     {128, 128, 128, 127},
                      {0, 0, 0, 0}};
  std::vector<uint8_t> buffer;
  for (const auto& p : pixels) buffer.insert(buffer.end(), {p.r, p.g, p.b});
  EXPECT_EQ(JpegFile::ConvertToGray(buffer.data(), UINT(std::size(pixels)), 1), TRUE);
  for (size_t i = 0; i < std::size(pixels); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(buffer[i * 3], pixels[i].gray);
    EXPECT_EQ(buffer[i * 3 + 1], pixels[i].gray);
    EXPECT_EQ(buffer[i * 3 + 2], pixels[i].gray);
  }
}

}  // namespace
