// The WBMP and OTA bitmap decoders: the two header layouts and bit orders, the length rules (the
// 8196-byte limit, files one byte short, short headers), width or height 0, table replacement, and the
// wbmp-ota files of the external corpus against their references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/corpus.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/platform_probes.h"
#include "tests/support/store_fixture.h"
#include "tests/support/png_reference.h"

namespace {

namespace fs = std::filesystem;

using Picture = pv::test::BgrPicture;
using pv::test::ReadFrame;
using pv::test::SamePixels;
using pv::test::WriteBytes;

constexpr int32_t kUntouched = 77;


// A black-and-white picture drawn as rows of text: 'W' white, '.' black.
Picture Drawn(const std::vector<std::string>& rows) {
  Picture picture{rows.empty() ? 0 : int(rows[0].size()), int(rows.size()), {}};
  for (const std::string& row : rows) {
    for (char c : row) picture.bgr.insert(picture.bgr.end(), 3, c == 'W' ? 255 : 0);
  }
  return picture;
}

// The header followed by zero bytes up to `size` bytes in all, then the tail.
std::vector<uint8_t> Padded(std::vector<uint8_t> header, size_t size, const std::vector<uint8_t>& tail = {}) {
  header.resize(size, 0);
  header.insert(header.end(), tail.begin(), tail.end());
  return header;
}

enum class Decoder { kWbmp, kOta };

HBITMAP Load(CZBitmapUtil& store, Decoder decoder, const std::string& path, int slot, int index) {
  return decoder == Decoder::kWbmp ? store.LoadWBMPFile(path.c_str(), slot, index)
                                   : store.LoadOTABitmapFile(path.c_str(), slot, index);
}

// A store and a folder of the test's own; nothing may be left behind (CStoreFixture).
class MonoTest : public pv::test::CStoreFixture {
 protected:
  MonoTest() : CStoreFixture("mono-test") {}
};

// ---- Fixtures -------------------------------------------------------------------------------------

struct MonoCase {
  const char* label;
  Decoder decoder;
  std::vector<uint8_t> bytes;
  std::vector<std::string> picture;  // empty: refused with `code`
  int32_t code;
};

void PrintTo(const MonoCase& c, std::ostream* os) { *os << c.label; }

std::vector<std::string> Rows(int width, int height, char c) { return std::vector<std::string>(height, std::string(width, c)); }
std::vector<std::string> WithFirstRow(std::vector<std::string> rows, const std::string& start) {
  rows[0].replace(0, start.size(), start);
  return rows;
}

const std::vector<MonoCase>& MonoCases() {
  static const std::vector<MonoCase> cases = {
      // WBMP: type, fixed header, width, height; a set bit is white.
      {"wbmp_white_over_black", Decoder::kWbmp, {0, 0, 8, 2, 0xFF, 0x00}, {"WWWWWWWW", "........"}, 0},
      // OTA: info field, width, height, depth; a set bit is black.
      {"ota_black_over_white", Decoder::kOta, {0, 8, 2, 1, 0xFF, 0x00}, {"........", "WWWWWWWW"}, 0},
      // Rows of 9 pixels take two bytes; the seven low bits of 0x7F are ignored; row 1 starts at 6.
      {"wbmp_9_wide", Decoder::kWbmp, {0, 0, 9, 2, 0xFF, 0x7F, 0x00, 0x80}, {"WWWWWWWW.", "........W"}, 0},
      // 18 bits in 3 bytes: row 1 starts at the second bit of byte 5 (0xBF = 1011 1111).
      {"ota_9_wide", Decoder::kOta, {0, 9, 2, 1, 0xFF, 0xBF, 0xC0}, {".........", "W........"}, 0},
      {"wbmp_extra_bytes_ignored", Decoder::kWbmp, {0, 0, 8, 1, 0x0F, 1, 2, 3}, {"....WWWW"}, 0},
      {"ota_extra_bytes_ignored", Decoder::kOta, {0, 4, 1, 1, 0x5F, 0xFF}, {"W.W."}, 0},
      // A first byte of 128 or more is the standard's two-byte width, read here as width 129.
      {"wbmp_multibyte_width_read_as_bytes", Decoder::kWbmp, Padded({0, 0, 0x81, 0x01}, 4 + 17),
       Rows(129, 1, '.'), 0},
      // The standard's multi-byte sizes are read so when they and their rows account for the file's
      // length exactly: 0x81 0x48 is 200, 0x64 is 100.
      {"wbmp_standard_200x100", Decoder::kWbmp, Padded({0, 0, 0x81, 0x48, 0x64}, 5 + 25 * 100), Rows(200, 100, '.'),
       0},
      {"wbmp_standard_130x1", Decoder::kWbmp, Padded({0, 0, 0x81, 0x02, 0x01, 0xF0}, 5 + 16, {0xC0}),
       {"WWWW" + std::string(124, '.') + "WW"}, 0},
      // One byte more than the standard reading accounts for: the bytes as they stand, 129 x 72, the
      // rows from offset 4 (0x64 = .WW..W..).
      // A multi-byte integer starts with no zero digit: 80 01 is no standard width of 1, and 128 x 1
      // is read after 4 header bytes (as the module writes it with its setting off).
      {"wbmp_leading_zero_digit_is_no_standard_size", Decoder::kWbmp, Padded({0, 0, 0x80, 0x01, 0x0F}, 20),
       WithFirstRow(Rows(128, 1, '.'), "....WWWW"), 0},
      {"wbmp_standard_one_byte_long_read_as_bytes", Decoder::kWbmp, Padded({0, 0, 0x81, 0x48, 0x64}, 5 + 2500 + 1),
       WithFirstRow(Rows(129, 72, '.'), ".WW..W.."), 0},
      {"wbmp_largest", Decoder::kWbmp, Padded({0, 0, 255, 255}, 8196), Rows(255, 255, '.'), 0},
      {"ota_largest", Decoder::kOta, Padded({0, 255, 255, 1}, 8196), Rows(255, 255, 'W'), 0},
      {"wbmp_8197_bytes", Decoder::kWbmp, Padded({0, 0, 255, 255}, 8197), {}, 3},
      {"ota_8197_bytes", Decoder::kOta, Padded({0, 255, 255, 1}, 8197), {}, 3},
      {"wbmp_one_byte_short", Decoder::kWbmp, {0, 0, 9, 2, 0xFF, 0x7F, 0x00}, {}, 3},
      {"ota_one_byte_short", Decoder::kOta, {0, 9, 2, 1, 0xFF, 0xBF}, {}, 3},
      {"wbmp_empty", Decoder::kWbmp, {}, {}, 3},
      {"ota_empty", Decoder::kOta, {}, {}, 3},
      // The missing fourth byte reads as 0; the length check still fails.
      {"wbmp_three_bytes", Decoder::kWbmp, {0, 0, 0x20}, {}, 3},
      {"ota_three_bytes", Decoder::kOta, {0, 8, 1}, {}, 3},
      {"wbmp_type_1", Decoder::kWbmp, {1, 0, 8, 1, 0xFF}, {}, 3},
      {"wbmp_extension_header", Decoder::kWbmp, {0, 0x80, 8, 1, 0xFF}, {}, 3},
      {"ota_info_field_1", Decoder::kOta, {1, 8, 1, 1, 0xFF}, {}, 3},
      {"ota_depth_2", Decoder::kOta, {0, 8, 1, 2, 0xFF}, {}, 3},
      {"wbmp_file_is_no_ota_bitmap", Decoder::kOta, {0, 0, 8, 2, 0xFF, 0x00}, {}, 3},
      {"ota_file_is_no_wbmp", Decoder::kWbmp, {0, 8, 2, 1, 0xFF, 0x00}, {}, 3},
      // Nothing to decode passes the decoder's checks; no bitmap can be made of it.
      {"wbmp_width_0", Decoder::kWbmp, {0, 0, 0, 5}, {}, 3},
      {"wbmp_height_0", Decoder::kWbmp, {0, 0, 5, 0}, {}, 3},
      {"ota_width_0", Decoder::kOta, {0, 0, 5, 1}, {}, 3},
      {"ota_height_0", Decoder::kOta, {0, 5, 0, 1}, {}, 3},
  };
  return cases;
}

class MonoCaseTest : public MonoTest, public testing::WithParamInterface<MonoCase> {};

TEST_P(MonoCaseTest, DecodesOrRefuses) {
  const MonoCase& c = GetParam();
  const std::string path = dir_.File("picture");
  WriteBytes(path, c.bytes);
  store_->lastError = kUntouched;
  HBITMAP bitmap = Load(*store_, c.decoder, path, 0, 0);
  EXPECT_EQ(store_->lastError, c.code);
  if (c.picture.empty()) {
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_EQ(store_->GetFrameCount(0), 0);
    return;
  }
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap, store_->GetFrameBitmap(0, 0));
  EXPECT_TRUE(SamePixels(Drawn(c.picture), ReadFrame(bitmap)));
}

