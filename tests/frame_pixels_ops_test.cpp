// Pixel access of a frame (plain and padded rows, top row first), copying frames between slots,
// frames from a caller's bitmap, delays, the first frame of a slot and file name extensions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/picture_files.h"
#include "tests/support/platform_probes.h"
#include "tests/support/store_fixture.h"

namespace {

using pv::test::BgrPicture;
using pv::test::Painted;
using pv::test::ReadFrame;
using pv::test::SamePixels;

// Put into lastError before a call, so that a code found afterwards was set by that call. It is
// also the expected value where a refusal sets no code at all, as with a null or deleted bitmap.
constexpr int32_t kUntouched = 99;
constexpr int32_t kCodeOntoItself = 4;
constexpr int32_t kCodeNoBuffer = 6;
// Covers more than an empty index: an index outside 0 to 511, a slot without a header and a table
// whose size does not fit its header give this code too.
constexpr int32_t kCodeNoPicture = 13;
// Expected when SetDIBits or GetDIBits fails, and also when a padded read gets fewer rows than the
// header asks for.
constexpr int32_t kCodeDrawingFailed = 14;
constexpr int32_t kCodeNoTable = 21;

// Every pixel distinct, every channel different, so that a swapped row, column or channel shows.
BgrPicture Distinct(int width, int height) {
  // The masks keep each sum inside its own byte; without them a sum above 255 would spill into the
  // next channel. Pixel (1, 0) gets 42, 103 and 203 from the lowest byte up, and pixel (0, 1) gets
  // 16, 161 and 229.
  return Painted(width, height, [](int x, int y) {
    return uint32_t((x * 37 + y * 11 + 5) & 0xFF) | uint32_t((x * 13 + y * 71 + 90) & 0xFF) << 8 |
           uint32_t((x * 3 + y * 29 + 200) & 0xFF) << 16;
  });
}

// The picture's rows padded to the 24-bit stride, as the padded layout holds them.
std::vector<uint8_t> Padded(const BgrPicture& picture) {
  const size_t rowBytes = size_t(picture.width) * 3;
  const size_t stride = size_t(StrideOf24(picture.width));
  // The padding bytes are zero and count in the comparison of a padded block, which goes byte by
  // byte over whole rows. At width 5 a row is 15 bytes of pixels and one zero byte.
  std::vector<uint8_t> rows(stride * picture.height, 0);
  for (int y = 0; y < picture.height; ++y) std::copy_n(picture.At(0, y), rowBytes, rows.data() + stride * y);
  return rows;
}

// Copies the bytes, so the picture outlives the block it came from. The caller must have width *
// height * 3 readable bytes; the cast to size_t comes first so that the product is not formed in
// int.
BgrPicture FromPlain(const uint8_t* bytes, int width, int height) {
  return BgrPicture{width, height, std::vector<uint8_t>(bytes, bytes + size_t(width) * height * 3)};
}

class FramePixelsOpsTest : public pv::test::CStoreFixture {
 protected:
  FramePixelsOpsTest() : CStoreFixture("frame_pixels_ops") {}
  // The slot must already hold a header, because nothing is checked on the way to it. In a bitmap
  // header the sign of the height sets the row order: positive means bottom row first, negative
  // means top row first.
  LONG HeaderHeight(int slot) { return store_->GetFrameTable(slot)->header->bmiHeader.biHeight; }
};

struct Size {
  int width;
  int height;
};
// Widths whose rows need 0, 3, 2 and 1 bytes of padding.
constexpr Size kSizes[] = {{4, 3}, {1, 1}, {3, 2}, {5, 4}, {2, 7}};

TEST_F(FramePixelsOpsTest, APlainBlockOfAThreeByTwoFrameHoldsBothRowsTopFirstInItsFirst18Of24Bytes) {
  const BgrPicture picture = Distinct(3, 2);
  PutPicture(0, 0, picture);
  // A row of 3 pixels is 9 bytes, padded to 12, and two rows make 24. The plain layout fills only
  // 2 * 9 = 18 of them.
  EXPECT_EQ(store_->GetFrameDataSize(0), 24);
  // The block belongs to the caller and is released with delete[], which the array form of
  // unique_ptr does.
  std::unique_ptr<BYTE[]> block(store_->GetFramePixels(0, 0));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(SamePixels(picture, FromPlain(block.get(), 3, 2)));
}

TEST_F(FramePixelsOpsTest, PlainRowsGoInAndOutTopRowFirstAndTouchNoByteBeyondThem) {
  constexpr uint8_t kGuard = 0xA5;
  for (const Size& size : kSizes) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    PutFrame(0, 2, size.width, size.height);
    const BgrPicture picture = Distinct(size.width, size.height);
    // Exactly the plain layout's bytes: a write that read a padded line past them would be caught by
    // the sanitiser.
    const std::vector<uint8_t> plain = picture.bgr;
    ASSERT_EQ(store_->WriteFramePixels(0, 2, plain.data()), 1);
    EXPECT_TRUE(SamePixels(picture, ReadFrame(store_->GetFrameBitmap(0, 2))));

    // Eight guard bytes follow the plain data. A last row that ran on to its padded length would
    // write at most three bytes too many, so it would land in the guard and show.
    std::vector<uint8_t> back(plain.size() + 8, kGuard);
    ASSERT_EQ(store_->ReadFramePixels(0, 2, back.data()), 1);
    EXPECT_TRUE(SamePixels(picture, FromPlain(back.data(), size.width, size.height)));
    for (size_t i = plain.size(); i < back.size(); ++i) EXPECT_EQ(back[i], kGuard) << "byte " << i;
    // Removes the frame before the next round, which puts one of another size at the same place.
    store_->DeleteFrame(0, 2);
  }
}

