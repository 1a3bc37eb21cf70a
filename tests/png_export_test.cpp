// The PNG export: the file's chunks (IHDR of 8-bit RGB, sBIT 8,8,8, nothing else ancillary), the rows
// top first and blue, green, red turned into red, green, blue, read back by libpng and by the module's
// own loader; the size returned; the refusals, which leave the code alone and, before the file is
// made, touch nothing; a library error after the file was made.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/export_frame.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/png_reference.h"
#include "tests/support/store_fixture.h"

namespace {

namespace fs = std::filesystem;

using Picture = pv::test::BgrPicture;
using pv::test::FrameBufferOf;
using pv::test::ReadFrame;
using pv::test::SamePixels;

constexpr int32_t kUntouched = 77;
constexpr int kFrameSlot = 0;
constexpr int kReadBackSlot = 2;

// Every pixel different from its neighbours in every channel.
Picture Distinct(int width, int height) {
  return pv::test::Painted(width, height, [](int x, int y) {
    return uint32_t(((x * 53 + y * 17 + 1) & 0xFF) << 16 | ((x * 29 + y * 71 + 5) & 0xFF) << 8 |
                    ((x * 11 + y * 101 + 9) & 0xFF));
  });
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t U32BE(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

// The chunks of a PNG file in order; empty when the signature or a chunk's length is wrong.
std::vector<Chunk> ChunksOf(const std::vector<uint8_t>& file) {
  static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) return {};
  std::vector<Chunk> chunks;
  size_t at = 8;
  while (at + 12 <= file.size()) {
    const uint32_t length = U32BE(&file[at]);
    if (length > file.size() - at - 12) return {};
    chunks.push_back({std::string(file.begin() + at + 4, file.begin() + at + 8),
                      std::vector<uint8_t>(file.begin() + at + 8, file.begin() + at + 8 + length)});
    at += 12 + length;
  }
  if (at != file.size()) return {};
  return chunks;
}

// The module's PNG loader passes every sample through 255 * (v * k), k the double nearest 1/255,
// truncated: a few values come back one lower. The volatile stores keep x87 intermediates out.
Picture ThroughLoaderCurve(Picture picture) {
  for (uint8_t& v : picture.bgr) {
    const volatile double product = v * (1.0 / 255.0);
    const volatile double curved = 255.0 * product;
    v = uint8_t(curved);
  }
  return picture;
}

class PngExportTest : public pv::test::CStoreFixture {
 protected:
  PngExportTest() : CStoreFixture("png-export") {}

  // Stores the picture as frame 0 of slot 0 and saves it as `name`; the result of SavePNGFile.
  int Save(const Picture& picture, const std::string& name) {
    if (store_->SetFrameFromData(picture.width, picture.height, picture.bgr.data(), kFrameSlot, 0) != 1) return -1;
    FrameTable* table = store_->GetFrameTable(kFrameSlot);
    const std::vector<uint8_t> buffer = FrameBufferOf(picture, *table);
    return store_->SavePNGFile(buffer.data(), table, dir_.File(name).c_str());
  }
};

// ---- What the file holds --------------------------------------------------------------------------

TEST_F(PngExportTest, OnePixelComesBackAsRedGreenBlue) {
  const Picture picture{1, 1, {10, 20, 30}};  // blue 10, green 20, red 30
  ASSERT_GT(Save(picture, "one.png"), 0);
  pv::test::RgbaImage read;
  ASSERT_TRUE(pv::test::ReadPngReference(dir_.File("one.png"), &read));
  ASSERT_EQ(read.width, 1);
  ASSERT_EQ(read.height, 1);
  EXPECT_EQ(read.At(0, 0)[0], 30);  // red
  EXPECT_EQ(read.At(0, 0)[1], 20);  // green
  EXPECT_EQ(read.At(0, 0)[2], 10);  // blue
}

TEST_F(PngExportTest, TopRowOfTheFrameIsTheFirstRowOfTheFile) {
  // Top row red, bottom row green; the frame buffer holds the green row first.
  const Picture picture = pv::test::Painted(3, 2, [](int, int y) { return y == 0 ? 0xFF0000u : 0x00FF00u; });
  ASSERT_GT(Save(picture, "rows.png"), 0);
  pv::test::RgbaImage read;
  ASSERT_TRUE(pv::test::ReadPngReference(dir_.File("rows.png"), &read));
  ASSERT_EQ(read.height, 2);
  EXPECT_EQ(read.At(0, 0)[0], 255);  // red on top
  EXPECT_EQ(read.At(0, 0)[1], 0);
  EXPECT_EQ(read.At(0, 1)[0], 0);
  EXPECT_EQ(read.At(0, 1)[1], 255);  // green below
}

struct SizeCase {
  const char* label;
  int width;
  int height;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.label; }

class PngExportSizes : public PngExportTest, public testing::WithParamInterface<SizeCase> {};

// Widths 1 to 5 give every padding of a row (stride 4, 8, 12, 12, 16); a wider picture fills more than
// one filter block of the library.
INSTANTIATE_TEST_SUITE_P(Frames, PngExportSizes,
                         testing::Values(SizeCase{"1x1", 1, 1}, SizeCase{"2x2", 2, 2}, SizeCase{"3x2", 3, 2},
                                         SizeCase{"4x1", 4, 1}, SizeCase{"5x3", 5, 3}, SizeCase{"1x5", 1, 5},
                                         SizeCase{"97x61", 97, 61}),
                         [](const testing::TestParamInfo<SizeCase>& info) { return std::string("Frame") + info.param.label; });

TEST_P(PngExportSizes, ChunksAreHeaderSignificantBitsDataAndEnd) {
  const SizeCase& c = GetParam();
  const int size = Save(Distinct(c.width, c.height), "chunks.png");
  const std::vector<uint8_t> file = ReadBytes(dir_.File("chunks.png"));
  EXPECT_EQ(size_t(size), file.size()) << "the result is the file's size";
  const std::vector<Chunk> chunks = ChunksOf(file);
  ASSERT_GE(chunks.size(), 4u);
  ASSERT_EQ(chunks.front().type, "IHDR");
  const std::vector<uint8_t>& ihdr = chunks.front().data;
  ASSERT_EQ(ihdr.size(), 13u);
  EXPECT_EQ(U32BE(&ihdr[0]), uint32_t(c.width));
  EXPECT_EQ(U32BE(&ihdr[4]), uint32_t(c.height));
  EXPECT_EQ(ihdr[8], 8) << "bit depth";
  EXPECT_EQ(ihdr[9], 2) << "colour type RGB";
  EXPECT_EQ(ihdr[10], 0) << "compression";
  EXPECT_EQ(ihdr[11], 0) << "filter method";
  EXPECT_EQ(ihdr[12], 0) << "no interlacing";
  ASSERT_EQ(chunks[1].type, "sBIT");
  EXPECT_EQ(chunks[1].data, (std::vector<uint8_t>{8, 8, 8}));
  for (size_t i = 2; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i].type, "IDAT") << "chunk " << i;
  EXPECT_EQ(chunks.back().type, "IEND");
}

TEST_P(PngExportSizes, ReadsBackExactThroughLibpngAndTheModulesLoader) {
  const SizeCase& c = GetParam();
  const Picture picture = Distinct(c.width, c.height);
  ASSERT_GT(Save(picture, "back.png"), 0);

  pv::test::RgbaImage read;
  ASSERT_TRUE(pv::test::ReadPngReference(dir_.File("back.png"), &read));
  Picture fromLibpng{read.width, read.height, {}};
  for (int y = 0; y < read.height; ++y) {
    for (int x = 0; x < read.width; ++x) {
      const uint8_t* p = read.At(x, y);
      fromLibpng.bgr.insert(fromLibpng.bgr.end(), {p[2], p[1], p[0]});
      EXPECT_EQ(p[3], 255) << "no alpha at " << x << "," << y;
    }
  }
  EXPECT_TRUE(SamePixels(picture, fromLibpng));

  ASSERT_NE(store_->LoadPNGFile(dir_.File("back.png").c_str(), kReadBackSlot, 0), nullptr);
  EXPECT_TRUE(SamePixels(ThroughLoaderCurve(picture), ReadFrame(store_->GetFrameBitmap(kReadBackSlot, 0))));
  EXPECT_EQ(store_->GetFrameBitmap(1, 0), nullptr) << "an RGB file has no mask";
}

// ---- Refusals and failures ------------------------------------------------------------------------

enum class Spoil { kNullBuffer, kNullTable, kNoHeader, kNullPath, kStrideShorterThanRow, kImageSizeShort };

struct RefusalCase {
  const char* label;
  Spoil spoil;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class PngExportRefusals : public PngExportTest, public testing::WithParamInterface<RefusalCase> {};

INSTANTIATE_TEST_SUITE_P(Arguments, PngExportRefusals,
                         testing::Values(RefusalCase{"NullBuffer", Spoil::kNullBuffer},
                                         RefusalCase{"NullTable", Spoil::kNullTable},
                                         RefusalCase{"TableWithoutHeader", Spoil::kNoHeader},
                                         RefusalCase{"NullPath", Spoil::kNullPath},
                                         RefusalCase{"StrideShorterThanARow", Spoil::kStrideShorterThanRow},
                                         RefusalCase{"ImageSizeShorterThanTheRows", Spoil::kImageSizeShort}),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.label; });

// Refused before any file exists; the code stays as it was.
TEST_P(PngExportRefusals, ReturnsZeroAndMakesNoFile) {
  const Picture picture = Distinct(5, 3);
  ASSERT_EQ(store_->SetFrameFromData(5, 3, picture.bgr.data(), kFrameSlot, 0), 1);
  FrameTable table = *store_->GetFrameTable(kFrameSlot);  // a copy that the case may spoil
  std::vector<uint8_t> buffer = FrameBufferOf(picture, table);
  const BYTE* bytes = buffer.data();
  FrameTable* tableArg = &table;
  const std::string path = dir_.File("refused.png");
  const char* pathArg = path.c_str();
  switch (GetParam().spoil) {
    case Spoil::kNullBuffer:
      bytes = nullptr;
      break;
    case Spoil::kNullTable:
      tableArg = nullptr;
      break;
    case Spoil::kNoHeader:
      tableArg = store_->GetFrameTable(3);  // an empty slot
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
  }
  store_->lastError = kUntouched;
  EXPECT_EQ(store_->SavePNGFile(bytes, tableArg, pathArg), 0);
  EXPECT_EQ(store_->lastError, kUntouched);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(PngExportTest, PathInAMissingDirectoryFailsAndLeavesTheCode) {
  const Picture picture = Distinct(2, 2);
  ASSERT_EQ(store_->SetFrameFromData(2, 2, picture.bgr.data(), kFrameSlot, 0), 1);
  FrameTable* table = store_->GetFrameTable(kFrameSlot);
  const std::vector<uint8_t> buffer = FrameBufferOf(picture, *table);
  store_->lastError = kUntouched;
  EXPECT_EQ(store_->SavePNGFile(buffer.data(), table, dir_.File("missing/frame.png").c_str()), 0);
  EXPECT_EQ(store_->lastError, kUntouched);
}

// libpng refuses a width over its limit of a million pixels when the header is set, after the file
// was created: the write ends through the library's error return, the file stays as far as it was
// written (nothing), and nothing that the write made is left behind (the sanitizer's leak check).
// The new file that the failed save had made is removed again.
TEST_F(PngExportTest, LibraryErrorAfterTheFileWasMadeFailsAndLeavesNoFile) {
  constexpr int32_t kWidth = 1000001;
  const int32_t stride = StrideOf24(kWidth);
  pv::test::COwnTable table(kWidth, 1, stride, stride);
  const std::vector<uint8_t> buffer(size_t(stride), 0x33);
  const std::string path = dir_.File("too-wide.png");
  store_->lastError = kUntouched;
  EXPECT_EQ(store_->SavePNGFile(buffer.data(), table.Get(), path.c_str()), 0);
  EXPECT_EQ(store_->lastError, kUntouched);
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