INSTANTIATE_TEST_SUITE_P(Files, MonoCaseTest, testing::ValuesIn(MonoCases()),
                         [](const testing::TestParamInfo<MonoCase>& info) { return info.param.label; });

// A directory cannot be opened as a file either.
TEST_F(MonoTest, MissingFileOrDirectoryGivesCode2) {
  for (Decoder decoder : {Decoder::kWbmp, Decoder::kOta}) {
    for (const std::string& path : {dir_.File("absent.wbmp"), dir_.Path().string()}) {
      SCOPED_TRACE(path);
      store_->lastError = kUntouched;
      EXPECT_EQ(Load(*store_, decoder, path, 0, 0), nullptr);
      EXPECT_EQ(store_->lastError, 2);
    }
  }
}

TEST_F(MonoTest, OtherSizeReplacesTheTableEvenWhenRefused) {
  const std::string good = dir_.File("good.wbmp");
  const std::string bad = dir_.File("bad.wbmp");
  WriteBytes(good, {0, 0, 8, 2, 0xFF, 0x00});
  WriteBytes(bad, {7, 0, 16, 16});  // wrong type byte, and a size unlike the table's

  PutFrame(0, 0, 64, 64);
  PutFrame(0, 1, 64, 64);
  ASSERT_NE(store_->LoadWBMPFile(good.c_str(), 0, 2), nullptr);
  EXPECT_EQ(store_->GetFrameCount(0), 1);
  EXPECT_NE(store_->GetFrameBitmap(0, 2), nullptr);
  EXPECT_EQ(store_->GetWidth(0), 8);
  EXPECT_EQ(store_->GetHeight(0), 2);

  // The same size joins the frames already there.
  WriteBytes(dir_.File("same.otb"), {0, 8, 2, 1, 0x0F, 0xF0});
  ASSERT_NE(store_->LoadOTABitmapFile(dir_.File("same.otb").c_str(), 0, 3), nullptr);
  EXPECT_EQ(store_->GetFrameCount(0), 2);

  EXPECT_EQ(store_->LoadWBMPFile(bad.c_str(), 0, 4), nullptr);
  EXPECT_EQ(store_->lastError, 3);
  EXPECT_EQ(store_->GetFrameCount(0), 0);
  EXPECT_EQ(store_->GetFrameTable(0)->header, nullptr);
}