TEST_F(FramePixelsOpsTest, PaddedRowsGoInAndOutTopRowFirstAndTheHeaderKeepsItsHeight) {
  for (const Size& size : kSizes) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    PutFrame(3, 0, size.width, size.height);
    const BgrPicture picture = Distinct(size.width, size.height);
    const std::vector<uint8_t> padded = Padded(picture);
    ASSERT_EQ(int(padded.size()), store_->GetFrameDataSize(3));
    // The padded write returns the number of rows it set, while the plain write returns 1 for
    // success whatever the height.
    EXPECT_EQ(store_->WriteFramePixelsPadded(3, 0, padded.data()), size.height);
    // The height is checked after the write and again after the read, since a changed sign would
    // turn the row order for whoever uses the header next.
    EXPECT_EQ(HeaderHeight(3), size.height);
    EXPECT_TRUE(SamePixels(picture, ReadFrame(store_->GetFrameBitmap(3, 0))));

    std::unique_ptr<BYTE[]> block(store_->GetFramePixelsPadded(3, 0));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(HeaderHeight(3), size.height);
    // Compares the whole block, padding included, so the read must give the rows top first and
    // zeros after each of them.
    EXPECT_EQ(std::vector<uint8_t>(block.get(), block.get() + padded.size()), padded);
    store_->DeleteFrame(3, 0);
  }
}

TEST_F(FramePixelsOpsTest, AFailingPaddedCallGivesTheHeaderItsHeightBack) {
  PV_NEEDS_PROBES();
  PutFrame(0, 0, 5, 3);
  const BgrPicture picture = Distinct(5, 3);
  const std::vector<uint8_t> padded = Padded(picture);
  std::vector<uint8_t> buffer(padded.size());

  // The second argument is the number of calls let through first; 0 makes the very next SetDIBits
  // fail.
  PvInjectFault("SetDIBits", 0, 1);
  store_->lastError = kUntouched;
  EXPECT_EQ(store_->WriteFramePixelsPadded(0, 0, padded.data()), 0);
  EXPECT_EQ(store_->lastError, kCodeDrawingFailed);
  EXPECT_EQ(HeaderHeight(0), 3);

  PvInjectFault("GetDIBits", 0, 1);
  // The failed write has just left the same code that is expected from the read, so without this
  // reset the check below could pass on the old value.
  store_->lastError = kUntouched;
  EXPECT_EQ(store_->ReadFramePixelsPadded(0, 0, buffer.data()), 0);
  EXPECT_EQ(store_->lastError, kCodeDrawingFailed);
  EXPECT_EQ(HeaderHeight(0), 3);

  // The rows still run the right way after the failures.
  PvClearFaults();
  ASSERT_EQ(store_->WriteFramePixelsPadded(0, 0, padded.data()), 3);
  EXPECT_TRUE(SamePixels(picture, ReadFrame(store_->GetFrameBitmap(0, 0))));
}

