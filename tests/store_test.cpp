// The image store: slots and their tables, frame counting and deletion, headers made from bitmaps,
// the settings and the compose cache, and the release of everything when the store goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/platform_probes.h"

namespace {

// Code left in lastError before a call that must not set one.
constexpr int32_t kUntouched = 99;

// GetObjectType gives 0 for a handle that has been deleted, so this tells a live bitmap from a
// dead one without any counting. Ask before creating further objects: GDI may give an old handle
// value to a new bitmap, which would then look alive.
bool IsLiveBitmap(HBITMAP bitmap) { return GetObjectType(bitmap) == OBJ_BITMAP; }

// Stores a new bitmap at `index` of `slot` as a loader does: the first frame of a table gives it its
// header, stride and size.
HBITMAP StoreFrame(CZBitmapUtil& store, int slot, int index, int width, int height, int delay = 0) {
  // The table is used without a null check, so `slot` must be in range and still hold its table.
  FrameTable* table = store.GetFrameTable(slot);
  HBITMAP bitmap = CreateBitmap(width, height, 1, 32, nullptr);
  EXPECT_NE(bitmap, nullptr);
  // Later frames keep the header of the first, so the frames of one slot should share a size. Once
  // the last frame is deleted the header is null again, and the next frame stored here sets all
  // three values anew.
  if (table->header == nullptr) {
    table->header = store.CreateHeaderFromBitmap(bitmap);
    table->stride = StrideOf24(width);
    table->imageSize = table->stride * height;
  }
  // The store owns the bitmap from here on. The old entry is overwritten without being deleted, so
  // `index` must be empty as well as within 0 to kMaxFrames - 1, or a bitmap leaks and TearDown
  // reports it.
  table->frames[index] = bitmap;
  table->delays[index] = delay;
  return bitmap;
}

// Every test ends with the store destroyed and no bitmap or memory DC left behind.
class StoreTest : public ::testing::Test {
 protected:
  // The starting counts are taken before the store exists, so that anything its constructor
  // creates is charged to the store too.
  void SetUp() override {
    PvClearFaults();
    bitmapsAtStart_ = PvLiveObjects(OBJ_BITMAP);
    memoryDcsAtStart_ = PvLiveObjects(OBJ_MEMDC);
    store_ = std::make_unique<CZBitmapUtil>();
  }
  // The store has to go before the counts are compared, since as a member it would otherwise
  // outlive this check. A test may already have reset it; a second reset does nothing.
  void TearDown() override {
    store_.reset();
    EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), bitmapsAtStart_) << "bitmaps left after the store was destroyed";
    EXPECT_EQ(PvLiveObjects(OBJ_MEMDC), memoryDcsAtStart_) << "memory DCs left";
  }
  // The subtraction is unsigned: if fewer bitmaps live than at the start, the result wraps to a
  // huge number and still fails a comparison with 0.
  unsigned LiveBitmaps() const { return PvLiveObjects(OBJ_BITMAP) - bitmapsAtStart_; }

  std::unique_ptr<CZBitmapUtil> store_;
  unsigned bitmapsAtStart_ = 0;
  unsigned memoryDcsAtStart_ = 0;
};

