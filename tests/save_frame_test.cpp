// Saving a frame: SaveFrame's refusals (path, slot, index, format) and its failed pixel read, the BMP
// file's bytes and its read-back through the module's loader, the WBMP and OTA bitmap files of white,
// black and grey frames, their size limit, their random thresholds, and their read-back through the
// module's own decoders; the writers' own refusals of tables that describe no file they can write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/picture_files.h"
#include "tests/support/platform_probes.h"
#include "tests/support/store_fixture.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;
using Picture = pv::test::BgrPicture;
using pv::test::Painted;
using pv::test::ReadFrame;
using pv::test::SamePixels;

constexpr int32_t kUntouched = 77;

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

uint32_t U32At(const Bytes& bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

// A picture of one colour (0xRRGGBB).
Picture Flat(int width, int height, uint32_t rgb) {
  return Painted(width, height, [rgb](int, int) { return rgb; });
}

// A black-and-white picture drawn as rows of text: 'W' white, '.' black.
Picture Drawn(const std::vector<std::string>& rows) {
  Picture picture{int(rows[0].size()), int(rows.size()), {}};
  for (const std::string& row : rows) {
    for (char c : row) picture.bgr.insert(picture.bgr.end(), 3, c == 'W' ? 255 : 0);
  }
  return picture;
}

class SaveFrameTest : public pv::test::CStoreFixture {
 protected:
  SaveFrameTest() : CStoreFixture("save-frame") {}

  void Put(const Picture& picture, int slot = 0, int index = 0) {
    ASSERT_EQ(store_->SetFrameFromData(picture.width, picture.height, picture.bgr.data(), slot, index), 1);
  }
  // Saves frame `index` of `slot` and reads the file back; `*result` is SaveFrame's.
  Bytes Save(int format, const std::string& name, int* result, int slot = 0, int index = 0) {
    const std::string path = dir_.File(name);
    *result = store_->SaveFrame(path.c_str(), format, slot, index);
    return ReadBytes(path);
  }
  bool Exists(const std::string& name) const { return fs::exists(dir_.File(name)); }
};

// ---- SaveFrame's refusals -------------------------------------------------------------------------

struct RefusalCase {
  const char* label;
  int format;
  int slot;
  int index;
  int32_t code;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class SaveFrameRefusal : public SaveFrameTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(SaveFrameRefusal, CreatesNoFile) {
  const RefusalCase& c = GetParam();
  Put(Flat(4, 3, 0x123456), 0, 0);
  Put(Flat(300, 2, 0x123456), 1, 0);
  store_->lastError = kUntouched;
  int result = -1;
  Save(c.format, "out", &result, c.slot, c.index);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(store_->lastError, c.code);
  EXPECT_FALSE(Exists("out"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveFrameRefusal,
    testing::Values(
        // The slot holds frame 0 only.
        RefusalCase{"missing_index", kSaveBMP, 0, 1, 13}, RefusalCase{"missing_index_gif", kSaveGIF, 0, 1, 13},
        RefusalCase{"empty_slot", kSaveWBMP, 2, 0, 13},
        // Outside the store's tables: refused before anything is read.
        RefusalCase{"slot_minus_1", kSaveBMP, -1, 0, 13}, RefusalCase{"slot_8", kSaveBMP, 8, 0, 13},
        RefusalCase{"index_minus_1", kSaveBMP, 0, -1, 13}, RefusalCase{"index_512", kSaveBMP, 0, 512, 13},
        RefusalCase{"index_512_gif", kSaveGIF, 0, 512, 13},
        // An unknown format writes nothing and leaves the code at 0.
        RefusalCase{"format_6", 6, 0, 0, 0}, RefusalCase{"format_minus_1", -1, 0, 0, 0},
        // One byte holds the width in both formats.
        RefusalCase{"wbmp_width_300", kSaveWBMP, 1, 0, 19}, RefusalCase{"ota_width_300", kSaveOTABitmap, 1, 0, 19}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.label); });

TEST_F(SaveFrameTest, NullPathGivesCode5) {
  Put(Flat(2, 2, 0));
  for (int format : {kSaveGIF, kSaveBMP, kSaveWBMP}) {
    store_->lastError = kUntouched;
    EXPECT_EQ(store_->SaveFrame(nullptr, format, 0, 0), 0);
    EXPECT_EQ(store_->lastError, 5);
  }
}

TEST_F(SaveFrameTest, SizeLimitOfTheMonoFormatsIs255EachWay) {
  struct Case {
    int width, height;
    int32_t code;
  };
  for (const Case& c : {Case{256, 1, 19}, Case{1, 256, 19}, Case{255, 255, 0}}) {
    for (int format : {kSaveWBMP, kSaveOTABitmap}) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " format " + std::to_string(format));
      Put(Flat(c.width, c.height, 0xFFFFFF));
      int result = -1;
      const Bytes file = Save(format, "mono", &result);
      EXPECT_EQ(store_->lastError, c.code);
      EXPECT_EQ(result != 0, c.code == 0);
      EXPECT_EQ(file.size(), size_t(result));
      fs::remove(dir_.File("mono"));
      store_->DeleteFrame(0, 0);
    }
  }
}

TEST_F(SaveFrameTest, UnreadablePixelsGiveZeroAndLeaveTheCodeAt0) {
  PV_NEEDS_PROBES();
  Put(Flat(4, 4, 0x808080));
  for (const char* operation : {"GetDIBits", "CreateCompatibleDC"}) {
    SCOPED_TRACE(operation);
    PvInjectFault(operation, 0, 1);
    store_->lastError = kUntouched;
    int result = -1;
    Save(kSaveBMP, "unread.bmp", &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(store_->lastError, 0);
    EXPECT_FALSE(Exists("unread.bmp"));
  }
}

// ---- BMP ------------------------------------------------------------------------------------------

TEST_F(SaveFrameTest, BmpOf3x2IsTheHeadersAndTwoPaddedRowsBottomUp) {
  // Top row red, green, blue; bottom row white, grey, black.
  const uint32_t colours[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x808080, 0x000000}};
  Put(Painted(3, 2, [&](int x, int y) { return colours[y][x]; }));
  int result = 0;
  const Bytes file = Save(kSaveBMP, "small.bmp", &result);
  EXPECT_EQ(result, 78);
  ASSERT_EQ(file.size(), 78u);

  struct Field {
    const char* name;
    size_t offset;
    int bytes;
    uint32_t value;
  };
  const Field fields[] = {
      {"type", 0, 2, 0x4D42},        {"file size", 2, 4, 78},    {"reserved", 6, 4, 0},
      {"pixel offset", 10, 4, 54},   {"biSize", 14, 4, 40},      {"biWidth", 18, 4, 3},
      {"biHeight", 22, 4, 2},        {"biPlanes", 26, 2, 1},     {"biBitCount", 28, 2, 24},
      {"biCompression", 30, 4, 0},
  };
  for (const Field& f : fields) {
    const uint32_t value = f.bytes == 2 ? uint32_t(file[f.offset] | file[f.offset + 1] << 8) : U32At(file, f.offset);
    EXPECT_EQ(value, f.value) << f.name;
  }
  // The information header is the slot's, as it stands.
  const Bytes slotHeader(reinterpret_cast<const uint8_t*>(&store_->GetFrameTable(0)->header->bmiHeader),
                         reinterpret_cast<const uint8_t*>(&store_->GetFrameTable(0)->header->bmiHeader) + 40);
  EXPECT_EQ(Bytes(file.begin() + 14, file.begin() + 54), slotHeader);

  const Bytes pixels(file.begin() + 54, file.end());
  const Bytes expected = {
      255, 255, 255, 128, 128, 128, 0, 0, 0, 0, 0, 0,  // bottom row: white, grey, black, padding
      0,   0,   255, 0,   255, 0,   255, 0, 0, 0, 0, 0,  // top row: red, green, blue (as B, G, R)
  };
  EXPECT_EQ(pixels, expected);
}

TEST_F(SaveFrameTest, BmpReadsBackThroughTheLoadChainExactly) {
  // Width 5 gives one byte of padding a row; every pixel distinct.
  const Picture picture = Painted(5, 7, [](int x, int y) { return uint32_t(x * 50 << 16 | y * 36 << 8 | (x ^ y) * 30); });
  Put(picture, 2, 9);
  int result = 0;
  Save(kSaveBMP, "back.bmp", &result, 2, 9);
  EXPECT_EQ(result, 54 + 16 * 7);
  CZBitmapUtil reader;
  HBITMAP loaded = reader.LoadImageFile(dir_.File("back.bmp").c_str(), 0, 0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(SamePixels(picture, ReadFrame(loaded)));
}

// ---- WBMP and OTA bitmap: exact files -------------------------------------------------------------

struct MonoFileCase {
  const char* label;
  int format;
  Picture picture;
  Bytes file;
};

void PrintTo(const MonoFileCase& c, std::ostream* os) { *os << c.label; }

class MonoFile : public SaveFrameTest, public testing::WithParamInterface<MonoFileCase> {};

TEST_P(MonoFile, IsExactlyTheBytes) {
  const MonoFileCase& c = GetParam();
  Put(c.picture);
  int result = 0;
  const Bytes file = Save(c.format, "mono", &result);
  EXPECT_EQ(store_->lastError, 0);
  EXPECT_EQ(result, int(c.file.size()));
  EXPECT_EQ(file, c.file);
}

Bytes WithRows(Bytes header, size_t count, uint8_t value) {
  header.insert(header.end(), count, value);
  return header;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MonoFile,
    testing::Values(
        // WBMP: 0, 0, width, height; rows of whole bytes, a set bit white, unused low bits 0.
        MonoFileCase{"wbmp_white_10x2", kSaveWBMP, Flat(10, 2, 0xFFFFFF), {0, 0, 10, 2, 0xFF, 0xC0, 0xFF, 0xC0}},
        MonoFileCase{"wbmp_black_10x2", kSaveWBMP, Flat(10, 2, 0x000000), {0, 0, 10, 2, 0, 0, 0, 0}},
        // 129 is above every threshold; one channel at 0 is at or below every threshold.
        MonoFileCase{"wbmp_all_129_is_white", kSaveWBMP, Flat(3, 1, 0x818181), {0, 0, 3, 1, 0xE0}},
        MonoFileCase{"wbmp_one_channel_0_is_black", kSaveWBMP,
                     Painted(3, 1, [](int x, int) { return uint32_t(0xFFFFFF & ~(0xFF << (8 * x))); }),
                     {0, 0, 3, 1, 0x00}},
        MonoFileCase{"wbmp_rows_from_the_top", kSaveWBMP, Drawn({"W.W.W.W.W", ".........", "........W"}),
                     {0, 0, 9, 3, 0xAA, 0x80, 0x00, 0x00, 0x00, 0x80}},
        MonoFileCase{"wbmp_1x255", kSaveWBMP, Flat(1, 255, 0xFFFFFF), WithRows({0, 0, 1, 255}, 255, 0x80)},
        // OTA bitmap: 0, width, height, 1; one bit stream, a set bit black, the last byte's low bits 0.
        MonoFileCase{"ota_white_10x2", kSaveOTABitmap, Flat(10, 2, 0xFFFFFF), {0, 10, 2, 1, 0, 0, 0}},
        MonoFileCase{"ota_black_10x2", kSaveOTABitmap, Flat(10, 2, 0x000000), {0, 10, 2, 1, 0xFF, 0xFF, 0xF0}},
        // The ninth pixel is the most significant bit of the second data byte.
        MonoFileCase{"ota_3x3_checker", kSaveOTABitmap, Drawn({".W.", "W.W", ".W."}), {0, 3, 3, 1, 0xAA, 0x80}},
        MonoFileCase{"ota_rows_run_on", kSaveOTABitmap, Drawn({"WWWWW", "....."}), {0, 5, 2, 1, 0x07, 0xC0}}),
    [](const testing::TestParamInfo<MonoFileCase>& info) { return std::string(info.param.label); });

// With the store's setting on, sizes of 128 to 255 are written as the WBMP standard's two-byte
// integers; off (the default), as one byte. Both read back through the module's decoder.
TEST_F(SaveFrameTest, WbmpSizesOf128AndMoreInTheStandardForm) {
  struct Case {
    const char* label;
    int width, height;
    BYTE standard;
    Bytes header;
  } const cases[] = {
      {"200 x 100, standard", 200, 100, 1, {0, 0, 0x81, 0x48, 0x64}},
      {"200 x 100, single bytes", 200, 100, 0, {0, 0, 200, 100}},
      {"127 x 128, standard", 127, 128, 1, {0, 0, 127, 0x81, 0x00}},
      {"255 x 255, standard", 255, 255, 1, {0, 0, 0x81, 0x7F, 0x81, 0x7F}},
  };
  EXPECT_EQ(store_->SetWBMPStandardSizes(1), 0) << "off by default";
  EXPECT_EQ(store_->SetWBMPStandardSizes(0), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Picture picture = Painted(c.width, c.height, [](int x, int y) { return (x / 3 + y / 5) % 2 ? 0xFFFFFFu : 0u; });
    Put(picture);
    store_->SetWBMPStandardSizes(c.standard);
    int result = 0;
    const Bytes file = Save(kSaveWBMP, "sizes.wbmp", &result);
    const size_t rows = size_t(c.height) * size_t((c.width + 7) / 8);
    EXPECT_EQ(result, int(c.header.size() + rows));
    ASSERT_EQ(file.size(), c.header.size() + rows);
    EXPECT_TRUE(std::equal(c.header.begin(), c.header.end(), file.begin()));
    store_->DeleteFrame(0, 0);
    ASSERT_NE(store_->LoadWBMPFile(dir_.File("sizes.wbmp").c_str(), 0, 0), nullptr);
    EXPECT_TRUE(SamePixels(picture, ReadFrame(store_->GetFrameBitmap(0, 0))));
  }
}

TEST_F(SaveFrameTest, MonoFilesReadBackThroughTheModulesDecoders) {
  struct Case {
    int format;
    Picture picture;
  };
  const Case cases[] = {
      {kSaveOTABitmap, Drawn({"W.W", ".W.", "W.."})},
      {kSaveWBMP, Drawn({"W.W.WW..W", ".WWWWWWW.", "W.......W", "........."})},
      {kSaveOTABitmap, Painted(37, 11, [](int x, int y) { return (x * y + x) % 3 == 0 ? 0xFFFFFFu : 0u; })},
      {kSaveWBMP, Painted(37, 11, [](int x, int y) { return (x * y + x) % 3 == 0 ? 0xFFFFFFu : 0u; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.picture.width) + "x" + std::to_string(c.picture.height) + " format " +
                 std::to_string(c.format));
    Put(c.picture);
    const std::string path = dir_.File("round");
    ASSERT_GT(store_->SaveFrame(path.c_str(), c.format, 0, 0), 0);
    CZBitmapUtil reader;
    HBITMAP loaded = c.format == kSaveWBMP ? reader.LoadWBMPFile(path.c_str(), 0, 0)
                                           : reader.LoadOTABitmapFile(path.c_str(), 0, 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(SamePixels(c.picture, ReadFrame(loaded)));
    store_->DeleteFrame(0, 0);
  }
}

// ---- WBMP and OTA bitmap: random thresholds -------------------------------------------------------

// Whether the thresholds r / 255 (r = rand() % 32768) make a pixel black: blue, green, red in turn,
// a fresh threshold for each comparison that is made.
bool ExpectedDark(const uint8_t* bgr) {
  for (int c = 0; c < 3; ++c) {
    if (bgr[c] <= (std::rand() % 32768) / 255) return true;
  }
  return false;
}

TEST_F(SaveFrameTest, ThresholdsAreDrawnInChannelOrderAndOnlyAsFarAsNeeded) {
  // Pixels that are decided at the first, second or third draw, or only after all three.
  const uint32_t row[] = {0x50C8C8, 0xC850C8, 0xC8C850, 0x606060, 0xC8C8C8, 0x000000, 0x303090, 0x904040};
  const Picture picture = Painted(8, 6, [&](int x, int y) { return row[(x + y) % 8]; });
  Put(picture);
  for (int format : {kSaveWBMP, kSaveOTABitmap}) {
    SCOPED_TRACE(format);
    std::srand(7);
    int result = 0;
    const Bytes file = Save(format, "dither", &result);
    ASSERT_EQ(result, 10);  // 8 x 6 pixels take 6 bytes in either format
    std::srand(7);
    Bytes expected = format == kSaveWBMP ? Bytes{0, 0, 8, 6} : Bytes{0, 8, 6, 1};
    expected.resize(10, 0);
    for (int i = 0; i < 48; ++i) {
      const bool dark = ExpectedDark(picture.At(i % 8, i / 8));
      // WBMP sets white bits, the OTA bitmap black ones; with 8 columns both put pixel i at bit i.
      if (dark == (format == kSaveOTABitmap)) expected[4 + i / 8] |= uint8_t(0x80 >> (i % 8));
    }
    EXPECT_EQ(file, expected);
  }
}

// Pinned files, computed once apart from the module by a script that follows the written rule
// (thresholds (r mod 32768) / 255, blue, then green, then red, each drawn only when its comparison is
// made) with the draws of the GNU C library's generator seeded with 7. Windows' generator draws others.
TEST_F(SaveFrameTest, ThresholdsGiveThePinnedFiles) {
#if defined(_WIN32)
  GTEST_SKIP() << "pinned with the draws of the GNU C library's generator";
#else
  const uint32_t row[] = {0x50C8C8, 0xC850C8, 0xC8C850, 0x606060, 0xC8C8C8, 0x000000, 0x303090, 0x904040};
  Put(Painted(8, 6, [&](int x, int y) { return row[(x + y) % 8]; }));
  const struct {
    int format;
    Bytes file;
  } cases[] = {
      {kSaveWBMP, {0, 0, 8, 6, 0xF8, 0xB6, 0x2D, 0x47, 0x8F, 0x03}},
      {kSaveOTABitmap, {0, 8, 6, 1, 0x07, 0x49, 0xD2, 0xB8, 0x70, 0xFC}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    std::srand(7);
    int result = 0;
    EXPECT_EQ(Save(c.format, "pinned", &result), c.file);
  }
#endif
}

// The thresholds reach 128 (32640 / 255) but not 129: a flat grey of 128 comes out black now and then
// (about 3 pixels in 256), one of 129 never.
TEST_F(SaveFrameTest, FlatGreyOf128HasBlackPixelsAndOf129None) {
  for (int format : {kSaveWBMP, kSaveOTABitmap}) {
    SCOPED_TRACE(format);
    for (const uint32_t grey : {0x808080u, 0x818181u}) {
      Put(Flat(255, 255, grey));
      int result = 0;
      const Bytes file = Save(format, "grey", &result);
      ASSERT_GT(result, 4);
      store_->DeleteFrame(0, 0);
      ASSERT_NE(format == kSaveWBMP ? store_->LoadWBMPFile(dir_.File("grey").c_str(), 0, 0)
                                    : store_->LoadOTABitmapFile(dir_.File("grey").c_str(), 0, 0),
                nullptr);
      const Picture read = ReadFrame(store_->GetFrameBitmap(0, 0));
      const size_t black = size_t(std::count(read.bgr.begin(), read.bgr.end(), 0)) / 3;
      if (grey == 0x808080u) {
        EXPECT_GT(black, 0u) << "128 is at or below the highest threshold";
      } else {
        EXPECT_EQ(black, 0u);
      }
      store_->DeleteFrame(0, 0);
    }
  }
}

TEST_F(SaveFrameTest, MidGreyComesOutAsAMixThatChangesFromSaveToSave) {
  // Each channel of 64 exceeds a threshold about half the time: white about one pixel in eight.
  Put(Flat(64, 64, 0x404040));
  int first = 0;
  int second = 0;
  const Bytes a = Save(kSaveWBMP, "grey1.wbmp", &first);
  const Bytes b = Save(kSaveWBMP, "grey2.wbmp", &second);
  ASSERT_EQ(first, 4 + 64 * 8);
  ASSERT_EQ(second, first);
  int white = 0;
  for (size_t i = 4; i < a.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) white += (a[i] >> bit) & 1;
  }
  EXPECT_GT(white, 4096 / 16);
  EXPECT_LT(white, 4096 / 4);
  EXPECT_NE(a, b);
}

// ---- Write failures -------------------------------------------------------------------------------

TEST_F(SaveFrameTest, AFileThatCannotBeCreatedGivesCode20) {
  Put(Flat(4, 4, 0xFFFFFF));
  const std::string path = dir_.File("no-such-folder/out");
  for (int format : {kSaveBMP, kSaveWBMP, kSaveOTABitmap}) {
    SCOPED_TRACE(format);
    store_->lastError = kUntouched;
    EXPECT_EQ(store_->SaveFrame(path.c_str(), format, 0, 0), 0);
    EXPECT_EQ(store_->lastError, 20);
  }
}

TEST_F(SaveFrameTest, AWriteThatFailsAtTheCloseGivesCode20) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs a device that refuses every write";
#else
  // The file opens, the bytes go into the stream's buffer, and the flush at the close fails.
  Put(Flat(4, 4, 0xFFFFFF));
  for (int format : {kSaveBMP, kSaveWBMP, kSaveOTABitmap}) {
    SCOPED_TRACE(format);
    store_->lastError = kUntouched;
    EXPECT_EQ(store_->SaveFrame("/dev/full", format, 0, 0), 0);
    EXPECT_EQ(store_->lastError, 20);
  }
#endif
}

// ---- The writers' own refusals --------------------------------------------------------------------

enum class Writer { kBmp, kOta, kWbmp };

int Write(CZBitmapUtil& store, Writer writer, const uint8_t* buffer, FrameTable* table, const char* path) {
  switch (writer) {
    case Writer::kBmp:
      return store.WriteBMPFile(buffer, table, path);
    case Writer::kOta:
      return store.WriteOTABitmapFile(buffer, table, path);
    case Writer::kWbmp:
      return store.WriteWBMPFile(buffer, table, path);
  }
  return -1;
}

struct WriterRefusalCase {
  const char* label;
  Writer writer;
  bool buffer;       // a buffer of the table's imageSize, or null
  bool table;        // the slot's table, or null
  int32_t stride;    // replaces the table's, 0 for its own
  int32_t imageSize; // replaces the table's, 0 for its own
  int32_t code;
};

void PrintTo(const WriterRefusalCase& c, std::ostream* os) { *os << c.label; }

class WriterRefusal : public SaveFrameTest, public testing::WithParamInterface<WriterRefusalCase> {};

TEST_P(WriterRefusal, CreatesNoFile) {
  const WriterRefusalCase& c = GetParam();
  Put(Flat(10, 4, 0xFFFFFF));  // stride 32, imageSize 128
  FrameTable* table = store_->GetFrameTable(0);
  if (c.stride != 0) table->stride = c.stride;
  if (c.imageSize != 0) table->imageSize = c.imageSize;
  // Large enough for the table's own size: a writer that read a forged size would run past it.
  std::vector<uint8_t> buffer(128, 0xFF);
  store_->lastError = kUntouched;
  const std::string path = dir_.File("refused");
  EXPECT_EQ(Write(*store_, c.writer, c.buffer ? buffer.data() : nullptr, c.table ? table : nullptr, path.c_str()), 0);
  EXPECT_EQ(store_->lastError, c.code);
  EXPECT_FALSE(Exists("refused"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterRefusal,
    testing::Values(
        WriterRefusalCase{"bmp_no_buffer", Writer::kBmp, false, true, 0, 0, 13},
        WriterRefusalCase{"ota_no_buffer", Writer::kOta, false, true, 0, 0, 13},
        WriterRefusalCase{"wbmp_no_buffer", Writer::kWbmp, false, true, 0, 0, 13},
        WriterRefusalCase{"bmp_no_table", Writer::kBmp, true, false, 0, 0, 21},
        WriterRefusalCase{"ota_no_table", Writer::kOta, true, false, 0, 0, 21},
        WriterRefusalCase{"wbmp_no_table", Writer::kWbmp, true, false, 0, 0, 21},
        // imageSize + 54 does not fit the file's size field and the result.
        WriterRefusalCase{"bmp_size_past_int32", Writer::kBmp, true, true, 0, INT32_MAX - 53, 20},
        WriterRefusalCase{"bmp_negative_size", Writer::kBmp, true, true, 0, -4, 20},
        // Rows that do not hold the width, or more rows than the buffer holds.
        WriterRefusalCase{"ota_stride_below_width", Writer::kOta, true, true, 28, 0, 20},
        WriterRefusalCase{"wbmp_stride_below_width", Writer::kWbmp, true, true, 28, 0, 20},
        WriterRefusalCase{"ota_rows_past_the_buffer", Writer::kOta, true, true, 0, 127, 20},
        WriterRefusalCase{"wbmp_rows_past_the_buffer", Writer::kWbmp, true, true, 0, 127, 20},
        WriterRefusalCase{"wbmp_negative_stride", Writer::kWbmp, true, true, -32, 0, 20}),
    [](const testing::TestParamInfo<WriterRefusalCase>& info) { return std::string(info.param.label); });

TEST_F(SaveFrameTest, WritersRefuseANullPathWithCode5) {
  Put(Flat(2, 2, 0));
  std::vector<uint8_t> buffer(16, 0);
  for (Writer writer : {Writer::kBmp, Writer::kOta, Writer::kWbmp}) {
    store_->lastError = kUntouched;
    EXPECT_EQ(Write(*store_, writer, buffer.data(), store_->GetFrameTable(0), nullptr), 0);
    EXPECT_EQ(store_->lastError, 5);
  }
}

TEST_F(SaveFrameTest, SaveFrameRefusesATableWhoseSizeCannotHoldItsHeader) {
  Put(Flat(10, 4, 0xFFFFFF));
  store_->GetFrameTable(0)->imageSize = 100;  // 4 rows of 32 bytes need 128
  store_->lastError = kUntouched;
  int result = -1;
  Save(kSaveBMP, "forged.bmp", &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(store_->lastError, 20);
  EXPECT_FALSE(Exists("forged.bmp"));
}

}  // namespace