// A frame shorter than its table's header (a caller may store one with SetFrameFromData) gives back
// only some of the rows the header asks for: that read is no success, and hands out no block.
TEST_F(FramePixelsOpsTest, APaddedReadThatGetsOnlySomeRowsFails) {
  PutFrame(0, 0, 4, 4);
  const BgrPicture shorter = Distinct(4, 2);
  // Stores a frame of two rows at index 1 of a table whose header says four, and leaves that
  // header alone. At width 4 a row is 12 bytes with no padding, so the tight pixel data has the
  // same bytes in either layout.
  ASSERT_EQ(store_->SetFrameFromData(4, 2, shorter.bgr.data(), 0, 1), 1);
  ASSERT_EQ(store_->GetHeight(0), 4);
  // Sized by the header, 4 rows of 12 bytes or 48 in all, although the frame can fill only 24 of
  // them.
  std::vector<uint8_t> buffer(size_t(store_->GetFrameDataSize(0)));
  store_->lastError = kUntouched;
  EXPECT_EQ(store_->ReadFramePixelsPadded(0, 1, buffer.data()), 0);
  EXPECT_EQ(store_->lastError, kCodeDrawingFailed);
  EXPECT_EQ(store_->GetFramePixelsPadded(0, 1), nullptr);
  EXPECT_EQ(HeaderHeight(0), 4);
}

TEST_F(FramePixelsOpsTest, AFailingRowFailsThePlainOperationsAndHandsOutNoBlock) {
  PV_NEEDS_PROBES();
  PutFrame(0, 0, 3, 4);
  std::vector<uint8_t> buffer(3 * 4 * 3);
  // The plain operations move one row per call. Two rows go through and the third of four fails,
  // so rows already written must not turn the result into a success.
  PvInjectFault("SetDIBits", 2, 1);
  EXPECT_EQ(store_->WriteFramePixels(0, 0, buffer.data()), 0);
  EXPECT_EQ(store_->lastError, kCodeDrawingFailed);
  // The second row fails here, after a block may already be partly filled; the caller must get
  // null and not half a picture.
  PvInjectFault("GetDIBits", 1, 1);
  store_->lastError = kUntouched;
  EXPECT_EQ(store_->GetFramePixels(0, 0), nullptr);
  EXPECT_EQ(store_->lastError, kCodeDrawingFailed);
}

// One call of an operation on a slot and index, and whether its result means failure.
struct Call {
  const char* name;
  // Brings the two ways to fail, a result of 0 and a null block, down to one bool. The calls that
  // make their own block ignore the buffer.
  std::function<bool(CZBitmapUtil&, int slot, int index, BYTE* buffer)> fails;
};