TEST_F(MonoTest, FrameFailureGivesCode3) {
  PV_NEEDS_PROBES();
  const std::string path = dir_.File("good.wbmp");
  WriteBytes(path, {0, 0, 8, 2, 0xFF, 0x00});
  PvInjectFault("CreateDIBSection", 0, 1);
  EXPECT_EQ(store_->LoadWBMPFile(path.c_str(), 0, 0), nullptr);
  EXPECT_EQ(store_->lastError, 3);
  EXPECT_EQ(store_->GetFrameCount(0), 0);
}

// 00 00 04 81 00 and 128 rows of one byte is 4 x 128 in the standard's form, and 4 x 129 in single
// bytes from offset 4: both account for the 133 bytes. The store's setting for the form it writes
// decides, so that each store reads back what it writes.
TEST_F(MonoTest, AFileThatFitsBothFormsIsReadAsTheStoreWritesThem) {
  std::vector<uint8_t> file = {0, 0, 4, 0x81, 0x00};
  file.resize(5 + 128, 0xF0);
  const std::string path = dir_.File("both.wbmp");
  WriteBytes(path, file);
  for (const BYTE standard : {BYTE(1), BYTE(0)}) {
    SCOPED_TRACE(int(standard));
    store_->SetWBMPStandardSizes(standard);
    ASSERT_NE(store_->LoadWBMPFile(path.c_str(), 0, 0), nullptr);
    EXPECT_EQ(store_->GetWidth(0), 4);
    EXPECT_EQ(store_->GetHeight(0), standard != 0 ? 128 : 129);
  }
}