TEST_F(StoreTest, NewStoreHasEightEmptyTablesAndTheDefaults) {
  CZBitmapUtil& s = *store_;
  EXPECT_EQ(s.lastError, kErrorNone);
  EXPECT_EQ(s.gifLoopCount, 0);
  EXPECT_EQ(s.jpegQuality, 50);
  EXPECT_EQ(s.gifDither, 1);
  EXPECT_EQ(s.backgroundOverride, 0xFFFFFFFFu);
  EXPECT_EQ(s.composeCachedIndex, -1);
  for (BYTE* rows : s.composeRows) EXPECT_EQ(rows, nullptr);
  EXPECT_EQ(s.composeRowCount, 0);
  EXPECT_EQ(s.composeCachedSet, 0);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    SCOPED_TRACE(testing::Message() << "slot " << slot);
    const FrameTable* table = s.GetFrameTable(slot);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->header, nullptr);
    EXPECT_EQ(table->stride, 0);
    EXPECT_EQ(table->imageSize, 0);
    for (int i = 0; i < kMaxFrames; ++i) {
      // ASSERT leaves the test at the first bad entry, where EXPECT could report all 512 positions
      // of each table.
      ASSERT_EQ(table->frames[i], nullptr) << "frame " << i;
      ASSERT_EQ(table->delays[i], 0) << "delay " << i;
    }
  }
  EXPECT_EQ(s.GetFrameCount(0), 0);
  EXPECT_EQ(s.GetFrameBitmap(0, 0), nullptr);
  // The slot has a table but no header, so the code is kErrorNoPicture; kErrorNoTable is kept for
  // slots without a table. This call comes after the check of lastError above because it changes
  // it.
  EXPECT_EQ(s.GetWidth(0), 0);
  EXPECT_EQ(s.lastError, kErrorNoPicture);
  EXPECT_EQ(LiveBitmaps(), 0u);
}

TEST_F(StoreTest, FramesAreCountedAcrossGapsAndReadBack) {
  CZBitmapUtil& s = *store_;
  HBITMAP first = StoreFrame(s, 0, 0, 7, 3, 100);
  // Indices 1 to 4 stay empty. A count that stopped at the first null would give 1 here instead of
  // 2.
  HBITMAP sixth = StoreFrame(s, 0, 5, 7, 3, 250);
  EXPECT_EQ(s.GetFrameCount(0), 2);
  EXPECT_EQ(s.CountFrames(s.GetFrameTable(0)), 2);
  EXPECT_EQ(s.CountFrames(nullptr), 0);
  EXPECT_EQ(s.GetFrameBitmap(0, 0), first);
  EXPECT_EQ(s.GetFrameBitmap(0, 5), sixth);
  EXPECT_EQ(s.GetFrameBitmap(0, 1), nullptr);
  EXPECT_EQ(s.GetFrameDelay(0, 5), 250);
  EXPECT_EQ(s.GetWidth(0), 7);
  EXPECT_EQ(s.GetHeight(0), 3);
  // The reads above include the empty index 1, so an empty position in a table is not an error.
  EXPECT_EQ(s.lastError, kErrorNone);

  // kMaxFrames - 1 is 511. The count must rise from 2 to 3, which a loop ending one position early
  // would miss.
  StoreFrame(s, 0, kMaxFrames - 1, 7, 3);
  EXPECT_EQ(s.GetFrameCount(0), 3) << "the last index counts";
  EXPECT_EQ(s.GetFrameCount(1), 0) << "other slots are apart";
}

TEST_F(StoreTest, DeletingTheLastFrameFreesTheHeaderButKeepsStrideAndSize) {
  CZBitmapUtil& s = *store_;
  FrameTable* table = s.GetFrameTable(0);
  HBITMAP first = StoreFrame(s, 0, 0, 5, 4, 30);
  HBITMAP sixth = StoreFrame(s, 0, 5, 5, 4, 40);
  // Counts other than zero are compared only where kObjectsCounted is set, while the checks for
  // zero run everywhere. IsLiveBitmap covers the single handles in either case.
  if (kObjectsCounted) {
    ASSERT_EQ(LiveBitmaps(), 2u);
  }

  EXPECT_EQ(s.DeleteFrame(0, 5), sixth);
  if (kObjectsCounted) {
    EXPECT_EQ(LiveBitmaps(), 1u);
  }
  EXPECT_FALSE(IsLiveBitmap(sixth)) << "the bitmap was deleted";
  EXPECT_TRUE(IsLiveBitmap(first));
  EXPECT_EQ(table->frames[5], nullptr);
  EXPECT_EQ(table->delays[5], 0);
  EXPECT_NE(table->header, nullptr) << "a frame is left, so the header stays";

  // This goes through the overload that takes a table, the call above through the one that takes a
  // slot. The returned handle is already dead: it may be compared, but not drawn with or deleted
  // again.
  EXPECT_EQ(s.DeleteFrame(table, 0), first) << "the old handle, a mark that a frame went";
  EXPECT_EQ(LiveBitmaps(), 0u);
  EXPECT_FALSE(IsLiveBitmap(first));
  EXPECT_EQ(table->delays[0], 0);
  EXPECT_EQ(table->header, nullptr);
  // Five pixels take 15 bytes, padded to 16, and four rows of 16 make 64. Both values outlive the
  // picture, so a stride that is not zero does not prove that the slot holds one; the header does.
  EXPECT_EQ(table->stride, 16);
  EXPECT_EQ(table->imageSize, 64);
  EXPECT_EQ(s.GetWidth(0), 0);
  EXPECT_EQ(s.lastError, kErrorNoPicture);
  // GetWidth has just left the same code. Without this reset the check after GetHeight would pass
  // even if GetHeight set nothing.
  s.lastError = kErrorNone;
  EXPECT_EQ(s.GetHeight(0), 0);
  EXPECT_EQ(s.lastError, kErrorNoPicture);
}