// The order matters: the four calls that take a buffer come first, because the test for a missing
// buffer runs over indices 0 to 3 only. A call without a buffer belongs after them.
const Call kPixelCalls[] = {
    {"ReadFramePixels", [](CZBitmapUtil& s, int slot, int i, BYTE* b) { return s.ReadFramePixels(slot, i, b) == 0; }},
    {"WriteFramePixels", [](CZBitmapUtil& s, int slot, int i, BYTE* b) { return s.WriteFramePixels(slot, i, b) == 0; }},
    {"ReadFramePixelsPadded",
     [](CZBitmapUtil& s, int slot, int i, BYTE* b) { return s.ReadFramePixelsPadded(slot, i, b) == 0; }},
    {"WriteFramePixelsPadded",
     [](CZBitmapUtil& s, int slot, int i, BYTE* b) { return s.WriteFramePixelsPadded(slot, i, b) == 0; }},
    {"GetFramePixels",
     [](CZBitmapUtil& s, int slot, int i, BYTE*) {
       // Takes ownership at once, so the block is released also when the call succeeds, as it does
       // for the last index.
       std::unique_ptr<BYTE[]> block(s.GetFramePixels(slot, i));
       return block == nullptr;
     }},
    {"GetFramePixelsPadded",
     [](CZBitmapUtil& s, int slot, int i, BYTE*) {
       std::unique_ptr<BYTE[]> block(s.GetFramePixelsPadded(slot, i));
       return block == nullptr;
     }},
};

struct Place {
  const char* label;
  int slot;
  int index;
  // The value lastError must hold after the refused call.
  int32_t code;
};

TEST_F(FramePixelsOpsTest, PixelOperationsRefuseSlotsIndicesAndFramesThatAreNotThere) {
  PutFrame(0, 0, 3, 2);
  // Fills index 511, the highest valid one, so that the limit is tested from both sides: 511 works
  // and 512 is refused.
  PutFrame(0, kMaxFrames - 1, 3, 2);
  // A 3 by 2 frame needs 24 bytes in the padded layout, so 64 is enough for each call in the
  // table.
  std::vector<uint8_t> buffer(64);
  const Place kPlaces[] = {
      {"slot -1", -1, 0, kCodeNoTable},      {"slot 8", 8, 0, kCodeNoTable},
      {"index -1", 0, -1, kCodeNoPicture},   {"index 512", 0, kMaxFrames, kCodeNoPicture},
      {"empty index", 0, 1, kCodeNoPicture}, {"empty slot", 2, 0, kCodeNoPicture},
  };
  for (const Call& call : kPixelCalls) {
    for (const Place& place : kPlaces) {
      SCOPED_TRACE(testing::Message() << call.name << ", " << place.label);
      store_->lastError = kUntouched;
      EXPECT_TRUE(call.fails(*store_, place.slot, place.index, buffer.data()));
      EXPECT_EQ(store_->lastError, place.code);
    }
    // The last index is an index like any other.
    SCOPED_TRACE(call.name);
    EXPECT_FALSE(call.fails(*store_, 0, kMaxFrames - 1, buffer.data()));
  }
}

TEST_F(FramePixelsOpsTest, NoBufferIsCodeSixAndTheSizeOfASlotWithoutHeaderOrTableIsNone) {
  PutFrame(0, 0, 3, 2);
  // Only the first four entries of kPixelCalls take a buffer. The frame at (0, 0) exists, which
  // leaves the null buffer as the one reason to fail.
  for (int call = 0; call < 4; ++call) {
    SCOPED_TRACE(kPixelCalls[call].name);
    store_->lastError = kUntouched;
    EXPECT_TRUE(kPixelCalls[call].fails(*store_, 0, 0, nullptr));
    EXPECT_EQ(store_->lastError, kCodeNoBuffer);
  }
  // The size is asked for a slot, so the index in these entries is not used. Slot 1 has a table
  // but no header and gives another code than slots that have no table.
  const Place kSlots[] = {{"no header", 1, 0, kCodeNoPicture}, {"slot 8", 8, 0, kCodeNoTable}, {"slot -1", -1, 0, kCodeNoTable}};
  for (const Place& place : kSlots) {
    SCOPED_TRACE(place.label);
    store_->lastError = kUntouched;
    EXPECT_EQ(store_->GetFrameDataSize(place.slot), 0);
    EXPECT_EQ(store_->lastError, place.code);
  }
}