// ---- The external corpus --------------------------------------------------------------------------


class MonoSuiteTest : public MonoTest, public testing::WithParamInterface<pv::test::CorpusRow> {};

TEST_P(MonoSuiteTest, DecodesAsTheManifestSays) {
  const pv::test::CorpusRow& c = GetParam();
  const std::string path = pv::test::kExternal + c.path;
  const Decoder decoder = fs::path(c.path).extension() == ".otb" ? Decoder::kOta : Decoder::kWbmp;
  HBITMAP bitmap = Load(*store_, decoder, path, 0, 0);

  if (c.expect == "refuse") {
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_EQ(store_->lastError, 3) << c.note;
    return;
  }
  ASSERT_NE(bitmap, nullptr) << c.note;
  EXPECT_EQ(store_->lastError, 0);
  const Picture picture = ReadFrame(bitmap);

  std::vector<uint8_t> bytes(4);
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), 4);
  // WBMP sizes in the standard's multi-byte form decode as every standard decoder does.
  const bool standardSizes = decoder == Decoder::kWbmp && ((bytes[2] | bytes[3]) & 0x80) != 0;
  if (c.expect == "decode" || standardSizes) {
    pv::test::RgbaImage reference;
    ASSERT_TRUE(pv::test::ReadPngReference(pv::test::kExternal + "wbmp-ota/reference/" + c.Name() + ".png", &reference));
    Picture expected{reference.width, reference.height, {}};
    for (size_t i = 0; i < reference.rgba.size(); i += 4) {
      expected.bgr.insert(expected.bgr.end(), {reference.rgba[i + 2], reference.rgba[i + 1], reference.rgba[i]});
    }
    EXPECT_TRUE(SamePixels(expected, picture)) << c.note;
    return;
  }

  // Row-padded OTA bitmaps decode, by design, to the picture that the header bytes and the unpadded
  // bit stream describe: the header's size, only black and white.
  EXPECT_EQ(picture.width, decoder == Decoder::kOta ? bytes[1] : bytes[2]);
  EXPECT_EQ(picture.height, decoder == Decoder::kOta ? bytes[2] : bytes[3]);
  EXPECT_TRUE(std::all_of(picture.bgr.begin(), picture.bgr.end(), [](uint8_t v) { return v == 0 || v == 255; }));
}

INSTANTIATE_TEST_SUITE_P(Corpus, MonoSuiteTest, testing::ValuesIn(pv::test::CorpusRows("wbmp-ota")),
                         pv::test::CorpusCaseName);

TEST(MonoSuiteManifest, ListsTheWholeCorpus) { EXPECT_EQ(pv::test::CorpusRows("wbmp-ota").size(), 24u); }

}  // namespace
