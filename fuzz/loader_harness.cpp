/*
 * Runs one path-taking decoder of the store on a fuzz input and checks the store after each load.
 * The input is split into file bytes and a mode byte, the bytes go to a temporary file, and the
 * decoded mode decides what the store holds beforehand and where the loads go. The store lives in
 * an inner scope, between the taking and the comparing of a GDI census.
 */
#include "fuzz/loader_harness.h"

#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/temp_file.h"

namespace pvfuzz {
namespace {

constexpr int kMaskedSlot = 0;
constexpr int kPlainSlot = 5;
constexpr int kIndices[] = {0, 1, 255, kMaxFrames - 1};
constexpr int kSmallPrefillWidth = 5;
constexpr int kSmallPrefillHeight = 3;
constexpr int kSeedSizedPrefill = 32;
constexpr BYTE kPrefillGray = 0x80;

struct LoaderMode {
  int slot;
  int index;
  bool prefill;
  int prefillWidth;
  int prefillHeight;
  bool loadTwice;
};

// Mode 0x2E gives slot 0, index 511, a 5 x 3 prefill and a second load. Bit 4 has no effect unless
// bit 3 is set, and bits 6 and 7 are ignored.
LoaderMode DecodeMode(uint8_t mode) {
  LoaderMode m{};
  m.slot = ModeBits(mode, 0, 1) != 0 ? kPlainSlot : kMaskedSlot;
  m.index = kIndices[ModeBits(mode, 1, 2)];
  m.prefill = ModeBits(mode, 3, 1) != 0;
  const bool seedSized = ModeBits(mode, 4, 1) != 0;
  m.prefillWidth = seedSized ? kSeedSizedPrefill : kSmallPrefillWidth;
  m.prefillHeight = seedSized ? kSeedSizedPrefill : kSmallPrefillHeight;
  m.loadTwice = ModeBits(mode, 5, 1) != 0;
  return m;
}

// Wraps at the table's end: from index 511, step 1 gives 0 and step 2 gives 1. The second load
// takes step 1 and the prefill step 2, so neither meets the first load's index.
int NextIndex(int index, int step) { return (index + step) % kMaxFrames; }

void Prefill(CZBitmapUtil& store, const LoaderMode& mode) {
  const std::vector<BYTE> pixels(size_t(mode.prefillWidth) * size_t(mode.prefillHeight) * 3, kPrefillGray);
  Require(store.SetFrameFromData(mode.prefillWidth, mode.prefillHeight, pixels.data(), mode.slot,
                                 NextIndex(mode.index, 2)) == 1,
          "a small frame can be stored before the load");
}

// A null result passes only if the index is empty, which is why each load needs an index that
// nothing filled before.
void LoadAndCheck(CZBitmapUtil& store, LoadOperation load, const char* path, int slot, int index) {
  const HBITMAP result = (store.*load)(path, slot, index);
  Require(result == store.GetFrameBitmap(slot, index), "the result is the frame now at the index, or null");
  RequireSoundStore(store, true);
}

}  // namespace

void RequireSoundStore(CZBitmapUtil& store, bool decodedFrames) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    FrameTable* table = store.GetFrameTable(slot);
    if (table == nullptr) continue;
    const int count = store.GetFrameCount(slot);
    Require(count <= kMaxFrames, "a slot holds at most 512 frames");
    if (count == 0) {
      // Leaving here also keeps the checks below from reading a null header.
      Require(table->header == nullptr, "a table without frames keeps no header");
      continue;
    }
    Require(table->header != nullptr, "a table with frames has a header");
    const BITMAPINFOHEADER& header = table->header->bmiHeader;
    Require(header.biWidth > 0 && header.biHeight > 0, "the header of a table with frames has a size");
    Require(table->stride == StrideOf24(header.biWidth), "the table's stride is that of its header's width");
    // Multiplied in 64 bits, so that a large stride times height cannot overflow before the
    // comparison.
    Require(int64_t{table->imageSize} == int64_t{table->stride} * header.biHeight,
            "the table's image size is stride times height");
    for (HBITMAP frame : table->frames) {
      if (frame == nullptr) continue;
      BITMAP bitmap{};
      Require(GetObjectA(frame, sizeof bitmap, &bitmap) == int(sizeof bitmap), "every frame is a live bitmap");
      Require(bitmap.bmWidth == header.biWidth && bitmap.bmHeight == header.biHeight,
              "every frame has its table's width and height");
      Require(!decodedFrames || bitmap.bmBitsPixel == 24, "every decoded frame is a 24-bit bitmap");
    }
  }
}

int FuzzLoader(const char* tag, LoadOperation load, const uint8_t* data, size_t size) {
  const FuzzInput input = SplitInput(data, size);
  const LoaderMode mode = DecodeMode(input.mode);
  const char* path = WriteTempFile(tag, input.bytes, input.size);

  // Taken before the store exists, so that whatever the prefill and the loads create counts as
  // left behind if it outlives the store.
  const CGdiCensus before;
  {
    auto store = std::make_unique<CZBitmapUtil>();
    if (mode.prefill) Prefill(*store, mode);
    LoadAndCheck(*store, load, path, mode.slot, mode.index);
    if (mode.loadTwice) LoadAndCheck(*store, load, path, mode.slot, NextIndex(mode.index, 1));
  }
  before.RequireUnchanged("the store is deleted");
  return 0;
}

}  // namespace pvfuzz