TEST_F(FramePixelsOpsTest, ATableWhoseSizeIsTooSmallForItsHeaderIsNotRead) {
  PutFrame(0, 0, 3, 2);
  // A table set up by hand: its size is one row short of the header's rows.
  store_->GetFrameTable(0)->imageSize = 12;
  // Just as large as the size the table claims. Reading by the header instead would bring two rows
  // of 12 bytes and run 12 bytes past the end.
  std::vector<uint8_t> buffer(12);
  store_->lastError = kUntouched;
  EXPECT_EQ(store_->ReadFramePixelsPadded(0, 0, buffer.data()), 0);
  EXPECT_EQ(store_->lastError, kCodeNoPicture);
}

TEST_F(FramePixelsOpsTest, CopyFrameCopiesThePixelsAndRefusesACopyOntoItself) {
  const BgrPicture picture = Distinct(5, 3);
  PutPicture(0, 0, picture);
  PutFrame(1, 4, 5, 3);  // same size: the target's other frames stay

  store_->lastError = kUntouched;
  // The frame exists, so the refusal comes from source and target being the same place, not from a
  // missing picture.
  EXPECT_EQ(store_->CopyFrame(0, 0, 0, 0), 0);
  EXPECT_EQ(store_->lastError, kCodeOntoItself);

  EXPECT_EQ(store_->CopyFrame(0, 0, 0, 9), 1);
  // A copy that succeeds sets the code to 0; the refusal before it had left 4 there.
  EXPECT_EQ(store_->lastError, 0);
  EXPECT_TRUE(SamePixels(picture, ReadFrame(store_->GetFrameBitmap(0, 9))));

  EXPECT_EQ(store_->CopyFrame(0, 0, 1, 2), 1);
  EXPECT_TRUE(SamePixels(picture, ReadFrame(store_->GetFrameBitmap(1, 2))));
  EXPECT_NE(store_->GetFrameBitmap(1, 4), nullptr);
  // The new frame at index 2 and the earlier one at index 4. A target slot of the same size is not
  // emptied.
  EXPECT_EQ(store_->GetFrameCount(1), 2);
}

TEST_F(FramePixelsOpsTest, CopyFrameIntoASlotOfAnotherSizeEmptiesItFirst) {
  const BgrPicture picture = Distinct(4, 3);
  PutPicture(0, 0, picture);
  PutFrame(5, 0, 7, 2);
  PutFrame(5, 3, 7, 2);

  EXPECT_EQ(store_->CopyFrame(0, 0, 5, 3), 1);
  // Both old frames are gone, the one at the target index and the one at index 0, since a table
  // has one size for all its frames.
  EXPECT_EQ(store_->GetFrameCount(5), 1);
  EXPECT_EQ(store_->GetFrameBitmap(5, 0), nullptr);
  EXPECT_EQ(store_->GetWidth(5), 4);
  EXPECT_EQ(store_->GetHeight(5), 3);
  EXPECT_EQ(store_->GetFrameDataSize(5), 36);
  EXPECT_TRUE(SamePixels(picture, ReadFrame(store_->GetFrameBitmap(5, 3))));
}

TEST_F(FramePixelsOpsTest, CopyFrameRefusesMissingSourcesAndTargetsOutsideTheStoreAndKeepsTheTarget) {
  PutFrame(0, 0, 3, 2);
  // 9 by 9 against a source of 3 by 2, so a copy that emptied the target before checking its
  // arguments would show in the width.
  PutFrame(6, 0, 9, 9);
  struct Case {
    const char* label;
    int sourceSlot, sourceIndex, targetSlot, targetIndex;
    int32_t code;
  };
  const Case kCases[] = {
      {"empty source index", 0, 1, 6, 0, kCodeNoPicture}, {"empty source slot", 2, 0, 6, 0, kCodeNoPicture},
      {"source slot 8", 8, 0, 6, 0, kCodeNoTable},        {"source index 512", 0, kMaxFrames, 6, 0, kCodeNoPicture},
      {"target slot 8", 0, 0, 8, 0, kCodeNoTable},        {"target slot -1", 0, 0, -1, 0, kCodeNoTable},
      {"target index -1", 0, 0, 6, -1, kCodeNoPicture},   {"target index 512", 0, 0, 6, kMaxFrames, kCodeNoPicture},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    store_->lastError = kUntouched;
    EXPECT_EQ(store_->CopyFrame(c.sourceSlot, c.sourceIndex, c.targetSlot, c.targetIndex), 0);
    EXPECT_EQ(store_->lastError, c.code);
    EXPECT_EQ(store_->GetWidth(6), 9) << "the target of another size was emptied";
  }
}

