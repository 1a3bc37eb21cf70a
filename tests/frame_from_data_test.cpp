// Frames made from 24-bit pixel data: orientation, the header and geometry a table gets, argument
// refusal, and the failure paths of the platform reached by fault injection.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/platform_probes.h"

namespace {

constexpr int32_t kUntouched = 99;
constexpr int32_t kSomeDelay = 70;

using Pixels = std::vector<BYTE>;  // blue, green, red; rows of 3 * width bytes; top row first

// A picture in which every pixel differs from its neighbours in each channel.
Pixels Pattern(int width, int height) {
  Pixels p(size_t(3) * width * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      BYTE* px = &p[(size_t(y) * width + x) * 3];
      px[0] = BYTE(x * 7 + 1);
      px[1] = BYTE(y * 13 + 2);
      px[2] = BYTE((x + y * width) * 3 + 5);
    }
  }
  return p;
}

// Reads a bitmap back as a tight top-down buffer of the same layout as Pattern. The header is the
// plain bottom-up one, so the reversal of the rows is done here, apart from the code under test.
Pixels ReadBack(HBITMAP bitmap, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  const size_t stride = size_t(StrideOf24(width));
  std::vector<BYTE> scanLines(stride * height);
  HDC dc = CreateCompatibleDC(nullptr);
  const int lines = GetDIBits(dc, bitmap, 0, UINT(height), scanLines.data(), &info, DIB_RGB_COLORS);
  DeleteDC(dc);
  EXPECT_EQ(lines, height) << "GetDIBits";
  Pixels top(size_t(3) * width * height);
  for (int y = 0; y < height; ++y) {
    const BYTE* from = &scanLines[stride * size_t(height - 1 - y)];
    std::copy(from, from + size_t(3) * width, &top[size_t(3) * width * y]);
  }
  return top;
}

// Compares pictures pixel by pixel and lists the pixels that differ.
testing::AssertionResult SamePixels(const Pixels& expected, const Pixels& actual, int width, int height) {
  if (expected.size() != actual.size()) return testing::AssertionFailure() << "buffer sizes differ";
  testing::AssertionResult result = testing::AssertionSuccess();
  int differing = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t at = (size_t(y) * width + x) * 3;
      if (expected[at] == actual[at] && expected[at + 1] == actual[at + 1] && expected[at + 2] == actual[at + 2]) {
        continue;
      }
      if (differing == 0) result = testing::AssertionFailure();
      if (++differing <= 16) {
        char line[96];
        std::snprintf(line, sizeof(line), "\n  (%d, %d): expected B,G,R %02X %02X %02X, got %02X %02X %02X", x, y,
                      expected[at], expected[at + 1], expected[at + 2], actual[at], actual[at + 1], actual[at + 2]);
        result << line;
      }
    }
  }
  if (differing > 16) result << "\n  ... " << differing << " pixels differ in all";
  return result;
}

// Every test ends with the store destroyed and no bitmap or memory DC left behind.
class FrameFromDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PvClearFaults();
    PvResetCallCounts();
    bitmapsAtStart_ = PvLiveObjects(OBJ_BITMAP);
    memoryDcsAtStart_ = PvLiveObjects(OBJ_MEMDC);
    store_ = std::make_unique<CZBitmapUtil>();
  }
  void TearDown() override {
    PvClearFaults();
    store_.reset();
    EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), bitmapsAtStart_) << "bitmaps left after the store was destroyed";
    EXPECT_EQ(PvLiveObjects(OBJ_MEMDC), memoryDcsAtStart_) << "memory DCs left";
  }
  unsigned LiveBitmaps() const { return PvLiveObjects(OBJ_BITMAP) - bitmapsAtStart_; }
  FrameTable* Table(int slot = 0) { return store_->GetFrameTable(slot); }

  std::unique_ptr<CZBitmapUtil> store_;
  unsigned bitmapsAtStart_ = 0;
  unsigned memoryDcsAtStart_ = 0;
};

struct GeometryCase {
  const char* label;
  int width;
  int height;
  int32_t stride;
  int32_t imageSize;
};
void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.label; }

class FrameGeometryTest : public FrameFromDataTest, public testing::WithParamInterface<GeometryCase> {};

