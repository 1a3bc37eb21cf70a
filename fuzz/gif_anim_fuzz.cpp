// Fuzz target: the animated GIF loader, LoadGIFAnimation over the file's bytes in memory, as the load
// chain hands them over.
//
// The mode byte (the input's last byte) chooses how the store looks when the loader runs:
//   bit 0     the slot: 0 or 5
//   bit 1     the slot already holds a 5 x 3 frame
//   bit 2     a background override is set
//   bit 3     bitmaps are capped at 64 KiB, so that canvases fail part of the way through
// Otherwise the canvas ceiling of fuzz_support.h holds.
//   bit 4     the same file is loaded a second time into the same slot
// Checked after every load: the walk finds at most 512 images; a file of fewer than two leaves the
// slot's table as it was; otherwise the slot holds a new table with no more frames than images, every
// frame of the logical screen's size with ten times its image's delay, a header exactly when it has
// frames, and the result is its frame 0. Deleting the store leaves no GDI object behind.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "fuzz/fuzz_support.h"
#include "platform/extensions.h"

namespace {

constexpr int kSlots[] = {0, 5};
constexpr int kPrefillWidth = 5;
constexpr int kPrefillHeight = 3;
constexpr int kPrefillIndex = 9;
constexpr COLORREF kOverride = 0x00336699;
constexpr size_t kSmallBitmapCeiling = size_t(64) << 10;

void LoadAndCheck(CZBitmapUtil& store, const uint8_t* bytes, size_t size, int slot) {
  auto list = std::make_unique<CZBitmapUtil::GIFFrameList>();
  COLORREF background = 0;
  const int images = store.ParseGIFFrames(bytes, size, list.get(), &background);
  pvfuzz::Require(images >= 0 && images <= kMaxFrames, "the walk finds 0 to 512 images");
  pvfuzz::Require(store.gifLoopCount >= 0 && store.gifLoopCount <= 65536, "the loop count is 0 (for ever) to 65536");

  FrameTable* before = store.GetFrameTable(slot);
  const int framesBefore = store.GetFrameCount(slot);
  const HBITMAP result = store.LoadGIFAnimation(bytes, size, slot);
  FrameTable* table = store.GetFrameTable(slot);
  if (images < 2) {
    pvfuzz::Require(result == nullptr, "a file of fewer than two images is declined");
    pvfuzz::Require(table == before && store.GetFrameCount(slot) == framesBefore, "a declined file leaves the slot");
    return;
  }
  pvfuzz::Require(table != nullptr && table != before, "an animation gets a new table");
  pvfuzz::Require(result == table->frames[0], "the result is frame 0 of the new table");
  const int frames = store.CountFrames(table);
  pvfuzz::Require(frames <= images, "no more frames than images");
  pvfuzz::Require((frames == 0) == (table->header == nullptr), "a table has a header exactly when it has frames");
  if (frames == 0) return;

  const int width = bytes[6] | (bytes[7] << 8);
  const int height = bytes[8] | (bytes[9] << 8);
  const BITMAPINFOHEADER& header = table->header->bmiHeader;
  pvfuzz::Require(header.biWidth == width && header.biHeight == height, "the header has the logical screen's size");
  pvfuzz::Require(table->stride == StrideOf24(width), "the stride is that of the screen's width");
  for (int k = 0; k < kMaxFrames; ++k) {
    const HBITMAP frame = table->frames[k];
    if (frame == nullptr) {
      pvfuzz::Require(table->delays[k] == 0, "an empty frame has no delay");
      continue;
    }
    pvfuzz::Require(k < images, "frames only at the indices of images");
    BITMAP bitmap{};
    pvfuzz::Require(GetObjectA(frame, sizeof bitmap, &bitmap) == int(sizeof bitmap), "every frame is a live bitmap");
    pvfuzz::Require(bitmap.bmWidth == width && bitmap.bmHeight == height, "every frame has the screen's size");
    pvfuzz::Require(table->delays[k] == list->delay[k] * 10, "a frame's delay is ten times its image's");
  }
}

void UseCanvasCeiling() { pvfuzz::InitializeFuzzing(pvfuzz::kFuzzCanvasCeiling, pvfuzz::kFuzzCanvasTotalCeiling); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  UseCanvasCeiling();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pvfuzz::FuzzInput input = pvfuzz::SplitInput(data, size);
  const int slot = kSlots[pvfuzz::ModeBits(input.mode, 0, 1)];
  const bool prefill = pvfuzz::ModeBits(input.mode, 1, 1) != 0;
  const bool withOverride = pvfuzz::ModeBits(input.mode, 2, 1) != 0;
  const bool smallBitmaps = pvfuzz::ModeBits(input.mode, 3, 1) != 0;
  const bool loadTwice = pvfuzz::ModeBits(input.mode, 4, 1) != 0;

  // The bytes under test in a block of exactly their size, so that a read past them is reported.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[input.size == 0 ? 1 : input.size]);
  for (size_t i = 0; i < input.size; ++i) bytes[i] = input.bytes[i];

  if (smallBitmaps) PvSetBitmapCeiling(kSmallBitmapCeiling, pvfuzz::kFuzzCanvasTotalCeiling);
  const pvfuzz::CGdiCensus before;
  {
    auto store = std::make_unique<CZBitmapUtil>();
    if (prefill) {
      const std::vector<BYTE> pixels(size_t(kPrefillWidth) * kPrefillHeight * 3, 0x80);
      pvfuzz::Require(store->SetFrameFromData(kPrefillWidth, kPrefillHeight, pixels.data(), slot, kPrefillIndex) == 1,
                      "a small frame can be stored before the load");
    }
    if (withOverride) store->SetBackgroundOverride(kOverride);
    LoadAndCheck(*store, bytes.get(), input.size, slot);
    if (loadTwice) LoadAndCheck(*store, bytes.get(), input.size, slot);
  }
  before.RequireUnchanged("the store is deleted");
  if (smallBitmaps) UseCanvasCeiling();
  return 0;
}