// A copy that fails takes nothing away: the source is read and the new frame made before the target
// of another size is emptied.
TEST_F(FramePixelsOpsTest, CopyFrameThatFailsLeavesATargetOfAnotherSizeAsItWas) {
  PV_NEEDS_PROBES();
  PutPicture(0, 0, Distinct(4, 3));
  const BgrPicture target = Distinct(7, 2);
  PutPicture(5, 0, target);
  PutPicture(5, 3, target);
  struct Case {
    const char* label;
    // With one call let through, the failure comes at the second row, when the copy is already
    // under way.
    const char* fault;  // the platform call made to fail
    unsigned skip;
  } const cases[] = {{"source row cannot be read", "GetDIBits", 1}, {"new row cannot be written", "SetDIBits", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The handle is kept to show that the old bitmap itself stays in place, not an equal copy of
    // it.
    HBITMAP kept = store_->GetFrameBitmap(5, 3);
    PvInjectFault(c.fault, c.skip, 1);
    EXPECT_EQ(store_->CopyFrame(0, 0, 5, 3), 0);
    // Cleared before the checks, so that no fault is left over for the reading of the target's
    // pixels or for the next case.
    PvClearFaults();
    EXPECT_NE(store_->lastError, 0);
    EXPECT_EQ(store_->GetFrameCount(5), 2);
    EXPECT_EQ(store_->GetWidth(5), 7);
    EXPECT_EQ(store_->GetFrameBitmap(5, 3), kept);
    EXPECT_TRUE(SamePixels(target, ReadFrame(kept)));
  }
}

// Every frame of a table has its header's size: a bitmap of another size replaces the table, as the
// loaders and CopyFrame do.
TEST_F(FramePixelsOpsTest, SetFrameFromBitmapOfAnotherSizeReplacesTheTable) {
  PutFrame(2, 0, 3, 2);
  PutFrame(2, 1, 3, 2);
  const BgrPicture picture = Distinct(6, 5);
  PutPicture(4, 0, picture);
  ASSERT_EQ(store_->SetFrameFromBitmap(store_->GetFrameBitmap(4, 0), 2, 1), 1);
  EXPECT_EQ(store_->GetFrameCount(2), 1);
  EXPECT_EQ(store_->GetFrameBitmap(2, 0), nullptr);
  EXPECT_EQ(store_->GetWidth(2), 6);
  EXPECT_EQ(store_->GetHeight(2), 5);
  // A row of 6 pixels is 18 bytes, padded to 20, and there are 5 rows.
  EXPECT_EQ(store_->GetFrameDataSize(2), 20 * 5);
  EXPECT_TRUE(SamePixels(picture, ReadFrame(store_->GetFrameBitmap(2, 1))));
}

TEST_F(FramePixelsOpsTest, SetFrameFromBitmapCopiesACallersBitmapWhichTheCallerKeeps) {
  const BgrPicture picture = Distinct(6, 5);
  // Made with 32 bits per pixel on purpose: the frame's header must say 24 in the end, so the copy
  // has to convert.
  HBITMAP own = CreateBitmap(6, 5, 1, 32, nullptr);
  ASSERT_NE(own, nullptr);
  BITMAPINFO info{};
  // The negative height says that the rows come top first, which is how Padded lays them out.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 6, -5, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> padded = Padded(picture);
  ASSERT_EQ(SetDIBits(nullptr, own, 0, 5, padded.data(), &info, DIB_RGB_COLORS), 5);

  ASSERT_EQ(store_->SetFrameFromBitmap(own, 2, 7), 1);
  HBITMAP frame = store_->GetFrameBitmap(2, 7);
  ASSERT_NE(frame, nullptr);
  // The frame must be a bitmap of its own. If the store held the caller's handle, deleting one
  // would take the other away.
  EXPECT_NE(frame, own);
  EXPECT_TRUE(SamePixels(picture, ReadFrame(frame)));
  EXPECT_EQ(store_->GetWidth(2), 6);
  EXPECT_EQ(store_->GetHeight(2), 5);
  EXPECT_EQ(store_->GetFrameDataSize(2), 20 * 5);
  EXPECT_EQ(store_->GetFrameTable(2)->header->bmiHeader.biBitCount, 24);

  // The caller's bitmap is still its own, and the frame replaces the one before it.
  EXPECT_EQ(GetObjectType(own), DWORD(OBJ_BITMAP));
  ASSERT_EQ(store_->SetFrameFromBitmap(own, 2, 7), 1);
  // GetObjectType gives 0 for a handle that no longer names an object, so the replaced frame was
  // deleted and did not leak.
  EXPECT_EQ(GetObjectType(frame), 0u);
  EXPECT_TRUE(SamePixels(picture, ReadFrame(store_->GetFrameBitmap(2, 7))));
  DeleteObject(own);
}

TEST_F(FramePixelsOpsTest, SetFrameFromBitmapOfTheFrameAtTheIndexItselfKeepsItsPixels) {
  const BgrPicture picture = Distinct(3, 4);
  PutPicture(0, 0, picture);
  HBITMAP old = store_->GetFrameBitmap(0, 0);
  // The source is the very bitmap about to be replaced. The copy must be finished before the old
  // one is deleted, or there would be no pixels left to read.
  ASSERT_EQ(store_->SetFrameFromBitmap(old, 0, 0), 1);
  EXPECT_NE(store_->GetFrameBitmap(0, 0), old);
  EXPECT_TRUE(SamePixels(picture, ReadFrame(store_->GetFrameBitmap(0, 0))));
  EXPECT_EQ(store_->GetWidth(0), 3);
}

TEST_F(FramePixelsOpsTest, SetFrameFromBitmapRefusesWhatItCannotCopyAndKeepsTheFrame) {
  PutFrame(0, 0, 3, 2);
  HBITMAP own = CreateBitmap(4, 4, 1, 32, nullptr);
  HBITMAP stale = CreateBitmap(4, 4, 1, 32, nullptr);
  // Leaves a handle that is not null but names no bitmap any more. It is deleted after both
  // bitmaps were made, so own cannot have been given the same handle value.
  DeleteObject(stale);
  struct Case {
    const char* label;
    HBITMAP bitmap;
    int slot, index;
    int32_t code;
  };
  const Case kCases[] = {
      {"slot 8", own, 8, 0, kCodeNoTable},      {"slot -1", own, -1, 0, kCodeNoTable},
      {"index 512", own, 0, kMaxFrames, kCodeNoPicture}, {"index -1", own, 0, -1, kCodeNoPicture},
      {"no bitmap", nullptr, 0, 0, kUntouched}, {"deleted bitmap", stale, 0, 0, kUntouched},
  };
  HBITMAP frame = store_->GetFrameBitmap(0, 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    store_->lastError = kUntouched;
    EXPECT_EQ(store_->SetFrameFromBitmap(c.bitmap, c.slot, c.index), 0);
    // A bad slot or index sets a code, but a null or deleted bitmap leaves lastError as it was;
    // there the result 0 is the only sign of failure.
    EXPECT_EQ(store_->lastError, c.code);
    EXPECT_EQ(store_->GetFrameBitmap(0, 0), frame);
  }
  DeleteObject(own);
}

TEST_F(FramePixelsOpsTest, SetFrameDelayGivesThePreviousDelay) {
  // No frame was put at this index: a delay can be set without one, and it starts at 0.
  EXPECT_EQ(store_->SetFrameDelay(0, 511, 70), 0);
  EXPECT_EQ(store_->SetFrameDelay(0, 511, 30), 70);
  EXPECT_EQ(store_->GetFrameDelay(0, 511), 30);
  // A slot outside the store gives kCodeNoPicture here, unlike the pixel operations, which give
  // kCodeNoTable for it.
  const Place kPlaces[] = {{"slot 8", 8, 0, kCodeNoPicture},
                           {"slot -1", -1, 0, kCodeNoPicture},
                           {"index 512", 0, kMaxFrames, kCodeNoPicture},
                           {"index -1", 0, -1, kCodeNoPicture}};
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(place.label);
    store_->lastError = kUntouched;
    // 0 can also be a valid previous delay, so only the error code tells a refusal from a success.
    EXPECT_EQ(store_->SetFrameDelay(place.slot, place.index, 10), 0);
    EXPECT_EQ(store_->lastError, place.code);
    EXPECT_EQ(store_->GetLastErrorCode(), place.code);
  }
}