TEST_F(StoreTest, DeletingAnEmptyIndexChangesNothing) {
  CZBitmapUtil& s = *store_;
  FrameTable* table = s.GetFrameTable(2);
  StoreFrame(s, 2, 0, 2, 2);
  // A delay without a frame is planted on purpose: it shows whether DeleteFrame leaves an empty
  // index alone or clears its delay anyway.
  table->delays[3] = 40;
  EXPECT_EQ(s.DeleteFrame(2, 3), nullptr);
  EXPECT_EQ(s.DeleteFrame(table, 3), nullptr);
  EXPECT_EQ(table->delays[3], 40);
  EXPECT_EQ(s.GetFrameCount(2), 1);
  EXPECT_NE(table->header, nullptr);
  // A null pointer literal does not convert to int, so this picks the table overload and tests its
  // null check.
  EXPECT_EQ(s.DeleteFrame(nullptr, 0), nullptr);
}

// A slot without a table: a number outside 0 to 7, or a slot whose table could not be had.
struct NoTableCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* label;
  int slot;
  bool emptyASlot;  // the slot is in range but holds no table
};
void PrintTo(const NoTableCase& c, std::ostream* os) { *os << c.label; }

class StoreNoTableTest : public StoreTest, public testing::WithParamInterface<NoTableCase> {};