TEST_P(FrameGeometryTest, FrameIsUprightAndGivesTheTableItsHeader) {
  const GeometryCase& c = GetParam();
  const Pixels pixels = Pattern(c.width, c.height);
  FrameTable* table = Table();
  table->delays[4] = kSomeDelay;

  ASSERT_EQ(store_->CreateBitmapFromData(c.width, c.height, pixels.data(), table, 4), 1);
  EXPECT_EQ(store_->lastError, kErrorNone);
  ASSERT_NE(table->frames[4], nullptr);
  EXPECT_EQ(table->delays[4], kSomeDelay) << "the delay is not touched";
  EXPECT_EQ(table->stride, c.stride);
  EXPECT_EQ(table->imageSize, c.imageSize);
  ASSERT_NE(table->header, nullptr);
  const BITMAPINFOHEADER& info = table->header->bmiHeader;
  EXPECT_EQ(info.biSize, 40u);
  EXPECT_EQ(info.biWidth, c.width);
  EXPECT_EQ(info.biHeight, c.height);
  EXPECT_EQ(info.biPlanes, 1);
  EXPECT_EQ(info.biBitCount, 24);
  EXPECT_EQ(info.biCompression, DWORD(BI_RGB));
  EXPECT_EQ(info.biSizeImage | info.biClrUsed | info.biClrImportant, 0u);
  EXPECT_EQ(info.biXPelsPerMeter | info.biYPelsPerMeter, 0);
  const RGBQUAD& entry = table->header->bmiColors[0];
  EXPECT_EQ(entry.rgbBlue | entry.rgbGreen | entry.rgbRed | entry.rgbReserved, 0);
  EXPECT_TRUE(SamePixels(pixels, ReadBack(table->frames[4], c.width, c.height), c.width, c.height));
}

TEST_P(FrameGeometryTest, EachRowIsWrittenByOneCall) {
  PV_NEEDS_PROBES();
  const GeometryCase& c = GetParam();
  const Pixels pixels = Pattern(c.width, c.height);
  ASSERT_EQ(store_->CreateBitmapFromData(c.width, c.height, pixels.data(), Table(), 0), 1);
  EXPECT_EQ(PvCallCount("SetDIBits"), unsigned(c.height));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FrameGeometryTest,
                         testing::Values(GeometryCase{"w1x1", 1, 1, 4, 4}, GeometryCase{"w2x1", 2, 1, 8, 8},
                                         GeometryCase{"w3x2", 3, 2, 12, 24}, GeometryCase{"w4x1", 4, 1, 12, 12},
                                         GeometryCase{"w5x3", 5, 3, 16, 48},
                                         GeometryCase{"w100x80", 100, 80, 300, 24000}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FrameFromDataTest, TopRowOfTheBufferIsTheTopRowOfThePicture) {
  // Top row red, green; bottom row blue, white.
  const Pixels pixels = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(store_->SetFrameFromData(2, 2, pixels.data(), 0, 0), 1);
  HBITMAP frame = store_->GetFrameBitmap(0, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, frame);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 255, 255));
  SelectObject(dc, previous);
  DeleteDC(dc);
}

// Refused arguments of SetFrameFromData leave the slot as it was, with the code of the refusal.
struct RefusalCase {
  const char* label;
  int width;
  int height;
  bool noPixels;
  int slot;
  int index;
  int32_t code;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

const RefusalCase kSetFrameRefusals[] = {
    {"widthZero", 0, 4, false, 0, 0, 5},
    {"widthNegative", -3, 4, false, 0, 0, 5},
    {"heightZero", 4, 0, false, 0, 0, 6},
    {"heightMinusOne", 4, -1, false, 0, 0, 6},
    {"noPixels", 4, 4, true, 0, 0, 7},
    {"widthBeforeHeight", 0, -1, true, 0, 0, 5},
    {"indexMinusOne", 4, 4, false, 0, -1, 5},
    {"index512", 4, 4, false, 0, kMaxFrames, 5},
    {"indexIntMax", 4, 4, false, 0, INT_MAX, 5},
    {"indexIntMin", 4, 4, false, 0, INT_MIN, 5},
    {"slotEight", 4, 4, false, 8, 0, 21},
    {"slotMinusOne", 4, 4, false, -1, 0, 21},
    {"slotEightIndex512", 4, 4, false, 8, kMaxFrames, 5},
};

class SetFrameRefusalTest : public FrameFromDataTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(SetFrameRefusalTest, RefusedArgumentLeavesTheSlotAlone) {
  const RefusalCase& c = GetParam();
  const Pixels old = Pattern(2, 2);
  ASSERT_EQ(store_->SetFrameFromData(2, 2, old.data(), 0, 0), 1);
  const HBITMAP oldFrame = Table()->frames[0];
  const ImageHeader* oldHeader = Table()->header;
  const Pixels pixels = Pattern(4, 4);