TEST_F(FramePixelsOpsTest, FirstFrameIndexIsTheLowestFilledIndexOrZero) {
  // An empty slot gives 0, the same as a slot whose first frame is at 0, so the result alone does
  // not prove that a frame is there.
  EXPECT_EQ(store_->FirstFrameIndex(0), 0);
  PutFrame(0, 0, 2, 2);
  EXPECT_EQ(store_->FirstFrameIndex(0), 0);
  PutFrame(1, 9, 2, 2);
  // Put in after index 9, so that the lowest index and the first one filled differ.
  PutFrame(1, 7, 2, 2);
  EXPECT_EQ(store_->FirstFrameIndex(1), 7);
  PutFrame(2, kMaxFrames - 1, 2, 2);
  EXPECT_EQ(store_->FirstFrameIndex(2), kMaxFrames - 1);

  // The search over the entries themselves gives -1 when none is filled, where FirstFrameIndex
  // gives 0.
  EXPECT_EQ(store_->FindFirstEntry(store_->GetFrameTable(3)->frames), -1);
  EXPECT_EQ(store_->FindFirstEntry(store_->GetFrameTable(1)->frames), 7);

  for (int slot : {-1, 8}) {
    SCOPED_TRACE(slot);
    store_->lastError = kUntouched;
    EXPECT_EQ(store_->FirstFrameIndex(slot), 0);
    EXPECT_EQ(store_->lastError, kCodeNoTable);
  }
}