TEST_P(StoreNoTableTest, SlotWithoutTableHoldsNothing) {
  CZBitmapUtil& s = *store_;
  const NoTableCase& c = GetParam();
  FrameTable* taken = nullptr;
  if (c.emptyASlot) {
    // The table is kept here while the slot is empty and put back at the end, so that the store
    // has it again when it is destroyed.
    taken = s.GetFrameTable(c.slot);
    s.SetFrameTable(c.slot, nullptr);
  }
  EXPECT_EQ(s.GetFrameTable(c.slot), nullptr);
  EXPECT_EQ(s.GetFrameBitmap(c.slot, 0), nullptr);
  EXPECT_EQ(s.GetFrameCount(c.slot), 0);
  EXPECT_EQ(s.DeleteFrame(c.slot, 0), nullptr);
  // The code is reset before each getter, since GetWidth and GetHeight should leave the same one
  // and the first could hide a silent second.
  s.lastError = kUntouched;
  EXPECT_EQ(s.GetWidth(c.slot), 0);
  EXPECT_EQ(s.lastError, kErrorNoTable);
  s.lastError = kUntouched;
  EXPECT_EQ(s.GetHeight(c.slot), 0);
  EXPECT_EQ(s.lastError, kErrorNoTable);
  s.lastError = kUntouched;
  // For the same missing table the delay getter reports kErrorNoPicture, where the size getters
  // report kErrorNoTable. Callers that look at the code can see the difference.
  EXPECT_EQ(s.GetFrameDelay(c.slot, 0), 0);
  EXPECT_EQ(s.lastError, kErrorNoPicture);

  if (c.emptyASlot) {
    s.SetFrameTable(c.slot, taken);
  } else {
    // Slots -1 and 8 lie directly beside the array. The pointers are compared before and after to
    // show that no real slot takes the table, which is a local and ends with this block.
    FrameTable* before[kSlotCount];
    for (int i = 0; i < kSlotCount; ++i) before[i] = s.slots[i];
    FrameTable stranger{};
    s.SetFrameTable(c.slot, &stranger);
    for (int i = 0; i < kSlotCount; ++i) EXPECT_EQ(s.slots[i], before[i]) << "slot " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Slots, StoreNoTableTest,
                         testing::Values(NoTableCase{"eight", 8, false}, NoTableCase{"minusOne", -1, false},
                                         NoTableCase{"intMax", INT_MAX, false},
                                         NoTableCase{"intMin", INT_MIN, false},
                                         NoTableCase{"slotThreeEmptied", 3, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// An index outside 0 to 511 names no position of a table: nothing is read, deleted or changed there.
class StoreIndexTest : public StoreTest, public testing::WithParamInterface<int> {};

TEST_P(StoreIndexTest, IndexOutsideTheTableHoldsNothing) {
  CZBitmapUtil& s = *store_;
  const int index = GetParam();
  FrameTable* table = s.GetFrameTable(0);
  // Frames sit at both ends, 0 and 511. An index of -1 or 512 that was clamped into range instead
  // of refused would return or delete one of them.
  HBITMAP first = StoreFrame(s, 0, 0, 3, 3, 10);
  HBITMAP last = StoreFrame(s, 0, kMaxFrames - 1, 3, 3, 20);
  const ImageHeader* header = table->header;

  s.lastError = kUntouched;
  EXPECT_EQ(s.GetFrameBitmap(0, index), nullptr);
  EXPECT_EQ(s.GetFrameDelay(0, index), 0);
  EXPECT_EQ(s.DeleteFrame(0, index), nullptr);
  EXPECT_EQ(s.DeleteFrame(table, index), nullptr);
  EXPECT_EQ(s.lastError, kUntouched) << "a table is there, so no code";
  EXPECT_EQ(s.GetFrameCount(0), 2);
  EXPECT_EQ(table->header, header);
  EXPECT_EQ(table->delays[0], 10);
  EXPECT_EQ(table->delays[kMaxFrames - 1], 20);
  if (kObjectsCounted) {
    EXPECT_EQ(LiveBitmaps(), 2u);
  }
  EXPECT_TRUE(IsLiveBitmap(first));
  EXPECT_TRUE(IsLiveBitmap(last));

  EXPECT_EQ(s.GetFrameDelay(8, index), 0);
  EXPECT_EQ(s.lastError, kErrorNoPicture) << "no table: 13 as for any index";
}

INSTANTIATE_TEST_SUITE_P(Indices, StoreIndexTest, testing::Values(-1, kMaxFrames, INT_MAX, INT_MIN),
                         [](const auto& info) {
                           // A value added to the list needs its own case: it would otherwise also
                           // be named intMin, and googletest refuses duplicate names.
                           switch (info.param) {
                             case -1: return std::string("minusOne");
                             case kMaxFrames: return std::string("index512");
                             case INT_MAX: return std::string("intMax");
                             default: return std::string("intMin");
                           }
                         });

TEST_F(StoreTest, ACodeStaysAfterLaterSuccesses) {
  CZBitmapUtil& s = *store_;
  StoreFrame(s, 0, 0, 9, 6);
  // Slot 1 has no picture, so this sets the code. The successful calls below do not clear it, so a
  // caller who wants the outcome of one call must reset lastError first.
  EXPECT_EQ(s.GetWidth(1), 0);
  ASSERT_EQ(s.lastError, kErrorNoPicture);
  EXPECT_EQ(s.GetHeight(0), 6);
  EXPECT_EQ(s.GetFrameDelay(0, 0), 0);
  EXPECT_EQ(s.lastError, kErrorNoPicture);
}

TEST_F(StoreTest, SetFrameTableStoresThePointerAsItIs) {
  CZBitmapUtil& s = *store_;
  FrameTable* old = s.GetFrameTable(3);
  // The store takes over this table and it is not deleted here, so it must come from new.
  auto* fresh = new FrameTable{};
  s.SetFrameTable(3, fresh);
  EXPECT_EQ(s.GetFrameTable(3), fresh);
  // The old table was neither released nor deleted: it is still ours to delete.
  EXPECT_EQ(old->header, nullptr);
  // No frame was ever stored in slot 3, so the table holds no bitmap or header that would have to
  // be released first.
  delete old;
}

TEST_F(StoreTest, SetBackgroundOverrideGivesThePreviousValue) {
  CZBitmapUtil& s = *store_;
  EXPECT_EQ(s.SetBackgroundOverride(0x0000FF), 0xFFFFFFFFu);
  // Setting the same colour twice returns that colour: each call gives back what the one before it
  // stored, and the last one restores the starting value.
  EXPECT_EQ(s.SetBackgroundOverride(0x0000FF), 0x0000FFu);
  EXPECT_EQ(s.SetBackgroundOverride(0xFFFFFFFF), 0x0000FFu);
  EXPECT_EQ(s.backgroundOverride, 0xFFFFFFFFu);
}

TEST_F(StoreTest, ReleaseComposeCacheFreesAndResetsIt) {
  CZBitmapUtil& s = *store_;
  // The buffers are made with new[] and belong to the store from here on. The second one stays
  // null, so the release meets a gap between two buffers.
  s.composeRows[0] = new BYTE[16];
  s.composeRows[2] = new BYTE[16];  // buffers that are null stay so
  s.composeRowCount = 4;
  s.composeCachedSet = 1;
  s.composeCachedIndex = 7;
  s.ReleaseComposeCache();
  for (BYTE* rows : s.composeRows) EXPECT_EQ(rows, nullptr);
  EXPECT_EQ(s.composeRowCount, 0);
  EXPECT_EQ(s.composeCachedSet, 0);
  EXPECT_EQ(s.composeCachedIndex, -1);
  // Left for the destructor: the leak checker of the sanitizer build tells if it is not freed.
  for (BYTE*& rows : s.composeRows) rows = new BYTE[8];
}

// Headers made from existing bitmaps: always 24 bits a pixel, with a zeroed colour table of 2, 16 or
// 256 entries for 8 bits or fewer and none for deeper bitmaps.
struct HeaderCase {
  const char* label;
  int bitsPerPixel;
  unsigned colourEntries;
};
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.label; }

class HeaderFromBitmapTest : public StoreTest, public testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderFromBitmapTest, HeaderDescribesTheBitmapAs24Bits) {
  const HeaderCase& c = GetParam();
  HBITMAP bitmap = CreateBitmap(13, 7, 1, c.bitsPerPixel, nullptr);
  ASSERT_NE(bitmap, nullptr);
  store_->lastError = kUntouched;
  ImageHeader* header = store_->CreateHeaderFromBitmap(bitmap);
  ASSERT_NE(header, nullptr);
  const BITMAPINFOHEADER& info = header->bmiHeader;
  EXPECT_EQ(info.biSize, 40u);
  EXPECT_EQ(info.biWidth, 13);
  EXPECT_EQ(info.biHeight, 7);
  EXPECT_EQ(info.biPlanes, 1);
  EXPECT_EQ(info.biBitCount, 24);
  EXPECT_EQ(info.biCompression, DWORD(BI_RGB));
  EXPECT_EQ(info.biSizeImage, 0u);
  EXPECT_EQ(info.biXPelsPerMeter, 0);
  EXPECT_EQ(info.biYPelsPerMeter, 0);
  EXPECT_EQ(info.biClrUsed, c.colourEntries);
  EXPECT_EQ(info.biClrImportant, 0u);
  // Every entry lies inside the record (the sanitizer build checks the reads) and is zero.
  const unsigned room = c.colourEntries == 0 ? 1 : c.colourEntries;
  // With no colour table one entry is still read, since the record has room for one even when
  // biClrUsed is 0.
  for (unsigned i = 0; i < room; ++i) {
    const RGBQUAD& q = header->bmiColors[i];
    ASSERT_EQ(q.rgbBlue | q.rgbGreen | q.rgbRed | q.rgbReserved, 0) << "entry " << i;
  }
  EXPECT_EQ(store_->lastError, kUntouched);
  // The header was never put into a table, so the store does not know it and the test must free
  // it. The bitmap is likewise the test's own, and TearDown would count it as left over.
  FreeImageHeader(header);
  DeleteObject(bitmap);
}

INSTANTIATE_TEST_SUITE_P(Depths, HeaderFromBitmapTest,
                         testing::Values(HeaderCase{"oneBit", 1, 2}, HeaderCase{"fourBits", 4, 16},
                                         HeaderCase{"eightBits", 8, 256}, HeaderCase{"twentyFourBits", 24, 0},
                                         HeaderCase{"thirtyTwoBits", 32, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(StoreTest, HeaderFromAHandleThatIsNoBitmapIsNull) {
  HBITMAP gone = CreateBitmap(4, 4, 1, 32, nullptr);
  ASSERT_NE(gone, nullptr);
  // The handle is tested right after its deletion, with no new object in between that could take
  // over its value.
  DeleteObject(gone);
  store_->lastError = kUntouched;
  EXPECT_EQ(store_->CreateHeaderFromBitmap(gone), nullptr);
  EXPECT_EQ(store_->CreateHeaderFromBitmap(nullptr), nullptr);
  EXPECT_EQ(store_->lastError, kUntouched) << "no code of its own";
}

TEST_F(StoreTest, DestroyingTheStoreDeletesEveryBitmapAndHeader) {
  constexpr int kFramesEach = 300;
  std::vector<HBITMAP> made;
  for (int slot : {0, 4}) {
    for (int i = 0; i < kFramesEach; ++i) made.push_back(StoreFrame(*store_, slot, i, 2, 2, 10));
  }
  if (kObjectsCounted) {
    ASSERT_EQ(LiveBitmaps(), 2u * kFramesEach);
  }
  ASSERT_NE(store_->GetFrameTable(0)->header, nullptr);
  ASSERT_NE(store_->GetFrameTable(4)->header, nullptr);
  // Destroyed here rather than in TearDown, so that the handles in `made` can be checked one by
  // one. The count alone would not say that these very bitmaps are gone.
  store_.reset();
  EXPECT_EQ(LiveBitmaps(), 0u);
  EXPECT_EQ(PvLiveObjects(OBJ_MEMDC), memoryDcsAtStart_);
  const auto live = std::count_if(made.begin(), made.end(), IsLiveBitmap);
  EXPECT_EQ(live, 0) << "bitmaps of the store still alive";
}

TEST_F(StoreTest, DestroyingTheStoreDeletesEachBitmapOnce) {
  PV_NEEDS_PROBES();
  constexpr int kFramesEach = 300;
  for (int slot : {0, 4}) {
    for (int i = 0; i < kFramesEach; ++i) StoreFrame(*store_, slot, i, 2, 2, 10);
  }
  // Reset just before the destruction, so that only the deletions made by the destructor are
  // counted.
  PvResetCallCounts();
  store_.reset();
  // Two slots of 300 frames make exactly 600 calls. Deleting a bitmap twice merely fails the
  // second time and leaves nothing alive, so only the number of calls can show it.
  EXPECT_EQ(PvCallCount("DeleteObject"), 2u * kFramesEach);
}

}  // namespace