  EXPECT_EQ(store_->SetFrameFromData(c.width, c.height, c.noPixels ? nullptr : pixels.data(), c.slot, c.index), 0);
  EXPECT_EQ(store_->lastError, c.code);
  EXPECT_EQ(Table()->frames[0], oldFrame);
  EXPECT_EQ(Table()->header, oldHeader);
  EXPECT_EQ(store_->GetFrameCount(0), 1);
  EXPECT_TRUE(SamePixels(old, ReadBack(oldFrame, 2, 2), 2, 2));
}

INSTANTIATE_TEST_SUITE_P(Arguments, SetFrameRefusalTest, testing::ValuesIn(kSetFrameRefusals),
                         [](const auto& info) { return std::string(info.param.label); });

// Refusals of CreateBitmapFromData: an index outside the table, and no table.
struct CreateRefusalCase {
  const char* label;
  bool noTable;
  int index;
  int32_t code;
};
const CreateRefusalCase kCreateRefusals[] = {
    {"indexMinusOne", false, -1, 5}, {"index512", false, kMaxFrames, 5}, {"indexIntMax", false, INT_MAX, 5},
    {"noTable", true, 0, 21},        {"noTableIndex512", true, kMaxFrames, 5},
};

TEST_F(FrameFromDataTest, CreateRefusesAnIndexOutsideTheTableAndANullTable) {
  const Pixels pixels = Pattern(3, 3);
  for (const CreateRefusalCase& c : kCreateRefusals) {
    SCOPED_TRACE(c.label);
    store_->lastError = kUntouched;
    EXPECT_EQ(store_->CreateBitmapFromData(3, 3, pixels.data(), c.noTable ? nullptr : Table(), c.index), 0);
    EXPECT_EQ(store_->lastError, c.code);
  }
  EXPECT_EQ(Table()->header, nullptr);
  EXPECT_EQ(LiveBitmaps(), 0u);
}

// A size whose buffer extent, stride or image size does not fit is a bitmap that cannot be made:
// no DIB section is asked for and the buffer is never read.
struct OversizedCase {
  const char* label;
  int width;
  int height;
  int32_t code;
};
const OversizedCase kOversized[] = {
    {"bothMax", INT_MAX, INT_MAX, kErrorDrawingFailed},
    {"strideOverflows", INT_MAX, 1, kErrorDrawingFailed},
    {"sizeOverflows", 1 << 20, 1 << 12, kErrorDrawingFailed},
    {"sizeJustOver", 1 << 15, 1 << 15, kErrorDrawingFailed},
    {"strideOverflowsNoRows", INT_MAX, -1, kUntouched},
};

TEST_F(FrameFromDataTest, OversizedFrameIsRefusedBeforeAnythingIsMade) {
  const BYTE tiny[3] = {1, 2, 3};
  for (const OversizedCase& c : kOversized) {
    SCOPED_TRACE(c.label);
    store_->lastError = kUntouched;
    EXPECT_EQ(store_->CreateBitmapFromData(c.width, c.height, tiny, Table(), 0), 0);
    EXPECT_EQ(store_->lastError, c.code);
    EXPECT_EQ(Table()->frames[0], nullptr);
    EXPECT_EQ(Table()->header, nullptr);
  }
}

// Whatever is refused, nothing is asked of the platform and no bitmap is left over.
TEST_F(FrameFromDataTest, RefusalsMakeNothing) {
  PV_NEEDS_PROBES();
  const Pixels old = Pattern(2, 2);
  ASSERT_EQ(store_->SetFrameFromData(2, 2, old.data(), 0, 0), 1);
  const Pixels pixels = Pattern(4, 4);
  for (const RefusalCase& c : kSetFrameRefusals) {
    SCOPED_TRACE(c.label);
    PvResetCallCounts();
    EXPECT_EQ(store_->SetFrameFromData(c.width, c.height, c.noPixels ? nullptr : pixels.data(), c.slot, c.index), 0);
    EXPECT_EQ(PvCallCount("CreateDIBSection"), 0u);
    EXPECT_EQ(LiveBitmaps(), 1u);
  }
  for (const CreateRefusalCase& c : kCreateRefusals) {
    SCOPED_TRACE(c.label);
    PvResetCallCounts();
    EXPECT_EQ(store_->CreateBitmapFromData(4, 4, pixels.data(), c.noTable ? nullptr : Table(2), c.index), 0);
    EXPECT_EQ(PvCallCount("CreateDIBSection"), 0u);
    EXPECT_EQ(LiveBitmaps(), 1u);
  }
  const BYTE tiny[3] = {1, 2, 3};
  for (const OversizedCase& c : kOversized) {
    SCOPED_TRACE(c.label);
    PvResetCallCounts();
    EXPECT_EQ(store_->CreateBitmapFromData(c.width, c.height, tiny, Table(2), 0), 0);
    EXPECT_EQ(PvCallCount("CreateDIBSection"), 0u);
    EXPECT_EQ(PvCallCount("SetDIBits"), 0u);
    EXPECT_EQ(LiveBitmaps(), 1u);
  }
}

TEST_F(FrameFromDataTest, ReplacingTheOnlyFrameBringsTheNewFramesHeader) {
  const Pixels small = Pattern(4, 4);
  ASSERT_EQ(store_->SetFrameFromData(4, 4, small.data(), 0, 2), 1);
  const HBITMAP oldFrame = Table()->frames[2];
  const Pixels wide = Pattern(6, 3);
  ASSERT_EQ(store_->SetFrameFromData(6, 3, wide.data(), 0, 2), 1);
  if (kObjectsCounted) {
    EXPECT_EQ(LiveBitmaps(), 1u) << "the old bitmap was deleted";
  }
  // A new bitmap may reuse the old one's handle value, so only another value tells that it went.
  if (Table()->frames[2] != oldFrame) {
    EXPECT_EQ(GetObjectType(oldFrame), 0u) << "the old bitmap was deleted";
  }
  EXPECT_EQ(store_->GetWidth(0), 6);
  EXPECT_EQ(store_->GetHeight(0), 3);
  EXPECT_EQ(Table()->stride, 20);
  EXPECT_EQ(Table()->imageSize, 60);
  EXPECT_EQ(store_->lastError, kErrorNone);
  EXPECT_TRUE(SamePixels(wide, ReadBack(Table()->frames[2], 6, 3), 6, 3));
}

TEST_F(FrameFromDataTest, ATableWithAHeaderKeepsItForAFrameOfAnotherSize) {
  const Pixels big = Pattern(64, 64);
  ASSERT_EQ(store_->CreateBitmapFromData(64, 64, big.data(), Table(), 0), 1);
  const ImageHeader* header = Table()->header;
  const Pixels small = Pattern(32, 32);
  ASSERT_EQ(store_->CreateBitmapFromData(32, 32, small.data(), Table(), 1), 1);
  ASSERT_NE(Table()->frames[1], nullptr);
  EXPECT_EQ(Table()->header, header);
  EXPECT_EQ(store_->GetWidth(0), 64);
  EXPECT_EQ(store_->GetHeight(0), 64);
  EXPECT_EQ(Table()->stride, 192);
  EXPECT_EQ(Table()->imageSize, 12288);
  EXPECT_TRUE(SamePixels(small, ReadBack(Table()->frames[1], 32, 32), 32, 32));
}

// A row that cannot be written stops the writing: the frame is kept with the rows before it, the rest
// stays as the new bitmap was (black), and code 14 tells of it.
struct RowFailureCase {
  const char* label;
  int height;
  unsigned rowsWritten;  // rows that succeed before the failing one
};
void PrintTo(const RowFailureCase& c, std::ostream* os) { *os << c.label; }

class RowFailureTest : public FrameFromDataTest, public testing::WithParamInterface<RowFailureCase> {};

TEST_P(RowFailureTest, FailedRowKeepsAPartlyWrittenFrame) {
  PV_NEEDS_PROBES();
  const RowFailureCase& c = GetParam();
  constexpr int kWidth = 3;
  const Pixels pixels = Pattern(kWidth, c.height);
  PvInjectFault("SetDIBits", c.rowsWritten, 1);

  EXPECT_EQ(store_->CreateBitmapFromData(kWidth, c.height, pixels.data(), Table(), 0), 1);
  EXPECT_EQ(store_->lastError, kErrorDrawingFailed);
  EXPECT_EQ(PvCallCount("SetDIBits"), c.rowsWritten + 1) << "no row after the failed one is written";
  ASSERT_NE(Table()->frames[0], nullptr);
  ASSERT_NE(Table()->header, nullptr) << "the partly written frame gives the table its header";
  EXPECT_EQ(store_->GetHeight(0), c.height);
  EXPECT_EQ(Table()->imageSize, StrideOf24(kWidth) * c.height);

  Pixels expected(pixels.size(), 0);
  std::copy(pixels.begin(), pixels.begin() + size_t(3) * kWidth * c.rowsWritten, expected.begin());
  EXPECT_TRUE(SamePixels(expected, ReadBack(Table()->frames[0], kWidth, c.height), kWidth, c.height));
}

INSTANTIATE_TEST_SUITE_P(Rows, RowFailureTest,
                         testing::Values(RowFailureCase{"onlyRow", 1, 0}, RowFailureCase{"firstOfFour", 4, 0},
                                         RowFailureCase{"secondOfFour", 4, 1}, RowFailureCase{"lastOfFour", 4, 3}),
                         [](const auto& info) { return std::string(info.param.label); });

// A DIB section that cannot be made: no frame and no header; code 14 only when there were rows to
// write.
struct NoSectionCase {
  const char* label;
  int height;
  int32_t code;
};
void PrintTo(const NoSectionCase& c, std::ostream* os) { *os << c.label; }

class NoSectionTest : public FrameFromDataTest, public testing::WithParamInterface<NoSectionCase> {};

TEST_P(NoSectionTest, NoSectionMakesNoFrame) {
  PV_NEEDS_PROBES();
  const NoSectionCase& c = GetParam();
  const Pixels pixels = Pattern(2, 2);
  PvInjectFault("CreateDIBSection", 0, 1);
  store_->lastError = kUntouched;
  EXPECT_EQ(store_->CreateBitmapFromData(2, c.height, pixels.data(), Table(), 0), 0);
  EXPECT_EQ(store_->lastError, c.code);
  EXPECT_EQ(Table()->frames[0], nullptr);
  EXPECT_EQ(Table()->header, nullptr);
  EXPECT_EQ(Table()->imageSize, 0);
  EXPECT_EQ(LiveBitmaps(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Heights, NoSectionTest,
                         testing::Values(NoSectionCase{"two", 2, kErrorDrawingFailed},
                                         NoSectionCase{"one", 1, kErrorDrawingFailed},
                                         NoSectionCase{"zero", 0, kUntouched},
                                         NoSectionCase{"minusOne", -1, kUntouched}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FrameFromDataTest, HeightZeroOrBelowLeavesTheCodeAlone) {
  const Pixels pixels = Pattern(2, 2);
  for (int height : {0, -2}) {
    SCOPED_TRACE(testing::Message() << "height " << height);
    store_->lastError = kUntouched;
    const int made = store_->CreateBitmapFromData(2, height, pixels.data(), Table(), 0);
    EXPECT_EQ(store_->lastError, kUntouched);
    EXPECT_EQ(made == 1, Table()->frames[0] != nullptr);
    EXPECT_EQ(made == 1, Table()->header != nullptr) << "a frame that was made gives the table its header";
    store_->DeleteFrame(0, 0);
  }
}

TEST_F(FrameFromDataTest, HeightZeroOrBelowWritesNoRow) {
  PV_NEEDS_PROBES();
  const Pixels pixels = Pattern(2, 2);
  for (int height : {0, -2}) {
    SCOPED_TRACE(testing::Message() << "height " << height);
    PvResetCallCounts();
    store_->CreateBitmapFromData(2, height, pixels.data(), Table(), 0);
    EXPECT_EQ(PvCallCount("SetDIBits"), 0u);
    store_->DeleteFrame(0, 0);
  }
}

TEST_F(FrameFromDataTest, NoMemoryDcLeavesNothingBehind) {
  PV_NEEDS_PROBES();
  const Pixels pixels = Pattern(3, 2);
  PvInjectFault("CreateCompatibleDC", 0, 1);
  const int made = store_->CreateBitmapFromData(3, 2, pixels.data(), Table(), 0);
  EXPECT_EQ(made == 1, Table()->frames[0] != nullptr);
  EXPECT_EQ(LiveBitmaps(), unsigned(made));
}

}  // namespace