TEST(HasExtension, ComparesThePartAfterADotButNotALeadingOneWithoutRegardToCase) {
  struct Case {
    const char* name;
    const char* extension;
    int result;
  };
  // A result of 0 means a match and -1 none, null arguments included. The extension may start
  // after any dot but the leading one and must reach the end of the name: "a.tar.gz" matches "gz"
  // and "tar.gz" but not "tar". In "x..jpg" the part after the first dot is ".jpg", which is why
  // that extension matches.
  const Case kCases[] = {
      {"photo.JPG", "jpg", 0},     {".jpg", "jpg", -1},        {"a.tar.gz", "tar.gz", 0},
      {"a.tar.gz", "gz", 0},       {"a.tar.gz", "tar", -1},    {"photo.jpeg", "jpg", -1},
      {"photojpg", "jpg", -1},     {"x.jpg", "JPG", 0},        {"x..jpg", ".jpg", 0},
      {"", "jpg", -1},             {nullptr, "jpg", -1},       {"x.jpg", nullptr, -1},
  };
  CZBitmapUtil store;
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << (c.name ? c.name : "(null)") << " / " << (c.extension ? c.extension : "(null)"));
    EXPECT_EQ(store.HasExtension(c.name, c.extension), c.result);
  }
}

}  // namespace
